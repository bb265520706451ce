// The solid-colour mask blend's vector rows, written once over an
// instruction set's lane operations `L` (lanes_*.h): L::lanes pixels per
// group, one per 32-bit lane, and half a group per double vector.
//
// Included by each vector variant's file inside its instruction-set region
// (vector_prelude.h), so everything here is a template over L.  A row runs
// in groups from its first pixel; the last group may be partial, and then
// its loads read only the row's bytes and its lanes past the row have
// coverage 0.  A short row of more than one group with no coverage is
// skipped whole.  A row whose destination overlaps its coverage bytes goes
// whole to the reference's loop, and so does a row of one pixel, as in
// blit_body.h.  Only pixels with coverage are stored (store_changed).
//
// Paint in range (colours 0..255, alpha 1..255), the usual case, is sorted
// per group (exactness.h has the arguments):
//  - coverage 255 everywhere at alpha 255: the colour itself;
//  - alpha 255 over an opaque destination: the byte lerp with weight
//    coverage;
//  - otherwise the float filter, from integers float holds exactly, whose
//    bytes are taken when every pixel of the group lies clear of a rounding
//    tie; over an opaque destination its divisor is a constant.
// A group near a tie goes to the double body, which forms the reference's
// doubles and approximates only the colour quotient; a pixel near a tie
// there goes to the reference.  Paint out of range takes
// the double body directly.
#pragma once

#include "vector/vector_prelude.h"  // first: marks region code

#include <cstddef>
#include <cstdint>

#include "addressing.h"
#include "compositing.h"
#include "reference/pixel.h"
#include "reference/scalar_rows.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"
#include "vector_support/overlap.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"
#include "vector_support/short_copy.h"

namespace tessmora::compositing {
namespace {

// What a blend call paints, in lanes, formed once per call.  The integer
// and float lanes hold the call's colours and alpha, exact wherever the
// paint is in range, the only paint the float filter takes; the double
// lanes hold the reference's own doubles.
template <class L>
struct BlendPaint {
    SolidPaint reference;
    bool in_range;
    bool opaque;               // in range with alpha 255
    typename L::Pixels solid;  // the pixel full coverage paints when opaque
    typename L::Pixels colors_int[3];
    typename L::Floats colors_float[3];
    typename L::Floats alpha_float;
    typename L::Doubles colors[3];
    typename L::Doubles alpha_fraction;
};

template <class L>
struct BlendRows {
    using Paint = BlendPaint<L>;
    using Pixels = typename L::Pixels;
    using Floats = typename L::Floats;
    using Doubles = typename L::Doubles;
    using Mask = typename L::Mask;
    static constexpr int lanes = L::lanes;

    static Paint
    prepare_paint(const SolidMaskBlendCall &call)
    {
        Paint paint;
        paint.reference =
            solid_paint(call.red, call.green, call.blue, call.alpha);
        paint.in_range = exactness::paint_in_range(call);
        paint.opaque = paint.in_range && call.alpha == exactness::byte_max;
        paint.solid =
            L::splat(paint.in_range ? exactness::solid_pixel(call) : 0);
        const std::int32_t colors[3] = {call.red, call.green, call.blue};
        for (int c = 0; c < 3; ++c) {
            paint.colors_int[c] =
                L::splat(static_cast<std::uint32_t>(colors[c]));
            paint.colors_float[c] =
                L::splat_float(static_cast<float>(colors[c]));
            paint.colors[c] = L::splat_double(paint.reference.colors[c]);
        }
        paint.alpha_float = L::splat_float(static_cast<float>(call.alpha));
        paint.alpha_fraction = L::splat_double(paint.reference.alpha_fraction);
        return paint;
    }

    static void
    blend_row(std::uint8_t *destination, const std::uint8_t *coverage,
              std::ptrdiff_t count, const Paint &paint, const RowAhead &ahead)
    {
        // A third of a text's glyph rows are wholly uncovered (the glyphs'
        // margins): one look at a short row's coverage skips such a row
        // with no setup and no group, and asks only for the lines its
        // groups would have prefetched for the row ahead.  On a Zen 4 the
        // glyphs took 0.95 to 0.99 of their time, with AVX2 and AVX-512.  A
        // row of one group would look at the same bytes twice: with
        // AVX-512 glyph rows are mostly one group and a partial one, and
        // looking at those too cost them 5 %.
        if (count > lanes && count <= uncovered_row_test_pixels &&
            short_bytes_all_zero(coverage, static_cast<std::size_t>(count))) {
            TESSMORA_COUNT_PATH(blend_uncovered_rows);
            if (ahead.destination != nullptr) {
                prefetch_lines(ahead.destination, 4 * count);
                prefetch_lines(ahead.coverage, count);
            }
            return;
        }
        if (count == 1 ||
            byte_spans_overlap(destination, 4 * count, coverage, count)) {
            TESSMORA_COUNT_PATH(blend_reference_rows);
            blend_row_scalar(destination, coverage, count, paint.reference);
            return;
        }
        const Row row{destination, coverage, count,
                      prefetched_row(destination, ahead.destination, 4, count),
                      prefetched_row(coverage, ahead.coverage, 1, count)};
        // The paint decides which bodies a group may take; each kind gets
        // its own loop, so no group tests it.
        if (paint.opaque) {
            blend_groups<PaintKind::opaque>(row, paint);
        }
        else if (paint.in_range) {
            blend_groups<PaintKind::in_range>(row, paint);
        }
        else {
            blend_groups<PaintKind::any>(row, paint);
        }
    }

private:
    // One group of each body as a function of its own, for llvm-mca
    // (bench/group_bodies.cpp).
    template <class>
    friend struct GroupBodies;

    enum class PaintKind { opaque, in_range, any };

    static constexpr std::ptrdiff_t uncovered_row_test_pixels = 32;

    struct Row {
        std::uint8_t *destination;
        const std::uint8_t *coverage;
        std::ptrdiff_t count;
        PrefetchedRow prefetched_destination;
        PrefetchedRow prefetched_coverage;
    };

    template <PaintKind kind>
    static void
    blend_groups(const Row &row, const Paint &paint)
    {
        std::ptrdiff_t x = 0;
        for (; x + lanes <= row.count; x += lanes) {
            prefetch_ahead(row.prefetched_destination, x);
            prefetch_ahead(row.prefetched_coverage, x);
            blend_group<kind, true>(row.destination + 4 * x, row.coverage + x,
                                    lanes, paint);
        }
        if (x < row.count) {
            prefetch_ahead(row.prefetched_destination, x);
            prefetch_ahead(row.prefetched_coverage, x);
            blend_group<kind, false>(row.destination + 4 * x, row.coverage + x,
                                     static_cast<int>(row.count - x), paint);
        }
    }

    // A group of `count` pixels, all of them when `whole`.
    template <PaintKind kind, bool whole>
    static void
    blend_group(std::uint8_t *pixels, const std::uint8_t *coverage, int count,
                const Paint &paint)
    {
        const Pixels cov = whole ? L::load_coverage(coverage)
                                 : L::load_coverage_partial(coverage, count);
        if (!L::any_nonzero(cov)) {
            TESSMORA_COUNT_PATH(blend_uncovered_groups);
            return;
        }
        const Mask live = L::nonzero(cov);
        // A partial group never passes: its lanes past the row have
        // coverage 0.
        if (kind == PaintKind::opaque && whole &&
            L::all(L::equal(cov, L::splat(exactness::full_coverage)))) {
            TESSMORA_COUNT_PATH(blend_solid_groups);
            L::store(pixels, paint.solid);
            return;
        }
        const Pixels d =
            whole ? L::load(pixels) : L::load_partial(pixels, count);
        if constexpr (kind == PaintKind::any) {
            double_body<false>(pixels, coverage, cov, d, live, paint);
        }
        else {
            float_filter<kind == PaintKind::opaque>(pixels, coverage, cov, d,
                                                    live, paint);
        }
    }

    // ---- paint in range ----------------------------------------------------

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

    // The double body for the few groups the filter declines, out of line:
    // inlined, its constants were set up at every row's start, before any
    // group had asked for them, which cost a glyph-sized row more than the
    // call costs the groups that take it.
    [[gnu::noinline]] static void
    declined_by_filter(std::uint8_t *pixels, const std::uint8_t *coverage,
                       Pixels cov, Pixels d, Mask live, const Paint &paint)
    {
        double_body<true>(pixels, coverage, cov, d, live, paint);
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

    // color + (D - color) * beta, D - color exact in integer lanes.
    template <int c>
    static Floats
    filtered_channel(Pixels d, Floats beta, const Paint &paint)
    {
        return L::multiply_add(
            L::to_float(L::sub(byte_of<L, c>(d), paint.colors_int[c])), beta,
            paint.colors_float[c]);
    }

    // ---- the double body ---------------------------------------------------

    // k / 255.0, correctly rounded, for byte values k.
    static Doubles
    quotient255(Doubles k)
    {
        return L::multiply_add(
            k, L::splat_double(exactness::reciprocal255_high),
            L::mul(k, L::splat_double(exactness::reciprocal255_low)));
    }

    struct HalfOutput {
        Doubles bytes[4];             // rounded, integral 0..255
        typename L::DoubleMask near;  // the covered lanes near a tie
        bool near_tie;                // some lane of near
    };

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

    // Each lane's bytes stand on their own, so only the lanes near a tie
    // need the reference: the rest of the group is stored first, and the
    // reference then reads its pixels untouched.  On random content nearly
    // every such group has a single lane near a tie, and the reference
    // takes as long over one pixel as the lanes over several groups.  Out
    // of line, as it runs for a few groups in a thousand: inlined, its
    // reference pixel grew the row walk enough to cost a 1 x 1 call some
    // 7 ns (AVX-512 on a Zen 5).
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
