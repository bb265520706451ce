// Opens the AVX2 region, compiled for TESSMORA_AVX2_FEATURES (AVX2 with FMA
// and POPCNT, cpu_runs_avx2_fma()), with the AVX2 lane sets; avx2_end.h
// closes it.
#define TESSMORA_REGION_FEATURES TESSMORA_AVX2_FEATURES
#include "regions/region_open.h"

#include "lanes/lanes_avx2.h"
