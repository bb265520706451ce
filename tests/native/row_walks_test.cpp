// The row walks and the index formulas they share with the bounds check
// (addressing.h), held to a model that forms each pixel's byte indices by
// the plain formulas, one pixel at a time.  Every variant goes through the
// same walk, so a fault there changes the variants and the reference alike,
// and only a model of its own sees it.  The model takes the reference's
// arithmetic for each pixel (pixel.h): the walk and its addressing are
// under test, not the compositing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "call_builders.h"
#include "kernel_variant.h"
#include "reference/pixel.h"
#include "test_content.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;

// ---- the model -------------------------------------------------------------

struct BlitPixel {
    std::int64_t destination, source, mask;
};

// Pixel (x, y) of the rectangle, in the order the walk visits them.
std::vector<BlitPixel>
blit_pixels(const compositing::AlphaBlitCall &call)
{
    std::vector<BlitPixel> pixels;
    for (std::int64_t y = 0; y < call.copy_height; ++y) {
        for (std::int64_t x = 0; x < call.copy_width; ++x) {
            pixels.push_back({
                ((call.destination_y0 + y) * call.destination_width +
                 call.destination_x0 + x) *
                    4,
                ((call.source_y0 + y) * call.source_width + call.source_x0 +
                 x) *
                    4,
                ((call.source_y0 + y) * call.mask_width + call.source_x0 + x) *
                    call.mask_channels,
            });
        }
    }
    return pixels;
}

void
model_blit(const compositing::AlphaBlitCall &call)
{
    for (const BlitPixel &at : blit_pixels(call)) {
        const std::uint8_t *source = call.source.data + at.source;
        std::uint32_t ea = source[3];
        if (call.masked) {
            ea = compositing::masked_effective_alpha(ea,
                                                     call.mask.data[at.mask]);
        }
        if (ea != 0) {
            compositing::blit_pixel(call.destination.data + at.destination,
                                    source, ea);
        }
    }
}

// Every mask pixel whose frame position, in 64 bits, lies in the frame.
void
model_blend(const compositing::SolidMaskBlendCall &call)
{
    const compositing::SolidPaint paint =
        compositing::solid_paint(call.red, call.green, call.blue, call.alpha);
    for (std::int64_t mask_y = 0; mask_y < call.mask_height; ++mask_y) {
        for (std::int64_t mask_x = 0; mask_x < call.mask_width; ++mask_x) {
            const std::int64_t frame_x = call.x + mask_x;
            const std::int64_t frame_y = call.y + mask_y;
            if (frame_x < 0 || frame_x >= call.frame_width || frame_y < 0 ||
                frame_y >= call.frame_height) {
                continue;
            }
            const std::uint8_t coverage =
                call.mask.data[mask_y * call.mask_width + mask_x];
            if (coverage != 0) {
                compositing::blend_pixel(
                    call.destination.data +
                        (frame_y * call.frame_width + frame_x) * 4,
                    coverage, paint);
            }
        }
    }
}

// ---- buffers ---------------------------------------------------------------

// A call's buffer of `length` bytes with room on each side, which no call
// may touch and a walk that strays lands in.
constexpr std::int64_t room = 1024;

struct Padded {
    Bytes bytes;
    std::int64_t length;

    compositing::ReadOnlyBytes
    view() const
    {
        return {bytes.data() + room, length};
    }
    compositing::WritableBytes
    writable_copy(Bytes &copy) const
    {
        copy = bytes;
        return {copy.data() + room, length};
    }
};

Padded
padded_pixels(std::int64_t length, std::mt19937 &random)
{
    return {typical_pixels(static_cast<std::size_t>(length + 2 * room) / 4,
                           random),
            length};
}

Padded
padded_coverage(std::int64_t length, std::mt19937 &random)
{
    return {
        typical_coverage(static_cast<std::size_t>(length + 2 * room), random),
        length};
}

class RowWalkTest : public PerVariantTest {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RowWalkTest);
INSTANTIATE_TEST_SUITE_P(Variants, RowWalkTest,
                         testing::ValuesIn(every_variant()), variant_name);

// ---- alpha blit ------------------------------------------------------------

struct BlitWalkCase {
    const char *name;
    int destination_width, destination_x0, destination_y0;
    int source_width, source_x0, source_y0;
    int copy_width, copy_height;
    bool masked;
    int mask_width, mask_channels;
};

// Widths and offsets: destination, source, rectangle, mask.
const BlitWalkCase blit_walk_cases[] = {
    {"source columns from another x0 than the destination's", 4, 0, 0, 4, 2, 0,
     2, 1, false, 0, 0},
    {"long rows, every x0 and y0 its own", 45, 3, 2, 41, 7, 1, 33, 3, false, 0,
     0},
    {"mask rows narrower than source rows", 2, 0, 0, 3, 0, 0, 2, 2, true, 2,
     1},
    {"mask rows wider than source rows", 40, 2, 1, 37, 3, 2, 33, 3, true, 52,
     1},
    {"four mask channels, mask rows of their own width", 40, 2, 1, 37, 3, 2,
     33, 3, true, 29, 4},
    {"three mask channels", 40, 2, 1, 37, 3, 2, 33, 3, true, 45, 3},
    {"no mask channels: every pixel reads mask byte 0", 40, 0, 0, 37, 3, 2, 33,
     3, true, 45, 0},
    {"mask rows of width 0: every row reads the same coverage", 40, 0, 0, 37,
     3, 2, 33, 3, true, 0, 1},
    {"a negative step, the coverage read backwards", 40, 0, 0, 37, 0, 1, 33, 2,
     true, -40, -1},
    {"a negative step of four", 40, 0, 0, 37, 0, 1, 33, 2, true, -40, -4},
    {"negative columns landing in the row before", 30, -5, 1, 28, -3, 2, 20, 2,
     true, 31, 1},
    {"rows running past their row's end into the next", 20, 12, 0, 25, 15, 0,
     17, 3, true, 23, 4},
    {"rows wider than the destination's, its pixels blitted again", 9, 0, 0,
     30, 0, 0, 25, 3, false, 0, 0},
    {"destination rows walked backwards", -30, 1, -2, 26, 0, 0, 25, 3, false,
     0, 0},
};

compositing::AlphaBlitCall
walk_call(const BlitWalkCase &c)
{
    auto call = blit_call(compositing::WritableBytes{}, c.destination_width,
                          compositing::ReadOnlyBytes{}, c.source_width,
                          c.copy_width, c.copy_height);
    call.destination_x0 = c.destination_x0;
    call.destination_y0 = c.destination_y0;
    call.source_x0 = c.source_x0;
    call.source_y0 = c.source_y0;
    return c.masked ? with_mask(call, compositing::ReadOnlyBytes{},
                                c.mask_width, c.mask_channels)
                    : call;
}

// Catches a walk that takes another source column or mask row than the
// formulas (a source x0 taken from the destination's, a mask row as wide as
// a source row), since the reference would take it too.
TEST_P(RowWalkTest, BlitTakesThePixelsOfTheIndexFormulas)
{
    std::mt19937 random(139);
    for (const BlitWalkCase &c : blit_walk_cases) {
        SCOPED_TRACE(c.name);
        compositing::AlphaBlitCall call = walk_call(c);
        const std::vector<BlitPixel> pixels = blit_pixels(call);
        BlitPixel lowest = pixels.front(), highest = pixels.front();
        for (const BlitPixel &at : pixels) {
            lowest = {std::min(lowest.destination, at.destination),
                      std::min(lowest.source, at.source),
                      std::min(lowest.mask, at.mask)};
            highest = {std::max(highest.destination, at.destination),
                       std::max(highest.source, at.source),
                       std::max(highest.mask, at.mask)};
        }
        ASSERT_GE(std::min({lowest.destination, lowest.source, lowest.mask}),
                  0);
        const Padded destination =
            padded_pixels(highest.destination + 4, random);
        const Padded source = padded_pixels(highest.source + 4, random);
        const Padded mask = padded_coverage(highest.mask + 1, random);
        call.source = source.view();
        if (call.masked) {
            call.mask = mask.view();
        }
        Bytes actual, expected;
        call.destination = destination.writable_copy(actual);
        compositing::BoundsViolation violation;
        ASSERT_TRUE(compositing::check_alpha_blit_bounds(call, &violation));
        variant().alpha_blit(call);
        call.destination = destination.writable_copy(expected);
        model_blit(call);
        EXPECT_EQ(actual, expected) << first_difference(actual, expected);
    }
}

// ---- solid-colour mask blend -----------------------------------------------

struct BlendWalkCase {
    const char *name;
    int frame_width, frame_height, mask_width, mask_height, x, y;
};

const BlendWalkCase blend_walk_cases[] = {
    {"inside the frame", 40, 5, 33, 3, 4, 1},
    {"clipped on the left", 40, 4, 30, 3, -7, 1},
    {"clipped on the right", 40, 4, 30, 3, 17, 1},
    {"clipped at the top", 40, 4, 30, 4, 3, -2},
    {"clipped at the bottom", 40, 4, 30, 4, 3, 2},
    {"clipped on every side", 20, 3, 37, 7, -9, -2},
    {"one column left on the left", 40, 3, 30, 2, -29, 1},
    {"one column left on the right", 40, 3, 30, 2, 39, 1},
    {"one row left at the top", 40, 3, 30, 4, 3, -3},
    {"one row left at the bottom", 40, 3, 30, 4, 3, 2},
    {"just past the left", 40, 3, 30, 2, -30, 1},
    {"just past the right", 40, 3, 30, 2, 40, 1},
    {"just past the top", 40, 3, 30, 2, 3, -2},
    {"just past the bottom", 40, 3, 30, 2, 3, 3},
    // Where 32-bit positions would wrap into the frame.
    {"far to the left", 40, 3, 30, 2, INT_MIN, 1},
    {"far to the right", 40, 3, 30, 2, INT_MAX, 1},
    {"far above", 40, 3, 30, 2, 3, INT_MIN},
    {"far below", 40, 3, 30, 2, 3, INT_MAX},
};

// Catches a clip off by one on any side, coverage rows as wide as the
// frame's, and positions that wrap.
TEST_P(RowWalkTest, BlendTakesTheClippedMaskOfTheIndexFormulas)
{
    std::mt19937 random(149);
    for (const BlendWalkCase &c : blend_walk_cases) {
        for (const int alpha : {255, 170}) {
            SCOPED_TRACE(testing::Message() << c.name << ", alpha " << alpha);
            const Padded frame = padded_pixels(
                std::int64_t{4} * c.frame_width * c.frame_height, random);
            const Padded mask = padded_coverage(
                std::int64_t{c.mask_width} * c.mask_height, random);
            Bytes actual, expected;
            auto call =
                blend_call(frame.writable_copy(actual), c.frame_width,
                           c.frame_height, mask.view(), c.mask_width,
                           c.mask_height, c.x, c.y, 30, 140, 250, alpha);
            compositing::BoundsViolation violation;
            ASSERT_TRUE(
                compositing::check_solid_mask_blend_bounds(call, &violation));
            variant().solid_mask_blend(call);
            call.destination = frame.writable_copy(expected);
            model_blend(call);
            EXPECT_EQ(actual, expected) << first_difference(actual, expected);
        }
    }
}

}  // namespace
