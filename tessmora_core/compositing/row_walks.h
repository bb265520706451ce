// The two kernels as walks over rows, written once for every variant.
//
// A walk visits the rows of the region top to bottom and hands each row
// whole to the row functions of a `Rows` type, each row finishing before the
// next begins; a row function only has to keep the order of reads and
// writes within its own row.  A `Rows` type has static members:
//
//   blit_row(destination, source, count)
//   masked_blit_row(destination, source, coverage, coverage_step, count)
//       coverage points at the mask byte of the row's first pixel; pixel x
//       reads coverage[x * coverage_step]
//   Paint, prepare_paint(const SolidPaint &)   once per call
//   blend_row(destination, coverage, count, const Paint &)
//
// Row pointers arrive at the row's first pixel, and every byte of the row
// lies inside its buffer (check_*_bounds has passed; the walks compute the
// very indices it checked, addressing.h).  A walk is a template over its
// Rows type and this header holds nothing else, so a vector variant
// includes it inside its instruction-set region (after vector_prelude.h,
// which holds its includes): the walk is then built for that instruction
// set, and the per-call paint never crosses a call between code built for
// different instruction sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "addressing.h"
#include "pixel.h"
#include "prefetch.h"

namespace tessmora::compositing {

template <class Rows>
void
walk_alpha_blit_rows(const AlphaBlitCall &call)
{
    if (call.copy_width < 1 || call.copy_height < 1) {
        return;
    }
    const std::ptrdiff_t count = call.copy_width;
    const std::ptrdiff_t coverage_step = call.mask_channels;
    const std::ptrdiff_t coverage_span =
        coverage_step > 0 ? (count - 1) * coverage_step + 1 : 0;
    for (std::int64_t y = 0; y < call.copy_height; ++y) {
        const auto at = alpha_blit_indices<std::int64_t>(call, 0, y);
        if (y + 1 < call.copy_height) {
            const auto next = alpha_blit_indices<std::int64_t>(call, 0, y + 1);
            prefetch_bytes(call.destination.data + next.destination,
                           4 * count);
            prefetch_bytes(call.source.data + next.source, 4 * count);
            if (call.masked) {
                prefetch_bytes(call.mask.data + next.mask, coverage_span);
            }
        }
        std::uint8_t *destination = call.destination.data + at.destination;
        const std::uint8_t *source = call.source.data + at.source;
        if (call.masked) {
            Rows::masked_blit_row(destination, source,
                                  call.mask.data + at.mask, coverage_step,
                                  count);
        }
        else {
            Rows::blit_row(destination, source, count);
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
    const typename Rows::Paint paint = Rows::prepare_paint(
        solid_paint(call.red, call.green, call.blue, call.alpha));
    const std::ptrdiff_t count = clipped.mask_x1 - clipped.mask_x0;
    for (std::int64_t mask_y = clipped.mask_y0; mask_y < clipped.mask_y1;
         ++mask_y) {
        const auto at = solid_mask_blend_indices<std::int64_t>(
            call, clipped.mask_x0, mask_y);
        if (mask_y + 1 < clipped.mask_y1) {
            const auto next = solid_mask_blend_indices<std::int64_t>(
                call, clipped.mask_x0, mask_y + 1);
            prefetch_bytes(call.destination.data + next.pixel, 4 * count);
            prefetch_bytes(call.mask.data + next.coverage, count);
        }
        Rows::blend_row(call.destination.data + at.pixel,
                        call.mask.data + at.coverage, count, paint);
    }
}

}  // namespace tessmora::compositing
