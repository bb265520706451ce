// Prints the name of the kernel variant that the plain kernels run on this
// CPU, for the benchmark tables: the Python module offers only its two
// compositing functions.  The kernels' dispatch is the module's own, so the
// name is the one the module uses in the same tree on the same machine.
#include <cstdio>

#include "compositing.h"

int
main()
{
    std::puts(tessmora::compositing::kernel_variant_name());
    return 0;
}
