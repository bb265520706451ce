// The checks of the AVX2 lane sets (lane_operation_checks.h), built inside
// the region that avx2.cpp builds its variants in, so that they run the
// same instructions.  The paired lanes, which the NEON variant runs, are
// checked here over the AVX2 lanes as well: their code is the same for any
// lanes, and here it runs without an emulator.
#include "lane_checks.h"

#if defined(TESSMORA_WITH_AVX2)

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "regions/avx2_begin.h"

#include "lane_operation_checks.h"
#include "lanes/lanes_paired.h"

namespace lane_checks {

using compositing::Avx2Lanes;
using compositing::Avx2LaneStores;
using compositing::cpu_runs_avx2_fma;
using compositing::PairedLanes;

static_assert(compositing::LaneSet<PairedLanes<Avx2Lanes>>);
static_assert(compositing::lane_set_flags_match<PairedLanes<Avx2Lanes>>);

constexpr LaneSetChecks lane_sets[] = {
    lane_set<Avx2Lanes>("avx2", cpu_runs_avx2_fma),
    lane_set<Avx2LaneStores>("avx2_lane_stores", cpu_runs_avx2_fma),
    lane_set<PairedLanes<Avx2Lanes>>("avx2_paired", cpu_runs_avx2_fma),
};
constinit const LaneSetList avx2_lane_sets = lane_set_list(lane_sets);

// The tests' facts of the variants built from these lane sets.
static_assert(testing_support::groups_match<Avx2Lanes, Avx2Lanes>("avx2"));
static_assert(testing_support::groups_match<Avx2LaneStores, Avx2LaneStores>(
    "avx2_lane_stores"));

}  // namespace lane_checks
#include "regions/avx2_end.h"

#endif
