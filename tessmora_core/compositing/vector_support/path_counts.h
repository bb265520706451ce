// Counts of the paths the vector rows take, kept only in the build of the
// test program that shows each shortcut is taken (a shortcut that never
// runs gives the right bytes too, so only a count can show it is missed).
// In every other build TESSMORA_COUNT_PATH expands to nothing.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstdint>

namespace tessmora::compositing {

struct PathCounts {
    // alpha blit, per group of lanes unless named otherwise
    std::uint64_t blit_reference_rows;  // declined whole
    std::uint64_t blit_transparent_groups;
    std::uint64_t blit_opaque_source_groups;
    std::uint64_t blit_over_opaque_groups;  // took the byte lerp
    std::uint64_t blit_divided_in_place_groups;
    std::uint64_t blit_staged_groups;
    std::uint64_t blit_run_groups;  // taken in a long row's run over opaque
    std::uint64_t blit_run_live_groups;  // of those, every lane live
    std::uint64_t blit_copy_run_groups;  // taken in a long row's copy run
    // solid-colour mask blend
    std::uint64_t blend_reference_rows;
    std::uint64_t blend_uncovered_rows;  // short rows, told by one test
    std::uint64_t blend_uncovered_groups;
    std::uint64_t blend_solid_groups;
    std::uint64_t blend_lerp_groups;
    std::uint64_t blend_float_filter_groups;
    std::uint64_t blend_float_filter_opaque_groups;  // constant divisor
    std::uint64_t blend_double_groups;
    std::uint64_t blend_reference_groups;  // near a tie in the double body
    std::uint64_t blend_reference_pixels;  // of those groups, per pixel
    // stores of both kernels' groups (store_changed)
    std::uint64_t whole_group_stores;         // one plain store
    std::uint64_t masked_group_stores;        // one masked store
    std::uint64_t lane_by_lane_group_stores;  // each changed lane alone
};

#if defined(TESSMORA_COUNT_PATHS)
extern PathCounts path_counts;
#define TESSMORA_COUNT_PATH(path) (++::tessmora::compositing::path_counts.path)
#else
#define TESSMORA_COUNT_PATH(path) ((void)0)
#endif

}  // namespace tessmora::compositing
