// The NEON variant: the generic bodies over the NEON lane operations, four
// pixels a group.  NEON is part of every AArch64 CPU, so this variant needs
// no instruction-set region and its probe always says yes.
#if defined(__aarch64__)

#include "vector_prelude.h"

#include "blend_body.h"
#include "blit_body.h"
#include "lanes_neon.h"
#include "row_walks.h"

namespace tessmora::compositing {

const KernelVariant neon_variant = {
    "neon",
    cpu_runs_neon,
    NeonLanes::lanes,
    NeonLanes::stages_division,
    walk_alpha_blit_rows<BlitRows<NeonLanes>>,
    walk_solid_mask_blend_rows<BlendRows<NeonLanes>>,
};

}  // namespace tessmora::compositing

#endif
