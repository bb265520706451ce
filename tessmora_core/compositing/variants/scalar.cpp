// The scalar variant: the reference's row loops (scalar_rows.h) under the
// shared row walks.  It takes every input, overlapping buffers included, and
// is the fallback on every platform; the vector variants are proven equal
// to it.
#include "kernel_variant.h"
#include "reference/scalar_rows.h"
#include "variants/row_walks.h"

namespace tessmora::compositing {

namespace {

struct ScalarRows {
    using Paint = SolidPaint;

    static void
    blit_row(std::uint8_t *destination, const std::uint8_t *source,
             std::ptrdiff_t count, const RowAhead &)
    {
        blit_row_scalar(destination, source, count);
    }
    static void
    masked_blit_row(std::uint8_t *destination, const std::uint8_t *source,
                    const std::uint8_t *coverage, std::ptrdiff_t coverage_step,
                    std::ptrdiff_t count, const RowAhead &)
    {
        masked_blit_row_scalar(destination, source, coverage, coverage_step,
                               count);
    }
    static Paint
    prepare_paint(const SolidMaskBlendCall &call)
    {
        return solid_paint(call.red, call.green, call.blue, call.alpha);
    }
    static void
    blend_row(std::uint8_t *destination, const std::uint8_t *coverage,
              std::ptrdiff_t count, const Paint &paint, const RowAhead &)
    {
        blend_row_scalar(destination, coverage, count, paint);
    }
};

bool
always_supported()
{
    return true;
}

}  // namespace

const KernelVariant scalar_variant = {
    .name = "scalar",
    .supported = always_supported,
    .suits = nullptr,
    .alpha_blit = walk_alpha_blit_rows<ScalarRows>,
    .solid_mask_blend = walk_solid_mask_blend_rows<ScalarRows>,
};

}  // namespace tessmora::compositing
