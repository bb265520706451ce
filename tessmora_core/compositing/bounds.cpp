// Which bytes a call addresses, decided before its kernel runs.
//
// The indices are the kernels' own (addressing.h), evaluated here at the
// four corners of the region: the formulas are linear, so the smallest and
// largest index of the region lie at corners.  They are evaluated exactly.
// A product of two 32-bit values times 4 or times mask_channels can pass
// the 64-bit range, and an index that wrapped there could land inside a
// buffer, so arguments of any size take 128-bit arithmetic; arguments that
// all lie within +-2^20, as nearly every call's do, take 64-bit arithmetic,
// in which no index of theirs can come near the range's end (at most about
// 2^62), and the same formulas.
#include <cstdio>
#include <cstdlib>

#include "addressing.h"
#include "compositing.h"

namespace tessmora::compositing {

namespace {

using Wide = __int128;

constexpr std::int64_t small_argument_limit = std::int64_t{1} << 20;

template <class... Values>
constexpr bool
all_small(Values... values)
{
    return (
        (values > -small_argument_limit && values < small_argument_limit) &&
        ...);
}

template <class Int>
struct IndexRange {
    Int lowest;
    Int highest;
};

// The indices at the four corners of a rectangle of width x height
// positions (both at least 1) whose top-left position is (x0, y0).
template <class Int, class Indices, class IndexFunction>
void
corner_indices(IndexFunction index, Int x0, Int y0, Int width, Int height,
               Indices (&corners)[4])
{
    corners[0] = index(x0, y0);
    corners[1] = index(x0 + width - 1, y0);
    corners[2] = index(x0, y0 + height - 1);
    corners[3] = index(x0 + width - 1, y0 + height - 1);
}

// The extremes of one of the indices over the corners.
template <class Int, class Indices>
IndexRange<Int>
corner_range(const Indices (&corners)[4], Int Indices::*member)
{
    IndexRange<Int> range{corners[0].*member, corners[0].*member};
    for (const Indices &corner : corners) {
        const Int index = corner.*member;
        range.lowest = index < range.lowest ? index : range.lowest;
        range.highest = index > range.highest ? index : range.highest;
    }
    return range;
}

// Whether bytes first .. first + item_bytes - 1 of every item in `range` lie
// inside a buffer of `length` bytes.
template <class Int>
bool
inside(const IndexRange<Int> &range, int item_bytes, std::int64_t length,
       BufferRole buffer, const char *region, BoundsViolation *violation)
{
    if (range.lowest < 0) {
        *violation = {buffer, true, Wide{range.lowest}, length, region};
        return false;
    }
    const Int last = range.highest + (item_bytes - 1);
    if (last >= length) {
        *violation = {buffer, false, Wide{last}, length, region};
        return false;
    }
    return true;
}

constexpr const char *rectangle = "the rectangle";
constexpr const char *clipped_mask = "the clipped mask";

template <class Int>
bool
alpha_blit_inside(const AlphaBlitCall &call, BoundsViolation *violation)
{
    using Indices = AlphaBlitIndices<Int>;
    Indices corners[4];
    corner_indices<Int>(
        [&call](Int x, Int y) { return alpha_blit_indices<Int>(call, x, y); },
        0, 0, call.copy_width, call.copy_height, corners);
    if (!inside(corner_range(corners, &Indices::destination), 4,
                call.destination.length, BufferRole::destination, rectangle,
                violation) ||
        !inside(corner_range(corners, &Indices::source), 4, call.source.length,
                BufferRole::source, rectangle, violation)) {
        return false;
    }
    return !call.masked ||
           inside(corner_range(corners, &Indices::mask), 1, call.mask.length,
                  BufferRole::mask, rectangle, violation);
}

template <class Int>
bool
solid_mask_blend_inside(const SolidMaskBlendCall &call,
                        const ClippedMask &clipped, BoundsViolation *violation)
{
    using Indices = SolidMaskBlendIndices<Int>;
    Indices corners[4];
    corner_indices<Int>(
        [&call](Int mask_x, Int mask_y) {
            return solid_mask_blend_indices<Int>(call, mask_x, mask_y);
        },
        clipped.mask_x0, clipped.mask_y0, clipped.mask_x1 - clipped.mask_x0,
        clipped.mask_y1 - clipped.mask_y0, corners);
    return inside(corner_range(corners, &Indices::pixel), 4,
                  call.destination.length, BufferRole::destination,
                  clipped_mask, violation) &&
           inside(corner_range(corners, &Indices::coverage), 1,
                  call.mask.length, BufferRole::mask, clipped_mask, violation);
}

}  // namespace

bool
check_alpha_blit_bounds(const AlphaBlitCall &call, BoundsViolation *violation)
{
    if (call.copy_width < 1 || call.copy_height < 1) {
        return true;
    }
    const bool small = all_small(
        call.destination_width, call.source_width, call.mask_width,
        call.mask_channels, call.destination_x0, call.destination_y0,
        call.source_x0, call.source_y0, call.copy_width, call.copy_height);
    return small ? alpha_blit_inside<std::int64_t>(call, violation)
                 : alpha_blit_inside<Wide>(call, violation);
}

bool
check_solid_mask_blend_bounds(const SolidMaskBlendCall &call,
                              BoundsViolation *violation)
{
    const ClippedMask clipped = clip_mask_to_frame(call);
    if (clipped.empty()) {
        return true;
    }
    const bool small = all_small(call.frame_width, call.mask_width, call.x,
                                 call.y, clipped.mask_x0, clipped.mask_x1,
                                 clipped.mask_y0, clipped.mask_y1);
    return small ? solid_mask_blend_inside<std::int64_t>(call, clipped,
                                                         violation)
                 : solid_mask_blend_inside<Wide>(call, clipped, violation);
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
