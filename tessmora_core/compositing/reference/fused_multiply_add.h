// The fused multiply-add the blend's reference rounds with: a * b + c with
// one rounding, to nearest with ties to even, whatever the C library does.
//
// The reference's bytes depend on that one rounding (README: "fma ... one
// rounding"), and std::fma in baseline x86-64 code is a call into the C
// library, whose answer the kernels cannot see.  One runtime's software fma
// (Windows' msvcrt) rounds k * (1/255) wrongly for 24 of the 256 bytes k,
// which made the scalar reference paint other bytes than the vector
// variants, whose lanes use the instruction.  A check that refused such a
// library would run on the machine that builds or tests, while the bytes
// are made on the user's, against whatever library is there; and it would
// catch only the operands it tried.  So the kernels own the operation:
//
// - Where the instruction is part of the target itself (aarch64, or x86-64
//   built for FMA), __builtin_fma is that one instruction, never a call.
// - Baseline x86-64 code, which every build for x86-64 is (the scalar
//   variant, and the reference that the vector variants hand declined
//   rows, one-pixel rows and pixels near a tie), asks the CPU once, at
//   load, and where it has the instruction, as every CPU the vector
//   variants run on does, calls a function compiled for FMA, since the
//   integers cost the scalar blend much of its speed
//   (bench/log/reference-fma.md).
// - Elsewhere, and on an x86-64 CPU without the instruction,
//   fused_multiply_add_in_integers computes the exact sum in 128-bit
//   integers and rounds it once: the price of bytes that no library
//   decides.
//
// tests/native/fused_multiply_add_test.cpp holds the integer path to the
// processor's own instruction, bit for bit, over the reference's operands
// and the hard cases of rounding.  Integer arithmetic only: -ffp-contract
// cannot change it, and no floating-point environment reaches it.
#pragma once

// Its choice between the instruction and the integer path is made by the
// target's own macros, so it must be compiled with baseline flags first.
#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <bit>
#include <cmath>
#include <cstdint>

#include "cpu_features.h"

namespace tessmora::compositing {

namespace fused_detail {

using Wide = unsigned __int128;

// An IEEE binary format: `digits` significand bits with the implicit one,
// `exponent_bits` bits of biased exponent.
struct Format {
    int digits;
    int exponent_bits;

    constexpr int
    fraction_bits() const
    {
        return digits - 1;
    }
    constexpr int
    all_ones_exponent() const
    {
        return (1 << exponent_bits) - 1;
    }
    // The weight of a subnormal's last bit: 2^-1074 for double.
    constexpr int
    lowest_exponent() const
    {
        return 2 - (1 << (exponent_bits - 1)) - fraction_bits();
    }
};

constexpr Format binary64{53, 11};
constexpr Format binary32{24, 8};

// A finite value as magnitude * 2^exponent, the magnitude an integer.
struct Scaled {
    std::uint64_t magnitude;
    int exponent;
    bool negative;
};

inline Scaled
unpack(std::uint64_t bits, Format format)
{
    const int fraction_bits = format.fraction_bits();
    const std::uint64_t fraction =
        bits & ((std::uint64_t(1) << fraction_bits) - 1);
    const int biased = int(bits >> fraction_bits) & format.all_ones_exponent();
    const bool negative =
        (bits >> (fraction_bits + format.exponent_bits)) != 0;
    if (biased == 0) {
        return {fraction, format.lowest_exponent(), negative};
    }
    return {fraction | std::uint64_t(1) << fraction_bits,
            format.lowest_exponent() + biased - 1, negative};
}

inline int
bit_length(Wide x)
{
    const auto high = static_cast<std::uint64_t>(x >> 64);
    return high != 0 ? 128 - std::countl_zero(high)
                     : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// m * 2^shift in the window, the bits shifted out kept as one sticky bit.
inline Wide
align(Wide m, int shift)
{
    if (shift >= 0) {
        return m << shift;
    }
    if (shift <= -128) {
        return m != 0 ? 1 : 0;
    }
    const int out = -shift;
    const Wide lost = m & ((Wide(1) << out) - 1);
    return (m >> out) | (lost != 0 ? 1 : 0);
}

// The bits of a * b + c rounded once, for finite a, b, c with a * b and c
// both nonzero, all given by their bits in `format`.
//
// Both terms go into a 128-bit window whose unit is 2^base, the larger
// term's leading bit at bit 124, which leaves room for the sum's carry.  A
// term has at most 106 bits, so the larger one's bits 0 to 18 are zero, and
// only a term whose leading bit lies below bit 105 loses bits at the bottom.
// The result's leading bit is then at 123 or above and its rounding bit at
// 70 or above, so below bit 1 only "zero or not" counts.  The lost bits
// become one sticky bit 0; then the sum or difference has the exact value's
// floor in bits 1 and up, and bit 0 set exactly when the exact value has
// anything below bit 1 (a difference borrows through the sticky bit only
// where the exact value borrows too).
inline std::uint64_t
fused_bits(std::uint64_t a, std::uint64_t b, std::uint64_t c, Format format)
{
    const Scaled x = unpack(a, format);
    const Scaled y = unpack(b, format);
    const Scaled z = unpack(c, format);
    const Wide product = Wide(x.magnitude) * y.magnitude;
    const int product_exponent = x.exponent + y.exponent;
    const bool product_negative = x.negative != y.negative;
    const int product_top = product_exponent + bit_length(product) - 1;
    const int addend_top = z.exponent + bit_length(z.magnitude) - 1;
    const int base =
        (product_top > addend_top ? product_top : addend_top) - 124;
    const Wide p = align(product, product_exponent - base);
    const Wide q = align(Wide(z.magnitude), z.exponent - base);

    Wide sum;
    bool negative;
    if (product_negative == z.negative) {
        sum = p + q;
        negative = z.negative;
    }
    else if (p >= q) {
        sum = p - q;
        negative = product_negative;
    }
    else {
        sum = q - p;
        negative = z.negative;
    }
    const int sign_shift = format.fraction_bits() + format.exponent_bits;
    if (sum == 0) {
        return 0;  // an exact zero sum is +0 when rounding to nearest
    }
    const std::uint64_t sign = std::uint64_t(negative) << sign_shift;

    // The result's last bit: `digits` bits below its leading one, or the
    // subnormals' last bit, whichever is higher.
    const int top = base + bit_length(sum) - 1;
    int last = top - format.fraction_bits();
    if (last < format.lowest_exponent()) {
        last = format.lowest_exponent();
    }
    const int shift = last - base;
    std::uint64_t magnitude;
    if (shift <= 0) {
        magnitude = static_cast<std::uint64_t>(sum << -shift);  // exact
    }
    else if (shift > 126) {
        magnitude = 0;  // below half the least subnormal: sum < 2^126
    }
    else {
        Wide kept = sum >> shift;
        const Wide rest = sum - (kept << shift);
        const Wide half = Wide(1) << (shift - 1);
        if (rest > half || (rest == half && (kept & 1) != 0)) {
            kept += 1;
        }
        magnitude = static_cast<std::uint64_t>(kept);
    }
    if (magnitude >> format.digits != 0) {  // rounded up to the next binade
        magnitude >>= 1;
        last += 1;
    }

    const std::uint64_t implicit_one = std::uint64_t(1)
                                       << format.fraction_bits();
    if (magnitude < implicit_one) {  // subnormal or zero: biased exponent 0
        return sign | magnitude;
    }
    const int biased = last - format.lowest_exponent() + 1;
    if (biased >= format.all_ones_exponent()) {
        return sign | std::uint64_t(format.all_ones_exponent())
                          << format.fraction_bits();  // infinity
    }
    return sign | std::uint64_t(biased) << format.fraction_bits() |
           (magnitude - implicit_one);
}

}  // namespace fused_detail

// The zero, infinite and NaN cases are those of the plain operations: a
// zero or non-finite factor makes a * b exact (or NaN) before c is added,
// and a non-finite c with finite factors is the result.  A nonzero product
// added to a zero c is the product rounded once, its sign kept.
inline double
fused_multiply_add_in_integers(double a, double b, double c)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0.0 || b == 0.0) {
        return a * b + c;
    }
    if (!std::isfinite(c)) {
        return c;
    }
    if (c == 0.0) {
        return a * b;
    }
    return std::bit_cast<double>(fused_detail::fused_bits(
        std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
        std::bit_cast<std::uint64_t>(c), fused_detail::binary64));
}

inline float
fused_multiply_add_in_integers(float a, float b, float c)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0.0f || b == 0.0f) {
        return a * b + c;
    }
    if (!std::isfinite(c)) {
        return c;
    }
    if (c == 0.0f) {
        return a * b;
    }
    return std::bit_cast<float>(
        static_cast<std::uint32_t>(fused_detail::fused_bits(
            std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b),
            std::bit_cast<std::uint32_t>(c), fused_detail::binary32)));
}

#if defined(__FMA__) || defined(__aarch64__)
// The instruction is part of the target: always inlined, never a call.
inline double
fused_multiply_add(double a, double b, double c)
{
    return __builtin_fma(a, b, c);
}
inline float
fused_multiply_add(float a, float b, float c)
{
    return __builtin_fmaf(a, b, c);
}
#elif defined(__x86_64__)
namespace fused_detail {

// Compiled for FMA, so never inlined into the baseline code that calls it.
__attribute__((target(TESSMORA_FMA_FEATURES))) inline double
instruction(double a, double b, double c)
{
    return __builtin_fma(a, b, c);
}
__attribute__((target(TESSMORA_FMA_FEATURES))) inline float
instruction(float a, float b, float c)
{
    return __builtin_fmaf(a, b, c);
}

// Asked of the same probe the variant table asks.  Until this is set at
// load, the integers answer, with the same bits.
inline const bool cpu_has_instruction = cpu_runs_fma();

// Out of line: they answer only where the CPU lacks the instruction, and
// the reference pixel, inlined into the vector rows, need not carry four
// copies of them.
[[gnu::noinline]] inline double
integers(double a, double b, double c)
{
    return fused_multiply_add_in_integers(a, b, c);
}
[[gnu::noinline]] inline float
integers(float a, float b, float c)
{
    return fused_multiply_add_in_integers(a, b, c);
}

}  // namespace fused_detail

// Always inlined, so that in a caller compiled for FMA (the vector rows'
// reference pixels) the instruction is inlined too, as in code built for
// it; baseline callers keep the call.
[[gnu::always_inline]] inline double
fused_multiply_add(double a, double b, double c)
{
    return fused_detail::cpu_has_instruction
               ? fused_detail::instruction(a, b, c)
               : fused_detail::integers(a, b, c);
}
[[gnu::always_inline]] inline float
fused_multiply_add(float a, float b, float c)
{
    return fused_detail::cpu_has_instruction
               ? fused_detail::instruction(a, b, c)
               : fused_detail::integers(a, b, c);
}
#else
inline double
fused_multiply_add(double a, double b, double c)
{
    return fused_multiply_add_in_integers(a, b, c);
}
inline float
fused_multiply_add(float a, float b, float c)
{
    return fused_multiply_add_in_integers(a, b, c);
}
#endif

}  // namespace tessmora::compositing
