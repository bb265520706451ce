// The alpha blit's plain strategy: each group sorted (blit_sort.h) and
// stored where it lies, its dividing lanes divided in place.  A short row
// takes all its whole groups this way; the other strategies hand it the
// groups they do not take themselves.  Only the pixels that change are
// stored (store_changed): other threads may own the pixels in between.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>
#include <cstdint>

#include "vector/blit_arithmetic.h"
#include "vector/blit_row.h"
#include "vector/blit_sort.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/path_counts.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitGroups {
    using Group = SortedBlitGroup<L>;
    using Arithmetic = BlitArithmetic<L>;

    template <int step>
    [[gnu::always_inline]] static void
    whole_groups(const BlitRow &row, std::ptrdiff_t groups)
    {
        for (std::ptrdiff_t g = 0; g < groups; ++g) {
            BlitPrefetches<L>::template group<step>(row, g);
            store_in_place<step>(
                BlitSort<L>::template group<step, true>(row, g));
        }
    }

    // Always inlined into the row loops: a call a group costs a short row
    // more than the group's stores.
    template <int step>
    [[gnu::always_inline]] static void
    store_in_place(const Group &group)
    {
        switch (group.kind) {
        case BlitGroupKind::transparent:
            TESSMORA_COUNT_PATH(blit_transparent_groups);
            return;
        case BlitGroupKind::opaque_source:
            TESSMORA_COUNT_PATH(blit_opaque_source_groups);
            L::store(group.pixels, group.source);
            return;
        case BlitGroupKind::over_opaque:
            TESSMORA_COUNT_PATH(blit_over_opaque_groups);
            store_changed<L>(group.pixels,
                             Arithmetic::over_opaque(
                                 group.source, group.destination, group.ea),
                             group.live);
            return;
        case BlitGroupKind::copied:
            store_changed<L>(group.pixels,
                             Arithmetic::template with_effective_alpha<step>(
                                 group.source, group.ea),
                             group.live);
            return;
        case BlitGroupKind::dividing: divide_in_place(group); return;
        }
    }

    // Every blended lane divides, the division being exact over an opaque
    // destination as well, and so do the copied ones (w is 0).  Always
    // inlined, as the stores are: GCC had left it a call a dividing group.
    [[gnu::always_inline]] static void
    divide_in_place(const Group &group)
    {
        TESSMORA_COUNT_PATH(blit_divided_in_place_groups);
        store_changed<L>(
            group.pixels,
            Arithmetic::divided(group.source, group.destination, group.ea),
            group.live);
    }
};

}  // namespace
}  // namespace tessmora::compositing
