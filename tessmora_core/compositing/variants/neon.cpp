// The NEON variant: the generic bodies over the NEON lane operations, four
// pixels a group.  NEON is part of every AArch64 CPU, so its region adds no
// target features and its probe always says yes.
#include "kernel_variant.h"  // which variants this build holds

#if defined(TESSMORA_WITH_NEON)

#include "regions/neon_begin.h"

#include "lanes/lanes_paired.h"
#include "variants/row_walks.h"
#include "vector/blend_body.h"
#include "vector/blit_body.h"

namespace tessmora::compositing {

namespace {
// Four pixels a group for the blit, whose groups divide in place: a wider
// group meets a dividing pixel more often and divides all its lanes.
// Eight for the blend, whose every covered group takes the float filter:
// there the wider group's fewer tests and branches per pixel win
// (bench/log/neon-paired-groups.md).
using BlendLanes = PairedLanes<NeonLanes>;
static_assert(LaneSet<BlendLanes>);
static_assert(lane_set_flags_match<BlendLanes>);
}  // namespace

const KernelVariant neon_variant = {
    .name = "neon",
    .supported = cpu_runs_neon,
    .suits = nullptr,
    .alpha_blit = walk_alpha_blit_rows<BlitRows<NeonLanes>>,
    .solid_mask_blend = walk_solid_mask_blend_rows<BlendRows<BlendLanes>>,
};

}  // namespace tessmora::compositing
#include "regions/neon_end.h"

#endif
