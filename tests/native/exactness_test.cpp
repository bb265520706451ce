// The arguments behind the vector shortcuts (exactness.h), checked on their
// scalar twins against the reference: exhaustively where the input space
// allows, and over every (alpha, coverage, destination alpha) where it does
// not.  The vector code itself is checked against the reference in
// variants_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "reference/pixel.h"
#include "vector_support/exactness.h"

namespace {

namespace compositing = tessmora::compositing;
namespace exactness = compositing::exactness;

TEST(Exactness, MultiplyHighBy257RoundsQuotientsBy255)
{
    const std::uint32_t last = 0xffff - exactness::rounded_div255_bias;
    for (std::uint32_t x = 0; x <= last; ++x) {
        ASSERT_EQ(((x + exactness::rounded_div255_bias) *
                   exactness::rounded_div255_multiplier) >>
                      16,
                  (x + 127) / 255)
            << x;
    }
}

// NEON's byte lerp: with t = x + 128, (t + (t >> 8)) >> 8 is
// floor((x + 127) / 255) for every sum x of the lerp (at most 65,025), and
// t + (t >> 8) fits 16 bits.
TEST(Exactness, RoundingShiftsDivideBy255UpTo65025)
{
    for (std::uint32_t x = 0; x <= 65025; ++x) {
        const std::uint32_t t = x + 128;
        ASSERT_LT(t + (t >> 8), 65536u);
        ASSERT_EQ((t + (t >> 8)) >> 8, (x + 127) / 255) << x;
    }
}

// The x86 lanes' byte lerp, for every weight and pair of bytes: no step
// saturates, and the byte is the lerp's.
TEST(Exactness, SignedPairLerpIsTheLerpForEveryByte)
{
    for (std::uint32_t w = 0; w < 256; ++w) {
        for (std::uint32_t a = 0; a < 256; ++a) {
            for (std::uint32_t b = 0; b < 256; ++b) {
                bool saturated = false;
                const std::uint32_t byte =
                    exactness::lerp_byte_by_signed_pairs(w, a, b, saturated);
                ASSERT_FALSE(saturated) << w << " " << a << " " << b;
                ASSERT_EQ(byte, exactness::lerp_byte(w, a, b))
                    << "w " << w << ", a " << a << ", b " << b;
            }
        }
    }
}

TEST(Exactness, SplitReciprocalGivesEveryByteOver255)
{
    for (int k = 0; k < 256; ++k) {
        const double byte = k;
        EXPECT_EQ(compositing::fused_multiply_add(
                      byte, exactness::reciprocal255_high,
                      byte * exactness::reciprocal255_low),
                  byte / 255.0)
            << k;
    }
}

// floor_quotient as the lanes take it: with the product y * r rounded to
// float, the scalar twin itself; or with it kept exact (which double holds:
// 24 by 24 bits), the other case the argument in exactness.h covers.
std::uint32_t
lanes_floor_quotient(std::uint32_t y, float q, float r, bool exact_product)
{
    if (!exact_product) {
        return exactness::floor_quotient(float(y), q, r);
    }
    const float v0 = float(std::floor(double(y) * double(r)));
    return static_cast<std::uint32_t>(v0) +
           (compositing::fused_multiply_add(v0, q, q) <= float(y) ? 1 : 0);
}

// The colour quotient at every q = 255 * oa, for reciprocal estimates at
// both ends of the accuracy the argument allows, at the values of y where
// a quotient changes (the only places where one short can be missed).
TEST(Exactness, FloorQuotientAtEveryDivisorAndStep)
{
    const double bound = std::exp2(-11.4);
    for (std::uint32_t oa = 1; oa <= 255; ++oa) {
        const std::uint32_t q = 255 * oa;
        for (const double error : {-bound, bound}) {
            const float estimate = float((1.0 + error) / q);
            const float r = estimate * exactness::reciprocal_bias;
            for (std::uint32_t k = 0; k <= 262; ++k) {
                for (const std::int64_t offset :
                     {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1},
                      std::int64_t{q / 2}, std::int64_t{q - 1}}) {
                    const std::int64_t y = std::int64_t{k} * q + offset;
                    if (y < 0 || y >= (1 << 24)) {
                        continue;
                    }
                    const auto want = std::min<std::uint32_t>(
                        static_cast<std::uint32_t>(y / q), 255);
                    for (const bool exact : {false, true}) {
                        const auto got = std::min<std::uint32_t>(
                            lanes_floor_quotient(static_cast<std::uint32_t>(y),
                                                 float(q), r, exact),
                            255);
                        ASSERT_EQ(got, want) << "y " << y << ", q " << q;
                    }
                }
            }
        }
    }
}

// The division's floor, at every step of every divisor: by monotony,
// Y = kq - 1 and kq decide every Y between them.  Correctly rounded to
// nearest it is the quotient; in every rounding mode its byte, limited to
// 255 as the lanes' saturating pack limits it, is the quotient's.
class DivisionFloors : public ::testing::TestWithParam<int> {
protected:
    void
    SetUp() override
    {
        ASSERT_EQ(std::fesetround(GetParam()), 0);
    }
    void
    TearDown() override
    {
        std::fesetround(FE_TONEAREST);
    }
};

float
rounded_quotient(std::uint32_t y, std::uint32_t q)
{
    // volatile: formed at run time, in the mode set.
    volatile float numerator = float(y), divisor = float(q);
    return numerator / divisor;
}

std::uint32_t
floor_byte(float quotient)
{
    return std::min(static_cast<std::uint32_t>(quotient), 255u);
}

TEST_P(DivisionFloors, AtEveryDivisorAndStep)
{
    const bool nearest = GetParam() == FE_TONEAREST;
    for (std::uint32_t oa = 1; oa <= 255; ++oa) {
        const std::uint32_t q = 255 * oa;
        for (std::uint32_t k = 1; k <= 262 && k * q < (1u << 24); ++k) {
            const float below = rounded_quotient(k * q - 1, q);
            const float at = rounded_quotient(k * q, q);
            if (nearest) {
                ASSERT_EQ(std::floor(below), float(k - 1))
                    << "q " << q << ", k " << k;
                ASSERT_EQ(std::floor(at), float(k));
            }
            ASSERT_EQ(floor_byte(below), std::min(k - 1, 255u))
                << "q " << q << ", k " << k;
            ASSERT_EQ(floor_byte(at), std::min(k, 255u));
        }
    }
    for (std::uint32_t n = 0; n < (1u << 24); ++n) {
        const float quotient = rounded_quotient(n, 65025);
        if (nearest) {
            ASSERT_EQ(std::floor(quotient), float(n / 65025)) << n;
        }
        ASSERT_EQ(floor_byte(quotient), std::min(n / 65025, 255u)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Exactness, DivisionFloors,
                         ::testing::Values(FE_TONEAREST, FE_UPWARD,
                                           FE_DOWNWARD, FE_TOWARDZERO),
                         [](const ::testing::TestParamInfo<int> &mode) {
                             switch (mode.param) {
                             case FE_TONEAREST: return "ToNearest";
                             case FE_UPWARD: return "Upward";
                             case FE_DOWNWARD: return "Downward";
                             default: return "TowardZero";
                             }
                         });

// The float filter's alpha byte divides every n below 2^24 by 65025.
TEST(Exactness, FloorQuotientBy65025BelowTwoToThe24)
{
    for (std::uint32_t n = 0; n < (1u << 24); ++n) {
        for (const bool exact : {false, true}) {
            ASSERT_EQ(lanes_floor_quotient(n, 65025.0f,
                                           exactness::reciprocal65025_below,
                                           exact),
                      n / 65025)
                << n;
        }
    }
}

// floor(u * c) of the exact product, for a float c = mantissa * 2^exponent.
std::uint64_t
floor_of_exact_product(std::uint32_t u, float c)
{
    int exponent;
    const double fraction = std::frexp(double(c), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    return (u * mantissa) >> (24 - exponent);
}

TEST(Exactness, RoundedUpReciprocalFloorsEveryQuotientBy255)
{
    ASSERT_GT(double(exactness::reciprocal255_up), 1.0 / 255.0);
    for (std::uint32_t u = 0; u < (1u << 24); ++u) {
        ASSERT_EQ(floor_of_exact_product(u, exactness::reciprocal255_up),
                  u / 255)
            << u;
    }
}

TEST(Exactness, LerpIsTheBlitOverAnOpaqueDestination)
{
    for (std::uint32_t ea = 1; ea <= 255; ++ea) {
        for (std::uint32_t sc = 0; sc < 256; ++sc) {
            for (std::uint32_t dc = 0; dc < 256; ++dc) {
                std::uint8_t destination[4] = {std::uint8_t(dc), 0, 0, 255};
                const std::uint8_t source[4] = {std::uint8_t(sc), 0, 0,
                                                std::uint8_t(ea)};
                compositing::blit_pixel(destination, source, ea);
                ASSERT_EQ(destination[0], exactness::lerp_byte(ea, sc, dc))
                    << "ea " << ea << ", sc " << sc << ", dc " << dc;
                ASSERT_EQ(destination[3], 255);
            }
        }
    }
}

TEST(Exactness, LerpIsOpaquePaintOverAnOpaqueDestination)
{
    for (std::uint32_t coverage = 1; coverage <= 255; ++coverage) {
        for (int colour = 0; colour < 256; ++colour) {
            const compositing::SolidPaint paint =
                compositing::solid_paint(colour, colour, colour, 255);
            for (std::uint32_t d = 0; d < 256; ++d) {
                std::uint8_t pixel[4] = {std::uint8_t(d), std::uint8_t(d),
                                         std::uint8_t(d), 255};
                compositing::blend_pixel(pixel, coverage, paint);
                const auto want =
                    exactness::lerp_byte(coverage, std::uint32_t(colour), d);
                ASSERT_EQ(pixel[0], want)
                    << "coverage " << coverage << ", colour " << colour
                    << ", d " << d;
                ASSERT_EQ(pixel[3], 255);
            }
        }
    }
}

// The float filter's terms are the exact integers for every (alpha,
// coverage, destination alpha), whatever order the lanes sum them in.
TEST(Exactness, FloatFilterTermsAreExactIntegers)
{
    for (std::int64_t alpha = 1; alpha <= 255; ++alpha) {
        for (std::int64_t coverage = 0; coverage <= 255; ++coverage) {
            for (std::int64_t da = 0; da <= 255; ++da) {
                const exactness::FloatFilterTerms terms =
                    exactness::float_filter_terms(std::uint32_t(da),
                                                  std::uint32_t(coverage),
                                                  int(alpha));
                const std::int64_t faded = da * (65025 - alpha * coverage);
                ASSERT_EQ(terms.faded, double(faded));
                ASSERT_EQ(terms.total, double(faded + 255 * alpha * coverage))
                    << "alpha " << alpha << ", coverage " << coverage
                    << ", da " << da;
            }
        }
    }
}

// Every (alpha, coverage, destination alpha) with colours and destination
// bytes varied along the way, for the reciprocals of total at both ends of
// the bound the argument allows and, over an opaque destination, the
// constant, and for beta divided in one step, the floats on either side of
// faded / total: wherever the twin does not call a tie, its bytes are the
// reference's.
TEST(Exactness, FloatFilterTakesOnlyTheReferenceBytes)
{
    constexpr double u = 0x1p-24;
    std::uint32_t mixer = 1;
    std::uint64_t taken = 0, handed_on = 0;
    for (int alpha = 1; alpha <= 255; ++alpha) {
        for (std::uint32_t coverage = 1; coverage <= 255; ++coverage) {
            for (std::uint32_t da = 0; da < 256; ++da) {
                mixer = mixer * 1664525u + 1013904223u;
                const int colors[3] = {int(mixer >> 24),
                                       int(mixer >> 16 & 255),
                                       int(mixer >> 8 & 255)};
                const std::uint8_t pixel[4] = {
                    std::uint8_t(mixer), std::uint8_t(mixer >> 4),
                    std::uint8_t(mixer >> 12), std::uint8_t(da)};
                std::uint8_t reference[4] = {pixel[0], pixel[1], pixel[2],
                                             pixel[3]};
                compositing::blend_pixel(
                    reference, coverage,
                    compositing::solid_paint(colors[0], colors[1], colors[2],
                                             alpha));
                const exactness::FloatFilterTerms terms =
                    exactness::float_filter_terms(da, coverage, alpha);
                const double total = terms.total;
                std::array<float, 3> reciprocals = {
                    float((1.0 - 4.3 * u) / total),
                    float((1.0 + 4.3 * u) / total), float(1.0 / total)};
                if (da == 255) {
                    reciprocals[2] = exactness::opaque_total_reciprocal;
                }
                // The quotient in double is within 2^-53 of faded / total,
                // so the float nearest it and its neighbours hold the two
                // floats on either side of the quotient.
                const float quotient = float(terms.faded / total);
                const std::array<float, 3> betas = {
                    std::nextafter(quotient, 0.0f), quotient,
                    std::nextafter(quotient, 2.0f)};
                std::array<exactness::FloatFilterResult, 6> results;
                for (int k = 0; k < 3; ++k) {
                    results[k] = exactness::float_filter_pixel(
                        pixel, coverage, alpha, colors, reciprocals[k]);
                    results[3 + k] = exactness::float_filter_pixel_of_beta(
                        pixel, coverage, alpha, colors, betas[k]);
                }
                for (const exactness::FloatFilterResult &result : results) {
                    if (result.near_tie) {
                        ++handed_on;
                        continue;
                    }
                    ++taken;
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(result.bytes[c], reference[c])
                            << "channel " << c << ", alpha " << alpha
                            << ", coverage " << coverage << ", da " << da;
                    }
                }
            }
        }
    }
    // The margin hands on about 3 * 2 / 4096 of the pixels.
    EXPECT_LT(handed_on * 200, taken);
}

TEST(Exactness, OpaqueTotalIsTheTotalOverAnOpaqueDestination)
{
    for (int alpha = 1; alpha <= 255; ++alpha) {
        for (std::uint32_t coverage = 1; coverage <= 255; ++coverage) {
            ASSERT_EQ(
                exactness::float_filter_terms(255, coverage, alpha).total,
                exactness::opaque_total);
        }
    }
    EXPECT_EQ(lanes_floor_quotient(std::uint32_t(exactness::opaque_total) +
                                       exactness::half_of_65025,
                                   65025.0f, exactness::reciprocal65025_below,
                                   false),
              255u);
}

}  // namespace
