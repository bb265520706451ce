// The alpha blit's arithmetic on one group, shared by every row strategy:
// the effective alpha, and each kind of pixel's exact result (exactness.h
// has the arguments):
//  - ea 255, or da 0: the source colour with alpha ea (w is 0);
//  - over an opaque destination (da 255): the byte lerp with weight ea and
//    alpha 255, with no division;
//  - the rest: the colour quotient by q, from a reciprocal biased low and
//    one correction step.
// Nothing here stores a byte.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>

#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitArithmetic {
    using Pixels = typename L::Pixels;
    using Floats = typename L::Floats;

    // The effective alphas of `count` pixels whose coverage starts at
    // `coverage` (unused with step 0).  With step 4 a group reads all four
    // bytes of each mask pixel, but only byte 0 of the row's last mask pixel
    // is sure to lie inside the mask, so the row's last group, partial even
    // when it has all its pixels (blit_tail.h), reads coverage bytes only up
    // to that byte.
    template <int step, bool whole>
    static Pixels
    effective_alpha(Pixels source, const std::uint8_t *coverage, int count)
    {
        const Pixels sa = byte_of<L, 3>(source);
        if constexpr (step == 0) {
            return sa;
        }
        else {
            Pixels cov;
            if constexpr (step == 1) {
                cov = whole ? L::load_coverage(coverage)
                            : L::load_coverage_partial(coverage, count);
            }
            else {
                cov = L::bit_and(
                    whole ? L::load(coverage)
                          : L::load_bytes_partial(coverage, 4 * count - 3),
                    L::splat(0xff));
            }
            return rounded_div255<L>(L::multiply_small(sa, cov));
        }
    }

    // The source colour with alpha ea: without a mask ea is the source
    // alpha, and the pixel the source's.
    template <int step>
    static Pixels
    with_effective_alpha(Pixels source, Pixels ea)
    {
        if constexpr (step == 0) {
            return source;
        }
        else {
            return L::bit_or(
                L::bit_and(source, L::splat(exactness::color_bits)),
                L::template shift_left<exactness::alpha_shift>(ea));
        }
    }

    // Source-over of pixels with effective alphas 1..255 by the colour
    // quotient; lanes with ea 0 give finite garbage (no infinities or NaNs).
    static Pixels
    divided(Pixels source, Pixels destination, Pixels ea)
    {
        const Pixels da = byte_of<L, 3>(destination);
        const Pixels w = L::multiply_small(
            L::bit_xor(ea, L::splat(exactness::byte_max)), da);
        const Pixels oa = L::add(ea, rounded_div255<L>(w));
        const Pixels q_integer =
            L::multiply_small(oa, L::splat(exactness::byte_max));
        QuotientTerms t;
        t.ea255 = L::mul(L::to_float(ea),
                         L::splat_float(float(exactness::byte_max)));
        t.w = L::to_float(w);
        t.half_q = L::to_float(L::template shift_right<1>(q_integer));
        t.q = FloorDivisor<L>::of(L::to_float(q_integer));
        // The saturating pack limits v (at most 262) to 255.
        return L::pack_bytes(channel_quotient<0>(t, source, destination),
                             channel_quotient<1>(t, source, destination),
                             channel_quotient<2>(t, source, destination), oa);
    }

    // Over an opaque destination the colour is the byte lerp with weight ea
    // and the alpha is 255, the destination's (in the lanes stored: those
    // of ea 0 may lie over any alpha).
    static Pixels
    over_opaque(Pixels source, Pixels destination, Pixels ea)
    {
        return L::lerp_colors(ea, source, destination);
    }

private:
    struct QuotientTerms {
        Floats ea255;       // ea x 255
        Floats w;           // (255 - ea) x da
        Floats half_q;      // floor(q / 2)
        FloorDivisor<L> q;  // oa x 255
    };

    template <int c>
    static Pixels
    channel_quotient(const QuotientTerms &t, Pixels source, Pixels destination)
    {
        // Every partial sum is an integer below 2^24, so both fused steps
        // are exact.
        const Floats y = L::multiply_add(
            t.ea255, L::to_float(byte_of<L, c>(source)),
            L::multiply_add(t.w, L::to_float(byte_of<L, c>(destination)),
                            t.half_q));
        return t.q.floor(y);
    }
};

}  // namespace
}  // namespace tessmora::compositing
