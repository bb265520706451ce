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

constexpr LaneSetChecks lane_sets[] = {
    lane_set<compositing::Avx512Lanes>("avx512", compositing::cpu_runs_avx512),
};
constinit const LaneSetList avx512_lane_sets = lane_set_list(lane_sets);

// The tests' facts of the variant built from this lane set.
static_assert(testing_support::groups_match<
              compositing::Avx512Lanes, compositing::Avx512Lanes>("avx512"));

}  // namespace lane_checks
#include "regions/avx512_end.h"

#endif
