// The bounds rule: exact at the corners, exact past the 64-bit range, and
// worded so that the caller sees which buffer and by how much.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "call_builders.h"

namespace {

using namespace testing_support;
using compositing::BoundsViolation;
using compositing::BufferRole;

// The refusal message for a call, or "" when it passes.
template <typename Call>
std::string
refusal_of(const Call &call, bool (*check)(const Call &, BoundsViolation *))
{
    BoundsViolation violation{};
    if (check(call, &violation)) {
        return "";
    }
    char text[256];
    compositing::describe_bounds_violation(violation, text, sizeof text);
    return text;
}

std::string
refusal(const compositing::AlphaBlitCall &call)
{
    return refusal_of(call, compositing::check_alpha_blit_bounds);
}

std::string
refusal(const compositing::SolidMaskBlendCall &call)
{
    return refusal_of(call, compositing::check_solid_mask_blend_bounds);
}

TEST(BlitBounds, ExactFitPassesAndOneByteShortFails)
{
    Bytes destination(4 * 4 * 4), source(3 * 2 * 4);
    auto call = blit_call(destination, 4, source, 3, 3, 2);
    call.destination_x0 = 1;
    call.destination_y0 = 2;
    // Last destination byte: ((2 + 1) * 4 + 1 + 2) * 4 + 3 = 63.
    EXPECT_EQ(refusal(call), "");
    destination.pop_back();
    call = blit_call(destination, 4, source, 3, 3, 2);
    call.destination_x0 = 1;
    call.destination_y0 = 2;
    EXPECT_EQ(refusal(call), "destination buffer too small: the rectangle "
                             "reaches byte 63 but it holds 63 bytes");
}

TEST(BlitBounds, NegativeCoordinatesInsideTheViewPass)
{
    Bytes destination(2 * 2 * 4), source(2 * 2 * 4);
    auto call = blit_call(destination, 2, source, 2, 1, 1);
    call.destination_x0 = -1;
    call.destination_y0 = 1;
    call.source_x0 = -1;
    call.source_y0 = 1;
    EXPECT_EQ(refusal(call), "");
    call.destination_y0 = 0;
    EXPECT_EQ(refusal(call), "destination buffer out of range: the rectangle "
                             "reaches byte -4, before its first byte");
}

TEST(BlitBounds, NegativeWidthsTakeTheLowerCorner)
{
    // A negative row length walks rows backwards: row 1 starts 8 bytes
    // before row 0, so copy_height 2 from row 0 reaches byte -8.
    Bytes destination(64), source(64);
    auto call = blit_call(destination, -2, source, 2, 1, 2);
    EXPECT_EQ(refusal(call), "destination buffer out of range: the rectangle "
                             "reaches byte -8, before its first byte");
    call.destination_y0 = -1;  // rows -1 and -2 at bytes 8 and 16
    EXPECT_EQ(refusal(call), "");
}

TEST(BlitBounds, ProductsBeyondSixtyFourBitsAreExact)
{
    Bytes destination(16), source(16);
    auto call = blit_call(destination, INT32_MAX, source, 1, 1, INT32_MAX);
    // Last row: (2^31 - 2) * (2^31 - 1) * 4 + 3, past 2^63.
    EXPECT_EQ(refusal(call),
              "destination buffer too small: the rectangle reaches byte "
              "18446744047939747851 but it holds 16 bytes");
    call = blit_call(destination, INT32_MIN, source, 1, 1, 1);
    call.destination_y0 = INT32_MIN;
    // (2^31 * 2^31) * 4 = 2^64: would wrap to 0 in 64 bits.
    EXPECT_EQ(refusal(call),
              "destination buffer too small: the rectangle reaches byte "
              "18446744073709551619 but it holds 16 bytes");
}

TEST(BlitBounds, SourceAndMaskAreCheckedAfterTheDestination)
{
    Bytes destination(4), source(3), mask(1);
    auto call = blit_call(destination, 1, source, 1, 1, 1);
    EXPECT_EQ(refusal(call), "source buffer too small: the rectangle reaches "
                             "byte 3 but it holds 3 bytes");
    source.push_back(0);
    Bytes empty;
    call = with_mask(blit_call(destination, 1, source, 1, 1, 1), empty, 1, 1);
    EXPECT_EQ(refusal(call), "mask buffer too small: the rectangle reaches "
                             "byte 0 but it holds 0 bytes");
    call = with_mask(blit_call(destination, 1, source, 1, 1, 1), mask, 1, 1);
    EXPECT_EQ(refusal(call), "");
}

TEST(BlitBounds, MaskIndexScalesWithChannelsOfAnySign)
{
    Bytes destination(4 * 3), source(4 * 3), mask(12);
    // mask_channels 4 over three pixels: coverage bytes 0, 4, 8.
    auto call =
        with_mask(blit_call(destination, 3, source, 3, 3, 1), mask, 3, 4);
    EXPECT_EQ(refusal(call), "");
    // Only the first byte of the last mask pixel is needed.
    mask.resize(9);
    call = with_mask(blit_call(destination, 3, source, 3, 3, 1), mask, 3, 4);
    EXPECT_EQ(refusal(call), "");
    // mask_channels 0 reads byte 0 for every pixel.
    Bytes one(1);
    call = with_mask(blit_call(destination, 3, source, 3, 3, 1), one, 3, 0);
    EXPECT_EQ(refusal(call), "");
    // Negative channels walk backwards from byte 0.
    call = with_mask(blit_call(destination, 3, source, 3, 3, 1), one, 3, -1);
    EXPECT_EQ(refusal(call), "mask buffer out of range: the rectangle reaches "
                             "byte -2, before its first byte");
}

TEST(BlitBounds, EmptyRectanglesPassWhateverTheBuffers)
{
    Bytes none;
    for (const auto [w, h] :
         {std::pair{0, 5}, {5, 0}, {-1, 3}, {INT32_MIN, 1}}) {
        auto call = blit_call(none, INT32_MAX, none, INT32_MIN, w, h);
        call.destination_x0 = INT32_MAX;
        EXPECT_EQ(refusal(call), "");
    }
}

TEST(BlitBounds, SingularByteCount)
{
    Bytes destination(1), source(4);
    EXPECT_EQ(refusal(blit_call(destination, 1, source, 1, 1, 1)),
              "destination buffer too small: the rectangle reaches byte 3 but "
              "it holds 1 byte");
}

TEST(BlendBounds, OnlyTheClippedRegionCounts)
{
    Bytes frame(2 * 2 * 4), mask(9);
    // A 3 x 3 mask at (-1, -1) uses mask bytes 4..8 and the whole frame.
    EXPECT_EQ(
        refusal(blend_call(frame, 2, 2, mask, 3, 3, -1, -1, 0, 0, 0, 255)),
        "");
    mask.pop_back();
    EXPECT_EQ(
        refusal(blend_call(frame, 2, 2, mask, 3, 3, -1, -1, 0, 0, 0, 255)),
        "mask buffer too small: the clipped mask reaches byte 8 but it "
        "holds 8 bytes");
    Bytes short_frame(15), full_mask(9);
    EXPECT_EQ(refusal(blend_call(short_frame, 2, 2, full_mask, 3, 3, 0, 0, 0,
                                 0, 0, 255)),
              "destination buffer too small: the clipped mask reaches byte 15 "
              "but it holds 15 bytes");
}

TEST(BlendBounds, NothingInsideTheFramePassesWhateverTheBuffers)
{
    Bytes none;
    const int cases[][6] = {
        // frame_width, frame_height, mask_width, mask_height, x, y
        {4, 4, 0, 3, 0, 0},         {4, 4, 3, -1, 0, 0},
        {0, 4, 3, 3, 0, 0},         {4, -4, 3, 3, 0, 0},
        {4, 4, 3, 3, 4, 0},         {4, 4, 3, 3, -3, 0},
        {4, 4, 3, 3, 0, 4},         {4, 4, 3, 3, 0, -3},
        {4, 4, 3, 3, INT32_MAX, 0}, {4, 4, INT32_MAX, 3, INT32_MIN, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(refusal(blend_call(none, c[0], c[1], none, c[2], c[3], c[4],
                                     c[5], 1, 2, 3, 255)),
                  "");
    }
}

TEST(BlendBounds, FramesBeyondTwoGigabytesAreMeasuredExactly)
{
    Bytes frame(16), mask(1);
    EXPECT_EQ(refusal(blend_call(frame, INT32_MAX, INT32_MAX, mask, 1, 1,
                                 INT32_MAX - 1, INT32_MAX - 1, 0, 0, 0, 0)),
              "destination buffer too small: the clipped mask reaches byte "
              "18446744056529682435 but it holds 16 bytes");
}

}  // namespace
