// The checks of the NEON lane sets (lane_operation_checks.h): the lanes
// alone, as the blit runs them, and paired, as the blend does, in the
// region neon.cpp builds its variant in.
#include "lane_checks.h"

#if defined(TESSMORA_WITH_NEON)

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "regions/neon_begin.h"

#include "lane_operation_checks.h"
#include "lanes/lanes_paired.h"

namespace lane_checks {

using compositing::cpu_runs_neon;
using compositing::NeonLanes;
using compositing::PairedLanes;

constexpr LaneSetChecks lane_sets[] = {
    lane_set<NeonLanes>("neon", cpu_runs_neon),
    lane_set<PairedLanes<NeonLanes>>("neon_paired", cpu_runs_neon),
};
constinit const LaneSetList neon_lane_sets = lane_set_list(lane_sets);

// The tests' facts of the variant built from these lane sets: the blit runs
// the lanes alone, the blend paired (neon.cpp).
static_assert(
    testing_support::groups_match<NeonLanes, PairedLanes<NeonLanes>>("neon"));

}  // namespace lane_checks
#include "regions/neon_end.h"

#endif
