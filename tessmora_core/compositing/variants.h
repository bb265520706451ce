// Inside the compositing room: how a kernel variant plugs in.
//
// A kernel is a walk over rows (kernels.cpp) and a variant supplies the
// three row functions that walk calls.  Row pointers arrive positioned at
// the row's first pixel, inside their buffers for every pixel of the row
// (check_*_bounds guarantees it).  A vector row function declines what it
// cannot do exactly (overlapping bytes, unusual mask steps, short rows) by
// handing the row, or its ends, to the scalar row functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compositing.h"
#include "pixel.h"

namespace tessmora::compositing {

using BlitRow = void (*)(std::uint8_t *destination, const std::uint8_t *source,
                         std::ptrdiff_t count);
// coverage points at the mask byte of the row's first pixel; pixel x reads
// coverage[x * coverage_step], and coverage_step (mask_channels) may be 0 or
// negative.
using MaskedBlitRow = void (*)(std::uint8_t *destination,
                               const std::uint8_t *source,
                               const std::uint8_t *coverage,
                               std::ptrdiff_t coverage_step,
                               std::ptrdiff_t count);
using BlendRow = void (*)(std::uint8_t *destination,
                          const std::uint8_t *coverage, std::ptrdiff_t count,
                          const SolidPaint &paint);

struct KernelVariant {
    const char *name;
    bool (*supported)();  // may this CPU and OS run it
    BlitRow blit_row;
    MaskedBlitRow masked_blit_row;
    BlendRow blend_row;
};

void
blit_row_scalar(std::uint8_t *destination, const std::uint8_t *source,
                std::ptrdiff_t count);
void
masked_blit_row_scalar(std::uint8_t *destination, const std::uint8_t *source,
                       const std::uint8_t *coverage,
                       std::ptrdiff_t coverage_step, std::ptrdiff_t count);
void
blend_row_scalar(std::uint8_t *destination, const std::uint8_t *coverage,
                 std::ptrdiff_t count, const SolidPaint &paint);

extern const KernelVariant scalar_variant;

// Every variant built into this binary, best first, scalar last.
struct VariantList {
    const KernelVariant *const *items;
    std::size_t count;
};
VariantList
all_variants();

// The first variant of all_variants() that this CPU supports, chosen once.
const KernelVariant &
fastest_supported_variant();

// The kernels with the row functions of one variant.
void
run_alpha_blit(const AlphaBlitCall &call, const KernelVariant &variant);
void
run_solid_mask_blend(const SolidMaskBlendCall &call,
                     const KernelVariant &variant);

}  // namespace tessmora::compositing
