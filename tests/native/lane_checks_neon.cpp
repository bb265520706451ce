// The checks of the NEON lane sets (lane_operation_checks.h): the lanes
// alone, as the blit runs them, and paired, as the blend does.  NEON is
// baseline on AArch64, so, as in neon.cpp, there is no region to open.
#include "lane_checks.h"

#if defined(TESSMORA_WITH_NEON)

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "vector/vector_prelude.h"

#include "lane_operation_checks.h"
#include "lanes/lanes_neon.h"
#include "lanes/lanes_paired.h"

namespace lane_checks {

using compositing::cpu_runs_neon;
using compositing::NeonLanes;
using compositing::PairedLanes;

const LaneSetChecks neon_checks = checks_of<NeonLanes>("neon", cpu_runs_neon);
const LaneSetChecks neon_paired_checks =
    checks_of<PairedLanes<NeonLanes>>("neon_paired", cpu_runs_neon);

}  // namespace lane_checks

#endif
