// Arithmetic steps that both vector bodies take, written once over an
// instruction set's lane operations `L`; included inside a variant's
// instruction-set region, so only templates over L live here.
//
// Some steps an instruction set may also offer as one faster operation of
// its own; the step then takes it, and otherwise composes the generic
// operations.
#pragma once

#if !defined(TESSMORA_VECTOR_PRELUDE_INCLUDED)
#error "include vector_prelude.h before opening the instruction-set region"
#endif

namespace tessmora::compositing {
namespace {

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
