// Closes the NEON region that neon_begin.h opened.
#include "regions/region_close.h"
