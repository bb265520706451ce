// The module functions' parameters, in call order: one enum and one table
// per function, as the interpreter keeps its own functions' argument
// specifications beside the module that uses them.  The enums name the
// values a kernel step reads (call_machine.h); the tables drive the binder
// (binding.h), the call sequence and the text signatures.
#pragma once

#include <cstdint>

#include "binding.h"
#include "call_machine.h"

namespace tessmora {

using enum ParameterKind;

// alpha_blit_rgba_u8's parameters in call order.  They order its table and
// name the values its kernel call is built from.
enum class AlphaBlit : std::uint8_t {
    destination,
    destination_width,
    source,
    source_width,
    mask,
    mask_width,
    mask_channels,
    destination_x0,
    destination_y0,
    source_x0,
    source_y0,
    copy_width,
    copy_height,
};

constexpr Parameter alpha_blit_parameters[] = {
    {AlphaBlit::destination, "destination", writable_pixels},
    {AlphaBlit::destination_width, "destination_width", int32},
    {AlphaBlit::source, "source", read_only_pixels},
    {AlphaBlit::source_width, "source_width", int32},
    {AlphaBlit::mask, "mask", optional_read_only_pixels},
    {AlphaBlit::mask_width, "mask_width", int32},
    {AlphaBlit::mask_channels, "mask_channels", int32},
    {AlphaBlit::destination_x0, "destination_x0", int32},
    {AlphaBlit::destination_y0, "destination_y0", int32},
    {AlphaBlit::source_x0, "source_x0", int32},
    {AlphaBlit::source_y0, "source_y0", int32},
    {AlphaBlit::copy_width, "copy_width", int32},
    {AlphaBlit::copy_height, "copy_height", int32},
};
static_assert(rows_follow_their_ids(alpha_blit_parameters));

// blend_solid_mask_rgba_u8's parameters in call order, likewise.
enum class SolidMaskBlend : std::uint8_t {
    destination,
    frame_width,
    frame_height,
    mask,
    mask_width,
    mask_height,
    x,
    y,
    red,
    green,
    blue,
    alpha,
};

constexpr Parameter solid_mask_blend_parameters[] = {
    {SolidMaskBlend::destination, "destination", writable_pixels},
    {SolidMaskBlend::frame_width, "frame_width", int32},
    {SolidMaskBlend::frame_height, "frame_height", int32},
    {SolidMaskBlend::mask, "mask", read_only_pixels},
    {SolidMaskBlend::mask_width, "mask_width", int32},
    {SolidMaskBlend::mask_height, "mask_height", int32},
    {SolidMaskBlend::x, "x", int32},
    {SolidMaskBlend::y, "y", int32},
    {SolidMaskBlend::red, "red", int32},
    {SolidMaskBlend::green, "green", int32},
    {SolidMaskBlend::blue, "blue", int32},
    {SolidMaskBlend::alpha, "alpha", int32},
};
static_assert(rows_follow_their_ids(solid_mask_blend_parameters));

// The table a parameter enum belongs to, for IntegerSlot and ViewSlot.
constexpr ParameterTable
parameters_of(AlphaBlit)
{
    return alpha_blit_parameters;
}

constexpr ParameterTable
parameters_of(SolidMaskBlend)
{
    return solid_mask_blend_parameters;
}

}  // namespace tessmora
