// The AVX2 variants (with FMA and POPCNT): the generic bodies over the AVX2
// lane operations, eight pixels a group, in two rows that differ only in
// how a group stores some of its lanes.
//
// This file is compiled with baseline flags; only its instruction-set
// region is built for AVX2, and nothing in it runs unless
// cpu_runs_avx2_fma() said so.
#include "kernel_variant.h"  // which variants this build holds

#if defined(TESSMORA_WITH_AVX2)

#include "regions/avx2_begin.h"

#include "variants/row_walks.h"
#include "vector/blend_body.h"
#include "vector/blit_body.h"

namespace tessmora::compositing {

// For the cores whose 32-byte masked stores are slow (lanes_avx2.h); it
// runs on any AVX2 CPU, so the tests run it everywhere.
const KernelVariant avx2_lane_stores_variant = {
    .name = "avx2_lane_stores",
    .supported = cpu_runs_avx2_fma,
    .suits = cpu_has_slow_masked_stores,
    .alpha_blit = walk_alpha_blit_rows<BlitRows<Avx2LaneStores>>,
    .solid_mask_blend = walk_solid_mask_blend_rows<BlendRows<Avx2LaneStores>>,
};

const KernelVariant avx2_variant = {
    .name = "avx2",
    .supported = cpu_runs_avx2_fma,
    .suits = nullptr,
    .alpha_blit = walk_alpha_blit_rows<BlitRows<Avx2Lanes>>,
    .solid_mask_blend = walk_solid_mask_blend_rows<BlendRows<Avx2Lanes>>,
};

}  // namespace tessmora::compositing
#include "regions/avx2_end.h"

#endif
