// Which bytes a call addresses, decided before its kernel runs.
//
// The indices are the kernels' own (addressing.h), evaluated here at the
// four corners of the region in 128-bit arithmetic: a product of two 32-bit
// values times 4 or times mask_channels can pass the 64-bit range, and an
// index that wrapped there could land inside a buffer.  The formulas are
// linear, so the smallest and largest index of the region lie at corners.
#include <cstdio>

#include "addressing.h"
#include "compositing.h"

namespace tessmora::compositing {

namespace {

using Wide = __int128;

struct IndexRange {
    Wide lowest;
    Wide highest;
};

// The extremes of a linear index over the rectangle of `width` x `height`
// positions whose top-left position is (x0, y0); width and height are at
// least 1.
template <class Index>
IndexRange
corner_range(Index index, Wide x0, Wide y0, Wide width, Wide height)
{
    const Wide corners[4] = {
        index(x0, y0),
        index(x0 + width - 1, y0),
        index(x0, y0 + height - 1),
        index(x0 + width - 1, y0 + height - 1),
    };
    IndexRange range{corners[0], corners[0]};
    for (const Wide corner : corners) {
        range.lowest = corner < range.lowest ? corner : range.lowest;
        range.highest = corner > range.highest ? corner : range.highest;
    }
    return range;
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
    const auto range = [&call](auto member) {
        return corner_range(
            [&call, member](Wide x, Wide y) {
                return alpha_blit_indices<Wide>(call, x, y).*member;
            },
            0, 0, call.copy_width, call.copy_height);
    };
    using Indices = AlphaBlitIndices<Wide>;
    if (!inside(range(&Indices::destination), 4, call.destination.length,
                BufferRole::destination, rectangle, violation) ||
        !inside(range(&Indices::source), 4, call.source.length,
                BufferRole::source, rectangle, violation)) {
        return false;
    }
    return !call.masked || inside(range(&Indices::mask), 1, call.mask.length,
                                  BufferRole::mask, rectangle, violation);
}

bool
check_solid_mask_blend_bounds(const SolidMaskBlendCall &call,
                              BoundsViolation *violation)
{
    const ClippedMask clipped = clip_mask_to_frame(call);
    if (clipped.empty()) {
        return true;
    }
    const auto range = [&call, &clipped](auto member) {
        return corner_range(
            [&call, member](Wide mask_x, Wide mask_y) {
                return solid_mask_blend_indices<Wide>(call, mask_x, mask_y).*
                       member;
            },
            clipped.mask_x0, clipped.mask_y0,
            clipped.mask_x1 - clipped.mask_x0,
            clipped.mask_y1 - clipped.mask_y0);
    };
    using Indices = SolidMaskBlendIndices<Wide>;
    return inside(range(&Indices::pixel), 4, call.destination.length,
                  BufferRole::destination, clipped_mask, violation) &&
           inside(range(&Indices::coverage), 1, call.mask.length,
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
