// The lane interface: every operation the generic bodies (lane_arithmetic.h,
// blit_body.h, blend_body.h) take from a lane set `L` (lanes_*.h), each
// listed once below with its contract, which every lane set meets.  A
// contract is the weakest one the bodies rely on; a lane set may do more
// (NEON's multiply_small is a full 32-bit multiply), and the bodies must not
// count on it.  A lane set holds nothing else in public: its helpers are
// private, its flags and constants at its head.
//
// A group is L::lanes pixels, one per 32-bit lane of Pixels, red in the
// lane's low byte and alpha in its high byte; Floats has one float per
// pixel; Doubles holds half a group, the half chosen by a template argument.
// Masks select lanes.  "Exact" means the result is the mathematical one.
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
    // Pixels per group.
    requires std::same_as<decltype(L::lanes), const int>;
    // The blit packs its dividing pixels with compress and expand
    // (blit_staged.h).
    requires std::same_as<decltype(L::stages_division), const bool>;
    // store_changed tests for a whole group first.
    requires std::same_as<decltype(L::plain_store_when_whole), const bool>;
    // The native operations' flags (lane_set_flags_match).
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

// Pointers need no alignment; a partial operation touches only the bytes it
// names, so it may end at the last byte of a buffer.
template <class L>
concept LaneMemory = requires(const std::uint8_t *in, std::uint8_t *out, int n,
                              typename L::Pixels v, typename L::Mask m) {
    // The group's 4 * lanes bytes.
    { L::load(in) } -> std::same_as<typename L::Pixels>;
    // The first n pixels (0 <= n <= lanes), the other lanes 0.
    { L::load_partial(in, n) } -> std::same_as<typename L::Pixels>;
    // lanes bytes, one per lane, zero-extended.
    { L::load_coverage(in) } -> std::same_as<typename L::Pixels>;
    // The first n bytes so, the other lanes 0.
    { L::load_coverage_partial(in, n) } -> std::same_as<typename L::Pixels>;
    // The first n bytes (0 <= n <= 4 * lanes) as they lie, the other bytes 0.
    { L::load_bytes_partial(in, n) } -> std::same_as<typename L::Pixels>;
    // The whole group.
    L::store(out, v);
    // The lanes of m, and no other byte written: the other lanes may lie
    // outside the buffer.
    L::store_masked(out, v, m);
};

// Unsigned 32-bit lanes, wrapping.
template <class L>
concept LaneIntegers = requires(typename L::Pixels v, std::uint32_t u) {
    // u in every lane.
    { L::splat(u) } -> std::same_as<typename L::Pixels>;
    { L::add(v, v) } -> std::same_as<typename L::Pixels>;
    { L::sub(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_and(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_or(v, v) } -> std::same_as<typename L::Pixels>;
    { L::bit_xor(v, v) } -> std::same_as<typename L::Pixels>;
    // shift_right<k>, shift_left<k>: 0 < k < 32, zeros shifted in.
    { L::template shift_right<1>(v) } -> std::same_as<typename L::Pixels>;
    { L::template shift_left<24>(v) } -> std::same_as<typename L::Pixels>;
    // a * b, exact for a, b below 2^15.
    { L::multiply_small(v, v) } -> std::same_as<typename L::Pixels>;
    // multiply_shift_right<s>(x, k): (x * k) >> s, for x, k below 2^16 and
    // 16 <= s < 32.
    {
        L::template multiply_shift_right<16>(v, u)
    } -> std::same_as<typename L::Pixels>;
    // v (0..255) copied into the lane's four bytes.
    { L::spread_byte(v) } -> std::same_as<typename L::Pixels>;
    // pack_bytes(r, g, b, a): pixels from four channels, each lane a signed
    // value below 2^15, limited to 0..255.
    { L::pack_bytes(v, v, v, v) } -> std::same_as<typename L::Pixels>;
    // lerp_bytes(w, a, b): every byte floor((w * a + (255 - w) * b + 127) /
    // 255), each byte on its own.
    { L::lerp_bytes(v, v, v) } -> std::same_as<typename L::Pixels>;
    // lerp_colors(w, a, b): the same in the three colour bytes with the
    // lane's value w (0..255) as their weight; the alpha byte b's.
    { L::lerp_colors(v, v, v) } -> std::same_as<typename L::Pixels>;
};

template <class L>
concept LaneMasks =
    requires(typename L::Pixels v, typename L::Mask m, int n) {
        // Some lane is not 0.
        { L::any_nonzero(v) } -> std::same_as<bool>;
        // The lanes that are not 0, that are 0, where a and b are equal.
        { L::nonzero(v) } -> std::same_as<typename L::Mask>;
        { L::zero(v) } -> std::same_as<typename L::Mask>;
        { L::equal(v, v) } -> std::same_as<typename L::Mask>;
        // both, either; but_not(a, b): the lanes of a and not of b.
        { L::both(m, m) } -> std::same_as<typename L::Mask>;
        { L::either(m, m) } -> std::same_as<typename L::Mask>;
        { L::but_not(m, m) } -> std::same_as<typename L::Mask>;
        // Some lane, every lane, the number of lanes of m.
        { L::any(m) } -> std::same_as<bool>;
        { L::all(m) } -> std::same_as<bool>;
        { L::count(m) } -> std::same_as<int>;
        // Lanes 0 .. n - 1, for 0 <= n <= lanes.
        { L::first_lanes(n) } -> std::same_as<typename L::Mask>;
        // increment_where(m, v): v + 1 in the lanes of m, v elsewhere.
        { L::increment_where(m, v) } -> std::same_as<typename L::Pixels>;
    } && (!L::stages_division ||
          requires(typename L::Pixels v, typename L::Mask m) {
              // Where stages_division: the lanes of m, in order, packed to
              // the lowest lanes; and back, the lowest lanes moved out to
              // the lanes of m.  The other lanes of either may hold
              // anything.
              { L::compress(m, v) } -> std::same_as<typename L::Pixels>;
              { L::expand(m, v) } -> std::same_as<typename L::Pixels>;
          });

template <class L>
concept LaneFloats =
    requires(typename L::Pixels v, typename L::Floats f, float x) {
        // The lane as a signed integer, exact below 2^24.
        { L::to_float(v) } -> std::same_as<typename L::Floats>;
        { L::splat_float(x) } -> std::same_as<typename L::Floats>;
        { L::add(f, f) } -> std::same_as<typename L::Floats>;
        { L::sub(f, f) } -> std::same_as<typename L::Floats>;
        { L::mul(f, f) } -> std::same_as<typename L::Floats>;
        { L::max(f, f) } -> std::same_as<typename L::Floats>;
        // multiply_add(a, b, c): a * b + c, fused.
        { L::multiply_add(f, f, f) } -> std::same_as<typename L::Floats>;
        // Within 4.3 * 2^-24 of 1/v, relative, for 1 <= v < 2^24.
        { L::refined_reciprocal(f) } -> std::same_as<typename L::Floats>;
        // Ordered comparisons.
        { L::less_equal(f, f) } -> std::same_as<typename L::Mask>;
        { L::greater(f, f) } -> std::same_as<typename L::Mask>;
        // To nearest, ties to even, whatever the rounding mode.
        { L::round_to_int(f) } -> std::same_as<typename L::Pixels>;
    } &&
    (L::native_floor_divide ||
     requires(typename L::Floats f) {
         // Within 1.5 * 2^-12 of 1/v, relative, for 1 <= v <= 65025.
         { L::reciprocal_estimate(f) } -> std::same_as<typename L::Floats>;
         // floor(a * b), of the exact or the rounded product, for
         // 0 <= a * b < 2^23.
         { L::floor_of_product(f, f) } -> std::same_as<typename L::Floats>;
         // Toward zero, exact below 2^24.
         { L::truncate_to_int(f) } -> std::same_as<typename L::Pixels>;
     }) &&
    (L::native_largest_distance_to_nearest ||
     requires(typename L::Floats f, typename L::Doubles d) {
         // |v - the nearest integer|, exact.
         { L::distance_to_nearest(f) } -> std::same_as<typename L::Floats>;
         { L::distance_to_nearest(d) } -> std::same_as<typename L::Doubles>;
     });

// Half a group each.
template <class L>
concept LaneDoubles =
    requires(typename L::Pixels v, typename L::Mask m, typename L::Doubles d,
             typename L::DoubleMask dm, double x) {
        // half_to_doubles<h>(v): the lanes of half h of v, values below
        // 2^31, exactly.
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
        // Fused.
        { L::multiply_add(d, d, d) } -> std::same_as<typename L::Doubles>;
        // Ordered.
        { L::greater(d, d) } -> std::same_as<typename L::DoubleMask>;
        // select(m, yes, no): yes in the lanes of m, no elsewhere.
        { L::select(dm, d, d) } -> std::same_as<typename L::Doubles>;
        { L::both(dm, dm) } -> std::same_as<typename L::DoubleMask>;
        { L::any(dm) } -> std::same_as<bool>;
        // half_mask<h>(m): the lanes of half h of the Mask.
        {
            L::template half_mask<0>(m)
        } -> std::same_as<typename L::DoubleMask>;
        {
            L::template half_mask<1>(m)
        } -> std::same_as<typename L::DoubleMask>;
        // Within 2^-27.9 of 1/v, relative, for 1e-6 < v < 2^31 (the double
        // body's margins allow no more: exactness.h).
        { L::refined_reciprocal(d) } -> std::same_as<typename L::Doubles>;
        // To the nearest integer, ties to even.
        { L::round_nearest(d) } -> std::same_as<typename L::Doubles>;
        // doubles_to_lanes(low, high): integral values 0..255 of both halves
        // back to a group's lanes.
        { L::doubles_to_lanes(d, d) } -> std::same_as<typename L::Pixels>;
    };

template <class L>
concept LaneSet = LaneConstants<L> && LaneMemory<L> && LaneIntegers<L> &&
                  LaneMasks<L> && LaneFloats<L> && LaneDoubles<L>;

// Native operations: one faster step of the lanes' own for a step the bodies
// otherwise compose (lane_arithmetic.h).  Each flag is true exactly when the
// lane set defines its operation with the interface's signature, so that a
// misspelt operation fails to compile instead of quietly falling back.
template <class L>
constexpr bool lane_set_flags_match =
    // middle_byte<c>(v), c 1 or 2: byte c of each lane, zero-extended.
    L::native_middle_byte ==
        requires(typename L::Pixels v) {
            {
                L::template middle_byte<1>(v)
            } -> std::same_as<typename L::Pixels>;
            {
                L::template middle_byte<2>(v)
            } -> std::same_as<typename L::Pixels>;
        } &&
    // floor_divide(y, q): floor(y / q) for integral 0 <= y < 2^24, q = 255 k
    // with 1 <= k <= 255 and a quotient of at most 262; then FloorDivisor
    // divides, and reciprocal_estimate, floor_of_product and truncate_to_int
    // may be absent.
    L::native_floor_divide ==
        requires(typename L::Floats f) {
            { L::floor_divide(f, f) } -> std::same_as<typename L::Pixels>;
        } &&
    // quotient_by_65025(n): floor(n / 65025) for integral 0 <= n < 2^24.
    L::native_quotient_by_65025 ==
        requires(typename L::Floats f) {
            { L::quotient_by_65025(f) } -> std::same_as<typename L::Pixels>;
        } &&
    // largest_distance_to_nearest(a, b, c), of Floats and of Doubles: the
    // largest of the three distance_to_nearest, which may then be absent.
    L::native_largest_distance_to_nearest ==
        requires(typename L::Floats f, typename L::Doubles d) {
            {
                L::largest_distance_to_nearest(f, f, f)
            } -> std::same_as<typename L::Floats>;
            {
                L::largest_distance_to_nearest(d, d, d)
            } -> std::same_as<typename L::Doubles>;
        } &&
    // opaque_where(m, v): every lane of m has alpha 255 in v (true when m
    // is empty).
    L::native_opaque_where ==
        requires(typename L::Mask m, typename L::Pixels v) {
            { L::opaque_where(m, v) } -> std::same_as<bool>;
        } &&
    // divide(a, b): a / b of floats, rounded as the rounding mode says
    // (within an ulp), for 0 <= a and 1 <= b < 2^24; then the float filter
    // divides instead of multiplying by refined_reciprocal.
    L::native_divide == requires(typename L::Floats f) {
        { L::divide(f, f) } -> std::same_as<typename L::Floats>;
    };

}  // namespace tessmora::compositing
