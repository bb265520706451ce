// Two groups of an instruction set's lanes `L` as one group of twice the
// pixels: every operation applies to both halves.  Written once, for any L.
//
// A group's tests and branches (any pixel covered? all opaque? near a
// tie?) and its loop cost the same whatever its width, so where the
// registers are narrow, as NEON's four pixels are, a wider group spends
// fewer instructions per pixel on them; the arithmetic per pixel is the
// same.  Compress and expand have no paired form, so the blit divides in
// place.  The operations some lanes offer as one faster step of their own
// (lane_interface.h: native operations) are passed on where L's flags say
// it has them, and the flags with them.
//
// Included after vector_prelude.h, inside the variant's instruction-set
// region where it has one.
#pragma once

#include "vector_prelude.h"  // first: marks region code

#include <cstdint>
#include <type_traits>

#include "lane_interface.h"

namespace tessmora::compositing {
namespace {

// Splits a group into a low half, the pixels at the lower addresses, and a high half. Loads fill
// the two, lane operations hand matching halves to L without moving a pixel from one to the other,
// and stores write them back in the same order. The halves meet only where a whole group gives one
// answer, as in any, all, any_nonzero and count. Double lanes add a second split: the group is
// taken a half at a time, each half as two sets of L's doubles, and doubles_to_lanes joins them
// again. Everything is static, so no state passes between calls.
template <class L>
struct PairedLanes {
    static constexpr int lanes = 2 * L::lanes;
    // Set here, not copied from L, so a pair says false even over lanes that say true.
    static constexpr bool stages_division = false;
    static constexpr bool plain_store_when_whole = L::plain_store_when_whole;
    // The native flags also guard the matching methods below through their requires clauses, so a
    // flag and the method it announces have to change together.
    static constexpr bool native_middle_byte = L::native_middle_byte;
    static constexpr bool native_floor_divide = L::native_floor_divide;
    static constexpr bool native_quotient_by_65025 =
        L::native_quotient_by_65025;
    static constexpr bool native_largest_distance_to_nearest =
        L::native_largest_distance_to_nearest;
    static constexpr bool native_opaque_where = L::native_opaque_where;

    // The order of the members matters: the methods fill them by position in braces, low first, so
    // swapping them would exchange the pixels of the two halves.
    template <class T>
    struct Halves {
        T low, high;
    };
    using Pixels = Halves<typename L::Pixels>;
    using Floats = Halves<typename L::Floats>;
    using Mask = Halves<typename L::Mask>;
    // Half a group is one group of L, whose two halves these hold.
    using Doubles = Halves<typename L::Doubles>;
    using DoubleMask = Halves<typename L::DoubleMask>;

    // The step from the low half to the high one in pixel memory, at four bytes a pixel: 16 bytes
    // when L has four lanes.
    static constexpr int half_bytes = 4 * L::lanes;

    // ---- operations of several lane types ---------------------------------

    template <class T>
    static T
    add(T a, T b)
    {
        // T is deduced as one of the pair types above, and the type of its halves picks L's
        // overload, so one body serves each lane type L can add. The other templates of this
        // section work the same way.
        return {L::add(a.low, b.low), L::add(a.high, b.high)};
    }
    template <class T>
    static T
    sub(T a, T b)
    {
        return {L::sub(a.low, b.low), L::sub(a.high, b.high)};
    }
    template <class T>
    static T
    mul(T a, T b)
    {
        return {L::mul(a.low, b.low), L::mul(a.high, b.high)};
    }
    template <class T>
    static T
    min(T a, T b)
    {
        return {L::min(a.low, b.low), L::min(a.high, b.high)};
    }
    template <class T>
    static T
    max(T a, T b)
    {
        return {L::max(a.low, b.low), L::max(a.high, b.high)};
    }
    template <class T>
    static T
    multiply_add(T a, T b, T c)
    {
        return {L::multiply_add(a.low, b.low, c.low),
                L::multiply_add(a.high, b.high, c.high)};
    }
    template <class T>
    static T
    refined_reciprocal(T v)
    {
        return {L::refined_reciprocal(v.low), L::refined_reciprocal(v.high)};
    }
    template <class T>
    static T
    distance_to_nearest(T v)
    {
        return {L::distance_to_nearest(v.low), L::distance_to_nearest(v.high)};
    }
    // The constraint turns a call on lanes without the native step into a compile error here,
    // instead of one deep inside L.
    template <class T>
    static T
    largest_distance_to_nearest(T a, T b, T c)
        requires L::native_largest_distance_to_nearest
    {
        return {L::largest_distance_to_nearest(a.low, b.low, c.low),
                L::largest_distance_to_nearest(a.high, b.high, c.high)};
    }
    template <class T>
    static auto
    greater(T a, T b)
    {
        // The result type is read off what L::greater returns for one half, so different operand
        // types may give different masks without being named here.
        return Halves<decltype(L::greater(a.low, b.low))>{
            L::greater(a.low, b.low), L::greater(a.high, b.high)};
    }
    // The mask and the values have separate type parameters because their halves may be different
    // types of L; both values must share one type.
    template <class M, class T>
    static T
    select(M m, T yes, T no)
    {
        return {L::select(m.low, yes.low, no.low),
                L::select(m.high, yes.high, no.high)};
    }
    template <class M>
    static M
    both(M a, M b)
    {
        return {L::both(a.low, b.low), L::both(a.high, b.high)};
    }
    // Either half; for Mask, one test of the halves together.
    template <class M>
    static bool
    any(M m)
    {
        // Only Mask takes the merged test. Another mask type is tested half by half, and the high
        // half is skipped once the low one has answered yes.
        if constexpr (std::is_same_v<M, Mask>) {
            return L::any(L::either(m.low, m.high));
        }
        else {
            return L::any(m.low) || L::any(m.high);
        }
    }

    // ---- memory ------------------------------------------------------------

    static Pixels
    load(const std::uint8_t *pixels)
    {
        return {L::load(pixels), L::load(pixels + half_bytes)};
    }
    static Pixels
    load_partial(const std::uint8_t *pixels, int count)
    {
        // With four lanes in L, a count of 3 loads three pixels low and zeroes the high half,
        // reading nothing from the second half's memory. A count of 6 loads four pixels whole and
        // then 2 from 16 bytes on. A count of exactly 4 goes to L::load_partial, which must
        // therefore accept a full group.
        if (count <= L::lanes) {
            return {L::load_partial(pixels, count), L::splat(0)};
        }
        return {L::load(pixels),
                L::load_partial(pixels + half_bytes, count - L::lanes)};
    }
    static Pixels
    load_coverage(const std::uint8_t *bytes)
    {
        // Coverage is one byte a pixel, so the high half starts L::lanes bytes along, not
        // half_bytes.
        return {L::load_coverage(bytes), L::load_coverage(bytes + L::lanes)};
    }
    static Pixels
    load_coverage_partial(const std::uint8_t *bytes, int count)
    {
        if (count <= L::lanes) {
            return {L::load_coverage_partial(bytes, count), L::splat(0)};
        }
        return {L::load_coverage(bytes),
                L::load_coverage_partial(bytes + L::lanes, count - L::lanes)};
    }
    static Pixels
    load_bytes_partial(const std::uint8_t *bytes, int count)
    {
        // Here count is in bytes, not pixels, hence the comparison with half_bytes. With four
        // lanes in L, 20 bytes become one whole load of 16 and a partial one of 4.
        if (count <= half_bytes) {
            return {L::load_bytes_partial(bytes, count), L::splat(0)};
        }
        return {L::load(bytes),
                L::load_bytes_partial(bytes + half_bytes, count - half_bytes)};
    }
    static void
    store(std::uint8_t *pixels, Pixels v)
    {
        L::store(pixels, v.low);
        L::store(pixels + half_bytes, v.high);
    }
    static void
    store_masked(std::uint8_t *pixels, Pixels v, Mask m)
    {
        // A half without a set lane gets no store call, so its memory is left alone even when the
        // other half is written.
        if (L::any(m.low)) {
            L::store_masked(pixels, v.low, m.low);
        }
        if (L::any(m.high)) {
            L::store_masked(pixels + half_bytes, v.high, m.high);
        }
    }

    // ---- integer lanes -----------------------------------------------------

    static Pixels
    splat(std::uint32_t v)
    {
        return {L::splat(v), L::splat(v)};
    }
    template <int k>
    static Pixels
    shift_right(Pixels v)
    {
        // The word template is required because L is a template parameter: without it the compiler
        // would read the following < as less-than.
        return {L::template shift_right<k>(v.low),
                L::template shift_right<k>(v.high)};
    }
    template <int k>
    static Pixels
    shift_left(Pixels v)
    {
        return {L::template shift_left<k>(v.low),
                L::template shift_left<k>(v.high)};
    }
    static Pixels
    bit_and(Pixels a, Pixels b)
    {
        return {L::bit_and(a.low, b.low), L::bit_and(a.high, b.high)};
    }
    static Pixels
    bit_or(Pixels a, Pixels b)
    {
        return {L::bit_or(a.low, b.low), L::bit_or(a.high, b.high)};
    }
    static Pixels
    bit_xor(Pixels a, Pixels b)
    {
        return {L::bit_xor(a.low, b.low), L::bit_xor(a.high, b.high)};
    }
    static Pixels
    multiply_small(Pixels a, Pixels b)
    {
        return {L::multiply_small(a.low, b.low),
                L::multiply_small(a.high, b.high)};
    }
    template <int shift>
    static Pixels
    multiply_shift_right(Pixels x, std::uint32_t k)
    {
        // The multiplier k is one plain integer shared by both halves, unlike the lane operand x.
        return {L::template multiply_shift_right<shift>(x.low, k),
                L::template multiply_shift_right<shift>(x.high, k)};
    }
    template <int c>
    static Pixels
    middle_byte(Pixels v)
        requires L::native_middle_byte
    {
        return {L::template middle_byte<c>(v.low),
                L::template middle_byte<c>(v.high)};
    }
    static Pixels
    spread_byte(Pixels v)
    {
        return {L::spread_byte(v.low), L::spread_byte(v.high)};
    }
    static Pixels
    pack_bytes(Pixels red, Pixels green, Pixels blue, Pixels alpha)
    {
        // The low halves of the four channels make the first L::lanes pixels and the high halves
        // the rest, so the channels must all come from the same group.
        return {L::pack_bytes(red.low, green.low, blue.low, alpha.low),
                L::pack_bytes(red.high, green.high, blue.high, alpha.high)};
    }
    static Pixels
    lerp_bytes(Pixels weight, Pixels toward, Pixels from)
    {
        return {L::lerp_bytes(weight.low, toward.low, from.low),
                L::lerp_bytes(weight.high, toward.high, from.high)};
    }

    // ---- lane masks --------------------------------------------------------

    static bool
    any_nonzero(Pixels v)
    {
        // The OR of the halves has a set bit exactly when one of them has, so a single test
        // answers for both. Which pixel it was is lost, which a yes or no can afford.
        return L::any_nonzero(L::bit_or(v.low, v.high));
    }
    static Mask
    nonzero(Pixels v)
    {
        return {L::nonzero(v.low), L::nonzero(v.high)};
    }
    static Mask
    zero(Pixels v)
    {
        return {L::zero(v.low), L::zero(v.high)};
    }
    static Mask
    equal(Pixels a, Pixels b)
    {
        return {L::equal(a.low, b.low), L::equal(a.high, b.high)};
    }
    static Mask
    either(Mask a, Mask b)
    {
        return {L::either(a.low, b.low), L::either(a.high, b.high)};
    }
    static Mask
    but_not(Mask a, Mask b)
    {
        return {L::but_not(a.low, b.low), L::but_not(a.high, b.high)};
    }
    static bool
    all(Mask m)
    {
        // A lane survives the AND only if it is set in both halves, so one test is enough: halves
        // 1111 and 1101 merge to 1101, and the answer is no.
        return L::all(L::both(m.low, m.high));
    }
    // Each half is tested against its own mask, and the high test is skipped when the low one
    // fails.
    static bool
    opaque_where(Mask m, Pixels v)
        requires L::native_opaque_where
    {
        return L::opaque_where(m.low, v.low) &&
               L::opaque_where(m.high, v.high);
    }
    static int
    count(Mask m)
    {
        return L::count(m.low) + L::count(m.high);
    }
    static Mask
    first_lanes(int count)
    {
        // Both arguments are clamped so that L is asked for 0 to L::lanes lanes, given a count
        // from 0 to lanes. With four lanes in L, a count of 6 gives 4 and 2, and a count of 3
        // gives 3 and 0.
        return {L::first_lanes(count < L::lanes ? count : L::lanes),
                L::first_lanes(count > L::lanes ? count - L::lanes : 0)};
    }
    static Pixels
    increment_where(Mask m, Pixels v)
    {
        return {L::increment_where(m.low, v.low),
                L::increment_where(m.high, v.high)};
    }

    // ---- float lanes -------------------------------------------------------

    static Floats
    to_float(Pixels v)
    {
        return {L::to_float(v.low), L::to_float(v.high)};
    }
    static Floats
    splat_float(float v)
    {
        return {L::splat_float(v), L::splat_float(v)};
    }
    static Pixels
    floor_divide(Floats y, Floats q)
        requires L::native_floor_divide
    {
        return {L::floor_divide(y.low, q.low),
                L::floor_divide(y.high, q.high)};
    }
    // This and the two constrained methods after it exist exactly where floor_divide does not, so
    // generic code has to pick its way of dividing by the flag at compile time.
    static Floats
    floor_of_product(Floats a, Floats b)
        requires(!L::native_floor_divide)
    {
        return {L::floor_of_product(a.low, b.low),
                L::floor_of_product(a.high, b.high)};
    }
    static Floats
    reciprocal_estimate(Floats v)
        requires(!L::native_floor_divide)
    {
        return {L::reciprocal_estimate(v.low), L::reciprocal_estimate(v.high)};
    }
    static Pixels
    truncate_to_int(Floats v)
        requires(!L::native_floor_divide)
    {
        return {L::truncate_to_int(v.low), L::truncate_to_int(v.high)};
    }
    static Pixels
    quotient_by_65025(Floats n)
        requires L::native_quotient_by_65025
    {
        return {L::quotient_by_65025(n.low), L::quotient_by_65025(n.high)};
    }
    // Unlike greater, this takes Floats alone and names its result, a Mask that select and both
    // accept directly.
    static Mask
    less_equal(Floats a, Floats b)
    {
        return {L::less_equal(a.low, b.low), L::less_equal(a.high, b.high)};
    }
    static Pixels
    round_to_int(Floats v)
    {
        return {L::round_to_int(v.low), L::round_to_int(v.high)};
    }

    // ---- double lanes: half a group each -----------------------------------

    template <int half>
    static Doubles
    half_to_doubles(Pixels v)
    {
        // The parameter picks one group of L, which L then splits again. With four lanes in L,
        // half 1 takes pixels 4 to 7 and returns them as two sets of doubles.
        const typename L::Pixels group = half == 0 ? v.low : v.high;
        return {L::template half_to_doubles<0>(group),
                L::template half_to_doubles<1>(group)};
    }
    static Doubles
    splat_double(double v)
    {
        return {L::splat_double(v), L::splat_double(v)};
    }
    static Doubles
    round_nearest(Doubles v)
    {
        return {L::round_nearest(v.low), L::round_nearest(v.high)};
    }
    static Pixels
    doubles_to_lanes(Doubles low, Doubles high)
    {
        // The arguments must come in the order of half_to_doubles, half 0 first, or the two halves
        // of the group change places.
        return {L::doubles_to_lanes(low.low, low.high),
                L::doubles_to_lanes(high.low, high.high)};
    }
    template <int half>
    static DoubleMask
    half_mask(Mask m)
    {
        // Chooses and splits just as half_to_doubles does, so that each mask lane lines up with
        // the double of the same pixel; change the two together.
        const typename L::Mask group = half == 0 ? m.low : m.high;
        return {L::template half_mask<0>(group),
                L::template half_mask<1>(group)};
    }
};

}  // namespace
}  // namespace tessmora::compositing
