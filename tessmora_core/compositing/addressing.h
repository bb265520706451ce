// Where each pixel's bytes lie in its buffer: the index formulas of both
// kernels, written once over the integer type the caller needs.
//
// The row walks evaluate them in 64 bits at the first pixel of each row; the
// bounds check evaluates them in 128 bits at the corners of the region.  The
// formulas are linear in the column and row offsets, so their extremes over
// a rectangle lie at its corners: a check that passes at the corners covers
// every index a walk forms, and both sides read the same formula.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <algorithm>
#include <cstdint>

#include "compositing.h"

namespace tessmora::compositing {

template <class Int>
struct AlphaBlitIndices {
    Int destination;  // red byte of the destination pixel
    Int source;       // red byte of the source pixel
    Int mask;         // the coverage byte; 0 in the unmasked form
};

// Byte indices of pixel (x, y) of the rectangle, x and y counted from its
// top-left pixel.  The unmasked form takes no part of mask_width and
// mask_channels, which may then hold anything: their product is not formed.
template <class Int>
constexpr AlphaBlitIndices<Int>
alpha_blit_indices(const AlphaBlitCall &call, Int x, Int y)
{
    const Int source_row = Int{call.source_y0} + y;
    const Int source_column = Int{call.source_x0} + x;
    return {
        ((Int{call.destination_y0} + y) * call.destination_width +
         call.destination_x0 + x) *
            4,
        (source_row * call.source_width + source_column) * 4,
        call.masked ? (source_row * call.mask_width + source_column) *
                          call.mask_channels
                    : Int{0},
    };
}

// The call's fields one by one, for the blit's walk.  The rows store
// through byte pointers, which may alias anything, so a copy that no store
// can reach spares every row reading the caller's fields again; field by
// field, since copied whole inside a vector region the struct becomes one
// wide load (bench/log/blit-walk.md).  Baseline code, inlined into the
// walks, where it is compiled for their instruction set, as short_copy.h's
// copies are.
[[gnu::always_inline]] inline AlphaBlitCall
walk_copy(const AlphaBlitCall &call)
{
    static_assert(sizeof(AlphaBlitCall) == 96, "copy every field below");
    AlphaBlitCall copy;
    copy.destination.data = call.destination.data;
    copy.destination.length = call.destination.length;
    copy.source.data = call.source.data;
    copy.source.length = call.source.length;
    copy.mask.data = call.mask.data;
    copy.mask.length = call.mask.length;
    copy.masked = call.masked;
    copy.destination_width = call.destination_width;
    copy.source_width = call.source_width;
    copy.mask_width = call.mask_width;
    copy.mask_channels = call.mask_channels;
    copy.destination_x0 = call.destination_x0;
    copy.destination_y0 = call.destination_y0;
    copy.source_x0 = call.source_x0;
    copy.source_y0 = call.source_y0;
    copy.copy_width = call.copy_width;
    copy.copy_height = call.copy_height;
    return copy;
}

template <class Int>
struct SolidMaskBlendIndices {
    Int pixel;     // red byte of the frame pixel
    Int coverage;  // the mask byte
};

// Byte indices of mask pixel (mask_x, mask_y) and of the frame pixel it
// lands on.
template <class Int>
constexpr SolidMaskBlendIndices<Int>
solid_mask_blend_indices(const SolidMaskBlendCall &call, Int mask_x,
                         Int mask_y)
{
    return {
        ((Int{call.y} + mask_y) * call.frame_width + call.x + mask_x) * 4,
        mask_y * call.mask_width + mask_x,
    };
}

// The mask positions of a blend whose frame position lies inside the frame,
// as half-open ranges; empty when mask_x0 >= mask_x1 or mask_y0 >= mask_y1.
struct ClippedMask {
    std::int64_t mask_x0;
    std::int64_t mask_x1;
    std::int64_t mask_y0;
    std::int64_t mask_y1;

    constexpr bool
    empty() const
    {
        return mask_x0 >= mask_x1 || mask_y0 >= mask_y1;
    }
};

// frame_x = x + mask_x must satisfy 0 <= frame_x < frame_width, and likewise
// for rows; 64-bit sums keep positions past the 32-bit range outside the
// frame instead of wrapping into it.
constexpr ClippedMask
clip_mask_to_frame(const SolidMaskBlendCall &call)
{
    const std::int64_t x = call.x;
    const std::int64_t y = call.y;
    return ClippedMask{
        x < 0 ? -x : 0,
        std::min<std::int64_t>(call.mask_width, call.frame_width - x),
        y < 0 ? -y : 0,
        std::min<std::int64_t>(call.mask_height, call.frame_height - y),
    };
}

}  // namespace tessmora::compositing
