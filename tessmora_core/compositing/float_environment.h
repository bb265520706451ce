// The floating-point environment a kernel runs in, whatever the caller's:
// rounding to nearest with ties to even, no flushing of subnormals, every
// exception masked; and afterwards the caller's own again, its flags
// included, so that a call leaves no trace in it.
//
// The blend's bytes are defined by double arithmetic rounding to nearest,
// and the vector blit computes its exact quotients in floating point; any
// library in the process may have left another rounding mode, flush-to-zero
// or an unmasked exception in the thread's control register.  So the plain
// kernels (dispatch.cpp) run the chosen variant inside this environment.
// The register is read once before and once after a call and written only
// where it differs, since a caller in the default environment with its
// inexact flag already set, as most are, then costs no write at all.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstdint>

#include "compositing.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#include <cfenv>
#endif

namespace tessmora::compositing {

#if defined(__x86_64__)

// MXCSR: exception flags in bits 0-5; denormals-are-zero, the six exception
// masks, the rounding mode and flush-to-zero above them.
struct CallerFloatEnvironment {
    std::uint32_t mxcsr;
};

inline constexpr std::uint32_t mxcsr_flags = 0x3f;
// Every exception masked, rounding to nearest, no flush to zero.
inline constexpr std::uint32_t kernel_mxcsr = 0x1f80;

inline CallerFloatEnvironment
enter_kernel_float_environment()
{
    const std::uint32_t caller = _mm_getcsr();
    if ((caller & ~mxcsr_flags) != kernel_mxcsr) {
        _mm_setcsr(kernel_mxcsr);
    }
    return {caller};
}

inline void
leave_kernel_float_environment(CallerFloatEnvironment caller)
{
    if (_mm_getcsr() != caller.mxcsr) {
        _mm_setcsr(caller.mxcsr);
    }
}

#elif defined(__aarch64__)

// FPCR holds the rounding mode, flush-to-zero, default NaN and the trap
// enables, all 0 in the kernels' environment; FPSR the cumulative flags,
// the saturation flag of the integer lanes among them.
struct CallerFloatEnvironment {
    std::uint64_t fpcr;
    std::uint64_t fpsr;
};

inline std::uint64_t
read_fpcr()
{
    std::uint64_t value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

inline std::uint64_t
read_fpsr()
{
    std::uint64_t value;
    asm volatile("mrs %0, fpsr" : "=r"(value));
    return value;
}

inline CallerFloatEnvironment
enter_kernel_float_environment()
{
    const CallerFloatEnvironment caller = {read_fpcr(), read_fpsr()};
    if (caller.fpcr != 0) {
        asm volatile("msr fpcr, %0" : : "r"(std::uint64_t{0}));
    }
    return caller;
}

inline void
leave_kernel_float_environment(CallerFloatEnvironment caller)
{
    if (read_fpsr() != caller.fpsr) {
        asm volatile("msr fpsr, %0" : : "r"(caller.fpsr));
    }
    if (caller.fpcr != 0) {
        asm volatile("msr fpcr, %0" : : "r"(caller.fpcr));
    }
}

#else

// Targets with the scalar kernels alone, through the C library: slower, but
// the same environment.
struct CallerFloatEnvironment {
    std::fenv_t saved;
};

inline CallerFloatEnvironment
enter_kernel_float_environment()
{
    CallerFloatEnvironment caller;
    std::feholdexcept(&caller.saved);
    std::fesetround(FE_TONEAREST);
    return caller;
}

inline void
leave_kernel_float_environment(const CallerFloatEnvironment &caller)
{
    std::fesetenv(&caller.saved);
}

#endif

// Runs `kernel` in the kernels' environment.  The pointer is made opaque
// first, so that no compiler can inline the kernel here and move its
// floating-point operations across the register writes.
template <class Call>
inline void
run_in_kernel_float_environment(void (*kernel)(const Call &), const Call &call)
{
    asm("" : "+r"(kernel));
    const CallerFloatEnvironment caller = enter_kernel_float_environment();
    kernel(call);
    leave_kernel_float_environment(caller);
}

// The same for a batch's calls, entering the environment once.
template <class Call>
inline void
run_batch_in_kernel_float_environment(void (*kernel)(const Call &),
                                      std::int64_t count, CallMaker<Call> make,
                                      const void *context)
{
    asm("" : "+r"(kernel));
    const CallerFloatEnvironment caller = enter_kernel_float_environment();
    Call call;
    for (std::int64_t i = 0; i < count; ++i) {
        if (make(context, i, &call)) {
            kernel(call);
        }
    }
    leave_kernel_float_environment(caller);
}

}  // namespace tessmora::compositing
