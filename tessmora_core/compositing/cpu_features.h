// What the processor and the operating system let this process execute,
// asked once per question, and each instruction set's features, spelled
// once: its region (regions/*_begin.h) is compiled for exactly these and its
// probe asks cpuid for exactly these (cpu_features.cpp, which stops the
// build at a feature it cannot ask for).  Compiled with baseline flags: the
// probes themselves use only cpuid and xgetbv.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

// GCC's and Clang's target names, comma-separated, as a target attribute
// or pragma takes them.
#define TESSMORA_FMA_FEATURES "fma"
#define TESSMORA_AVX2_FEATURES "avx2,fma,popcnt"
#define TESSMORA_AVX512_FEATURES                                              \
    "avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,popcnt"

namespace tessmora::compositing {

// Each: every feature of its list, with the register states they use
// (YMM for the VEX encoding; opmask and full ZMM for AVX-512) saved by the
// OS.
bool
cpu_runs_fma();  // TESSMORA_FMA_FEATURES
bool
cpu_runs_avx2_fma();  // TESSMORA_AVX2_FEATURES
bool
cpu_runs_avx512();  // TESSMORA_AVX512_FEATURES

// An AMD (or Hygon) core of the Zen families before Zen 5, whose 32-byte
// masked stores cost many times what a plain store does; false elsewhere.
// It picks between variants of one instruction set, never whether one may
// run.
bool
cpu_has_slow_masked_stores();

// Advanced SIMD, which every AArch64 CPU has; false elsewhere.
bool
cpu_runs_neon();

}  // namespace tessmora::compositing
