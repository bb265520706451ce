// The scalar reference: the algorithm's steps in order, one pixel at a time.
// It handles every input, overlapping buffers included, and is the fallback
// on every platform.  Vector variants are proven equal to it.
#include "variants.h"

namespace tessmora::compositing {

void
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

void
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

void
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

namespace {
bool
always_supported()
{
    return true;
}
}  // namespace

const KernelVariant scalar_variant = {
    "scalar",         always_supported,
    blit_row_scalar,  masked_blit_row_scalar,
    blend_row_scalar,
};

void
alpha_blit_rgba_u8_scalar(const AlphaBlitCall &call)
{
    run_alpha_blit(call, scalar_variant);
}

void
blend_solid_mask_rgba_u8_scalar(const SolidMaskBlendCall &call)
{
    run_solid_mask_blend(call, scalar_variant);
}

}  // namespace tessmora::compositing
