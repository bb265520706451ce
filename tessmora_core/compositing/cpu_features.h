// What the processor and the operating system let this process execute,
// asked once per question.  Compiled with baseline flags: the probes
// themselves use only cpuid and xgetbv.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

namespace tessmora::compositing {

// The FMA instructions, with the YMM state their VEX encoding needs saved
// by the OS.
bool
cpu_runs_fma();

// AVX2 and POPCNT with the above.
bool
cpu_runs_avx2_fma();

// AVX-512 F, BW, DQ and VL with the above, with the opmask and full ZMM
// state saved by the OS.
bool
cpu_runs_avx512();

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
