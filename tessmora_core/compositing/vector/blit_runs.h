// The alpha blit's strategy for the whole groups of a long row where the
// lanes divide in place: groups are sorted and stored one by one
// (blit_groups.h) until one starts a run, and a run then takes the groups
// after it with fewer tests each, until one it cannot take, which goes back
// to the sort.
//  - After a group that took the lerp, a run over an opaque frame
//    (run_groups): content over other destinations never enters it and
//    pays nothing for it.
//  - After an unmasked group that needs no arithmetic, a run of such
//    groups (copy_run): layers onto a transparent canvas are transparent
//    and opaque sources, in wide stretches.
// Short rows keep the plain loop (blit_body.h), where the runs paid nothing
// (bench/log/vector-rows.md, "Runs in long rows", for this file's figures).
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>
#include <cstdint>

#include "vector/blit_arithmetic.h"
#include "vector/blit_groups.h"
#include "vector/blit_row.h"
#include "vector/blit_sort.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitRuns {
    using Pixels = typename L::Pixels;
    using Mask = typename L::Mask;
    using Group = SortedBlitGroup<L>;
    using Arithmetic = BlitArithmetic<L>;
    using Prefetches = BlitPrefetches<L>;
    static constexpr int lanes = L::lanes;

    template <int step>
    [[gnu::always_inline]] static void
    whole_groups(const BlitRow &row, std::ptrdiff_t groups)
    {
        for (std::ptrdiff_t g = 0; g < groups;) {
            Prefetches::template group<step, true>(row, g);
            const Group group =
                BlitSort<L>::template group<step, true>(row, g);
            BlitGroups<L>::template store_in_place<step>(group);
            ++g;
            if (group.kind == BlitGroupKind::over_opaque) {
                g = run_groups<step>(row, g, groups);
            }
            else if constexpr (step == 0) {
                if (starts_copy_run(group)) {
                    g = copy_run(row, g, groups);
                }
            }
        }
    }

private:
    // Not a group in which some pixel is left alone: such groups come from
    // random content, where a run would end at once.
    static bool
    starts_copy_run(const Group &group)
    {
        return group.kind == BlitGroupKind::transparent ||
               group.kind == BlitGroupKind::opaque_source ||
               (group.kind == BlitGroupKind::copied && L::all(group.live));
    }

    // The run from group g on; returns the first group it did not take.  A
    // line's worth of groups goes round the loop at a time, with one
    // prefetch: one counter, one test of the end and no test of when to
    // prefetch for every few groups.  Not inlined, so that the run's
    // constants do not hold registers through the sort's division in the
    // row function; the row comes by value, once a run, and lives in
    // registers here too.
    template <int step>
    [[gnu::noinline]] static std::ptrdiff_t
    run_groups(const BlitRow row, std::ptrdiff_t g, std::ptrdiff_t groups)
    {
        constexpr std::ptrdiff_t together = Prefetches::groups_per_line;
        // Until the prefetches reach the row's end they need no choice of
        // row.
        const std::ptrdiff_t reach = prefetch_reach(row.prefetched_source);
        for (; g + together <= groups && lanes * g + reach < row.count;
             g += together) {
            prefetch_ahead_in_row<4>(row.prefetched_source, lanes * g);
            prefetch_ahead_in_row<4>(row.prefetched_destination, lanes * g);
            if constexpr (step != 0) {
                prefetch_ahead_in_row<step>(row.prefetched_coverage,
                                            lanes * g);
            }
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                if (!lerp_group<step>(row, g + k)) {
                    return g + k;
                }
            }
        }
        for (; g + together <= groups; g += together) {
            Prefetches::template pixel<step>(row, lanes * g);
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                if (!lerp_group<step>(row, g + k)) {
                    return g + k;
                }
            }
        }
        for (; g < groups; ++g) {
            Prefetches::template group<step, true>(row, g);
            if (!lerp_group<step>(row, g)) {
                break;
            }
        }
        return g;
    }

    // A whole group over an opaque destination, as a run of them takes it:
    // transparent groups are skipped and the others lerped, opaque sources
    // too (with weight 255 the lerp gives the source pixel), as one test
    // more a group to copy them costs the run more than it saves.  Returns
    // false, having stored nothing, for a group with a live pixel over a
    // destination that is not opaque.
    template <int step>
    static bool
    lerp_group(const BlitRow &row, std::ptrdiff_t g)
    {
        TESSMORA_COUNT_PATH(blit_run_groups);
        const std::ptrdiff_t x = lanes * g;
        std::uint8_t *pixels = row.destination + 4 * x;
        const Pixels s = L::load(row.source + 4 * x);
        const Pixels ea = Arithmetic::template effective_alpha<step, true>(
            s, row.coverage + step * x, lanes);
        // One lane mask answers both "all transparent" and "all live" (its
        // count is 0 just when the mask is empty): the run's common group,
        // every lane live, then tests the destination's alpha bits whole and
        // stores whole, three tests of the group fewer on the vector pipes.
        const Mask dead = L::zero(ea);
        if (L::all(dead)) {
            TESSMORA_COUNT_PATH(blit_transparent_groups);
            return true;
        }
        const Pixels d = L::load(pixels);
        if (L::count(dead) == 0) [[likely]] {
            if (!opaque_where<L>(L::first_lanes(lanes), d)) {
                return false;
            }
            TESSMORA_COUNT_PATH(blit_over_opaque_groups);
            TESSMORA_COUNT_PATH(blit_run_live_groups);
            TESSMORA_COUNT_PATH(whole_group_stores);
            L::store(pixels, Arithmetic::over_opaque(s, d, ea));
            return true;
        }
        const Mask live = L::nonzero(ea);
        if (!opaque_where<L>(live, d)) {
            return false;
        }
        TESSMORA_COUNT_PATH(blit_over_opaque_groups);
        L::store_masked(pixels, Arithmetic::over_opaque(s, d, ea), live);
        return true;
    }

    // The run from group g on of unmasked groups that need no arithmetic:
    // transparent sources are skipped, and opaque ones, or sources whose
    // every pixel is live over a transparent destination, are stored as
    // they are.  Returns the first other group, which the sort takes.  The
    // source's alpha bits alone tell the first two apart, by one test each,
    // and the run's own loop takes one branch a group where the row
    // function's took three.  Not inlined, for the row function's layout,
    // as run_groups.
    [[gnu::noinline]] static std::ptrdiff_t
    copy_run(const BlitRow row, std::ptrdiff_t g, std::ptrdiff_t groups)
    {
        constexpr std::ptrdiff_t together = Prefetches::groups_per_line;
        const Pixels alpha = L::splat(exactness::opaque_alpha_bits);
        for (; g + together <= groups; g += together) {
            Prefetches::template pixel<0>(row, lanes * g);
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                const std::ptrdiff_t x = lanes * (g + k);
                const Pixels s = L::load(row.source + 4 * x);
                if (!L::any_nonzero(L::bit_and(s, alpha))) {
                    TESSMORA_COUNT_PATH(blit_transparent_groups);
                    TESSMORA_COUNT_PATH(blit_copy_run_groups);
                    continue;
                }
                if (opaque_where<L>(L::first_lanes(lanes), s)) {
                    TESSMORA_COUNT_PATH(blit_opaque_source_groups);
                    TESSMORA_COUNT_PATH(blit_copy_run_groups);
                    L::store(row.destination + 4 * x, s);
                    continue;
                }
                const Pixels d = L::load(row.destination + 4 * x);
                if (L::any_nonzero(L::bit_and(d, alpha)) ||
                    L::any(L::zero(L::bit_and(s, alpha)))) {
                    return g + k;
                }
                TESSMORA_COUNT_PATH(blit_copy_run_groups);
                TESSMORA_COUNT_PATH(whole_group_stores);
                L::store(row.destination + 4 * x, s);
            }
        }
        return g;
    }
};

}  // namespace
}  // namespace tessmora::compositing
