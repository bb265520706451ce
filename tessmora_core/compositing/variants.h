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
#if defined(__x86_64__)
extern const KernelVariant avx2_variant;
extern const KernelVariant avx512_variant;
#endif

// True when the byte spans [a, a + a_length) and [b, b + b_length) share a
// byte.  A vector body reads a whole group of pixels before it writes any,
// so it may run only where no write of the row can reach a byte the row
// still has to read; overlapping rows go to the scalar loop, which keeps the
// reference's order of reads and writes.  Addresses are compared as
// integers since the spans may lie in different objects.
inline bool
byte_spans_overlap(const void *a, std::ptrdiff_t a_length, const void *b,
                   std::ptrdiff_t b_length)
{
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + static_cast<std::uintptr_t>(b_length) &&
           b0 < a0 + static_cast<std::uintptr_t>(a_length);
}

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
