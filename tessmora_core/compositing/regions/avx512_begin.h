// Opens the AVX-512 region, compiled for TESSMORA_AVX512_FEATURES (F, BW, DQ
// and VL with AVX2, FMA and POPCNT, cpu_runs_avx512()), with the AVX-512
// lane set; avx512_end.h closes it.
#define TESSMORA_REGION_FEATURES TESSMORA_AVX512_FEATURES
#include "regions/region_open.h"

#include "lanes/lanes_avx512.h"
