// The integer fused multiply-add against the processor's own instruction,
// bit for bit: over the operands the blend's reference gives it, the
// reciprocal split that one C library's fma got wrong, and the hard cases
// of rounding (exact ties, products a hair either side of a midpoint, sums
// that cancel, subnormal, overflowing and non-finite results).  A wrong
// rounding anywhere here fails with the operands named, on every target
// that has the instruction; the answers worked out by hand hold on every
// target.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "reference/fused_multiply_add.h"
#include "vector_support/exactness.h"

namespace {

namespace compositing = tessmora::compositing;
namespace exactness = compositing::exactness;
using compositing::fused_multiply_add_in_integers;

#if defined(__x86_64__)
__attribute__((target("fma"))) double
instruction_fma(double a, double b, double c)
{
    return __builtin_fma(a, b, c);
}
__attribute__((target("fma"))) float
instruction_fma(float a, float b, float c)
{
    return __builtin_fmaf(a, b, c);
}
bool
has_fma_instruction()
{
    return __builtin_cpu_supports("fma");
}
#elif defined(__aarch64__) || defined(__FP_FAST_FMA)
double
instruction_fma(double a, double b, double c)
{
    return __builtin_fma(a, b, c);
}
float
instruction_fma(float a, float b, float c)
{
    return __builtin_fmaf(a, b, c);
}
bool
has_fma_instruction()
{
    return true;
}
#else
template <typename T>
T
instruction_fma(T a, T b, T c)
{
    return a * b + c;  // never called: has_fma_instruction() is false
}
bool
has_fma_instruction()
{
    return false;
}
#endif

// Bits, so that signed zeros and NaNs compare as the results they are.
template <typename T>
auto
bits(T x)
{
    if constexpr (sizeof(T) == 8) {
        return std::isnan(x) ? ~std::uint64_t(0)
                             : std::bit_cast<std::uint64_t>(x);
    }
    else {
        return std::isnan(x) ? ~std::uint32_t(0)
                             : std::bit_cast<std::uint32_t>(x);
    }
}

template <typename T>
::testing::AssertionResult
agrees(T a, T b, T c)
{
    const T ours = fused_multiply_add_in_integers(a, b, c);
    const T theirs = instruction_fma(a, b, c);
    if (bits(ours) == bits(theirs)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::hexfloat << "fma(" << a << ", " << b << ", " << c
           << "): " << ours << ", the instruction gives " << theirs;
}

// The spacing of T at x (x finite, not the largest).
template <typename T>
T
unit_in_last_place(T x)
{
    const T magnitude = std::fabs(x);
    return std::nextafter(magnitude, std::numeric_limits<T>::infinity()) -
           magnitude;
}

// Answers worked out by hand (and given by the instruction alike), held on
// every target, with or without an instruction to compare with.
// (1 + 2^-27)(1 + 2^-26) = 1 + 2^-26 + 2^-27 + 2^-53 is a tie exactly, half
// a unit above an even neighbour; 1.5 * 2^-1074 is halfway between
// subnormals, and so on.
template <typename T>
struct KnownAnswer {
    T a, b, c, expected;
};

const KnownAnswer<double> double_answers[] = {
    {0x1.0000002p+0, 0x1.0000004p+0, 0x1p-200, 0x1.0000006000001p+0},
    {0x1.0000002p+0, 0x1.0000004p+0, -0x1p-200, 0x1.0000006p+0},
    {0x1.0000002p+0, 0x1.0000004p+0, 0x1p-52, 0x1.0000006000002p+0},
    {0x1.0000002p+0, 0x1.0000004p+0, -0x1.0000006p+0, 0x1p-53},
    {0x1p-1000, 0x1.8p-74, -0x1p-1074, 0.0},
    {0x1p-1000, 0x1.8p-74, 0x1p-1074, 0x1p-1073},
    {0x1.fffffffffffffp+1023, 2.0, -0x1.fffffffffffffp+1023,
     0x1.fffffffffffffp+1023},
    {0x1p+1023, 2.0, 0x1p+1023, std::numeric_limits<double>::infinity()},
    {0x1p-600, -0x1p-600, 0.0, -0.0},
    {-0.0, 1.0, -0.0, -0.0},
    {1e308, 10.0, -std::numeric_limits<double>::infinity(),
     -std::numeric_limits<double>::infinity()},
};

const KnownAnswer<float> float_answers[] = {
    {0x1.001p+0f, 0x1.001p+0f, 0x1p-100f, 0x1.002002p+0f},
    {0x1.001p+0f, 0x1.001p+0f, -0x1p-100f, 0x1.002p+0f},
    {0x1.001p+0f, 0x1.001p+0f, 0x1p-23f, 0x1.002004p+0f},
    {0x1.001p+0f, 0x1.001p+0f, -0x1.002p+0f, 0x1p-24f},
    {0x1p-100f, 0x1.8p-49f, -0x1p-149f, 0.0f},
    {0x1.fffffep+127f, 2.0f, -0x1.fffffep+127f, 0x1.fffffep+127f},
};

template <typename T, std::size_t n>
void
expect_known_answers(const KnownAnswer<T> (&answers)[n])
{
    for (const auto &k : answers) {
        EXPECT_EQ(bits(fused_multiply_add_in_integers(k.a, k.b, k.c)),
                  bits(k.expected))
            << std::hexfloat << k.a << " " << k.b << " " << k.c;
        EXPECT_EQ(bits(compositing::fused_multiply_add(k.a, k.b, k.c)),
                  bits(k.expected))
            << std::hexfloat << k.a << " " << k.b << " " << k.c;
    }
}

TEST(FusedMultiplyAddAnswers, TiesCancellationSubnormalsAndOverflow)
{
    expect_known_answers(double_answers);
    expect_known_answers(float_answers);
}

class FusedMultiplyAdd : public ::testing::Test {
protected:
    void
    SetUp() override
    {
        if (!has_fma_instruction()) {
            GTEST_SKIP()
                << "no fused multiply-add instruction to compare with";
        }
    }
    std::mt19937_64 random{20261218};
};

// Where one C library's software fma went wrong: k * (1/255) from the
// two-part reciprocal, for every byte k; the result is k / 255 itself.
TEST_F(FusedMultiplyAdd, SplitReciprocalOfEveryByte)
{
    for (int k = 0; k < 256; ++k) {
        const double byte = k;
        const double low = byte * exactness::reciprocal255_low;
        ASSERT_TRUE(agrees(byte, exactness::reciprocal255_high, low)) << k;
        EXPECT_EQ(fused_multiply_add_in_integers(
                      byte, exactness::reciprocal255_high, low),
                  byte / 255.0)
            << k;
    }
}

// The reference's output alpha, destination_alpha * (1 - source_alpha) +
// source_alpha, at every destination alpha, paint alpha and coverage.
TEST_F(FusedMultiplyAdd, EveryOutputAlphaOfTheBlend)
{
    for (int alpha = 0; alpha < 256; ++alpha) {
        const double alpha_fraction = alpha / 255.0;
        for (int coverage = 1; coverage < 256; ++coverage) {
            const double source_alpha = alpha_fraction * (coverage / 255.0);
            const double one_minus = 1.0 - source_alpha;
            for (int da = 0; da < 256; ++da) {
                ASSERT_TRUE(agrees(da / 255.0, one_minus, source_alpha))
                    << alpha << " " << coverage << " " << da;
            }
        }
    }
}

// The reference's colour numerator, colour * source_alpha + faded, at every
// source alpha, for colours in range and beyond it (whose products cancel
// against the faded destination), over destinations drawn at random.
TEST_F(FusedMultiplyAdd, ColourNumeratorsOfTheBlend)
{
    const int colours[] = {0,
                           1,
                           127,
                           128,
                           254,
                           255,
                           -1,
                           256,
                           -255,
                           100000,
                           -100000,
                           2147483647,
                           -2147483647 - 1};
    std::uniform_int_distribution<int> byte(0, 255);
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int coverage = 1; coverage < 256; ++coverage) {
            const double source_alpha = (alpha / 255.0) * (coverage / 255.0);
            const double one_minus = 1.0 - source_alpha;
            const double faded =
                one_minus * ((byte(random) / 255.0) * byte(random));
            for (const int colour : colours) {
                ASSERT_TRUE(agrees(double(colour), source_alpha, faded));
                ASSERT_TRUE(agrees(double(colour), source_alpha, -faded));
            }
        }
    }
}

// Products whose exact value sits at a midpoint between two neighbours, or
// a hair either side of one, with the addend deciding: factors of half the
// precision and one bit more, whose odd product of one bit beyond the
// precision is a midpoint exactly, under an addend so small that it is felt
// only as "something below" (the sticky bit), of either sign; half a unit
// of the rounded product added to an exact product (a tie, to even) and to
// a product with a small error of either sign; and the product cancelled
// (what is left is the product's own rounding error, exactly).
template <typename T>
void
near_ties_and_cancellation(std::mt19937_64 &random, int exponent_span)
{
    using Bits = decltype(bits(T{}));
    constexpr int digits = std::numeric_limits<T>::digits;
    const int widths[] = {digits / 2, digits / 2 + 1, digits};
    std::uniform_int_distribution<int> exponent(-exponent_span, exponent_span);
    for (int i = 0; i < 200000; ++i) {
        const int width = widths[i % 3];
        const auto factor = [&] {
            const Bits m = Bits(random()) >> (8 * sizeof(Bits) - width) | 1;
            const T x = std::ldexp(T(m), exponent(random) - width);
            return random() % 2 ? -x : x;
        };
        const T a = factor(), b = factor();
        const T p = a * b;
        if (!std::isfinite(p) || p == 0) {
            continue;
        }
        const T half = unit_in_last_place(p) / 2;
        const T error = instruction_fma(a, b, -p);  // exact: a * b - p
        const T far_below = std::ldexp(p, -130);
        for (const T c :
             {half, -half, -p, p, -p + 2 * half, -p - 2 * half, half + error,
              -half - error, 3 * half, -3 * half, std::ldexp(half, -digits),
              -std::ldexp(half, -digits), far_below, -far_below}) {
            ASSERT_TRUE(agrees(a, b, c)) << i;
        }
    }
}

TEST_F(FusedMultiplyAdd, DoubleNearTiesAndCancellation)
{
    near_ties_and_cancellation<double>(random, 40);
    near_ties_and_cancellation<double>(random, 1000);  // subnormal and huge
}

TEST_F(FusedMultiplyAdd, FloatNearTiesAndCancellation)
{
    near_ties_and_cancellation<float>(random, 20);
    near_ties_and_cancellation<float>(random, 120);
}

// Operands from every bit pattern: any exponent, subnormals, zeros of both
// signs, infinities and NaNs; and triples whose product and addend are of a
// size, where the two interact most.
template <typename T>
void
random_operands(std::mt19937_64 &random)
{
    using Bits = decltype(bits(T{}));
    const auto any = [&] { return std::bit_cast<T>(Bits(random())); };
    for (int i = 0; i < 1000000; ++i) {
        const T a = any(), b = any(), c = any();
        ASSERT_TRUE(agrees(a, b, c));
        // a and b pulled towards 1, so that a * b is near c's size.
        int ignored, c_exponent;
        const T near_one_a = std::ldexp(std::frexp(a, &ignored), 1);
        const T near_one_b = std::ldexp(std::frexp(b, &ignored), 1);
        const T c_fraction = std::frexp(c, &c_exponent);
        ASSERT_TRUE(agrees(near_one_a, near_one_b,
                           std::ldexp(c_fraction, int(random() % 5) - 1)));
    }
    const T special[] = {T(0),
                         -T(0),
                         std::numeric_limits<T>::denorm_min(),
                         -std::numeric_limits<T>::denorm_min(),
                         std::numeric_limits<T>::min(),
                         std::numeric_limits<T>::max(),
                         -std::numeric_limits<T>::max(),
                         std::numeric_limits<T>::infinity(),
                         -std::numeric_limits<T>::infinity(),
                         std::numeric_limits<T>::quiet_NaN(),
                         T(1),
                         T(-1),
                         T(0.5),
                         std::nextafter(T(1), T(2))};
    for (const T a : special) {
        for (const T b : special) {
            for (const T c : special) {
                ASSERT_TRUE(agrees(a, b, c));
            }
        }
    }
}

TEST_F(FusedMultiplyAdd, DoubleRandomAndSpecialOperands)
{
    random_operands<double>(random);
}

TEST_F(FusedMultiplyAdd, FloatRandomAndSpecialOperands)
{
    random_operands<float>(random);
}

// The kernels' own entry is one of the two: the integers or the instruction.
TEST_F(FusedMultiplyAdd, KernelEntryAgrees)
{
    for (int i = 0; i < 100000; ++i) {
        const double a = std::bit_cast<double>(random());
        const double b = std::bit_cast<double>(random());
        const double c = std::bit_cast<double>(random());
        EXPECT_EQ(bits(compositing::fused_multiply_add(a, b, c)),
                  bits(instruction_fma(a, b, c)));
    }
}

}  // namespace
