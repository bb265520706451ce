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
// A group with no coverage is left alone, and one of full coverage under
// opaque paint becomes the paint's pixel.  Paint in range (colours 0..255,
// alpha 1..255), the usual case, takes the others to the float filter
// (blend_float_filter.h), which hands a group near a tie to the double
// body (blend_double_body.h); paint out of range takes the double body
// directly.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>
#include <cstdint>

#include "compositing.h"
#include "reference/pixel.h"
#include "reference/scalar_rows.h"
#include "vector/blend_double_body.h"
#include "vector/blend_float_filter.h"
#include "vector/blend_paint.h"
#include "vector_support/exactness.h"
#include "vector_support/overlap.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"
#include "vector_support/short_copy.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlendRows {
    using Paint = BlendPaint<L>;
    using Pixels = typename L::Pixels;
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
        // Many of a text's glyph rows are wholly uncovered (the glyphs'
        // margins): one look at a short row's coverage skips such a row
        // with no setup and no group, and asks only for the lines its
        // groups would have prefetched for the row ahead.  A row of one
        // group would look at the same bytes twice (bench/log/vector-rows.md,
        // "Uncovered glyph rows").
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
            BlendDoubleBody<L>::template double_body<false>(
                pixels, coverage, cov, d, live, paint);
        }
        else {
            BlendFloatFilter<L>::template float_filter<kind ==
                                                       PaintKind::opaque>(
                pixels, coverage, cov, d, live, paint);
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
