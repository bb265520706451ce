// One row of an alpha blit as each of its strategies walks it, in groups
// of L::lanes pixels from its first, and the prefetches of its groups
// (prefetch.h says where they ask).
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vector_support/prefetch.h"

namespace tessmora::compositing {
namespace {

struct BlitRow {
    std::uint8_t *destination;
    const std::uint8_t *source;
    const std::uint8_t *coverage;  // null without a mask
    std::ptrdiff_t count;
    PrefetchedRow prefetched_destination;
    PrefetchedRow prefetched_source;
    PrefetchedRow prefetched_coverage;
};

template <class L>
struct BlitPrefetches {
    // In a long row, groups narrower than a line prefetch once per line's
    // worth of pixels, which spares most of their address arithmetic; a
    // short row prefetches every group, as its prefetches go to a row below
    // that need not start on a line (bench/log/vector-rows.md, "Prefetches
    // once a line").
    static constexpr std::ptrdiff_t groups_per_line =
        std::max<std::ptrdiff_t>(1, prefetch_line_bytes / (4 * L::lanes));

    template <int step>
    static void
    pixel(const BlitRow &row, std::ptrdiff_t x)
    {
        prefetch_ahead(row.prefetched_source, x);
        prefetch_ahead(row.prefetched_destination, x);
        if (step != 0) {
            prefetch_ahead(row.prefetched_coverage, x);
        }
    }

    template <int step, bool long_row = false>
    static void
    group(const BlitRow &row, std::ptrdiff_t g)
    {
        if (!long_row || g % groups_per_line == 0) {
            pixel<step>(row, L::lanes * g);
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
