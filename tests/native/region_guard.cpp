// Built by the RegionGuard tests (CMakeLists.txt): as it is, where it must
// build, and with one of the misplaced includes below, where the region's
// guards (vector_prelude.h) must stop the build.
#include "kernel_variant.h"  // which variants this build holds

#if defined(__x86_64__)
#define REGION_GUARD_BEGIN "regions/avx2_begin.h"
#define REGION_GUARD_END "regions/avx2_end.h"
#define REGION_GUARD_LANES "lanes/lanes_avx2.h"
#else
#define REGION_GUARD_BEGIN "regions/neon_begin.h"
#define REGION_GUARD_END "regions/neon_end.h"
#define REGION_GUARD_LANES "lanes/lanes_neon.h"
#endif

#if defined(REGION_GUARD_LANES_BEFORE_THE_REGION)
#include REGION_GUARD_LANES
#endif

#include REGION_GUARD_BEGIN

#if defined(REGION_GUARD_BASELINE_HEADER_INSIDE)
#include "float_environment.h"
#endif

namespace {
[[maybe_unused]] int region_code;
}  // namespace

#include REGION_GUARD_END

// Baseline again once the region closes.
#include "float_environment.h"
