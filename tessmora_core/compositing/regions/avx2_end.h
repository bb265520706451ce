// Closes the AVX2 region that avx2_begin.h opened.
#include "regions/region_close.h"
