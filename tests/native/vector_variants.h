// The vector variants built into the program under test, for the tests
// that run once per variant (a variant the CPU lacks is a visible skip).
#pragma once

#include <vector>

#include "kernel_variant.h"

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

}  // namespace testing_support
