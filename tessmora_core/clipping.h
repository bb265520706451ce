// Where an image drawn at a position lands on a frame: the part of a box of
// the image that lies inside the frame, as the blit's rectangle, since the
// blit itself does not clip.  Plain C++, for the public calls and their C++
// tests.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tessmora {

struct ClippedRectangle {
    std::int32_t destination_x0;
    std::int32_t destination_y0;
    std::int32_t source_x0;
    std::int32_t source_y0;
    std::int32_t width;  // 0 with height 0 when nothing lands on the frame
    std::int32_t height;
};

// The box [left, right) x [top, bottom) of an image, its top-left pixel
// drawn at frame pixel (x, y).  The box lies inside its image and the
// frame's sides fit 32 bits; positions lie within +-2^40, so nothing here
// overflows, and what lands fits the frame's 32 bits.
constexpr ClippedRectangle
clip_to_frame(std::int64_t frame_width, std::int64_t frame_height,
              std::int64_t left, std::int64_t top, std::int64_t right,
              std::int64_t bottom, std::int64_t x, std::int64_t y)
{
    std::int64_t width = right - left;
    std::int64_t height = bottom - top;
    if (x < 0) {
        left -= x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        top -= y;
        height += y;
        y = 0;
    }
    width = std::min(width, frame_width - x);
    height = std::min(height, frame_height - y);
    if (width <= 0 || height <= 0) {
        return {};
    }
    return {
        static_cast<std::int32_t>(x),     static_cast<std::int32_t>(y),
        static_cast<std::int32_t>(left),  static_cast<std::int32_t>(top),
        static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace tessmora
