// The alpha blit's vector rows, written once over an instruction set's lane
// operations `L` (lanes_*.h): L::lanes pixels per group, one per 32-bit
// lane, red in the lane's low byte and alpha in its high byte.
//
// Included by each vector variant's file inside its instruction-set region
// (vector_prelude.h), so everything here is a template over L.  A row the
// vector code cannot take exactly (its destination overlaps its source or
// coverage bytes, or its coverage step is not 1 or 4) goes whole to the
// reference's loop, and so does a row of one pixel: there the vector code's
// setup costs more than the pixel, and wide vector instructions can slow
// the clock for the caller's code around a call (bench/log/vector-rows.md,
// "One pixel through the reference").
//
// The row's whole groups go to one strategy, each in a header of its own:
//  - for a long row, blit_staged.h where L stages the division (the
//    dividing pixels of a chunk of groups packed, divided together and
//    expanded back), and otherwise blit_runs.h (runs of groups over an
//    opaque frame, and of unmasked groups that need no arithmetic);
//  - for a short row (a sprite's or a glyph's: near_prefetch_pixels or
//    fewer, prefetch.h), blit_groups.h (each group sorted and stored in
//    place), whose setup is the least.
// Then blit_tail.h takes the last, partial group.  Every strategy sorts a
// group by blit_sort.h and computes its pixels by blit_arithmetic.h.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>
#include <cstdint>

#include "reference/scalar_rows.h"
#include "vector/blit_groups.h"
#include "vector/blit_row.h"
#include "vector/blit_runs.h"
#include "vector/blit_staged.h"
#include "vector/blit_tail.h"
#include "vector_support/overlap.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitRows {
    static void
    blit_row(std::uint8_t *destination, const std::uint8_t *source,
             std::ptrdiff_t count, const RowAhead &ahead)
    {
        if (count == 1 ||
            byte_spans_overlap(destination, 4 * count, source, 4 * count)) {
            TESSMORA_COUNT_PATH(blit_reference_rows);
            blit_row_scalar(destination, source, count);
            return;
        }
        row_groups<0>(make_row(destination, source, nullptr, 0, count, ahead));
    }

    static void
    masked_blit_row(std::uint8_t *destination, const std::uint8_t *source,
                    const std::uint8_t *coverage, std::ptrdiff_t coverage_step,
                    std::ptrdiff_t count, const RowAhead &ahead)
    {
        const bool eligible =
            count > 1 && (coverage_step == 1 || coverage_step == 4) &&
            masked_blit_row_is_disjoint(destination, source, coverage,
                                        coverage_step, count);
        if (!eligible) {
            TESSMORA_COUNT_PATH(blit_reference_rows);
            masked_blit_row_scalar(destination, source, coverage,
                                   coverage_step, count);
        }
        else if (coverage_step == 1) {
            row_groups<1>(
                make_row(destination, source, coverage, 1, count, ahead));
        }
        else {
            row_groups<4>(
                make_row(destination, source, coverage, 4, count, ahead));
        }
    }

private:
    static BlitRow
    make_row(std::uint8_t *destination, const std::uint8_t *source,
             const std::uint8_t *coverage, std::ptrdiff_t coverage_step,
             std::ptrdiff_t count, const RowAhead &ahead)
    {
        return BlitRow{
            destination,
            source,
            coverage,
            count,
            prefetched_row(destination, ahead.destination, 4, count),
            prefetched_row(source, ahead.source, 4, count),
            prefetched_row(coverage, ahead.coverage, coverage_step, count)};
    }

    // Always inlined into the row function that makes the row, which then
    // lives in registers: passed by reference it would be read again after
    // every store into the destination (which may alias anything), and by
    // value it would be copied through memory for every row.
    template <int step>
    [[gnu::always_inline]] static void
    row_groups(const BlitRow &row)
    {
        const std::ptrdiff_t whole_groups =
            BlitTail<L>::template whole_groups<step>(row.count);
        if constexpr (L::stages_division) {
            if (row.count > near_prefetch_pixels) {
                BlitStaged<L>::template whole_groups<step>(row, whole_groups);
            }
            else {
                BlitGroups<L>::template whole_groups<step>(row, whole_groups);
            }
        }
        else if (row.count > near_prefetch_pixels) {
            BlitRuns<L>::template whole_groups<step>(row, whole_groups);
        }
        else {
            BlitGroups<L>::template whole_groups<step>(row, whole_groups);
        }
        BlitTail<L>::template last_group<step>(row, whole_groups);
    }
};

}  // namespace
}  // namespace tessmora::compositing
