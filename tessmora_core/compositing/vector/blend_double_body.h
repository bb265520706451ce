// The solid-colour mask blend's double body: the reference's doubles, in
// its order, fused where it fuses, approximating only the colour quotient
// (exactness.h has the arguments).  It takes any paint, and the groups
// that the float filter declines (blend_float_filter.h); a pixel near a
// tie here goes to the reference.  Only pixels with coverage are stored
// (store_changed).
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>

#include "reference/pixel.h"
#include "vector/blend_paint.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlendDoubleBody {
    using Paint = BlendPaint<L>;
    using Pixels = typename L::Pixels;
    using Doubles = typename L::Doubles;
    using Mask = typename L::Mask;
    static constexpr int lanes = L::lanes;

    struct HalfOutput {
        Doubles bytes[4];             // rounded, integral 0..255
        typename L::DoubleMask near;  // the covered lanes near a tie
        bool near_tie;                // some lane of near
    };

    template <bool in_range>
    static void
    double_body(std::uint8_t *pixels, const std::uint8_t *coverage, Pixels cov,
                Pixels d, Mask live, const Paint &paint)
    {
        TESSMORA_COUNT_PATH(blend_double_groups);
        const Pixels channels[4] = {
            byte_of<L, 0>(d),
            byte_of<L, 1>(d),
            byte_of<L, 2>(d),
            byte_of<L, 3>(d),
        };
        const HalfOutput low =
            double_half<in_range, 0>(cov, channels, live, paint);
        const HalfOutput high =
            double_half<in_range, 1>(cov, channels, live, paint);
        const Pixels bytes =
            L::pack_bytes(L::doubles_to_lanes(low.bytes[0], high.bytes[0]),
                          L::doubles_to_lanes(low.bytes[1], high.bytes[1]),
                          L::doubles_to_lanes(low.bytes[2], high.bytes[2]),
                          L::doubles_to_lanes(low.bytes[3], high.bytes[3]));
        if (low.near_tie || high.near_tie) {
            near_ties(pixels, coverage, bytes, live, low, high, paint);
            return;
        }
        store_changed<L>(pixels, bytes, live);
    }

    // One half of a group.  With `in_range`: paint in range, whose
    // safe_alpha is output_alpha and whose output
    // color + (D - color) * beta needs no limit before rounding.  Without:
    // any paint, the numerator the reference's double and the quotient
    // limited to 0..255 before the tie test.
    template <bool in_range, int half>
    static HalfOutput
    double_half(Pixels cov, const Pixels channels[4], Mask live,
                const Paint &paint)
    {
        const Doubles one = L::splat_double(1.0);
        const Doubles zero = L::splat_double(0.0);
        const Doubles byte_max = L::splat_double(double(exactness::byte_max));
        const Doubles destination_alpha =
            quotient255(L::template half_to_doubles<half>(channels[3]));
        const Doubles source_alpha =
            L::mul(paint.alpha_fraction,
                   quotient255(L::template half_to_doubles<half>(cov)));
        const Doubles one_minus_source_alpha = L::sub(one, source_alpha);
        const Doubles output_alpha = L::multiply_add(
            destination_alpha, one_minus_source_alpha, source_alpha);
        Doubles output[3];
        if constexpr (in_range) {
            // Uncovered lanes may have output_alpha 0 (exactness.h: dead
            // lanes).
            const Doubles beta = L::mul(
                L::mul(one_minus_source_alpha, destination_alpha),
                L::refined_reciprocal(L::max(
                    output_alpha,
                    L::splat_double(exactness::dead_lane_alpha_floor))));
            for (int c = 0; c < 3; ++c) {
                output[c] = L::multiply_add(
                    L::sub(L::template half_to_doubles<half>(channels[c]),
                           paint.colors[c]),
                    beta, paint.colors[c]);
            }
        }
        else {
            // The floor keeps an uncovered lane's output_alpha of 0 from
            // being divided by, should a compiler take the reciprocal of
            // each arm before the select (which the floor cannot change).
            static_assert(exactness::dead_lane_alpha_floor <
                          safe_alpha_threshold);
            const Doubles safe_alpha = L::select(
                L::greater(output_alpha,
                           L::splat_double(safe_alpha_threshold)),
                L::max(output_alpha,
                       L::splat_double(exactness::dead_lane_alpha_floor)),
                one);
            const Doubles r = L::refined_reciprocal(safe_alpha);
            for (int c = 0; c < 3; ++c) {
                const Doubles faded = L::mul(
                    one_minus_source_alpha,
                    L::mul(destination_alpha,
                           L::template half_to_doubles<half>(channels[c])));
                const Doubles numerator =
                    L::multiply_add(paint.colors[c], source_alpha, faded);
                output[c] =
                    L::min(L::max(L::mul(numerator, r), zero), byte_max);
            }
        }
        const Doubles largest =
            largest_distance_to_nearest<L>(output[0], output[1], output[2]);
        HalfOutput result;
        result.near = L::both(
            L::template half_mask<half>(live),
            L::greater(largest, L::splat_double(exactness::tie_limit)));
        result.near_tie = L::any(result.near);
        Doubles alpha_value = L::mul(output_alpha, byte_max);
        if constexpr (!in_range) {
            alpha_value = L::min(L::max(alpha_value, zero), byte_max);
        }
        for (int c = 0; c < 3; ++c) {
            result.bytes[c] = L::round_nearest(output[c]);
        }
        result.bytes[3] = L::round_nearest(alpha_value);
        return result;
    }

private:
    // k / 255.0, correctly rounded, for byte values k.
    static Doubles
    quotient255(Doubles k)
    {
        return L::multiply_add(
            k, L::splat_double(exactness::reciprocal255_high),
            L::mul(k, L::splat_double(exactness::reciprocal255_low)));
    }

    // Each lane's bytes stand on their own, so only the lanes near a tie
    // need the reference: the rest of the group is stored first, and the
    // reference then reads its pixels untouched.  On random content nearly
    // every such group has a single lane near a tie, and the reference
    // takes as long over one pixel as the lanes over several groups.  Out
    // of line, as it runs for a few groups in a thousand and its reference
    // pixel would grow the row walk (bench/log/vector-rows.md, "The blend's
    // reference pixels out of line").
    [[gnu::noinline]] static void
    near_ties(std::uint8_t *pixels, const std::uint8_t *coverage, Pixels bytes,
              Mask live, const HalfOutput &low, const HalfOutput &high,
              const Paint &paint)
    {
        TESSMORA_COUNT_PATH(blend_reference_groups);
        const Doubles one = L::splat_double(1.0);
        const Doubles zero = L::splat_double(0.0);
        const Pixels near_lanes = L::doubles_to_lanes(
            L::select(low.near, one, zero), L::select(high.near, one, zero));
        const Mask clear = L::but_not(live, L::nonzero(near_lanes));
        if (L::any(clear)) {
            store_changed<L>(pixels, bytes, clear);
        }
        std::uint32_t near[lanes];
        L::store(reinterpret_cast<std::uint8_t *>(near), near_lanes);
        for (int lane = 0; lane < lanes; ++lane) {
            if (near[lane] != 0) {
                TESSMORA_COUNT_PATH(blend_reference_pixels);
                blend_pixel(pixels + 4 * lane, coverage[lane],
                            paint.reference);
            }
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
