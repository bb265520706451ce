// Arithmetic steps that both vector bodies take, written once over an
// instruction set's lane operations `L`; included inside a variant's
// instruction-set region, so only templates over L live here.
//
// Some steps an instruction set may also offer as one faster operation of
// its own, and says so by a flag (lane_interface.h: native operations); the
// step then takes it, and otherwise composes the generic operations.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>

#include "vector/lane_interface.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"

namespace tessmora::compositing {
namespace {

// Byte c of each pixel, zero-extended: a mask or a shift, and for the
// middle bytes the lanes' own extraction where they offer one (one shuffle
// on x86), otherwise a shift and a mask.
template <class L, int c>
typename L::Pixels
byte_of(typename L::Pixels v)
{
    if constexpr (c == 0) {
        return L::bit_and(v, L::splat(0xff));
    }
    else if constexpr (c == 3) {
        return L::template shift_right<24>(v);
    }
    else if constexpr (L::native_middle_byte) {
        return L::template middle_byte<c>(v);
    }
    else {
        return L::bit_and(L::template shift_right<8 * c>(v), L::splat(0xff));
    }
}

// floor((x + 127) / 255) for x up to 65,407: one multiply-high of the low
// words and no shift, where floor(x / 255) of x + 127 took a shift more
// (exactness.h).
template <class L>
typename L::Pixels
rounded_div255(typename L::Pixels x)
{
    return L::template multiply_shift_right<16>(
        L::add(x, L::splat(exactness::rounded_div255_bias)),
        exactness::rounded_div255_multiplier);
}

// Division by integral q, rounded down, of integral y with 0 <= y < 2^24
// and a quotient of at most 262: the blit's colour quotient and the float
// filter's alpha byte (exactness.h).  Where the lanes divide exactly
// (L::floor_divide, a correctly rounded division), the rounded quotient's
// floor is the quotient's.  Otherwise r, an estimate of 1/q biased low,
// gives floor(y * r), the quotient or one short, and one short exactly when
// (v0 + 1) * q <= y.
template <class L>
struct FloorDivisor {
    using Floats = typename L::Floats;
    using Pixels = typename L::Pixels;
    static constexpr bool divides = L::native_floor_divide;

    Floats q;
    Floats r;  // unused where the lanes divide

    // q of 0, in lanes that are not stored, is raised to its floor
    // (exactness.h).
    static FloorDivisor
    of(Floats q)
    {
        const Floats divisor =
            L::max(q, L::splat_float(exactness::dead_lane_q_floor));
        if constexpr (divides) {
            return {divisor, divisor};
        }
        else {
            return {q, L::mul(L::reciprocal_estimate(divisor),
                              L::splat_float(exactness::reciprocal_bias))};
        }
    }

    // A constant divisor with its biased reciprocal worked out already.
    static FloorDivisor
    of_constant(float q, float reciprocal_below)
    {
        return {L::splat_float(q), L::splat_float(reciprocal_below)};
    }

    Pixels
    floor(Floats y) const
    {
        if constexpr (divides) {
            return L::floor_divide(y, q);
        }
        else {
            const Floats v0 = L::floor_of_product(y, r);
            return L::increment_where(
                L::less_equal(L::multiply_add(v0, q, q), y),
                L::truncate_to_int(v0));
        }
    }
};

// floor(n / 65025) for integral 0 <= n < 2^24: the float filter's alpha
// byte.
template <class L>
typename L::Pixels
quotient_by_65025(typename L::Floats n)
{
    if constexpr (L::native_quotient_by_65025) {
        return L::quotient_by_65025(n);
    }
    else {
        return FloorDivisor<L>::of_constant(float(exactness::byte_max_squared),
                                            exactness::reciprocal65025_below)
            .floor(n);
    }
}

// Stores the lanes of `changed` and no other: a pixel the call leaves alone
// may belong to another thread.  Where the lanes' store of some lanes costs
// more than a test and a branch (L::plain_store_when_whole), a group whose
// every lane changes takes one plain store.
template <class L>
void
store_changed(std::uint8_t *pixels, typename L::Pixels v,
              typename L::Mask changed)
{
    if constexpr (L::plain_store_when_whole) {
        if (L::all(changed)) {
            TESSMORA_COUNT_PATH(whole_group_stores);
            L::store(pixels, v);
            return;
        }
    }
    L::store_masked(pixels, v, changed);
}

// Whether every lane of m has alpha 255 in v: where the lanes have no test
// of their own, a comparison of the alpha bits.
template <class L>
bool
opaque_where(typename L::Mask m, typename L::Pixels v)
{
    if constexpr (L::native_opaque_where) {
        return L::opaque_where(m, v);
    }
    else {
        const typename L::Pixels alpha =
            L::splat(exactness::opaque_alpha_bits);
        return !L::any(L::but_not(m, L::equal(L::bit_and(v, alpha), alpha)));
    }
}

// The largest |v - the nearest integer| of three channels.
template <class L, class Values>
Values
largest_distance_to_nearest(Values a, Values b, Values c)
{
    if constexpr (L::native_largest_distance_to_nearest) {
        return L::largest_distance_to_nearest(a, b, c);
    }
    else {
        return L::max(
            L::max(L::distance_to_nearest(a), L::distance_to_nearest(b)),
            L::distance_to_nearest(c));
    }
}

}  // namespace
}  // namespace tessmora::compositing
