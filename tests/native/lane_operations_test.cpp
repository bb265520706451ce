// Each lane set's operations, one by one, on the real instructions: the
// checks of lane_operation_checks.h, built per instruction set, run once per
// lane set built into this program and skipped, visibly, for one this CPU
// cannot run.  The kernels' tests see an operation only through whole
// pixels, where a reciprocal a little weaker than its bound shows as a rare
// byte near a tie; here it fails under its own name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "guarded_pages.h"
#include "lane_checks.h"

namespace {

using lane_checks::Check;
using lane_checks::CheckResult;
using lane_checks::LaneSetChecks;
using testing_support::GuardedPages;
using testing_support::PageAccess;

std::vector<const LaneSetChecks *>
lane_sets()
{
    return {
#if defined(TESSMORA_WITH_AVX2)
        &lane_checks::avx2_checks,
        &lane_checks::avx2_lane_stores_checks,
        &lane_checks::avx2_paired_checks,
#endif
#if defined(TESSMORA_WITH_AVX512)
        &lane_checks::avx512_checks,
#endif
#if defined(TESSMORA_WITH_NEON)
        &lane_checks::neon_checks,
        &lane_checks::neon_paired_checks,
#endif
    };
}

struct Case {
    const LaneSetChecks *lane_set;
    Check LaneSetChecks::*check;
    int shard;
    int shards;
};

// Every shard of the check for each lane set that offers the operation.
std::vector<Case>
cases(Check LaneSetChecks::*check, int shards = 1)
{
    std::vector<Case> found;
    for (const LaneSetChecks *lane_set : lane_sets()) {
        if (lane_set->*check != nullptr) {
            for (int shard = 0; shard < shards; ++shard) {
                found.push_back({lane_set, check, shard, shards});
            }
        }
    }
    return found;
}

void
PrintTo(const Case &c, std::ostream *out)
{
    *out << c.lane_set->name << ", shard " << c.shard << " of " << c.shards;
}

std::string
case_name(const testing::TestParamInfo<Case> &info)
{
    std::string name = info.param.lane_set->name;
    if (info.param.shards > 1) {
        name += "_shard" + std::to_string(info.param.shard);
    }
    return name;
}

class LaneOperationTest : public testing::TestWithParam<Case> {
protected:
    void
    SetUp() override
    {
        if (!GetParam().lane_set->supported()) {
            GTEST_SKIP() << GetParam().lane_set->name
                         << " does not run on this CPU";
        }
    }

    // The check's shard, on a page before a page that faults.
    void
    run_check()
    {
        GuardedPages pages(2);
        ASSERT_TRUE(pages.ok());
        ASSERT_TRUE(pages.protect(1, 1, PageAccess::none));
        const Case &c = GetParam();
        const CheckResult result =
            (c.lane_set->*c.check)(c.shard, pages.page_start(1));
        EXPECT_FALSE(result.failed) << result.message;
    }
};

#define LANE_OPERATION_TEST(Operation, ...)                                   \
    class Operation : public LaneOperationTest {};                            \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Operation);                 \
    TEST_P(Operation, MeetsItsContract)                                       \
    {                                                                         \
        run_check();                                                          \
    }                                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                 \
        Lanes, Operation, testing::ValuesIn(cases(__VA_ARGS__)), case_name)

// Partial loads of every count, ending at a page that faults.
LANE_OPERATION_TEST(PartialLoads, &LaneSetChecks::partial_loads);
// store_masked with every mask and before a page that faults; store; count.
LANE_OPERATION_TEST(Stores, &LaneSetChecks::stores);
// pack_bytes' saturation of every value from -2^16 to 2^15 - 1.
LANE_OPERATION_TEST(PackBytes, &LaneSetChecks::pack_bytes);
// lerp_bytes over every weight, toward and from byte.
LANE_OPERATION_TEST(LerpBytes, &LaneSetChecks::lerp_bytes,
                    lane_checks::lerp_bytes_shards);
// lerp_colors over every lane weight and colour byte pair; alpha kept.
LANE_OPERATION_TEST(LerpColors, &LaneSetChecks::lerp_colors,
                    lane_checks::lerp_bytes_shards);
// opaque_where with every mask, one lane short of opaque or none.
LANE_OPERATION_TEST(OpaqueWhere, &LaneSetChecks::opaque_where);
// rounded_div255 up to 65,407, multiply_small below 2^15.
LANE_OPERATION_TEST(Multiplies, &LaneSetChecks::multiplies);
// reciprocal_estimate of every divisor up to 65025, where offered.
LANE_OPERATION_TEST(ReciprocalEstimate, &LaneSetChecks::reciprocal_estimate);
// refined_reciprocal, and divide where offered, of every integral total
// below 2^24.
LANE_OPERATION_TEST(RefinedReciprocal, &LaneSetChecks::refined_reciprocal,
                    lane_checks::refined_reciprocal_shards);
// refined_reciprocal of doubles over 1e-6 .. 2^31.
LANE_OPERATION_TEST(RefinedDoubleReciprocal,
                    &LaneSetChecks::refined_double_reciprocal);
// The floor divisor at both sides of every step of every divisor 255 k.
LANE_OPERATION_TEST(FloorDivisor, &LaneSetChecks::floor_divisor);
// quotient_by_65025 of every n below 2^24.
LANE_OPERATION_TEST(QuotientBy65025, &LaneSetChecks::quotient_by_65025,
                    lane_checks::quotient_by_65025_shards);
// Ties to even, and the largest distance to the nearest integer.
LANE_OPERATION_TEST(Rounding, &LaneSetChecks::rounding);

}  // namespace
