// How each variant's rows group their pixels: what the tests that count
// paths or walk the edges of a row's groups know of a variant, which the
// kernels themselves never read.  The lane checks hold each row to its lane
// sets' own constants when they compile (lane_checks_<isa>.cpp).
#pragma once

#include <cstdlib>
#include <string_view>

#include "kernel_variant.h"

namespace testing_support {

struct VariantGroups {
    std::string_view variant;
    int blit_lanes;        // pixels a group of the blit; 1 for scalar rows
    int blend_lanes;       // and of the blend
    bool stages_division;  // the blit packs its dividing pixels
};

inline constexpr VariantGroups variant_groups[] = {
    {.variant = "scalar",
     .blit_lanes = 1,
     .blend_lanes = 1,
     .stages_division = false},
    {.variant = "avx2",
     .blit_lanes = 8,
     .blend_lanes = 8,
     .stages_division = false},
    {.variant = "avx2_lane_stores",
     .blit_lanes = 8,
     .blend_lanes = 8,
     .stages_division = false},
    {.variant = "avx512",
     .blit_lanes = 16,
     .blend_lanes = 16,
     .stages_division = true},
    {.variant = "neon",
     .blit_lanes = 4,
     .blend_lanes = 8,
     .stages_division = false},
};

// A variant missing from the table stops the build where a constant
// expression asks for it and the test program where a test does.
constexpr const VariantGroups &
groups_of(std::string_view variant)
{
    for (const VariantGroups &groups : variant_groups) {
        if (groups.variant == variant) {
            return groups;
        }
    }
    std::abort();
}

inline const VariantGroups &
groups_of(const tessmora::compositing::KernelVariant &variant)
{
    return groups_of(std::string_view{variant.name});
}

// Whether the table's row for `variant` is what its lane sets say.
template <class BlitLanes, class BlendLanes>
constexpr bool
groups_match(std::string_view variant)
{
    const VariantGroups &groups = groups_of(variant);
    return groups.blit_lanes == BlitLanes::lanes &&
           groups.blend_lanes == BlendLanes::lanes &&
           groups.stages_division == BlitLanes::stages_division;
}

}  // namespace testing_support
