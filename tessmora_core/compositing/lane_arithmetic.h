// Arithmetic steps that both vector bodies take, written once over an
// instruction set's lane operations `L`; included inside a variant's
// instruction-set region, so only templates over L live here.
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

}  // namespace
}  // namespace tessmora::compositing
