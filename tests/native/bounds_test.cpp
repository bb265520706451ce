// The bounds rule: exact at the corners, exact past the 64-bit range, and
// worded so that the caller sees which buffer and by how much.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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
    // The violation is read only after the check returns false; a passing call never looks at it.
    BoundsViolation violation{};
    if (check(call, &violation)) {
        return "";
    }
    char text[256];
    compositing::describe_bounds_violation(violation, text, sizeof text);
    return text;
}

// The two overloads pick the check from the call's type, so the tests for blits and for blends can
// both write refusal(call).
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
    // The call carries the buffer's length as a number, so it is built again after the vector
    // shrinks, and its corner has to be set again too.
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
    // A negative column is judged by the byte it leads to, not by its sign: (1 * 2 - 1) * 4 = 4
    // lies inside the 16 bytes.
    call.destination_x0 = -1;
    call.destination_y0 = 1;
    call.source_x0 = -1;
    call.source_y0 = 1;
    EXPECT_EQ(refusal(call), "");
    // In row 0 nothing offsets the negative column any more: (0 * 2 - 1) * 4 = -4.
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
    // Row -1 starts at byte (-1 * -2) * 4 = 8 and row 0 at byte 0, so the highest byte needed is
    // 11 of 64.
    EXPECT_EQ(refusal(call), "");
}

TEST(BlitBounds, ProductsBeyondSixtyFourBitsAreExact)
{
    Bytes destination(16), source(16);
    // The source is far too short for this many rows as well, but the message names the
    // destination because that buffer is judged first.
    auto call = blit_call(destination, INT32_MAX, source, 1, 1, INT32_MAX);
    // Last row: (2^31 - 2) * (2^31 - 1) * 4 + 3, past 2^63.
    EXPECT_EQ(refusal(call),
              "destination buffer too small: the rectangle reaches byte "
              "18446744047939747851 but it holds 16 bytes");
    // Two negative factors give a positive index, so the refusal is for reaching past the end and
    // not for lying before the start. The last byte is 2^64 + 3.
    call = blit_call(destination, INT32_MIN, source, 1, 1, 1);
    call.destination_y0 = INT32_MIN;
    // (2^31 * 2^31) * 4 = 2^64: would wrap to 0 in 64 bits.
    EXPECT_EQ(refusal(call),
              "destination buffer too small: the rectangle reaches byte "
              "18446744073709551619 but it holds 16 bytes");
}

// Arguments within +-2^20 take the check in 64 bits, others in 128: on
// both sides of that line the verdict and the reach are those of every
// pixel's indices, worked out here one pixel at a time in 128 bits.  Buffer
// lengths are drawn around each index the rectangle reaches.
TEST(BlitBounds, SixtyFourAndOneHundredTwentyEightBitPathsAgree)
{
    using Wide = __int128;
    // The seed is fixed and the draws use plain remainders instead of library distributions, so a
    // failing round number can be reproduced.
    std::mt19937_64 random(43);
    // With row, width and channels all near 2^20, the mask index is a product near 2^60, which
    // still fits in a signed 64-bit integer.
    const std::int64_t limit = std::int64_t{1} << 20;
    // A small value, one just inside the 64-bit path's limit, or one just
    // past it, of either sign: about 4 % of the calls take the 64-bit path
    // with values at its edge.
    const auto near_limit = [&]() -> std::int32_t {
        const auto offset = static_cast<std::int64_t>(random() % 3);
        std::int64_t value = 0;
        switch (random() % 3) {
        case 0: value = static_cast<std::int64_t>(random() % 9) - 4; break;
        case 1: value = limit - 1 - offset; break;
        default: value = limit + offset; break;
        }
        // The magnitude is at most 2^20 + 2, so both the negation and the narrowing to 32 bits
        // keep the value.
        return static_cast<std::int32_t>(random() % 2 ? value : -value);
    };
    for (int round = 0; round < 20000; ++round) {
        compositing::AlphaBlitCall call{};
        call.masked = true;
        call.destination_width = near_limit();
        call.source_width = near_limit();
        call.mask_width = near_limit();
        call.mask_channels = near_limit();
        call.destination_x0 = near_limit();
        call.destination_y0 = near_limit();
        call.source_x0 = near_limit();
        call.source_y0 = near_limit();
        // One to three pixels each way: never empty, since an empty rectangle passes whatever the
        // buffers, and at most nine pixels to walk by hand.
        call.copy_width = 1 + static_cast<std::int32_t>(random() % 3);
        call.copy_height = 1 + static_cast<std::int32_t>(random() % 3);
        Wide lowest[3], highest[3];
        for (int b = 0; b < 3; ++b) {
            lowest[b] = highest[b] = 0;
        }
        // Indices can be all positive or all negative, so the zeros set above cannot serve as
        // starting extremes; the first pixel replaces them.
        bool first = true;
        for (Wide y = 0; y < call.copy_height; ++y) {
            for (Wide x = 0; x < call.copy_width; ++x) {
                // Mask and source share these coordinates; only the row length and the step per
                // pixel differ. Because y and x are Wide, the sums and products below are worked
                // out in 128 bits.
                const Wide source_row = call.source_y0 + y;
                const Wide source_column = call.source_x0 + x;
                // The order destination, source, mask is that of the check, and position b is
                // later compared with the numeric value of violation.buffer.
                const Wide index[3] = {
                    ((call.destination_y0 + y) * call.destination_width +
                     call.destination_x0 + x) *
                        4,
                    (source_row * call.source_width + source_column) * 4,
                    (source_row * call.mask_width + source_column) *
                        call.mask_channels};
                for (int b = 0; b < 3; ++b) {
                    lowest[b] =
                        first || index[b] < lowest[b] ? index[b] : lowest[b];
                    highest[b] =
                        first || index[b] > highest[b] ? index[b] : highest[b];
                }
                first = false;
            }
        }
        // Lengths just around the last byte each buffer needs, where that
        // fits a view's length.
        const int item_bytes[3] = {4, 4, 1};
        std::int64_t lengths[3];
        for (int b = 0; b < 3; ++b) {
            // A reach is the index of the last byte, so the length needed is one more: a pixel at
            // index 8 ends at byte 11 and needs 12 bytes.
            const Wide needed = highest[b] + item_bytes[b];
            // Draws one byte too few, the exact fit or one byte to spare, so both verdicts come up
            // right at the boundary.
            const Wide drawn = needed + static_cast<Wide>(random() % 3) - 1;
            // If the drawn length is zero or less, 2^40 replaces it. The highest index is then at
            // most 0, so such a buffer can be refused only for an index before its start.
            lengths[b] = drawn > 0 && drawn < (Wide{1} << 62)
                             ? static_cast<std::int64_t>(drawn)
                             : std::int64_t{1} << 40;
        }
        // Null data pointers are enough here because the verdict depends on lengths and indices; a
        // check that read a byte would crash.
        call.destination = {nullptr, lengths[0]};
        call.source = {nullptr, lengths[1]};
        call.mask = {nullptr, lengths[2]};
        BoundsViolation violation{};
        const bool passes =
            compositing::check_alpha_blit_bounds(call, &violation);
        bool want = true;
        // Stops at the first buffer refused, because the violation describes one buffer only and
        // later ones must not affect what is expected.
        for (int b = 0; b < 3 && want; ++b) {
            // The start is tested before the length, so a rectangle that overruns both ends is
            // expected to report its lowest index.
            if (lowest[b] < 0) {
                want = false;
                EXPECT_TRUE(violation.before_start);
                // Written as a comparison inside EXPECT_TRUE so that the test needs no printer for
                // a 128-bit value.
                EXPECT_TRUE(violation.reach == lowest[b]);
            }
            else if (highest[b] + item_bytes[b] - 1 >= lengths[b]) {
                want = false;
                EXPECT_FALSE(violation.before_start);
                EXPECT_TRUE(violation.reach == highest[b] + item_bytes[b] - 1);
            }
            // True only in the pass that found the refusal, since the loop condition ends the loop
            // straight after it.
            if (!want) {
                EXPECT_EQ(static_cast<int>(violation.buffer), b);
            }
        }
        ASSERT_EQ(passes, want) << "round " << round;
    }
}

TEST(BlitBounds, SourceAndMaskAreCheckedAfterTheDestination)
{
    Bytes destination(4), source(3), mask(1);
    auto call = blit_call(destination, 1, source, 1, 1, 1);
    EXPECT_EQ(refusal(call), "source buffer too small: the rectangle reaches "
                             "byte 3 but it holds 3 bytes");
    // The fourth byte makes the source fit exactly, so the next refusal can come only from the
    // mask.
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

// Each buffer at the nearest reach the rule must refuse, before its first
// byte (-1 for the masks, whose indices step by any amount; -4 for pixel
// buffers) and at exactly its length, beside the call one step inside that
// passes.
struct EdgeReach {
    const char *name;
    // Each refused call is paired with a near neighbour that must pass, so a rule that is too
    // strict by one step fails the test just as a rule that is too lax does.
    compositing::AlphaBlitCall refused;
    compositing::AlphaBlitCall passes;
    const char *message;
};

TEST(BlitBounds, EveryBufferRefusesTheFirstByteOutsideIt)
{
    Bytes eight(8), seven(7), four(4), three(3), one(1);
    // One row of the given width, starting at the origin of both buffers, so each needs width * 4
    // bytes: 4 for width 1, 8 for width 2.
    const auto plain = [&](Bytes &destination, Bytes &source, int width) {
        return blit_call(destination, width, source, width, width, 1);
    };
    std::vector<EdgeReach> cases;
    {
        auto refused = plain(eight, eight, 1);
        refused.destination_x0 = -1;
        cases.push_back({"destination before", refused, plain(eight, eight, 1),
                         "destination buffer out of range: the rectangle "
                         "reaches byte -4, before its first byte"});
    }
    // The last byte of two pixels is 7, so seven bytes fall one short and eight fit exactly.
    cases.push_back({"destination at its length", plain(seven, eight, 2),
                     plain(eight, eight, 2),
                     "destination buffer too small: the rectangle reaches "
                     "byte 7 but it holds 7 bytes"});
    {
        auto refused = plain(eight, eight, 1);
        refused.source_x0 = -1;
        cases.push_back({"source before", refused, plain(eight, eight, 1),
                         "source buffer out of range: the rectangle reaches "
                         "byte -4, before its first byte"});
    }
    // The destination holds its full eight bytes; were it short too, the message would name it
    // instead of the source.
    cases.push_back({"source at its length", plain(eight, seven, 2),
                     plain(eight, eight, 2),
                     "source buffer too small: the rectangle reaches byte 7 "
                     "but it holds 7 bytes"});
    {
        // mask_channels -1 from column 1: index (0 + 1) * -1.
        auto refused = with_mask(plain(four, eight, 1), four, 1, -1);
        // Moving the source corner moves the mask as well. The source then uses bytes 4 to 7,
        // which is why it has eight bytes: with four it would be refused before the mask was
        // judged.
        refused.source_x0 = 1;
        cases.push_back({"mask before by its step", refused,
                         with_mask(plain(four, eight, 1), four, 1, -1),
                         "mask buffer out of range: the rectangle reaches "
                         "byte -1, before its first byte"});
    }
    {
        // mask_width -1 in row 1: index (1 * -1 + 0) * 1.
        auto refused = with_mask(plain(four, eight, 1), four, -1, 1);
        // Row 1 of the one-pixel-wide source is bytes 4 to 7, still inside its eight, so only the
        // mask is out of range.
        refused.source_y0 = 1;
        cases.push_back({"mask before by its width", refused,
                         with_mask(plain(four, eight, 1), four, -1, 1),
                         "mask buffer out of range: the rectangle reaches "
                         "byte -1, before its first byte"});
    }
    {
        Bytes destination(16), source(16);
        // Four pixels at step 1 read mask bytes 0 to 3, while destination and source hold exactly
        // the 16 bytes that four pixels take.
        cases.push_back({"step-1 mask at its length",
                         with_mask(plain(destination, source, 4), three, 4, 1),
                         with_mask(plain(destination, source, 4), four, 4, 1),
                         "mask buffer too small: the rectangle reaches byte 3 "
                         "but it holds 3 bytes"});
        // Two pixels at step 4 read mask bytes 0 and 4, so five bytes are enough and four are one
        // short.
        Bytes five(5);
        cases.push_back({"step-4 mask at its length",
                         with_mask(plain(eight, eight, 2), four, 2, 4),
                         with_mask(plain(eight, eight, 2), five, 2, 4),
                         "mask buffer too small: the rectangle reaches byte 4 "
                         "but it holds 4 bytes"});
    }
    for (const EdgeReach &c : cases) {
        EXPECT_EQ(refusal(c.refused), c.message) << c.name;
        EXPECT_EQ(refusal(c.passes), "") << c.name;
    }
}

TEST(BlendBounds, EveryBufferRefusesAReachOfExactlyItsLength)
{
    Bytes eight(8), seven(7), three(3), two(2);
    // Neither buffer can be reached before its first byte: a clipped mask
    // pixel lies inside the frame, and inside a mask of positive width.
    EXPECT_EQ(refusal(blend_call(seven, 2, 1, two, 2, 1, 0, 0, 1, 2, 3, 255)),
              "destination buffer too small: the clipped mask reaches byte 7 "
              "but it holds 7 bytes");
    EXPECT_EQ(refusal(blend_call(eight, 2, 1, two, 2, 1, 0, 0, 1, 2, 3, 255)),
              "");
    // At x -1 the first mask column falls outside the frame, leaving columns 1 and 2 over the two
    // frame pixels. The last mask byte needed is 2, so three bytes pass and two do not.
    EXPECT_EQ(
        refusal(blend_call(eight, 2, 1, three, 3, 1, -1, 0, 1, 2, 3, 255)),
        "");
    EXPECT_EQ(refusal(blend_call(eight, 2, 1, two, 3, 1, -1, 0, 1, 2, 3, 255)),
              "mask buffer too small: the clipped mask reaches byte 2 but it "
              "holds 2 bytes");
}

TEST(BlitBounds, EmptyRectanglesPassWhateverTheBuffers)
{
    Bytes none;
    for (const auto [w, h] :
         {std::pair{0, 5}, {5, 0}, {-1, 3}, {INT32_MIN, 1}}) {
        // The row lengths and the far column would put a real pixel well outside these zero-byte
        // buffers, so passing shows that a width or height of zero or less is settled before any
        // index counts.
        auto call = blit_call(none, INT32_MAX, none, INT32_MIN, w, h);
        call.destination_x0 = INT32_MAX;
        EXPECT_EQ(refusal(call), "");
    }
}

// A length of one is worded "1 byte", where other lengths, 0 among them, take the plural.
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
    // Mask rows 1 and 2 and columns 1 and 2 remain after clipping; the last of them is byte 2 * 3
    // + 2 = 8, so losing the ninth byte matters.
    mask.pop_back();
    EXPECT_EQ(
        refusal(blend_call(frame, 2, 2, mask, 3, 3, -1, -1, 0, 0, 0, 255)),
        "mask buffer too small: the clipped mask reaches byte 8 but it "
        "holds 8 bytes");
    // At (0, 0) the mask overhangs the frame on the right and below. Clipped to 2 x 2 it reaches
    // frame byte (1 * 2 + 1) * 4 + 3 = 15, one past what is held.
    Bytes short_frame(15), full_mask(9);
    EXPECT_EQ(refusal(blend_call(short_frame, 2, 2, full_mask, 3, 3, 0, 0, 0,
                                 0, 0, 255)),
              "destination buffer too small: the clipped mask reaches byte 15 "
              "but it holds 15 bytes");
}

TEST(BlendBounds, NothingInsideTheFramePassesWhateverTheBuffers)
{
    Bytes none;
    // The placed cases sit exactly at the edge: x 4 is the first column past a frame of width 4,
    // and a mask of width 3 at x -3 ends just before column 0. In the INT32_MAX case x plus the
    // mask width does not fit in 32 bits.
    const int cases[][6] = {
        // frame_width, frame_height, mask_width, mask_height, x, y
        {4, 4, 0, 3, 0, 0},         {4, 4, 3, -1, 0, 0},
        {0, 4, 3, 3, 0, 0},         {4, -4, 3, 3, 0, 0},
        {4, 4, 3, 3, 4, 0},         {4, 4, 3, 3, -3, 0},
        {4, 4, 3, 3, 0, 4},         {4, 4, 3, 3, 0, -3},
        {4, 4, 3, 3, INT32_MAX, 0}, {4, 4, INT32_MAX, 3, INT32_MIN, 0},
    };
    for (const auto &c : cases) {
        // With no bytes in either buffer, a single pixel wrongly kept by the clipping would turn
        // the empty message into a refusal.
        EXPECT_EQ(refusal(blend_call(none, c[0], c[1], none, c[2], c[3], c[4],
                                     c[5], 1, 2, 3, 255)),
                  "");
    }
}

TEST(BlendBounds, FramesBeyondTwoGigabytesAreMeasuredExactly)
{
    // The mask's one pixel lands on the last pixel of the frame, index (2^31 - 1)^2 - 1, whose
    // last byte is 2^64 - 2^34 + 3. That is beyond a signed 64-bit integer, and the message must
    // still give it digit for digit.
    Bytes frame(16), mask(1);
    EXPECT_EQ(refusal(blend_call(frame, INT32_MAX, INT32_MAX, mask, 1, 1,
                                 INT32_MAX - 1, INT32_MAX - 1, 0, 0, 0, 0)),
              "destination buffer too small: the clipped mask reaches byte "
              "18446744056529682435 but it holds 16 bytes");
}

}  // namespace
