// The instruction-set region, in one header: what a vector variant's file
// includes before its region, how it opens and closes the region, and the
// checks that keep baseline code out of it.
//
// A region is the part of a file in which every function is compiled for an
// instruction set beyond the baseline (GCC: push_options and target; Clang:
// an attribute pushed on every function).  A variant's file includes this
// header first, with baseline flags, which includes every shared header;
// only then does it open its region, around its lane operations and the
// generic bodies:
//
//   #include "vector/vector_prelude.h"
//
//   TESSMORA_BEGIN_TARGET("avx2,fma,popcnt")
//   #include "vector/blit_body.h"
//   ...
//   TESSMORA_END_TARGET
//
// The order is the safety rule: an inline function that is not a template,
// defined inside a region, would be compiled differently in each file that
// includes it, and the linker would keep one copy for all of them, so
// baseline code could end up running AVX-512.  Inside a region there are
// only templates over the region's own lane type and functions with
// internal linkage; baseline inline functions called from a region are
// inlined into it and compiled for its instruction set there.  Per-file -m
// flags would do the same damage to every inline function of every header,
// so the build never uses them.  (NEON is baseline on AArch64: neon.cpp
// opens no region, and keeps the same order.)
//
// A header that belongs inside a region (the bodies, the lane sets, the row
// walks) includes this header and then each header whose names it uses, as
// any header does.  Every such include is already done, with baseline
// flags, by the time the region opens, so inside the region it costs
// nothing; but it names where each name comes from.  Each inclusion of this
// header after the first marks the file as inside region code
// (TESSMORA_INSIDE_TARGET_REGION), and from then on a baseline header of
// compositing/ that is included for the first time, and so would be
// compiled inside the region, stops the build (the check at the top of each
// baseline header).  Adding a baseline header to the region's code then
// means adding it here.  The standard headers cannot check; the ones region
// code uses are included here.
//
// No include guard for the marking: the prelude proper has its own.
#if defined(TESSMORA_VECTOR_PRELUDE_INCLUDED)
#define TESSMORA_INSIDE_TARGET_REGION 1
#else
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
