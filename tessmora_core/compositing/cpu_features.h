// What the processor and the operating system let this process execute,
// asked once per question.  Compiled with baseline flags: the probes
// themselves use only cpuid and xgetbv.
#pragma once

namespace tessmora::compositing {

// AVX2, FMA and POPCNT instructions, with the YMM state saved by the OS.
bool
cpu_runs_avx2_fma();

// AVX-512 F, BW, DQ and VL with the above, with the opmask and full ZMM
// state saved by the OS.
bool
cpu_runs_avx512();

// Advanced SIMD, which every AArch64 CPU has; false elsewhere.
bool
cpu_runs_neon();

}  // namespace tessmora::compositing
