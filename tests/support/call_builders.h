// Call records over byte arrays, with the arguments callers vary most: one
// builder for the C++ tests, the kernel fuzzer and the kernel benchmarks.
// The record's other fields start at zero (no offsets, no mask); a caller
// sets what it varies beyond these.  Over vectors for the tests and the
// benchmarks, over raw spans for callers whose buffers are not vectors
// (the fuzzer's null and overlapping ones, a benchmark's band of rows).
#pragma once

#include <cstdint>
#include <vector>

#include "compositing.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;
namespace compositing = tessmora::compositing;

inline compositing::WritableBytes
writable(Bytes &bytes)
{
    return {bytes.data(), static_cast<std::int64_t>(bytes.size())};
}

inline compositing::ReadOnlyBytes
read_only(const Bytes &bytes)
{
    return {bytes.data(), static_cast<std::int64_t>(bytes.size())};
}

inline compositing::AlphaBlitCall
blit_call(compositing::WritableBytes destination,
          std::int32_t destination_width, compositing::ReadOnlyBytes source,
          std::int32_t source_width, std::int32_t copy_width,
          std::int32_t copy_height)
{
    compositing::AlphaBlitCall call{};
    call.destination = destination;
    call.source = source;
    call.destination_width = destination_width;
    call.source_width = source_width;
    call.copy_width = copy_width;
    call.copy_height = copy_height;
    return call;
}

inline compositing::AlphaBlitCall
blit_call(Bytes &destination, std::int32_t destination_width,
          const Bytes &source, std::int32_t source_width,
          std::int32_t copy_width, std::int32_t copy_height)
{
    return blit_call(writable(destination), destination_width,
                     read_only(source), source_width, copy_width, copy_height);
}

inline compositing::AlphaBlitCall
with_mask(compositing::AlphaBlitCall call, compositing::ReadOnlyBytes mask,
          std::int32_t mask_width, std::int32_t mask_channels)
{
    call.masked = true;
    call.mask = mask;
    call.mask_width = mask_width;
    call.mask_channels = mask_channels;
    return call;
}

inline compositing::AlphaBlitCall
with_mask(compositing::AlphaBlitCall call, const Bytes &mask,
          std::int32_t mask_width, std::int32_t mask_channels)
{
    return with_mask(call, read_only(mask), mask_width, mask_channels);
}

inline compositing::SolidMaskBlendCall
blend_call(compositing::WritableBytes destination, std::int32_t frame_width,
           std::int32_t frame_height, compositing::ReadOnlyBytes mask,
           std::int32_t mask_width, std::int32_t mask_height, std::int32_t x,
           std::int32_t y, std::int32_t red, std::int32_t green,
           std::int32_t blue, std::int32_t alpha)
{
    return compositing::SolidMaskBlendCall{
        .destination = destination,
        .mask = mask,
        .frame_width = frame_width,
        .frame_height = frame_height,
        .mask_width = mask_width,
        .mask_height = mask_height,
        .x = x,
        .y = y,
        .red = red,
        .green = green,
        .blue = blue,
        .alpha = alpha,
    };
}

inline compositing::SolidMaskBlendCall
blend_call(Bytes &destination, std::int32_t frame_width,
           std::int32_t frame_height, const Bytes &mask,
           std::int32_t mask_width, std::int32_t mask_height, std::int32_t x,
           std::int32_t y, std::int32_t red, std::int32_t green,
           std::int32_t blue, std::int32_t alpha)
{
    return blend_call(writable(destination), frame_width, frame_height,
                      read_only(mask), mask_width, mask_height, x, y, red,
                      green, blue, alpha);
}

}  // namespace testing_support
