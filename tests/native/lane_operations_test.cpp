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

using lane_checks::CheckResult;
using lane_checks::LaneSetChecks;
using lane_checks::OperationCheck;
using testing_support::GuardedPages;
using testing_support::PageAccess;

struct Case {
    const LaneSetChecks *lane_set;
    const OperationCheck *check;
    int shard;
};

// Every shard of every check that each lane set built in offers.
std::vector<Case>
cases()
{
    std::vector<Case> found;
    for (const lane_checks::LaneSetList *list : lane_checks::all_lane_sets) {
        for (int i = 0; list != nullptr && i < list->count; ++i) {
            const LaneSetChecks &lane_set = list->items[i];
            for (int k = 0; k < lane_set.count; ++k) {
                const OperationCheck &check = lane_set.checks[k];
                for (int shard = 0;
                     check.run != nullptr && shard < check.shards; ++shard) {
                    found.push_back({&lane_set, &check, shard});
                }
            }
        }
    }
    return found;
}

void
PrintTo(const Case &c, std::ostream *out)
{
    *out << c.check->name << " of " << c.lane_set->name << ", shard "
         << c.shard << " of " << c.check->shards;
}

std::string
case_name(const testing::TestParamInfo<Case> &info)
{
    std::string name =
        std::string(info.param.check->name) + "_" + info.param.lane_set->name;
    if (info.param.check->shards > 1) {
        name += "_shard" + std::to_string(info.param.shard);
    }
    return name;
}

class LaneOperation : public testing::TestWithParam<Case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LaneOperation);

// The check's shard, on a page before a page that faults.
TEST_P(LaneOperation, MeetsItsContract)
{
    const Case &c = GetParam();
    if (!c.lane_set->supported()) {
        GTEST_SKIP() << c.lane_set->name << " does not run on this CPU";
    }
    GuardedPages pages(2);
    ASSERT_TRUE(pages.ok());
    ASSERT_TRUE(pages.protect(1, 1, PageAccess::none));
    const CheckResult result = c.check->run(c.shard, pages.page_start(1));
    EXPECT_FALSE(result.failed) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneOperation, testing::ValuesIn(cases()),
                         case_name);

}  // namespace
