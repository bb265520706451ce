// The solid-colour mask blend's groups for paint in range (colours 0..255,
// alpha 1..255), the usual case (exactness.h has the arguments):
//  - alpha 255 over an opaque destination: the byte lerp with weight
//    coverage;
//  - otherwise the float filter, from integers float holds exactly, whose
//    bytes are taken when every pixel of the group lies clear of a rounding
//    tie; over an opaque destination its divisor is a constant.
// A group near a tie goes to the double body (blend_double_body.h).  Only
// pixels with coverage are stored (store_changed).
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>

#include "vector/blend_double_body.h"
#include "vector/blend_paint.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlendFloatFilter {
    using Paint = BlendPaint<L>;
    using Pixels = typename L::Pixels;
    using Floats = typename L::Floats;
    using Mask = typename L::Mask;

    template <bool opaque_paint>
    static void
    float_filter(std::uint8_t *pixels, const std::uint8_t *coverage,
                 Pixels cov, Pixels d, Mask live, const Paint &paint)
    {
        const Pixels da = byte_of<L, 3>(d);
        const bool over_opaque = !L::any(
            L::but_not(live, L::equal(da, L::splat(exactness::byte_max))));
        if (opaque_paint && over_opaque) {
            TESSMORA_COUNT_PATH(blend_lerp_groups);
            store_changed<L>(
                pixels, L::lerp_bytes(L::spread_byte(cov), paint.solid, d),
                live);
            return;
        }
        TESSMORA_COUNT_PATH(blend_float_filter_groups);
        if (over_opaque) {
            TESSMORA_COUNT_PATH(blend_float_filter_opaque_groups);
        }
        // Two copies of the filter, so that over an opaque destination
        // nothing of total is formed.
        const Filtered filtered = over_opaque
                                      ? filter<true>(cov, d, da, live, paint)
                                      : filter<false>(cov, d, da, live, paint);
        if (filtered.near_tie) {
            declined_by_filter(pixels, coverage, cov, d, live, paint);
            return;
        }
        store_changed<L>(pixels, filtered.bytes, live);
    }

    struct Filtered {
        Pixels bytes;
        bool near_tie;  // some covered lane: then the bytes are not taken
    };

    // The float filter's bytes of one group, whose every covered pixel lies
    // over an opaque destination when `over_opaque`.
    template <bool over_opaque>
    static Filtered
    filter(Pixels cov, Pixels d, Pixels da, Mask live, const Paint &paint)
    {
        const Floats painted = L::mul(L::to_float(cov), paint.alpha_float);
        const Floats da_float = L::to_float(da);
        const Floats faded =
            L::mul(da_float,
                   L::sub(L::splat_float(float(exactness::byte_max_squared)),
                          painted));
        // total = 65025 da + (255 - da) painted: beta's divisor waits on
        // one fused step after painted instead of three.
        Floats total{}, beta{};
        if constexpr (over_opaque) {
            beta = L::mul(faded,
                          L::splat_float(exactness::opaque_total_reciprocal));
        }
        else {
            total = L::multiply_add(
                painted,
                L::sub(L::splat_float(float(exactness::byte_max)), da_float),
                L::mul(da_float,
                       L::splat_float(float(exactness::byte_max_squared))));
            // Uncovered lanes may have total 0 (exactness.h: dead lanes).
            const Floats divisor = L::max(
                total, L::splat_float(exactness::dead_lane_total_floor));
            if constexpr (L::native_divide) {
                beta = L::divide(faded, divisor);
            }
            else {
                beta = L::mul(faded, L::refined_reciprocal(divisor));
            }
        }
        const Floats output[3] = {
            filtered_channel<0>(d, beta, paint),
            filtered_channel<1>(d, beta, paint),
            filtered_channel<2>(d, beta, paint),
        };
        const Floats largest =
            largest_distance_to_nearest<L>(output[0], output[1], output[2]);
        const bool near_tie = L::any(L::both(
            live,
            L::greater(largest, L::splat_float(exactness::float_tie_limit))));
        Pixels alpha;
        if constexpr (over_opaque) {
            alpha = L::splat(exactness::byte_max);
        }
        else {
            alpha = quotient_by_65025<L>(L::add(
                total, L::splat_float(float(exactness::half_of_65025))));
        }
        return {L::pack_bytes(L::round_to_int(output[0]),
                              L::round_to_int(output[1]),
                              L::round_to_int(output[2]), alpha),
                near_tie};
    }

private:
    // The double body for the few groups the filter declines, out of line:
    // inlined, its constants were set up at every row's start, before any
    // group had asked for them, which cost a glyph-sized row more than the
    // call costs the groups that take it.
    [[gnu::noinline]] static void
    declined_by_filter(std::uint8_t *pixels, const std::uint8_t *coverage,
                       Pixels cov, Pixels d, Mask live, const Paint &paint)
    {
        BlendDoubleBody<L>::template double_body<true>(pixels, coverage, cov,
                                                       d, live, paint);
    }

    // color + (D - color) * beta, D - color exact in integer lanes.
    template <int c>
    static Floats
    filtered_channel(Pixels d, Floats beta, const Paint &paint)
    {
        return L::multiply_add(
            L::to_float(L::sub(byte_of<L, c>(d), paint.colors_int[c])), beta,
            paint.colors_float[c]);
    }
};

}  // namespace
}  // namespace tessmora::compositing
