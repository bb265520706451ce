// Closes the AVX-512 region that avx512_begin.h opened.
#include "regions/region_close.h"
