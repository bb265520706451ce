// Call records over test buffers, with the arguments tests vary most.
#pragma once

#include <cstdint>
#include <vector>

#include "compositing.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;
namespace compositing = tessmora::compositing;

// The call borrows both buffers, so they must outlive it and not reallocate; refilling the
// destination at the same size between runs keeps its pointer good.
inline compositing::AlphaBlitCall
blit_call(Bytes &destination, std::int32_t destination_width,
          const Bytes &source, std::int32_t source_width,
          std::int32_t copy_width, std::int32_t copy_height)
{
    // Value-initialised, so the mask fields not set here hold their defaults until with_mask fills
    // them.
    compositing::AlphaBlitCall call{};
    // Sizes count bytes while widths count pixels: a 37-pixel RGBA row has size 148 and width 37.
    call.destination = {destination.data(),
                        static_cast<std::int64_t>(destination.size())};
    call.source = {source.data(), static_cast<std::int64_t>(source.size())};
    call.destination_width = destination_width;
    call.source_width = source_width;
    call.copy_width = copy_width;
    call.copy_height = copy_height;
    return call;
}

// Takes the call by value, so one unmasked call can serve as the base of several masked ones.
inline compositing::AlphaBlitCall
with_mask(compositing::AlphaBlitCall call, const Bytes &mask,
          std::int32_t mask_width, std::int32_t mask_channels)
{
    call.masked = true;
    call.mask = {mask.data(), static_cast<std::int64_t>(mask.size())};
    call.mask_width = mask_width;
    call.mask_channels = mask_channels;
    return call;
}

// Colours and alpha pass through unclamped, so tests can give values such as -253 or 510.
inline compositing::SolidMaskBlendCall
blend_call(Bytes &destination, std::int32_t frame_width,
           std::int32_t frame_height, const Bytes &mask,
           std::int32_t mask_width, std::int32_t mask_height, std::int32_t x,
           std::int32_t y, std::int32_t red, std::int32_t green,
           std::int32_t blue, std::int32_t alpha)
{
    // Initialised by position: the order must match the struct's fields, as swapped neighbours of
    // the same type would still compile.
    return compositing::SolidMaskBlendCall{
        {destination.data(), static_cast<std::int64_t>(destination.size())},
        {mask.data(), static_cast<std::int64_t>(mask.size())},
        frame_width,
        frame_height,
        mask_width,
        mask_height,
        x,
        y,
        red,
        green,
        blue,
        alpha,
    };
}

}  // namespace testing_support
