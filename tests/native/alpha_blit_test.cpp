// The blit's integer arithmetic: the properties its correctness rests on,
// checked over every input, and the one-pixel cases through the kernel.
#include <gtest/gtest.h>

#include <array>

#include "call_builders.h"
#include "kernel_variant.h"
#include "reference/pixel.h"
#include "test_content.h"

namespace {

using namespace testing_support;
using compositing::blit_channel;
using compositing::masked_effective_alpha;

TEST(BlitArithmetic, EffectiveAlphaIsTheNearestIntegerWithoutTies)
{
    for (std::uint32_t sa = 0; sa < 256; ++sa) {
        for (std::uint32_t cov = 0; cov < 256; ++cov) {
            const std::int64_t ea = masked_effective_alpha(sa, cov);
            // Doubling keeps the half in integers: the result is nearest when twice the error lies
            // strictly within +-255. That number is even and 255 is odd, so a tie cannot occur.
            // With sa 128 and cov 1, ea is 1 and the value is 2 * (255 - 128) = 254.
            const std::int64_t twice_error = 2 * (255 * ea - sa * cov);
            ASSERT_LT(twice_error, 255) << sa << " " << cov;
            ASSERT_GT(twice_error, -255) << sa << " " << cov;
        }
        // Full coverage must leave the source alpha unchanged, which is why the table's masked row
        // at 255 matches its unmasked twin.
        ASSERT_EQ(masked_effective_alpha(sa, 255), sa);
    }
}

TEST(BlitArithmetic, OutputAlphaAndColourStayInRange)
{
    std::uint32_t largest = 0;
    std::array<std::uint32_t, 2> largest_at{};
    // Starts at 1 because ea 0 over da 0 would make oa, and so the divisor q, zero.
    for (std::uint32_t ea = 1; ea < 256; ++ea) {
        for (std::uint32_t da = 0; da < 256; ++da) {
            const std::uint32_t w = (255 - ea) * da;
            const std::uint32_t oa = ea + (w + 127) / 255;
            ASSERT_GE(oa, ea);
            ASSERT_LE(oa, 255u);
            const std::uint32_t q = oa * 255;
            // The largest colour value arises with both channels at 255.
            const std::uint32_t v = (ea * 255 * 255 + w * 255 + q / 2) / q;
            // The strict comparison keeps the first pair, in loop order, that reaches the maximum.
            if (v > largest) {
                largest = v;
                largest_at = {ea, da};
            }
            ASSERT_EQ(blit_channel(ea, w, q, 255, 255), v <= 255 ? v : 255);
        }
    }
    // The rounded oa can fall below the exact alpha, so white over white can exceed 255. For ea 8
    // and da 16, w is 3952, oa is 8 + 15 = 23 and q is 5865, giving 1530892 / 5865 = 261; hence
    // the clamp.
    EXPECT_EQ(largest, 261u);
    EXPECT_EQ(largest_at, (std::array<std::uint32_t, 2>{8, 16}));
}

struct OnePixel {
    std::array<std::uint8_t, 4> destination;
    std::array<std::uint8_t, 4> source;
    int coverage;  // -1: unmasked
    std::array<std::uint8_t, 4> result;
};

// In the fifth row alpha 128 at coverage 1 gives ea 1, so w = 254 * 6 = 1524, oa = 1 + 6 = 7 and q
// = 1785. Red is (255 * 200 + 1524 * 9 + 892) / 1785 = 36.
const OnePixel one_pixel_cases[] = {
    {{9, 8, 7, 6}, {200, 100, 50, 0}, -1, {9, 8, 7, 6}},
    {{9, 8, 7, 6}, {200, 100, 50, 0}, 255, {9, 8, 7, 6}},
    {{9, 8, 7, 6}, {200, 100, 50, 255}, 0, {9, 8, 7, 6}},
    {{9, 8, 7, 6}, {200, 100, 50, 127}, 1, {9, 8, 7, 6}},
    {{9, 8, 7, 6}, {200, 100, 50, 128}, 1, {36, 21, 13, 7}},
    {{9, 8, 7, 0}, {200, 100, 50, 128}, 1, {200, 100, 50, 1}},
    {{9, 9, 9, 0}, {200, 100, 50, 128}, -1, {200, 100, 50, 128}},
    {{9, 9, 9, 77}, {200, 100, 50, 255}, -1, {200, 100, 50, 255}},
    {{10, 20, 30, 255}, {200, 100, 50, 77}, -1, {67, 44, 36, 255}},
    {{10, 20, 30, 40}, {200, 100, 50, 77}, -1, {149, 79, 45, 105}},
    {{10, 20, 30, 40}, {200, 100, 50, 77}, 255, {149, 79, 45, 105}},
    {{255, 255, 255, 16}, {255, 255, 255, 8}, -1, {255, 255, 255, 23}},
    {{255, 255, 255, 128}, {255, 255, 255, 1}, -1, {255, 255, 255, 128}},
    {{0, 0, 0, 128}, {255, 255, 255, 1}, -1, {2, 2, 2, 128}},
    {{0, 0, 0, 1}, {255, 255, 255, 1}, -1, {128, 128, 128, 2}},
    {{0, 0, 0, 19}, {10, 10, 10, 1}, -1, {1, 1, 1, 20}},
    {{255, 255, 255, 1}, {0, 0, 0, 1}, -1, {127, 127, 127, 2}},
    {{10, 20, 30, 128}, {200, 100, 50, 128}, -1, {137, 73, 43, 192}},
    {{10, 20, 30, 128}, {200, 100, 50, 128}, 200, {117, 65, 41, 178}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OnePixel.
void
PrintTo(const OnePixel &c, std::ostream *out)
{
    *out << "destination " << pixel_text(c.destination) << " source "
         << pixel_text(c.source) << " coverage " << c.coverage << " result "
         << pixel_text(c.result);
}

class BlitOnePixel : public testing::TestWithParam<OnePixel> {};

TEST_P(BlitOnePixel, MatchesTheTable)
{
    const OnePixel &c = GetParam();
    Bytes destination(c.destination.begin(), c.destination.end());
    const Bytes source(c.source.begin(), c.source.end());
    // An unmasked case gets a placeholder 0 here, since -1 fits no byte; the mask is attached only
    // when coverage is not negative.
    const Bytes mask{
        static_cast<std::uint8_t>(c.coverage < 0 ? 0 : c.coverage)};
    auto call = blit_call(destination, 1, source, 1, 1, 1);
    if (c.coverage >= 0) {
        call = with_mask(call, mask, 1, 1);
    }
    compositing::scalar_variant.alpha_blit(call);
    const Bytes expected(c.result.begin(), c.result.end());
    EXPECT_EQ(destination, expected)
        << first_difference(destination, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BlitOnePixel,
                         testing::ValuesIn(one_pixel_cases));

// The source is opaque, so each colour is copied. Byte 1 becomes 0 before green is read from it,
// and byte 2 becomes 0 before blue is read. Reading the whole source pixel first would leave 255
// in byte 2.
TEST(BlitOverlap, ReadsSeeEarlierWritesOfTheSamePixel)
{
    // destination is the array from byte 1, source the whole array: the red
    // result is then read as the source's green, and so on.
    Bytes array{0, 255, 0, 255, 255};
    compositing::AlphaBlitCall call{};
    call.destination = {array.data() + 1, 4};
    call.source = {array.data(), 5};
    call.destination_width = call.source_width = 1;
    call.copy_width = call.copy_height = 1;
    compositing::scalar_variant.alpha_blit(call);
    EXPECT_EQ(array, (Bytes{0, 0, 0, 0, 255}));
}

}  // namespace
