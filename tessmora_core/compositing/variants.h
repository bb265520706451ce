// Inside the compositing room: how a kernel variant plugs in.
//
// A kernel is a walk over rows (kernels.cpp) and a variant supplies the
// three row functions that walk calls.  Row pointers arrive positioned at
// the row's first pixel, inside their buffers for every pixel of the row
// (check_*_bounds guarantees it).  A vector row function declines what it
// cannot do exactly (overlapping bytes, unusual mask steps, short rows) by
// handing the row, or its ends, to the scalar row functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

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

// Whether the destination pixels of a masked blit row of `count` pixels
// (at least 1) share no byte with its source pixels, nor with the coverage
// bytes it reads `coverage_step` (at least 1) apart.
inline bool
masked_blit_row_is_disjoint(const std::uint8_t *destination,
                            const std::uint8_t *source,
                            const std::uint8_t *coverage,
                            std::ptrdiff_t coverage_step, std::ptrdiff_t count)
{
    return !byte_spans_overlap(destination, 4 * count, source, 4 * count) &&
           !byte_spans_overlap(destination, 4 * count, coverage,
                               (count - 1) * coverage_step + 1);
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

#if defined(__x86_64__)
// Prefetching for the vector bodies: the hardware prefetchers alone leave
// them waiting on memory for large images.  Far ahead into L2, near ahead
// into L1 (far prefetches into L1 would hold its few fill buffers too
// long).  The prefetches stop at the row's last pixel, `last`, since what
// follows in memory usually belongs to other rows, or to other threads'
// tiles.
inline void
prefetch_ahead(const std::uint8_t *bytes, std::ptrdiff_t bytes_per_pixel,
               std::ptrdiff_t x, std::ptrdiff_t last)
{
    constexpr std::ptrdiff_t far_pixels = 1024;
    constexpr std::ptrdiff_t near_pixels = 128;
    const char *base = reinterpret_cast<const char *>(bytes);
    _mm_prefetch(base + bytes_per_pixel * std::min(x + far_pixels, last),
                 _MM_HINT_T1);
    _mm_prefetch(base + bytes_per_pixel * std::min(x + near_pixels, last),
                 _MM_HINT_T0);
}
#endif

}  // namespace tessmora::compositing
