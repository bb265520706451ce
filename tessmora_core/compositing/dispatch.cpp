// The variant table, the one-time choice among its rows, and the plain
// kernels that run the chosen one in the kernels' floating-point
// environment.  Compiled with baseline flags only: nothing here may execute
// an instruction the CPU might lack before the choice is made.
#include "float_environment.h"
#include "kernel_variant.h"

namespace tessmora::compositing {

namespace {
const KernelVariant *const variants[] = {
#if defined(TESSMORA_WITH_AVX512)
    &avx512_variant,
#endif
#if defined(TESSMORA_WITH_AVX2)
    &avx2_lane_stores_variant,
    &avx2_variant,
#endif
#if defined(TESSMORA_WITH_NEON)
    &neon_variant,
#endif
    &scalar_variant,
};
}  // namespace

VariantList
all_variants()
{
    return VariantList{variants, sizeof variants / sizeof variants[0]};
}

const KernelVariant &
fastest_supported_variant()
{
    // A function-local static: chosen once, thread-safely, on first use.
    static const KernelVariant &chosen = []() -> const KernelVariant & {
        for (const KernelVariant *variant : variants) {
            if (variant->supported() &&
                (variant->suits == nullptr || variant->suits())) {
                return *variant;
            }
        }
        return scalar_variant;
    }();
    return chosen;
}

void
choose_kernel_variant()
{
    fastest_supported_variant();
}

const char *
kernel_variant_name()
{
    return fastest_supported_variant().name;
}

void
alpha_blit_rgba_u8(const AlphaBlitCall &call)
{
    run_in_kernel_float_environment(fastest_supported_variant().alpha_blit,
                                    call);
}

void
alpha_blit_rgba_u8_batch(std::int64_t count, CallMaker<AlphaBlitCall> make,
                         const void *context)
{
    run_batch_in_kernel_float_environment(
        fastest_supported_variant().alpha_blit, count, make, context);
}

void
blend_solid_mask_rgba_u8_batch(std::int64_t count,
                               CallMaker<SolidMaskBlendCall> make,
                               const void *context)
{
    run_batch_in_kernel_float_environment(
        fastest_supported_variant().solid_mask_blend, count, make, context);
}

void
blend_solid_mask_rgba_u8(const SolidMaskBlendCall &call)
{
    run_in_kernel_float_environment(
        fastest_supported_variant().solid_mask_blend, call);
}

}  // namespace tessmora::compositing
