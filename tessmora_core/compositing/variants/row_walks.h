// The two kernels as walks over rows, written once for every variant.
//
// A walk visits the rows of the region top to bottom and hands each row
// whole to the row functions of a `Rows` type, each row finishing before the
// next begins; a row function only has to keep the order of reads and
// writes within its own row.  A `Rows` type has static members:
//
//   blit_row(destination, source, count, ahead)
//   masked_blit_row(destination, source, coverage, coverage_step, count,
//                   ahead)
//       coverage points at the mask byte of the row's first pixel; pixel x
//       reads coverage[x * coverage_step]
//   Paint, prepare_paint(const SolidMaskBlendCall &)   once per call
//   blend_row(destination, coverage, count, const Paint &, ahead)
//
// `ahead` says where a row further down starts, for prefetching
// (prefetch.h).
//
// Row pointers arrive at the row's first pixel, and every byte of the row
// lies inside its buffer (check_*_bounds has passed; the walks compute the
// very indices it checked, addressing.h).  A walk is a template over its
// Rows type and this header holds nothing else, so a vector variant
// includes it inside its instruction-set region (vector_prelude.h), where
// its includes are already done: the walk is then built for that
// instruction set, and the per-call paint never crosses a call between code
// built for different instruction sets.  The scalar variant includes it
// too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "addressing.h"
#include "compositing.h"
#include "vector_support/prefetch.h"

namespace tessmora::compositing {

template <class Rows>
void
walk_alpha_blit_rows(const AlphaBlitCall &asked)
{
    const AlphaBlitCall call = walk_copy(asked);
    if (call.copy_width < 1 || call.copy_height < 1) {
        return;
    }
    const std::ptrdiff_t count = call.copy_width;
    const std::int64_t rows_ahead =
        call.copy_height > 1 ? prefetch_rows_ahead(count) : 1;
    // Coverage with another step goes to the reference's rows, where its
    // bytes may lie far apart.
    const bool coverage_lines =
        call.masked && (call.mask_channels == 1 || call.mask_channels == 4);
    const std::int64_t first_rows = first_rows_asked(count, call.copy_height);
    for (std::int64_t y = 1; y < first_rows; ++y) {
        const auto at = alpha_blit_indices<std::int64_t>(call, 0, y);
        prefetch_lines(call.destination.data + at.destination, 4 * count);
        prefetch_lines(call.source.data + at.source, 4 * count);
        if (coverage_lines) {
            prefetch_lines(call.mask.data + at.mask,
                           call.mask_channels * (count - 1) + 1);
        }
    }
    for (std::int64_t y = 0; y < call.copy_height; ++y) {
        const auto at = alpha_blit_indices<std::int64_t>(call, 0, y);
        RowAhead ahead{};
        if (y + rows_ahead < call.copy_height) {
            const auto below =
                alpha_blit_indices<std::int64_t>(call, 0, y + rows_ahead);
            ahead.destination = call.destination.data + below.destination;
            ahead.source = call.source.data + below.source;
            ahead.coverage =
                call.masked ? call.mask.data + below.mask : nullptr;
        }
        std::uint8_t *destination = call.destination.data + at.destination;
        const std::uint8_t *source = call.source.data + at.source;
        if (call.masked) {
            Rows::masked_blit_row(destination, source,
                                  call.mask.data + at.mask, call.mask_channels,
                                  count, ahead);
        }
        else {
            Rows::blit_row(destination, source, count, ahead);
        }
    }
}

template <class Rows>
void
walk_solid_mask_blend_rows(const SolidMaskBlendCall &call)
{
    const ClippedMask clipped = clip_mask_to_frame(call);
    if (clipped.empty()) {
        return;
    }
    const typename Rows::Paint paint = Rows::prepare_paint(call);
    const std::ptrdiff_t count = clipped.mask_x1 - clipped.mask_x0;
    const std::int64_t rows = clipped.mask_y1 - clipped.mask_y0;
    const std::int64_t rows_ahead = rows > 1 ? prefetch_rows_ahead(count) : 1;
    const std::int64_t first_rows = first_rows_asked(count, rows);
    for (std::int64_t y = 1; y < first_rows; ++y) {
        const auto at = solid_mask_blend_indices<std::int64_t>(
            call, clipped.mask_x0, clipped.mask_y0 + y);
        prefetch_lines(call.destination.data + at.pixel, 4 * count);
        prefetch_lines(call.mask.data + at.coverage, count);
    }
    for (std::int64_t mask_y = clipped.mask_y0; mask_y < clipped.mask_y1;
         ++mask_y) {
        const auto at = solid_mask_blend_indices<std::int64_t>(
            call, clipped.mask_x0, mask_y);
        RowAhead ahead{};
        if (mask_y + rows_ahead < clipped.mask_y1) {
            const auto below = solid_mask_blend_indices<std::int64_t>(
                call, clipped.mask_x0, mask_y + rows_ahead);
            ahead.destination = call.destination.data + below.pixel;
            ahead.coverage = call.mask.data + below.coverage;
        }
        Rows::blend_row(call.destination.data + at.pixel,
                        call.mask.data + at.coverage, count, paint, ahead);
    }
}

}  // namespace tessmora::compositing
