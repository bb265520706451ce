// The checks of the AVX-512 lane set (lane_operation_checks.h), built
// inside the region that avx512.cpp builds its variant in.
#include "lane_checks.h"

#if defined(TESSMORA_WITH_AVX512)

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "regions/avx512_begin.h"

#include "lane_operation_checks.h"

namespace lane_checks {

const LaneSetChecks avx512_checks = checks_of<compositing::Avx512Lanes>(
    "avx512", compositing::cpu_runs_avx512);

}  // namespace lane_checks
#include "regions/avx512_end.h"

#endif
