// The checks of each lane set's operations (lane_interface.h), one table per
// lane set.  Each table is built inside its instruction set's region
// (lane_checks_avx2.cpp, ...), from the checks written once over the lanes
// (lane_operation_checks.h); lane_operations_test.cpp runs them, after
// asking whether the CPU runs the lane set.  Only plain data crosses
// between the region and the test code.
#pragma once

#include <cstdint>

#include "kernel_variant.h"  // which variants this build holds

namespace lane_checks {

struct CheckResult {
    bool failed;
    char message[240];
};

// One shard of a check, on memory whose first byte past `guard` faults and
// whose page before it may be read and written.
using Check = CheckResult (*)(int shard, std::uint8_t *guard);

// The lane set's checks, null where the lane set does not offer the
// operation (reciprocal_estimate where it divides natively).
struct LaneSetChecks {
    const char *name;
    bool (*supported)();
    Check partial_loads;
    Check stores;
    Check pack_bytes;
    Check lerp_bytes;
    Check lerp_colors;
    Check opaque_where;
    Check multiplies;
    Check reciprocal_estimate;
    Check refined_reciprocal;
    Check refined_double_reciprocal;
    Check floor_divisor;
    Check quotient_by_65025;
    Check rounding;
};

// Shards of the checks that go over every input of a large range, so that
// they run in parallel.
constexpr int refined_reciprocal_shards = 8;
constexpr int quotient_by_65025_shards = 8;
constexpr int lerp_bytes_shards = 8;

#if defined(TESSMORA_WITH_AVX2)
extern const LaneSetChecks avx2_checks;
extern const LaneSetChecks avx2_lane_stores_checks;
extern const LaneSetChecks avx2_paired_checks;
#endif
#if defined(TESSMORA_WITH_AVX512)
extern const LaneSetChecks avx512_checks;
#endif
#if defined(TESSMORA_WITH_NEON)
extern const LaneSetChecks neon_checks;
extern const LaneSetChecks neon_paired_checks;
#endif

}  // namespace lane_checks
