// The reference's rounding pinned by worked values, so that a fault in it
// is caught on a machine that runs no vector variant: the other tests hold
// the variants to the reference, and would follow it into a fault.  The
// values come from the pure-Python models of tests/pytest/shared/models.py,
// written from the algorithm step by step; each case is one where a plausible
// slip in the rounding gives another byte.  Every variant, the reference
// included, must give them, on a row long enough for the vector bodies.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "call_builders.h"
#include "kernel_variant.h"
#include "test_content.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;

using Pixel = std::array<std::uint8_t, 4>;

constexpr int row = 33;

Bytes
repeated(const Pixel &pixel, int count)
{
    Bytes bytes(4 * count);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            bytes[4 * i + c] = pixel[c];
        }
    }
    return bytes;
}

struct BlitValue {
    const char *pins;
    Pixel destination, source;
    int coverage;  // -1: unmasked
    Pixel result;
};

const BlitValue blit_values[] = {
    // ea = (112 * 98 + 127) / 255 = 43, oa = 43 + (212 * 86 + 127) / 255 =
    // 114; with 128 in place of 127, oa would be 115.
    {"rounding of the effective and output alpha",
     {13, 119, 123, 86},
     {134, 170, 131, 112},
     98,
     {59, 139, 127, 114}},
    // The colour quotient adds floor(q / 2): one less gives green 214, one
    // more gives blue 88.
    {"half the divisor, below",
     {152, 210, 212, 118},
     {255, 217, 49, 119},
     -1,
     {219, 215, 105, 182}},
    {"half the divisor, above",
     {55, 234, 83, 137},
     {83, 20, 93, 76},
     -1,
     {67, 140, 87, 172}},
    // v = 261 for white over white at ea 8, da 16: limited to 255, not
    // wrapped to 5.
    {"the colour limited to 255",
     {255, 255, 255, 16},
     {255, 255, 255, 8},
     -1,
     {255, 255, 255, 23}},
    {"an opaque source replaces",
     {1, 2, 3, 200},
     {9, 8, 7, 255},
     -1,
     {9, 8, 7, 255}},
    {"coverage 0 leaves alone",
     {1, 2, 3, 200},
     {9, 8, 7, 255},
     0,
     {1, 2, 3, 200}},
};

struct BlendValue {
    const char *pins;
    Pixel destination;
    int coverage, red, green, blue, alpha;
    Pixel result;
};

const BlendValue blend_values[] = {
    // Outputs of exactly n + 0.5, in double: half to even.
    {"a tie rounds down to even",
     {77, 77, 77, 74},
     150,
     50,
     50,
     50,
     51,
     {68, 68, 68, 95}},  // 68.5
    {"a tie rounds up to even",
     {64, 64, 64, 92},
     170,
     222,
     222,
     222,
     230,
     {192, 192, 192, 190}},  // 191.5
    {"a tie at alpha 1",
     {111, 111, 111, 2},
     150,
     223,
     223,
     223,
     1,
     {136, 136, 136, 3}},  // 136.5
    // alpha / 255 * (coverage / 255), not alpha * coverage / 65025: the
    // latter gives 200.
    {"the order of the source alpha's quotients",
     {72, 72, 72, 8},
     51,
     233,
     233,
     233,
     136,
     {199, 199, 199, 34}},
    // Out-of-range colours at full opacity, limited on the way to a byte.
    {"colours limited to 0..255",
     {10, 20, 30, 255},
     255,
     300,
     -5,
     128,
     255,
     {255, 0, 128, 255}},
};

class WorkedValueTest : public PerVariantTest {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WorkedValueTest);
INSTANTIATE_TEST_SUITE_P(Variants, WorkedValueTest,
                         testing::ValuesIn(every_variant()), variant_name);

// Catches a rounding constant, a limit or a rounding step changed in the
// blit's reference arithmetic.
TEST_P(WorkedValueTest, BlitGivesTheWorkedBytes)
{
    for (const BlitValue &v : blit_values) {
        Bytes destination = repeated(v.destination, row);
        const Bytes source = repeated(v.source, row);
        const Bytes mask(row, static_cast<std::uint8_t>(v.coverage));
        auto call = blit_call(destination, row, source, row, row, 1);
        if (v.coverage >= 0) {
            call = with_mask(call, mask, row, 1);
        }
        variant().alpha_blit(call);
        const Bytes expected = repeated(v.result, row);
        EXPECT_EQ(destination, expected)
            << first_difference(destination, expected) << "; " << v.pins;
    }
}

// Catches half-to-even rounding made half up or half down, and a change in
// the order of the reference's double steps.
TEST_P(WorkedValueTest, BlendGivesTheWorkedBytes)
{
    for (const BlendValue &v : blend_values) {
        Bytes frame = repeated(v.destination, row);
        const Bytes mask(row, static_cast<std::uint8_t>(v.coverage));
        variant().solid_mask_blend(blend_call(frame, row, 1, mask, row, 1, 0,
                                              0, v.red, v.green, v.blue,
                                              v.alpha));
        const Bytes expected = repeated(v.result, row);
        EXPECT_EQ(frame, expected)
            << first_difference(frame, expected) << "; " << v.pins;
    }
}

}  // namespace
