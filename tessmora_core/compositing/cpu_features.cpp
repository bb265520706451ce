// CPU feature probes for the kernel variant table.
//
// A cpuid feature bit says the processor implements an instruction set; it
// does not say the operating system saves the registers it uses across
// context switches.  XCR0 (read with xgetbv, which exists only when cpuid
// reports OSXSAVE) says which register states the OS has enabled: without
// the YMM bit an AVX2 instruction faults or corrupts state, and AVX-512 also
// needs the opmask and both ZMM bits.  On other architectures every probe
// answers false and only the scalar kernels are listed.
#include "cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace tessmora::compositing {

#if defined(__x86_64__)
namespace {

struct CpuidLeaf {
    unsigned eax, ebx, ecx, edx;
};

CpuidLeaf
cpuid(unsigned leaf, unsigned subleaf)
{
    CpuidLeaf r{};
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx)) {
        return CpuidLeaf{};
    }
    return r;
}

std::uint64_t
enabled_register_states()
{
    constexpr unsigned osxsave = 1u << 27;
    if ((cpuid(1, 0).ecx & osxsave) == 0) {
        return 0;
    }
    // xgetbv by its encoding, so that this unit needs no -mxsave.
    unsigned low, high;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0"
                     : "=a"(low), "=d"(high)
                     : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

constexpr std::uint64_t xcr0_sse = 1u << 1;
constexpr std::uint64_t xcr0_ymm = 1u << 2;
constexpr std::uint64_t xcr0_opmask = 1u << 5;
constexpr std::uint64_t xcr0_zmm_high_halves = 1u << 6;
constexpr std::uint64_t xcr0_zmm_upper_registers = 1u << 7;

bool
has_all(unsigned bits, unsigned wanted)
{
    return (bits & wanted) == wanted;
}

}  // namespace

bool
cpu_runs_fma()
{
    constexpr unsigned fma = 1u << 12, avx = 1u << 28;  // leaf 1, ecx
    const std::uint64_t states = xcr0_sse | xcr0_ymm;
    return has_all(cpuid(1, 0).ecx, fma | avx) &&
           (enabled_register_states() & states) == states;
}

bool
cpu_runs_avx2_fma()
{
    constexpr unsigned popcnt = 1u << 23;  // leaf 1, ecx
    constexpr unsigned avx2 = 1u << 5;     // leaf 7, ebx
    return cpu_runs_fma() && has_all(cpuid(1, 0).ecx, popcnt) &&
           has_all(cpuid(7, 0).ebx, avx2);
}

bool
cpu_runs_avx512()
{
    constexpr unsigned f = 1u << 16, dq = 1u << 17, bw = 1u << 30,
                       vl = 1u << 31;  // leaf 7, ebx
    const std::uint64_t states = xcr0_sse | xcr0_ymm | xcr0_opmask |
                                 xcr0_zmm_high_halves |
                                 xcr0_zmm_upper_registers;
    return cpu_runs_avx2_fma() && has_all(cpuid(7, 0).ebx, f | dq | bw | vl) &&
           (enabled_register_states() & states) == states;
}

bool
cpu_has_slow_masked_stores()
{
    const CpuidLeaf vendor = cpuid(0, 0);
    // The vendor string lies in ebx, edx, ecx.
    const bool amd = (vendor.ebx == 0x68747541 && vendor.edx == 0x69746e65 &&
                      vendor.ecx == 0x444d4163) ||  // "AuthenticAMD"
                     (vendor.ebx == 0x6f677948 && vendor.edx == 0x6e65476e &&
                      vendor.ecx == 0x656e6975);  // "HygonGenuine"
    const unsigned signature = cpuid(1, 0).eax;
    unsigned family = (signature >> 8) & 0xf;
    if (family == 0xf) {
        family += (signature >> 20) & 0xff;
    }
    // Zen 1 to Zen 4 (and Hygon's Zen 1) are families 17h to 19h; on a Zen 4
    // (19h, model 11h) the lane-by-lane stores ran the worst-case kernels
    // 3 % faster than the masked store, the median of 36 pairs.  Zen 5,
    // family 1Ah, stores a 32-byte masked group as fast as a plain one,
    // and there the lane-by-lane stores ran the worst-case kernels 13 to
    // 22 % slower than the masked store; later families are taken to keep
    // that store.
    constexpr unsigned zen_first_family = 0x17;
    constexpr unsigned zen5_family = 0x1a;
    return amd && family >= zen_first_family && family < zen5_family;
}

bool
cpu_runs_neon()
{
    return false;
}

#else

bool
cpu_has_slow_masked_stores()
{
    return false;
}

bool
cpu_runs_fma()
{
    return false;
}

bool
cpu_runs_avx2_fma()
{
    return false;
}

bool
cpu_runs_avx512()
{
    return false;
}

bool
cpu_runs_neon()
{
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

#endif

}  // namespace tessmora::compositing
