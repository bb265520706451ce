// The variant table and the one-time choice among its rows.  Compiled with
// baseline flags only: nothing here may execute an instruction the CPU might
// lack before the choice is made.
#include "variants.h"

namespace tessmora::compositing {

namespace {
const KernelVariant *const variants[] = {
#if defined(__x86_64__)
    &avx512_variant,
    &avx2_variant,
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
    // A function-local static: chosen once, thread-safely, on first use (the
    // module's exec step makes that first use, under the interpreter lock).
    static const KernelVariant &chosen = []() -> const KernelVariant & {
        for (const KernelVariant *variant : variants) {
            if (variant->supported()) {
                return *variant;
            }
        }
        return scalar_variant;
    }();
    return chosen;
}

const char *
active_kernel_variant()
{
    return fastest_supported_variant().name;
}

}  // namespace tessmora::compositing
