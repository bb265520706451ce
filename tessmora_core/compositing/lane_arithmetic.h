// Arithmetic steps that both vector bodies take, written once over an
// instruction set's lane operations `L`; included inside a variant's
// instruction-set region, so only templates over L live here.
//
// Some steps an instruction set may also offer as one faster operation of
// its own; the step then takes it, and otherwise composes the generic
// operations.
#pragma once

#include "prelude_check.h"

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
    else if constexpr (requires { L::template middle_byte<c>(v); }) {
        return L::template middle_byte<c>(v);
    }
    else {
        return L::bit_and(L::template shift_right<8 * c>(v), L::splat(0xff));
    }
}

// floor(x / 255) for x below 2^16, by the multiply-high.
template <class L>
typename L::Pixels
div255(typename L::Pixels x)
{
    return L::template multiply_shift_right<exactness::div255_shift>(
        x, exactness::div255_multiplier);
}

// floor(y / q) for integral 0 <= y < 2^24 with a quotient of at most 262,
// from r, an estimate of 1/q biased low (exactness.h): floor(y * r) is the
// quotient or one short, and one short exactly when (v0 + 1) * q <= y.
template <class L>
typename L::Pixels
floor_quotient(typename L::Floats y, typename L::Floats q,
               typename L::Floats r)
{
    const typename L::Floats v0 = L::floor_of_product(y, r);
    return L::increment_where(L::less_equal(L::multiply_add(v0, q, q), y),
                              L::truncate_to_int(v0));
}

// floor(n / 65025) for integral 0 <= n < 2^24: the float filter's alpha
// byte.
template <class L>
typename L::Pixels
quotient_by_65025(typename L::Floats n)
{
    if constexpr (requires { L::quotient_by_65025(n); }) {
        return L::quotient_by_65025(n);
    }
    else {
        return floor_quotient<L>(
            n, L::splat_float(65025.0f),
            L::splat_float(exactness::reciprocal65025_below));
    }
}

// The largest |v - the nearest integer| of three channels.
template <class L, class Values>
Values
largest_distance_to_nearest(Values a, Values b, Values c)
{
    if constexpr (requires { L::largest_distance_to_nearest(a, b, c); }) {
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
