// The end of an alpha blit's row: how many of its groups are whole, and
// its last, partial group, whose loads read only the row's bytes and whose
// lanes past the row have effective alpha 0.  That group is sorted and
// stored where it lies (blit_groups.h), dividing in place, whatever
// strategy took the whole groups.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>

#include "vector/blit_groups.h"
#include "vector/blit_row.h"
#include "vector/blit_sort.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitTail {
    // With step 4 the last group always reads its coverage as a partial one
    // does (blit_arithmetic.h: effective_alpha).
    template <int step>
    static std::ptrdiff_t
    whole_groups(std::ptrdiff_t count)
    {
        return step == 4 ? (count - 1) / L::lanes : count / L::lanes;
    }

    // Group g, the first after the whole groups, if the row has it.
    template <int step>
    [[gnu::always_inline]] static void
    last_group(const BlitRow &row, std::ptrdiff_t g)
    {
        if (L::lanes * g < row.count) {
            BlitPrefetches<L>::template group<step>(row, g);
            BlitGroups<L>::template store_in_place<step>(
                BlitSort<L>::template group<step, false>(row, g));
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
