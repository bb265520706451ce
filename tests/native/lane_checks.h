// The checks of each lane set's operations (lane_interface.h).  The checks
// are written once over the lanes, with the table that lists each of them
// once (lane_operation_checks.h); each lane set's instance of that table is
// built inside its instruction set's region by one line of its
// lane_checks_<isa>.cpp, and lane_operations_test.cpp runs every entry of
// every lane set listed here, after asking whether the CPU runs the lane
// set.  Only plain data crosses between the region and the test code.
#pragma once

#include <cstdint>

#include "kernel_variant.h"  // which variants this build holds
#include "variant_groups.h"

namespace lane_checks {

struct CheckResult {
    bool failed;
    char message[240];
};

// One shard of a check, on memory whose first byte past `guard` faults and
// whose page before it may be read and written.
using Check = CheckResult (*)(int shard, std::uint8_t *guard);

struct OperationCheck {
    const char *name;  // the test's name
    int shards;        // parts run apart: a check over a range, in parallel
    Check run;         // null where the lane set lacks the operation
};

struct LaneSetChecks {
    const char *name;
    bool (*supported)();
    const OperationCheck *checks;
    int count;
};

struct LaneSetList {
    const LaneSetChecks *items;
    int count;
};

// The lane sets of each instruction set built in, one list a
// lane_checks_<isa>.cpp, each constinit: no region code runs before the
// CPU has been asked.
#if defined(TESSMORA_WITH_AVX2)
extern const LaneSetList avx2_lane_sets;
#endif
#if defined(TESSMORA_WITH_AVX512)
extern const LaneSetList avx512_lane_sets;
#endif
#if defined(TESSMORA_WITH_NEON)
extern const LaneSetList neon_lane_sets;
#endif

constexpr const LaneSetList *all_lane_sets[] = {
#if defined(TESSMORA_WITH_AVX2)
    &avx2_lane_sets,
#endif
#if defined(TESSMORA_WITH_AVX512)
    &avx512_lane_sets,
#endif
#if defined(TESSMORA_WITH_NEON)
    &neon_lane_sets,
#endif
    nullptr,  // the end, and a list even where no vector variant is built
};

}  // namespace lane_checks
