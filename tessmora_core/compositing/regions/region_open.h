// What every region's opening shares (vector_prelude.h says what a region
// is): the shared headers included with baseline flags, then the region
// opened for the features its begin header names (none for NEON, which is
// baseline) and marked.  No include guard: it runs once for each region.
#if defined(TESSMORA_INSIDE_TARGET_REGION)
#error "an instruction-set region opened inside another"
#endif

#define TESSMORA_OPENING_REGION 1
#include "vector/vector_prelude.h"
#undef TESSMORA_OPENING_REGION

#if defined(TESSMORA_REGION_FEATURES)
TESSMORA_BEGIN_TARGET(TESSMORA_REGION_FEATURES)
#endif
#define TESSMORA_INSIDE_TARGET_REGION 1
