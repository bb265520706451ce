// The kernel calls of the public calls, built from their converted
// arguments: where a coverage mask, an image or a glyph lands on a frame.
// The single calls, the batches and the glyph atlas build theirs here, so
// that an item of a batch draws what the single call would.  Plain
// functions over views; they call no Python API, so a batch builds its
// calls again with the interpreter lock released.
#pragma once

#include <cstdint>

#include "argument_values.h"
#include "call_machine.h"
#include "clipping.h"
#include "compositing/compositing.h"
#include "image_view.h"

namespace tessmora {

// The blend of a mask_width x mask_height coverage mask whose top-left
// pixel lands at `at`; the kernel clips it to the frame.  False when no
// pixel of it lands, which a blend beyond the frame's edges (one beyond 32
// bits among them) skips, its bounds check passing for want of a pixel.
inline bool
blend_call(const ImageView &frame, compositing::ReadOnlyBytes mask,
           std::int32_t mask_width, std::int32_t mask_height, Position at,
           const Paint &paint, compositing::SolidMaskBlendCall *call)
{
    // Positions lie within +-2^40 and sides within 32 bits: no overflow.
    if (at.x >= frame.width || at.y >= frame.height ||
        at.x + mask_width <= 0 || at.y + mask_height <= 0) {
        return false;
    }
    *call = {
        .destination = writable_bytes(frame),
        .mask = mask,
        .frame_width = frame.width,
        .frame_height = frame.height,
        .mask_width = mask_width,
        .mask_height = mask_height,
        .x = static_cast<std::int32_t>(at.x),  // bounded by the tests above
        .y = static_cast<std::int32_t>(at.y),
        .red = paint.colour.red,
        .green = paint.colour.green,
        .blue = paint.colour.blue,
        .alpha = paint.alpha,
    };
    return true;
}

// The composite of the box of `image` that lies inside it, its top-left
// pixel at `dest`, through `mask` (the image's height and width) unless it
// is null, clipped on every side.  False when nothing lands on the frame.
inline bool
composite_call(const ImageView &frame, const ImageView &image,
               const ImageView *mask, const SourceRegion &box, Position dest,
               compositing::AlphaBlitCall *call)
{
    const ClippedRectangle lands =
        clip_to_frame(frame.width, frame.height, box.left, box.top, box.right,
                      box.bottom, dest.x, dest.y);
    if (lands.width == 0) {
        return false;
    }
    *call = {
        .destination = writable_bytes(frame),
        .source = read_only_bytes(image),
        .mask = mask != nullptr ? read_only_bytes(*mask)
                                : compositing::ReadOnlyBytes{nullptr, 0},
        .masked = mask != nullptr,
        .destination_width = frame.width,
        .source_width = image.width,
        .mask_width = image.width,
        .mask_channels = mask != nullptr ? mask->channels : 0,
        .destination_x0 = lands.destination_x0,
        .destination_y0 = lands.destination_y0,
        .source_x0 = lands.source_x0,
        .source_y0 = lands.source_y0,
        .copy_width = lands.width,
        .copy_height = lands.height,
    };
    return true;
}

}  // namespace tessmora
