// What region code shares: the standard and baseline headers it uses, and
// the pragmas that open and close an instruction-set region.  Region code
// (lane sets, bodies, row walks) is compiled only between a region's
// opening and closing, a pair of headers per instruction set:
//
//   #include "regions/avx2_begin.h"  // AVX2, with its lane sets
//   #include "vector/blit_body.h"
//   ...
//   #include "regions/avx2_end.h"
//
// A region is the part of a file in which every function is compiled for an
// instruction set beyond the baseline (GCC: push_options and target; Clang:
// an attribute pushed on every function), for the features cpu_features.h
// spells once per instruction set, which its CPU probe asks for.  The
// opening includes this header first, with baseline flags, and so every
// shared header; then it opens the region and marks it
// (TESSMORA_INSIDE_TARGET_REGION), and the closing clears the mark.
//
// The order is the safety rule: an inline function that is not a template,
// defined inside a region, would be compiled differently in each file that
// includes it, and the linker would keep one copy for all of them, so
// baseline code could end up running AVX-512.  Inside a region there are
// only templates over the region's own lane type and functions with
// internal linkage; baseline inline functions called from a region are
// inlined into it and compiled for its instruction set there.  Per-file -m
// flags would do the same damage to every inline function of every header,
// so the build never uses them.  (NEON is baseline on AArch64: its region
// opens no target, and keeps the same order and mark.)
//
// Two checks keep the order.  A baseline header of compositing/ first
// included while the mark is set, and so compiled inside the region, stops
// the build (the check at the top of each baseline header); adding a
// baseline header to region code then means adding it here.  A region
// header includes this header first, and then each header whose names it
// uses, as any header does (inside a region those includes cost nothing,
// but they name where each name comes from); included anywhere but inside
// a region or by its opening, this header stops the build too.  The
// standard headers cannot check; the ones region code uses are included
// here.
#if !defined(TESSMORA_INSIDE_TARGET_REGION) &&                                \
    !defined(TESSMORA_OPENING_REGION)
#error "region code included outside an instruction-set region"
#endif

#if !defined(TESSMORA_VECTOR_PRELUDE_INCLUDED)
#define TESSMORA_VECTOR_PRELUDE_INCLUDED 1

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>

#include "vector_support/shuffles_x86.h"
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "addressing.h"
#include "compositing.h"
#include "cpu_features.h"
#include "kernel_variant.h"
#include "reference/pixel.h"
#include "reference/scalar_rows.h"
#include "vector_support/exactness.h"
#include "vector_support/overlap.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"
#include "vector_support/short_copy.h"

#define TESSMORA_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define TESSMORA_BEGIN_TARGET(features)                                       \
    TESSMORA_PRAGMA(clang attribute push(__attribute__((target(features))),   \
                                         apply_to = function))
#define TESSMORA_END_TARGET TESSMORA_PRAGMA(clang attribute pop)
#else
#define TESSMORA_BEGIN_TARGET(features)                                       \
    TESSMORA_PRAGMA(GCC push_options) TESSMORA_PRAGMA(GCC target(features))
#define TESSMORA_END_TARGET TESSMORA_PRAGMA(GCC pop_options)
#endif

#endif
