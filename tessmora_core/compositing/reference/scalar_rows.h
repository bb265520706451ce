// The reference's row loops: the algorithm's steps in order, one pixel at a
// time.  They take every input, overlapping buffers included.
//
// The scalar variant walks its rows with these, and every vector variant
// hands them what its vector body declines.  They are plain inline
// functions, included by a vector variant's file before its instruction-set
// region opens: a copy inlined into vector code is compiled for that code's
// instruction set, while any out-of-line copy stays baseline, the same in
// every file.  Either way a fused multiply-add takes the same path
// (fused_multiply_add.h), chosen by the baseline target, and rounds once.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>
#include <cstdint>

#include "reference/pixel.h"

namespace tessmora::compositing {

inline void
blit_row_scalar(std::uint8_t *destination, const std::uint8_t *source,
                std::ptrdiff_t count)
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        const std::uint8_t *source_pixel = source + 4 * x;
        const std::uint32_t ea = source_pixel[3];
        if (ea != 0) {
            blit_pixel(destination + 4 * x, source_pixel, ea);
        }
    }
}

// Pixel x reads its coverage at coverage[x * coverage_step]; the step
// (mask_channels) may be 0 or negative.
inline void
masked_blit_row_scalar(std::uint8_t *destination, const std::uint8_t *source,
                       const std::uint8_t *coverage,
                       std::ptrdiff_t coverage_step, std::ptrdiff_t count)
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        const std::uint32_t cov = coverage[x * coverage_step];
        const std::uint8_t *source_pixel = source + 4 * x;
        const std::uint32_t ea = masked_effective_alpha(source_pixel[3], cov);
        if (ea != 0) {
            blit_pixel(destination + 4 * x, source_pixel, ea);
        }
    }
}

// Always inlined, as blend_pixel is (pixel.h says why).
[[gnu::always_inline]] inline void
blend_row_scalar(std::uint8_t *destination, const std::uint8_t *coverage,
                 std::ptrdiff_t count, const SolidPaint &paint)
{
    for (std::ptrdiff_t x = 0; x < count; ++x) {
        const std::uint32_t pixel_coverage = coverage[x];
        if (pixel_coverage != 0) {
            blend_pixel(destination + 4 * x, pixel_coverage, paint);
        }
    }
}

}  // namespace tessmora::compositing
