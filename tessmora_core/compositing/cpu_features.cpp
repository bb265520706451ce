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

#include <cstddef>
#include <cstdint>
#include <string_view>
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

// What running a set of target features takes: bits of cpuid leaf 1's ecx
// and leaf 7's ebx, and register states the OS must save (XCR0).
struct Needs {
    unsigned leaf1_ecx;
    unsigned leaf7_ebx;
    std::uint64_t states;
};

struct KnownFeature {
    std::string_view name;  // as cpu_features.h spells it
    Needs needs;
};

constexpr unsigned avx = 1u << 28;  // leaf 1, ecx: the VEX encoding
constexpr std::uint64_t ymm_states = xcr0_sse | xcr0_ymm;
constexpr std::uint64_t zmm_states =
    ymm_states | xcr0_opmask | xcr0_zmm_high_halves | xcr0_zmm_upper_registers;
constexpr KnownFeature known_features[] = {
    {"popcnt", {1u << 23, 0, 0}},
    {"fma", {avx | 1u << 12, 0, ymm_states}},
    {"avx2", {avx, 1u << 5, ymm_states}},
    {"avx512f", {avx, 1u << 16, zmm_states}},
    {"avx512dq", {avx, 1u << 17, zmm_states}},
    {"avx512bw", {avx, 1u << 30, zmm_states}},
    {"avx512vl", {avx, 1u << 31, zmm_states}},
};

// The needs of every feature of a comma-separated list; a feature missing
// from the table is not a constant expression, and stops the build.
consteval Needs
needs_of(std::string_view features)
{
    Needs all{0, 0, 0};
    while (!features.empty()) {
        const std::size_t comma = features.find(',');
        const std::string_view name = features.substr(0, comma);
        const KnownFeature *found = nullptr;
        for (const KnownFeature &feature : known_features) {
            if (feature.name == name) {
                found = &feature;
            }
        }
        if (found == nullptr) {
            throw "a target feature that the CPU probes cannot ask for";
        }
        all.leaf1_ecx |= found->needs.leaf1_ecx;
        all.leaf7_ebx |= found->needs.leaf7_ebx;
        all.states |= found->needs.states;
        features = comma == std::string_view::npos
                       ? std::string_view{}
                       : features.substr(comma + 1);
    }
    return all;
}

bool
has_all(unsigned bits, unsigned wanted)
{
    return (bits & wanted) == wanted;
}

bool
runs(const Needs &needs)
{
    return has_all(cpuid(1, 0).ecx, needs.leaf1_ecx) &&
           has_all(cpuid(7, 0).ebx, needs.leaf7_ebx) &&
           (enabled_register_states() & needs.states) == needs.states;
}

}  // namespace

bool
cpu_runs_fma()
{
    constexpr Needs needs = needs_of(TESSMORA_FMA_FEATURES);
    return runs(needs);
}

bool
cpu_runs_avx2_fma()
{
    constexpr Needs needs = needs_of(TESSMORA_AVX2_FEATURES);
    return runs(needs);
}

bool
cpu_runs_avx512()
{
    constexpr Needs needs = needs_of(TESSMORA_AVX512_FEATURES);
    return runs(needs);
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
    // Zen 1 to Zen 4 (and Hygon's Zen 1) are families 17h to 19h.  Zen 5,
    // family 1Ah, stores a 32-byte masked group as fast as a plain one,
    // and later families are taken to keep that store
    // (bench/log/lane-sets.md: the AVX2 store of some lanes).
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
