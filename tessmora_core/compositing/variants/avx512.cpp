// The AVX-512 variant (F, BW, DQ and VL, with AVX2, FMA and POPCNT): the
// generic bodies over the AVX-512 lane operations, sixteen pixels a group.
//
// This file is compiled with baseline flags; only its instruction-set
// region is built for AVX-512, and nothing in it runs unless
// cpu_runs_avx512() said so.
#include "kernel_variant.h"  // which variants this build holds

#if defined(TESSMORA_WITH_AVX512)

#include "regions/avx512_begin.h"

#include "variants/row_walks.h"
#include "vector/blend_body.h"
#include "vector/blit_body.h"

namespace tessmora::compositing {

const KernelVariant avx512_variant = {
    .name = "avx512",
    .supported = cpu_runs_avx512,
    .suits = nullptr,
    .alpha_blit = walk_alpha_blit_rows<BlitRows<Avx512Lanes>>,
    .solid_mask_blend = walk_solid_mask_blend_rows<BlendRows<Avx512Lanes>>,
};

}  // namespace tessmora::compositing
#include "regions/avx512_end.h"

#endif
