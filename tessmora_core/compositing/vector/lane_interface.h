// The lane interface: every operation the generic bodies (lane_arithmetic.h,
// blit_body.h, blend_body.h) take from a lane set `L` (lanes_*.h), with the
// contract each lane set meets.  A contract is the weakest one the bodies
// rely on; a lane set may do more (NEON's multiply_small is a full 32-bit
// multiply), and the bodies must not count on it.
//
// A group is L::lanes pixels, one per 32-bit lane of Pixels, red in the
// lane's low byte and alpha in its high byte; Floats has one float per
// pixel; Doubles holds half a group, the half chosen by a template argument.
// Masks select lanes.  "Exact" means the result is the mathematical one.
//
// Types and constants
//   Pixels, Floats, Mask, Doubles, DoubleMask
//   lanes                       pixels per group
//   stages_division             the blit packs its dividing pixels with
//                               compress and expand (blit_body.h)
//   plain_store_when_whole      store_changed tests for a whole group first
//
// Memory (pointers need no alignment; a partial operation touches only the
// bytes it names, so it may end at the last byte of a buffer)
//   load(p)                     the group's 4 * lanes bytes
//   load_partial(p, n)          the first n pixels (0 <= n <= lanes), the
//                               other lanes 0
//   load_coverage(p)            lanes bytes, one per lane, zero-extended
//   load_coverage_partial(p, n) the first n bytes so, the other lanes 0
//   load_bytes_partial(p, n)    the first n bytes (0 <= n <= 4 * lanes) as
//                               they lie, the other bytes 0
//   store(p, v)                 the whole group
//   store_masked(p, v, m)       the lanes of m, and no other byte written:
//                               the other lanes may lie outside the buffer
//
// Integer lanes (unsigned 32-bit, wrapping)
//   splat(u), add, sub, bit_and, bit_or, bit_xor
//   shift_right<k>, shift_left<k>  0 < k < 32
//   multiply_small(a, b)        a * b, exact for a, b below 2^15
//   multiply_shift_right<s>(x, k)  (x * k) >> s, for x, k below 2^16 and
//                               16 <= s < 32
//   spread_byte(v)              v (0..255) copied into the lane's four bytes
//   pack_bytes(r, g, b, a)      pixels from four channels, each lane a
//                               signed value below 2^15, limited to 0..255
//   lerp_bytes(w, a, b)         every byte: floor((w * a + (255 - w) * b +
//                               127) / 255), each byte on its own
//   lerp_colors(w, a, b)        the same in the three colour bytes with
//                               the lane's value w (0..255) as their
//                               weight; the alpha byte b's
//
// Lane masks
//   any_nonzero(v)              some lane is not 0
//   nonzero(v), zero(v), equal(a, b)
//   both, either, but_not(a, b) (a and not b)
//   any(m), all(m), count(m)    count: the number of lanes of m
//   first_lanes(n)              lanes 0 .. n - 1, for 0 <= n <= lanes
//   increment_where(m, v)       v + 1 in the lanes of m
//   compress(m, v), expand(m, v)  where stages_division: the lanes of m
//                               packed to the lowest lanes, and back
//
// Float lanes
//   to_float(v)                 the lane as a signed integer, exact below
//                               2^24
//   splat_float, add, sub, mul, max, multiply_add(a, b, c)  a * b + c, fused
//   refined_reciprocal(v)       within 4.3 * 2^-24 of 1/v, relative, for
//                               1 <= v < 2^24
//   less_equal, greater         ordered comparisons, to a Mask
//   round_to_int(v)             to nearest, ties to even, whatever the
//                               rounding mode
//   and, unless native_floor_divide:
//   reciprocal_estimate(v)      within 1.5 * 2^-12 of 1/v, relative, for
//                               1 <= v <= 65025
//   floor_of_product(a, b)      floor(a * b), of the exact or the rounded
//                               product, for 0 <= a * b < 2^23
//   truncate_to_int(v)          toward zero, exact below 2^24
//   and, unless native_largest_distance_to_nearest, of Floats and Doubles:
//   distance_to_nearest(v)      |v - the nearest integer|, exact
//
// Double lanes (half a group)
//   half_to_doubles<h>(v)       the lanes of half h of v, values below
//                               2^31, exactly
//   splat_double, sub, mul, min, max, multiply_add (fused)
//   greater(a, b)               to a DoubleMask; select(m, yes, no)
//   both(m, n), any(m)          of DoubleMasks
//   half_mask<h>(m)             the Mask's half h as a DoubleMask
//   refined_reciprocal(v)       within 2^-27.9 of 1/v, relative, for
//                               1e-6 < v < 2^31 (the double body's
//                               margins allow no more: exactness.h)
//   round_nearest(v)            to the nearest integer, ties to even
//   doubles_to_lanes(low, high) integral values 0..255 of both halves back
//                               to a group's lanes
//
// Native operations: one faster step of the lanes' own for a step the bodies
// otherwise compose (lane_arithmetic.h).  Each has a flag, true exactly when
// the lane set defines the operation (checked by lane_set_flags_match), so a
// misspelt operation fails to compile instead of quietly falling back.
//   native_middle_byte          middle_byte<c>(v), c 1 or 2: byte c of each
//                               lane, zero-extended
//   native_floor_divide         floor_divide(y, q): floor(y / q) for
//                               integral 0 <= y < 2^24, q = 255 k with
//                               1 <= k <= 255 and a quotient of at most
//                               262; then FloorDivisor divides, and
//                               reciprocal_estimate, floor_of_product and
//                               truncate_to_int may be absent
//   native_quotient_by_65025    quotient_by_65025(n): floor(n / 65025) for
//                               integral 0 <= n < 2^24
//   native_largest_distance_to_nearest
//                               largest_distance_to_nearest(a, b, c), of
//                               Floats and of Doubles: the largest of the
//                               three distance_to_nearest, which may then
//                               be absent
//   native_opaque_where         opaque_where(m, v): every lane of m has
//                               alpha 255 in v (true when m is empty)
//   native_divide               divide(a, b): a / b of floats, rounded as
//                               the rounding mode says (within an ulp), for
//                               0 <= a and 1 <= b < 2^24; then the float
//                               filter divides instead of multiplying by
//                               refined_reciprocal
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "vector_support/exactness.h"

namespace tessmora::compositing {

template <class L>
concept LaneConstants = requires {
    typename L::Pixels;
    typename L::Floats;
    typename L::Mask;
    typename L::Doubles;
    typename L::DoubleMask;
    requires std::same_as<decltype(L::lanes), const int>;
    requires std::same_as<decltype(L::stages_division), const bool>;
    requires std::same_as<decltype(L::plain_store_when_whole), const bool>;
    requires std::same_as<decltype(L::native_middle_byte), const bool>;
    requires std::same_as<decltype(L::native_floor_divide), const bool>;
    requires std::same_as<decltype(L::native_quotient_by_65025), const bool>;
    requires std::same_as<decltype(L::native_largest_distance_to_nearest),
                          const bool>;
    requires std::same_as<decltype(L::native_opaque_where), const bool>;
    requires std::same_as<decltype(L::native_divide), const bool>;
    // Constant expressions, for if constexpr.
    typename std::integral_constant<int, L::lanes>;
    typename std::bool_constant<L::stages_division>;
    typename std::bool_constant<L::plain_store_when_whole>;
    typename std::bool_constant<L::native_middle_byte>;
    typename std::bool_constant<L::native_floor_divide>;
    typename std::bool_constant<L::native_quotient_by_65025>;
    typename std::bool_constant<L::native_largest_distance_to_nearest>;
    typename std::bool_constant<L::native_opaque_where>;
    typename std::bool_constant<L::native_divide>;
};

template <class L>
concept LaneMemory = requires(const std::uint8_t *in, std::uint8_t *out, int n,
                              typename L::Pixels v, typename L::Mask m) {
    { L::load(in) } -> std::same_as<typename L::Pixels>;
    { L::load_partial(in, n) } -> std::same_as<typename L::Pixels>;
    { L::load_coverage(in) } -> std::same_as<typename L::Pixels>;
    { L::load_coverage_partial(in, n) } -> std::same_as<typename L::Pixels>;
    { L::load_bytes_partial(in, n) } -> std::same_as<typename L::Pixels>;
    L::store(out, v);
    L::store_masked(out, v, m);
};

template <class L>
concept LaneIntegers = requires(typename L::Pixels v, std::uint32_t u) {
    { L::splat(u) } -> std::same_as<typename L::Pixels>;
    { L::add(v, v) } -> std::same_as<typename L::Pixels>;
    { L::sub(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_and(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_or(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_xor(v, v) } -> std::same_as<typename L::Pixels>;
    { L::template shift_right<1>(v) } -> std::same_as<typename L::Pixels>;
    { L::template shift_left<24>(v) } -> std::same_as<typename L::Pixels>;
    { L::multiply_small(v, v) } -> std::same_as<typename L::Pixels>;
    {
        L::template multiply_shift_right<16>(v, u)
    } -> std::same_as<typename L::Pixels>;
    { L::spread_byte(v) } -> std::same_as<typename L::Pixels>;
    { L::pack_bytes(v, v, v, v) } -> std::same_as<typename L::Pixels>;
    { L::lerp_bytes(v, v, v) } -> std::same_as<typename L::Pixels>;
    { L::lerp_colors(v, v, v) } -> std::same_as<typename L::Pixels>;
};

template <class L>
concept LaneMasks =
    requires(typename L::Pixels v, typename L::Mask m, int n) {
        { L::any_nonzero(v) } -> std::same_as<bool>;
        { L::nonzero(v) } -> std::same_as<typename L::Mask>;
        { L::zero(v) } -> std::same_as<typename L::Mask>;
        { L::equal(v, v) } -> std::same_as<typename L::Mask>;
        { L::both(m, m) } -> std::same_as<typename L::Mask>;
        { L::either(m, m) } -> std::same_as<typename L::Mask>;
        { L::but_not(m, m) } -> std::same_as<typename L::Mask>;
        { L::any(m) } -> std::same_as<bool>;
        { L::all(m) } -> std::same_as<bool>;
        { L::count(m) } -> std::same_as<int>;
        { L::first_lanes(n) } -> std::same_as<typename L::Mask>;
        { L::increment_where(m, v) } -> std::same_as<typename L::Pixels>;
    } && (!L::stages_division ||
          requires(typename L::Pixels v, typename L::Mask m) {
              { L::compress(m, v) } -> std::same_as<typename L::Pixels>;
              { L::expand(m, v) } -> std::same_as<typename L::Pixels>;
          });

template <class L>
concept LaneFloats =
    requires(typename L::Pixels v, typename L::Floats f, float x) {
        { L::to_float(v) } -> std::same_as<typename L::Floats>;
        { L::splat_float(x) } -> std::same_as<typename L::Floats>;
        { L::add(f, f) } -> std::same_as<typename L::Floats>;
        { L::sub(f, f) } -> std::same_as<typename L::Floats>;
        { L::mul(f, f) } -> std::same_as<typename L::Floats>;
        { L::max(f, f) } -> std::same_as<typename L::Floats>;
        { L::multiply_add(f, f, f) } -> std::same_as<typename L::Floats>;
        { L::refined_reciprocal(f) } -> std::same_as<typename L::Floats>;
        { L::less_equal(f, f) } -> std::same_as<typename L::Mask>;
        { L::greater(f, f) } -> std::same_as<typename L::Mask>;
        { L::round_to_int(f) } -> std::same_as<typename L::Pixels>;
    } &&
    (L::native_floor_divide ||
     requires(typename L::Floats f) {
         { L::reciprocal_estimate(f) } -> std::same_as<typename L::Floats>;
         { L::floor_of_product(f, f) } -> std::same_as<typename L::Floats>;
         { L::truncate_to_int(f) } -> std::same_as<typename L::Pixels>;
     }) &&
    (L::native_largest_distance_to_nearest ||
     requires(typename L::Floats f, typename L::Doubles d) {
         { L::distance_to_nearest(f) } -> std::same_as<typename L::Floats>;
         { L::distance_to_nearest(d) } -> std::same_as<typename L::Doubles>;
     });

template <class L>
concept LaneDoubles =
    requires(typename L::Pixels v, typename L::Mask m, typename L::Doubles d,
             typename L::DoubleMask dm, double x) {
        {
            L::template half_to_doubles<0>(v)
        } -> std::same_as<typename L::Doubles>;
        {
            L::template half_to_doubles<1>(v)
        } -> std::same_as<typename L::Doubles>;
        { L::splat_double(x) } -> std::same_as<typename L::Doubles>;
        { L::sub(d, d) } -> std::same_as<typename L::Doubles>;
        { L::mul(d, d) } -> std::same_as<typename L::Doubles>;
        { L::min(d, d) } -> std::same_as<typename L::Doubles>;
        { L::max(d, d) } -> std::same_as<typename L::Doubles>;
        { L::multiply_add(d, d, d) } -> std::same_as<typename L::Doubles>;
        { L::greater(d, d) } -> std::same_as<typename L::DoubleMask>;
        { L::select(dm, d, d) } -> std::same_as<typename L::Doubles>;
        { L::both(dm, dm) } -> std::same_as<typename L::DoubleMask>;
        { L::any(dm) } -> std::same_as<bool>;
        {
            L::template half_mask<0>(m)
        } -> std::same_as<typename L::DoubleMask>;
        {
            L::template half_mask<1>(m)
        } -> std::same_as<typename L::DoubleMask>;
        { L::refined_reciprocal(d) } -> std::same_as<typename L::Doubles>;
        { L::round_nearest(d) } -> std::same_as<typename L::Doubles>;
        { L::doubles_to_lanes(d, d) } -> std::same_as<typename L::Pixels>;
    };

template <class L>
concept LaneSet = LaneConstants<L> && LaneMemory<L> && LaneIntegers<L> &&
                  LaneMasks<L> && LaneFloats<L> && LaneDoubles<L>;

// Each native flag is true exactly when the lane set defines its operation
// with the interface's signature.
template <class L>
constexpr bool lane_set_flags_match =
    L::native_middle_byte ==
        requires(typename L::Pixels v) {
            {
                L::template middle_byte<1>(v)
            } -> std::same_as<typename L::Pixels>;
            {
                L::template middle_byte<2>(v)
            } -> std::same_as<typename L::Pixels>;
        } &&
    L::native_floor_divide ==
        requires(typename L::Floats f) {
            { L::floor_divide(f, f) } -> std::same_as<typename L::Pixels>;
        } &&
    L::native_quotient_by_65025 ==
        requires(typename L::Floats f) {
            { L::quotient_by_65025(f) } -> std::same_as<typename L::Pixels>;
        } &&
    L::native_largest_distance_to_nearest ==
        requires(typename L::Floats f, typename L::Doubles d) {
            {
                L::largest_distance_to_nearest(f, f, f)
            } -> std::same_as<typename L::Floats>;
            {
                L::largest_distance_to_nearest(d, d, d)
            } -> std::same_as<typename L::Doubles>;
        } &&
    L::native_opaque_where ==
        requires(typename L::Mask m, typename L::Pixels v) {
            { L::opaque_where(m, v) } -> std::same_as<bool>;
        } &&
    L::native_divide == requires(typename L::Floats f) {
        { L::divide(f, f) } -> std::same_as<typename L::Floats>;
    };

}  // namespace tessmora::compositing
