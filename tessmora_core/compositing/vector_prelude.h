// Everything a vector variant's file includes before it opens its
// instruction-set region (target_region.h says why the order matters).  The
// generic bodies and lane headers, included inside the region, include
// nothing themselves and refuse to compile without this prelude
// (prelude_check.h), so a shared inline function can never be defined
// inside a region by accident.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>

#include "shuffles_x86.h"
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "addressing.h"
#include "cpu_features.h"
#include "exactness.h"
#include "kernel_variant.h"
#include "overlap.h"
#include "path_counts.h"
#include "pixel.h"
#include "prefetch.h"
#include "scalar_rows.h"
#include "short_copy.h"
#include "target_region.h"

#define TESSMORA_VECTOR_PRELUDE_INCLUDED 1
