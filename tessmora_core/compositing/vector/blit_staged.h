// The alpha blit's strategy for the whole groups of a long row where L
// stages the division (L::stages_division, where compress and expand are
// single instructions); a short row's few groups pay more for the staging
// than they save, and divide in place (bench/log/vector-rows.md, "Short
// rows in place").  A run of chunks of up to chunk_groups groups is done in
// three passes over each chunk:
//  1. Each group is sorted (blit_sort.h), and one that needs no division
//     is stored at once (blit_groups.h), as is one in which nearly every
//     pixel divides, in place; otherwise its copied pixels are stored and
//     its dividing ones packed into staging arrays.
//  2. The staged pixels are divided, a full group at a time.
//  3. Each group's divided pixels are expanded back to their lanes and
//     stored.
// With mixed content most groups hold pixels of each kind, and the
// division is done only for the pixels that need it.  Each pixel that
// changes is stored once and no other is; the row's bytes do not overlap
// (the row function has checked), so the order of the stores cannot
// matter.  Where compress and expand are not single instructions, packing
// costs more than the division it saves, and every group with a dividing
// pixel divides in place (blit_runs.h, blit_groups.h).
//
// The passes of neighbouring chunks interleave (1 of chunk k, 3 of chunk
// k - 1, then 2 of chunk k), with two sets of staging arrays: a pass reads
// staged values only after other work has let their stores leave the store
// buffer, since loads that straddle recent stores cannot be forwarded and
// wait for them.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vector/blit_arithmetic.h"
#include "vector/blit_groups.h"
#include "vector/blit_row.h"
#include "vector/blit_sort.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/path_counts.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitStaged {
    using Pixels = typename L::Pixels;
    using Mask = typename L::Mask;
    using Group = SortedBlitGroup<L>;
    static constexpr int lanes = L::lanes;
    static constexpr std::ptrdiff_t chunk_groups = 16;
    static constexpr int in_place_division_lanes = 3 * lanes / 4;

    template <int step>
    [[gnu::always_inline]] static void
    whole_groups(const BlitRow &row, std::ptrdiff_t groups)
    {
        Staging staging[2];
        int k = 0;
        for (std::ptrdiff_t first = 0; first < groups;
             first += chunk_groups, ++k) {
            Staging &current = staging[k & 1];
            sort_chunk<step>(row, first,
                             std::min(chunk_groups, groups - first), current);
            if (k > 0) {
                store_divided(row.destination, staging[(k - 1) & 1]);
            }
            divide_staged<step>(current);
        }
        if (k > 0) {
            store_divided(row.destination, staging[(k - 1) & 1]);
        }
    }

private:
    struct Staging {
        static constexpr int capacity = lanes * chunk_groups + lanes;
        std::uint32_t source[capacity];
        std::uint32_t destination[capacity];
        std::uint32_t ea[capacity];
        std::uint32_t divided[capacity];
        Mask dividing[chunk_groups];
        std::ptrdiff_t first;  // the chunk's first group
        std::ptrdiff_t groups;
        int count;  // pixels staged
    };

    static std::uint8_t *
    bytes(std::uint32_t *words)
    {
        return reinterpret_cast<std::uint8_t *>(words);
    }

    // Pass 1 over whole groups first .. first + groups - 1.
    template <int step>
    static void
    sort_chunk(const BlitRow &row, std::ptrdiff_t first, std::ptrdiff_t groups,
               Staging &staging)
    {
        staging.first = first;
        staging.groups = groups;
        int staged = 0;  // a local: the stores below could alias staging.count
        for (std::ptrdiff_t g = first; g < first + groups; ++g) {
            BlitPrefetches<L>::template group<step>(row, g);
            staging.dividing[g - first] = store_or_stage<step>(
                BlitSort<L>::template group<step, true>(row, g), staging,
                staged);
        }
        staging.count = staged;
    }

    // Pass 1 for one sorted group: one that needs no division is stored at
    // once, and one in which nearly every pixel divides divides in place;
    // otherwise its copied pixels are stored and its blended ones staged
    // from pixel `staged` on, which then counts them too.  Returns the
    // lanes staged, a mask: GCC predicts the early returns of a scalar as
    // such, which keeps the division in place on the loop's straight path
    // (bench/log/vector-rows.md, "The sort's exits").
    template <int step>
    static Mask
    store_or_stage(const Group &group, Staging &staging, int &staged)
    {
        if (group.kind != BlitGroupKind::dividing) {
            BlitGroups<L>::template store_in_place<step>(group);
            return L::first_lanes(0);
        }
        if (L::count(group.blended) < in_place_division_lanes) {
            TESSMORA_COUNT_PATH(blit_staged_groups);
            store_changed<L>(
                group.pixels,
                BlitArithmetic<L>::template with_effective_alpha<step>(
                    group.source, group.ea),
                group.copied);
            L::store(bytes(staging.source + staged),
                     L::compress(group.blended, group.source));
            L::store(bytes(staging.destination + staged),
                     L::compress(group.blended, group.destination));
            if (step != 0) {
                L::store(bytes(staging.ea + staged),
                         L::compress(group.blended, group.ea));
            }
            staged += L::count(group.blended);
            return group.blended;
        }
        BlitGroups<L>::divide_in_place(group);
        return L::first_lanes(0);
    }

    // Pass 2.
    template <int step>
    static void
    divide_staged(Staging &staging)
    {
        for (int i = 0; i < staging.count; i += lanes) {
            const int n = std::min(lanes, staging.count - i);
            const Pixels s = L::load_partial(bytes(staging.source + i), n);
            const Pixels d =
                L::load_partial(bytes(staging.destination + i), n);
            const Pixels ea = step == 0
                                  ? byte_of<L, 3>(s)
                                  : L::load_partial(bytes(staging.ea + i), n);
            L::store(bytes(staging.divided + i),
                     BlitArithmetic<L>::divided(s, d, ea));
        }
    }

    // Pass 3.
    static void
    store_divided(std::uint8_t *destination, Staging &staging)
    {
        int taken = 0;
        for (std::ptrdiff_t g = 0; g < staging.groups; ++g) {
            const Mask dividing = staging.dividing[g];
            if (!L::any(dividing)) {
                continue;
            }
            const int n = L::count(dividing);
            const Pixels divided_pixels =
                L::load_partial(bytes(staging.divided + taken), n);
            store_changed<L>(destination + 4 * lanes * (staging.first + g),
                             L::expand(dividing, divided_pixels), dividing);
            taken += n;
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
