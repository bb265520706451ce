// Inside the compositing room: what a kernel variant is, and the table of
// the variants built into this binary.
//
// A variant is a pair of kernels built for one instruction set, with the
// probe that says whether this CPU and OS may run them and, for a variant
// built for some cores of an instruction set, the probe that says whether
// this CPU is one of them.  The table lists them best first, scalar last;
// the plain kernels of compositing.h run the first one the CPU supports and
// suits.  C++ tests and benchmarks use the table to run every variant the
// CPU supports side by side with the scalar reference.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>

#include "compositing.h"

namespace tessmora::compositing {

struct KernelVariant {
    const char *name;
    bool (*supported)();  // may this CPU and OS run it
    bool (*suits)();      // is it the one for this CPU; null: any CPU
    void (*alpha_blit)(const AlphaBlitCall &call);
    void (*solid_mask_blend)(const SolidMaskBlendCall &call);
};

// The vector variants built in: the build defines TESSMORA_WITH_AVX2,
// TESSMORA_WITH_AVX512 or TESSMORA_WITH_NEON for those its
// TESSMORA_VARIANTS list names (CMakeLists.txt), with
// TESSMORA_VARIANTS_CHOSEN; a build that chooses none gets every variant of
// its target.  Chosen when the binary is built, never at run time.
#if !defined(TESSMORA_VARIANTS_CHOSEN)
#if defined(__x86_64__)
#define TESSMORA_WITH_AVX2 1
#define TESSMORA_WITH_AVX512 1
#endif
#if defined(__aarch64__)
#define TESSMORA_WITH_NEON 1
#endif
#endif
#if (defined(TESSMORA_WITH_AVX2) || defined(TESSMORA_WITH_AVX512)) &&         \
    !defined(__x86_64__)
#error "the AVX2 and AVX-512 variants are built for x86-64 only"
#endif
#if defined(TESSMORA_WITH_NEON) && !defined(__aarch64__)
#error "the NEON variant is built for aarch64 only"
#endif

extern const KernelVariant scalar_variant;
#if defined(TESSMORA_WITH_AVX2)
extern const KernelVariant avx2_lane_stores_variant;
extern const KernelVariant avx2_variant;
#endif
#if defined(TESSMORA_WITH_AVX512)
extern const KernelVariant avx512_variant;
#endif
#if defined(TESSMORA_WITH_NEON)
extern const KernelVariant neon_variant;
#endif

struct VariantList {
    const KernelVariant *const *items;
    std::size_t count;
};

// Every variant built into this binary, best first, scalar last.
VariantList
all_variants();

// The first variant of all_variants() that this CPU supports and suits,
// chosen on the first call (thread-safely) and kept.
const KernelVariant &
fastest_supported_variant();

}  // namespace tessmora::compositing
