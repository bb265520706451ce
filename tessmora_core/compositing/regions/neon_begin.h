// Opens the NEON region, with the NEON lane set; neon_end.h closes it.  NEON
// is baseline on AArch64, so the region adds no target features; its code
// keeps the order and the mark of every region all the same.
#include "regions/region_open.h"

#include "lanes/lanes_neon.h"
