// The two kernels as walks over rows.  Each row is handed whole to one row
// function of a variant; rows run top to bottom and each finishes before the
// next begins, so a row function only has to keep the order of reads and
// writes within its own row.
//
// Byte indices are computed in 64 bits.  They are exact here because the
// bounds check has already shown that every index of the call lies inside
// its buffer.
#include <algorithm>

#include "variants.h"

namespace tessmora::compositing {

void
run_alpha_blit(const AlphaBlitCall &call, const KernelVariant &variant)
{
    if (call.copy_width < 1 || call.copy_height < 1) {
        return;
    }
    for (std::int64_t y = 0; y < call.copy_height; ++y) {
        const std::int64_t source_row = std::int64_t{call.source_y0} + y;
        const std::int64_t d =
            ((std::int64_t{call.destination_y0} + y) * call.destination_width +
             call.destination_x0) *
            4;
        const std::int64_t s =
            (source_row * call.source_width + call.source_x0) * 4;
        if (call.masked) {
            const std::int64_t m =
                (source_row * call.mask_width + call.source_x0) *
                call.mask_channels;
            variant.masked_blit_row(call.destination.data + d,
                                    call.source.data + s, call.mask.data + m,
                                    call.mask_channels, call.copy_width);
        }
        else {
            variant.blit_row(call.destination.data + d, call.source.data + s,
                             call.copy_width);
        }
    }
}

ClippedMask
clip_mask_to_frame(const SolidMaskBlendCall &call)
{
    // frame_x = x + mask_x must satisfy 0 <= frame_x < frame_width, and
    // likewise for rows; 64-bit sums keep positions past the 32-bit range
    // outside the frame instead of wrapping into it.
    const std::int64_t x = call.x;
    const std::int64_t y = call.y;
    return ClippedMask{
        x < 0 ? -x : 0,
        std::min<std::int64_t>(call.mask_width, call.frame_width - x),
        y < 0 ? -y : 0,
        std::min<std::int64_t>(call.mask_height, call.frame_height - y),
    };
}

void
run_solid_mask_blend(const SolidMaskBlendCall &call,
                     const KernelVariant &variant)
{
    const ClippedMask clipped = clip_mask_to_frame(call);
    if (clipped.mask_x0 >= clipped.mask_x1 ||
        clipped.mask_y0 >= clipped.mask_y1) {
        return;
    }
    const SolidPaint paint =
        solid_paint(call.red, call.green, call.blue, call.alpha);
    const std::int64_t frame_x = call.x + clipped.mask_x0;
    for (std::int64_t mask_y = clipped.mask_y0; mask_y < clipped.mask_y1;
         ++mask_y) {
        const std::int64_t frame_y = call.y + mask_y;
        const std::int64_t pixel = (frame_y * call.frame_width + frame_x) * 4;
        variant.blend_row(call.destination.data + pixel,
                          call.mask.data + mask_y * call.mask_width +
                              clipped.mask_x0,
                          clipped.mask_x1 - clipped.mask_x0, paint);
    }
}

void
alpha_blit_rgba_u8(const AlphaBlitCall &call)
{
    run_alpha_blit(call, fastest_supported_variant());
}

void
blend_solid_mask_rgba_u8(const SolidMaskBlendCall &call)
{
    run_solid_mask_blend(call, fastest_supported_variant());
}

}  // namespace tessmora::compositing
