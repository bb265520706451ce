// The streaming pass of bench/scenes.py: over the rectangle of each draw of
// a scene, in the draws' order, the destination pixels ORed with the bytes
// that draw reads (source pixels or coverage bytes).  The arithmetic is
// trivial and the whole scene is one call, so memory is the only bound:
// neither the cost of a Python call per draw nor the compositing formulas
// take part.  Loaded through ctypes; no part of the package.
#include <cstdint>
#include <cstring>

namespace {

struct StreamRectangle {
    std::uint8_t *destination;        // the rectangle's first pixel
    const std::uint8_t *operand;      // the first byte its draw reads
    std::int64_t destination_stride;  // bytes from one row to the next
    std::int64_t operand_stride;
    std::int32_t
        operand_bytes;  // a pixel's: 4 (source pixels) or 1 (coverage)
    std::int32_t width;
    std::int32_t height;
};

void
or_row(std::uint8_t *destination, const std::uint8_t *operand,
       std::int32_t operand_bytes, std::int32_t width)
{
    std::uint32_t pixel;
    if (operand_bytes == 4) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t source;
            std::memcpy(&pixel, destination + 4 * x, 4);
            std::memcpy(&source, operand + 4 * x, 4);
            pixel |= source;
            std::memcpy(destination + 4 * x, &pixel, 4);
        }
        return;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        std::memcpy(&pixel, destination + 4 * x, 4);
        pixel |= operand[x];
        std::memcpy(destination + 4 * x, &pixel, 4);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void
stream_rectangles(const StreamRectangle *rectangles, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const StreamRectangle &r = rectangles[i];
        for (std::int32_t y = 0; y < r.height; ++y) {
            or_row(r.destination + y * r.destination_stride,
                   r.operand + y * r.operand_stride, r.operand_bytes, r.width);
        }
    }
}
