// Prints the name of the kernel variant that the plain kernels run on this
// CPU, for the benchmark tables of any commit tools/bench-commits builds,
// including those whose package does not yet name it.  The kernels'
// dispatch is the module's own, so the name is the one the module uses in
// the same tree on the same machine.
#include <cstdio>

#include "compositing.h"

int
main()
{
    std::puts(tessmora::compositing::kernel_variant_name());
    return 0;
}
