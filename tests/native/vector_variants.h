// The vector variants built into the program under test, for the tests
// that run once per variant (a variant the CPU lacks is a visible skip).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_variant.h"
#include "variant_groups.h"

namespace testing_support {

inline std::vector<const tessmora::compositing::KernelVariant *>
vector_variants()
{
    namespace compositing = tessmora::compositing;
    std::vector<const compositing::KernelVariant *> found;
    const compositing::VariantList list = compositing::all_variants();
    for (std::size_t i = 0; i < list.count; ++i) {
        if (list.items[i] != &compositing::scalar_variant) {
            found.push_back(list.items[i]);
        }
    }
    return found;
}

// Every variant, scalar included, for the tests of what a kernel may touch,
// which hold for the reference as much as for the vector rows.
inline std::vector<const tessmora::compositing::KernelVariant *>
every_variant()
{
    std::vector<const tessmora::compositing::KernelVariant *> found =
        vector_variants();
    found.push_back(&tessmora::compositing::scalar_variant);
    return found;
}

// Names each instance of a per-variant test after its variant.
inline std::string
variant_name(
    const testing::TestParamInfo<const tessmora::compositing::KernelVariant *>
        &info)
{
    return info.param->name;
}

// A test run once per vector variant, skipped where the CPU lacks it.
class PerVariantTest
    : public testing::TestWithParam<
          const tessmora::compositing::KernelVariant *> {
protected:
    void
    SetUp() override
    {
        if (!GetParam()->supported()) {
            GTEST_SKIP() << GetParam()->name << " does not run on this CPU";
        }
    }
    const tessmora::compositing::KernelVariant &
    variant() const
    {
        return *GetParam();
    }
    const VariantGroups &
    groups() const
    {
        return groups_of(*GetParam());
    }
};

}  // namespace testing_support
