// Which bytes a call addresses, decided before its kernel runs.
//
// The kernels index their buffers with linear formulas of the pixel's column
// and row offsets, so over a rectangle the smallest and largest index lie at
// its corners.  The corners are evaluated in 128-bit arithmetic: a product of
// two 32-bit values times 4 or times mask_channels can pass the 64-bit range,
// and an index that wrapped there could land inside a buffer.
#include <cstdio>

#include "compositing.h"

namespace tessmora::compositing {

namespace {

using Wide = __int128;

struct IndexRange {
    Wide lowest;
    Wide highest;
};

// Extremes of base + step_x * x + step_y * y over 0 <= x < width and
// 0 <= y < height (both at least 1).
IndexRange
corner_range(Wide base, Wide step_x, Wide step_y, std::int64_t width,
             std::int64_t height)
{
    const Wide across = step_x * (width - 1);
    const Wide down = step_y * (height - 1);
    return IndexRange{base + (across < 0 ? across : 0) + (down < 0 ? down : 0),
                      base + (across > 0 ? across : 0) +
                          (down > 0 ? down : 0)};
}

// Whether bytes first .. first + item_bytes - 1 of every item in `range` lie
// inside a buffer of `length` bytes.
bool
inside(const IndexRange &range, int item_bytes, std::int64_t length,
       BufferRole buffer, const char *region, BoundsViolation *violation)
{
    if (range.lowest < 0) {
        *violation = {buffer, true, range.lowest, length, region};
        return false;
    }
    const Wide last = range.highest + (item_bytes - 1);
    if (last >= length) {
        *violation = {buffer, false, last, length, region};
        return false;
    }
    return true;
}

constexpr const char *rectangle = "the rectangle";
constexpr const char *clipped_mask = "the clipped mask";

}  // namespace

bool
check_alpha_blit_bounds(const AlphaBlitCall &call, BoundsViolation *violation)
{
    if (call.copy_width < 1 || call.copy_height < 1) {
        return true;
    }
    const Wide destination_base =
        (Wide{call.destination_y0} * call.destination_width +
         call.destination_x0) *
        4;
    const Wide source_base =
        (Wide{call.source_y0} * call.source_width + call.source_x0) * 4;
    if (!inside(corner_range(destination_base, 4,
                             Wide{call.destination_width} * 4, call.copy_width,
                             call.copy_height),
                4, call.destination.length, BufferRole::destination, rectangle,
                violation) ||
        !inside(corner_range(source_base, 4, Wide{call.source_width} * 4,
                             call.copy_width, call.copy_height),
                4, call.source.length, BufferRole::source, rectangle,
                violation)) {
        return false;
    }
    if (!call.masked) {
        return true;
    }
    const Wide mask_base =
        (Wide{call.source_y0} * call.mask_width + call.source_x0) *
        call.mask_channels;
    return inside(corner_range(mask_base, call.mask_channels,
                               Wide{call.mask_width} * call.mask_channels,
                               call.copy_width, call.copy_height),
                  1, call.mask.length, BufferRole::mask, rectangle, violation);
}

bool
check_solid_mask_blend_bounds(const SolidMaskBlendCall &call,
                              BoundsViolation *violation)
{
    const ClippedMask clipped = clip_mask_to_frame(call);
    if (clipped.mask_x0 >= clipped.mask_x1 ||
        clipped.mask_y0 >= clipped.mask_y1) {
        return true;
    }
    // Clipping keeps every frame position inside the frame and every mask
    // position inside the mask rectangle, so no index of the region is
    // negative; only the far corner can pass a buffer's end.
    const Wide last_frame_x = Wide{call.x} + clipped.mask_x1 - 1;
    const Wide last_frame_y = Wide{call.y} + clipped.mask_y1 - 1;
    const Wide last_pixel =
        (last_frame_y * call.frame_width + last_frame_x) * 4;
    const Wide last_mask_byte =
        Wide{clipped.mask_y1 - 1} * call.mask_width + clipped.mask_x1 - 1;
    return inside(IndexRange{0, last_pixel}, 4, call.destination.length,
                  BufferRole::destination, clipped_mask, violation) &&
           inside(IndexRange{0, last_mask_byte}, 1, call.mask.length,
                  BufferRole::mask, clipped_mask, violation);
}

namespace {

// Decimal digits of v, which may lie outside the 64-bit range.
void
format_wide(Wide v, char *text, std::size_t size)
{
    char digits[48];
    std::size_t n = 0;
    const bool negative = v < 0;
    // Work on the negative side so that the most negative value needs no
    // special case.
    Wide rest = negative ? v : -v;
    do {
        digits[n++] = static_cast<char>('0' - static_cast<int>(rest % 10));
        rest /= 10;
    } while (rest != 0);
    std::size_t at = 0;
    if (negative && at + 1 < size) {
        text[at++] = '-';
    }
    while (n > 0 && at + 1 < size) {
        text[at++] = digits[--n];
    }
    text[at] = '\0';
}

const char *
role_name(BufferRole buffer)
{
    switch (buffer) {
    case BufferRole::destination: return "destination";
    case BufferRole::source: return "source";
    case BufferRole::mask: return "mask";
    }
    return "";
}

}  // namespace

void
describe_bounds_violation(const BoundsViolation &violation, char *text,
                          std::size_t size)
{
    char reach[48];
    format_wide(violation.reach, reach, sizeof reach);
    if (violation.before_start) {
        std::snprintf(text, size,
                      "%s buffer out of range: %s reaches byte %s, before its "
                      "first byte",
                      role_name(violation.buffer), violation.region, reach);
    }
    else {
        std::snprintf(text, size,
                      "%s buffer too small: %s reaches byte %s but it holds "
                      "%lld byte%s",
                      role_name(violation.buffer), violation.region, reach,
                      static_cast<long long>(violation.length),
                      violation.length == 1 ? "" : "s");
    }
}

}  // namespace tessmora::compositing
