// The blend's double arithmetic: byte rounding, and the cases whose bytes
// change when any step is fused, regrouped or rounded the other way.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "call_builders.h"
#include "kernel_variant.h"
#include "reference/pixel.h"
#include "test_content.h"

namespace {

using namespace testing_support;
using compositing::round_to_byte;

TEST(ByteRounding, HalvesGoToEvenAndEverythingIsLimited)
{
    const std::pair<double, int> cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {254.5, 254},
        {253.5, 254},
        {254.51, 255},
        {0.49999999999999994, 0},
        {62.49999999999999, 62},
        {62.5, 62},
        {63.5, 64},
        {255.0, 255},
        {255.4, 255},
        {1e300, 255},
        {-0.5, 0},
        {-1e300, 0},
        {-0.0, 0},
        {0.0, 0},
        {1e-300, 0},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (const auto &[v, byte] : cases) {
        EXPECT_EQ(round_to_byte(v), byte) << v;
    }
}

struct OrderCase {
    std::array<std::uint8_t, 4> destination;
    int coverage;
    int colour;
    int alpha;
    std::array<std::uint8_t, 4> result;
};

// Each row changes if its step is done the nearby other way: without the
// fused multiply-add, in the other grouping, as alpha*coverage/65025, or
// with halves rounded up.
const OrderCase order_cases[] = {
    {{5, 5, 5, 2}, 150, 117, 1, {30, 30, 30, 3}},
    {{5, 5, 5, 170}, 90, 246, 1, {6, 6, 6, 170}},
    {{10, 10, 10, 170}, 90, 251, 1, {10, 10, 10, 170}},
    {{0, 0, 0, 40}, 180, 248, 2, {9, 9, 9, 41}},
    {{111, 111, 111, 2}, 150, 223, 1, {136, 136, 136, 3}},
    {{0, 0, 0, 6}, 150, 95, 1, {8, 8, 8, 7}},
    // The worked example, with distinct channels.
    {{200, 100, 50, 128}, 51, -1, 200, {146, 73, 105, 148}},
};

void
PrintTo(const OrderCase &c, std::ostream *out)
{
    *out << "destination " << pixel_text(c.destination) << " coverage "
         << c.coverage << " colour " << c.colour << " alpha " << c.alpha
         << " result " << pixel_text(c.result);
}

class BlendOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(BlendOrder, HoldsExactly)
{
    const OrderCase &c = GetParam();
    Bytes frame(c.destination.begin(), c.destination.end());
    const Bytes mask{static_cast<std::uint8_t>(c.coverage)};
    const int red = c.colour < 0 ? 0 : c.colour;
    const int green = c.colour < 0 ? 0 : c.colour;
    const int blue = c.colour < 0 ? 255 : c.colour;
    compositing::scalar_variant.solid_mask_blend(
        blend_call(frame, 1, 1, mask, 1, 1, 0, 0, red, green, blue, c.alpha));
    const Bytes expected(c.result.begin(), c.result.end());
    EXPECT_EQ(frame, expected) << first_difference(frame, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BlendOrder, testing::ValuesIn(order_cases));

}  // namespace
