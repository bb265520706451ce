// Each shortcut of the vector rows is taken where it should be.  A shortcut
// that never runs still gives the reference's bytes, so this program links
// the kernels built to count their paths (path_counts.h) and checks the
// counts, beside the bytes, for every vector variant this CPU runs; a
// variant it cannot run is skipped visibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "call_builders.h"
#include "kernel_variant.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;
using compositing::KernelVariant;
using compositing::path_counts;
using compositing::PathCounts;

// The longest blend row whose coverage is tested whole before any group,
// where it has more than one group: one wholly uncovered is skipped at once.
constexpr int short_blend_row_pixels = 32;

// Rows long enough for several groups of the widest variant, with a
// partial group at the end.
constexpr int row_pixels = 16 * 6 + 5;
constexpr int rows = 3;
constexpr int pixel_count = row_pixels * rows;

// Rows longer than near_prefetch_pixels (prefetch.h), which take the long
// rows' strategy; row_pixels is within it and takes the plain group loop.
constexpr int long_row_pixels = 16 * 20 + 3;

Bytes
uniform_pixels(std::uint8_t red, std::uint8_t alpha, int count = pixel_count)
{
    Bytes pixels(4 * count);
    for (int i = 0; i < count; ++i) {
        pixels[4 * i] = static_cast<std::uint8_t>(red + i);
        pixels[4 * i + 1] = static_cast<std::uint8_t>(3 * i);
        pixels[4 * i + 2] = 200;
        pixels[4 * i + 3] = alpha;
    }
    return pixels;
}

class ShortcutTest : public PerVariantTest {
protected:
    void
    SetUp() override
    {
        PerVariantTest::SetUp();
        path_counts = {};
    }

    // Runs the blit with the variant and the reference; the counts are the
    // variant's.
    void
    blit(const Bytes &source, const Bytes &destination, const Bytes *mask)
    {
        blit_image(source, destination, row_pixels, rows, mask, 1);
    }

    // The same over a width x height image, the mask (if any) read
    // coverage_step bytes a pixel.
    void
    blit_image(const Bytes &source, const Bytes &destination, int width,
               int height, const Bytes *mask, int coverage_step)
    {
        Bytes actual = destination, expected = destination;
        auto call = blit_call(actual, width, source, width, width, height);
        if (mask != nullptr) {
            call = with_mask(call, *mask, width, coverage_step);
        }
        compositing::scalar_variant.alpha_blit(
            with_destination(call, expected));
        path_counts = {};
        GetParam()->alpha_blit(call);
        EXPECT_EQ(actual, expected);
    }

    void
    blend(const Bytes &frame, const Bytes &mask, std::array<int, 3> colour,
          int alpha)
    {
        Bytes actual = frame, expected = frame;
        auto call =
            blend_call(actual, row_pixels, rows, mask, row_pixels, rows, 0, 0,
                       colour[0], colour[1], colour[2], alpha);
        compositing::scalar_variant.solid_mask_blend(
            with_destination(call, expected));
        path_counts = {};
        GetParam()->solid_mask_blend(call);
        EXPECT_EQ(actual, expected);
    }

    template <class Call>
    static Call
    with_destination(Call call, Bytes &destination)
    {
        call.destination = writable(destination);
        return call;
    }
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ShortcutTest);
INSTANTIATE_TEST_SUITE_P(Vector, ShortcutTest,
                         testing::ValuesIn(vector_variants()), variant_name);

TEST_P(ShortcutTest, BlitSkipsTransparentAndCopiesOpaqueGroups)
{
    blit(uniform_pixels(10, 0), uniform_pixels(50, 128), nullptr);
    EXPECT_GT(path_counts.blit_transparent_groups, 0u);
    EXPECT_EQ(path_counts.blit_over_opaque_groups +
                  path_counts.blit_staged_groups +
                  path_counts.blit_divided_in_place_groups,
              0u);

    blit(uniform_pixels(10, 255), uniform_pixels(50, 128), nullptr);
    // Every whole group; the partial ones copy their lanes.
    EXPECT_EQ(path_counts.blit_opaque_source_groups,
              std::uint64_t{rows} * (row_pixels / groups().blit_lanes));
}

TEST_P(ShortcutTest, BlitOverAnOpaqueDestinationTakesTheLerp)
{
    for (const bool masked : {false, true}) {
        const Bytes mask(pixel_count, 200);
        blit(uniform_pixels(10, 77), uniform_pixels(50, 255),
             masked ? &mask : nullptr);
        EXPECT_GT(path_counts.blit_over_opaque_groups, 0u);
        EXPECT_EQ(path_counts.blit_staged_groups +
                      path_counts.blit_divided_in_place_groups,
                  0u);
    }
}

// A long row over an opaque frame runs on through the lerp after its first
// lerped group, where the lanes divide in place; the run skips transparent
// groups, stores around pixels of effective alpha 0, stores whole the groups
// whose every pixel changes, and hands a group over a destination that is
// not opaque back to the sorting.  Bytes and counts hold for every mask
// step, each row ending in a partial group.
TEST_P(ShortcutTest, BlitLongRowsOverAnOpaqueFrameRunThroughTheLerp)
{
    constexpr int width = long_row_pixels;
    constexpr int height = 2;
    Bytes source(4 * width * height), frame(4 * width * height);
    Bytes mask(width * height);
    for (int i = 0; i < width * height; ++i) {
        const int x = i % width;
        for (int c = 0; c < 3; ++c) {
            source[4 * i + c] = static_cast<std::uint8_t>(37 * i + 11 * c);
            frame[4 * i + c] = static_cast<std::uint8_t>(91 * i + 5 * c);
        }
        // In the transparent band, two groups (of 8 lanes and of 16) whose
        // last lane alone is live, the first over the opaque frame and the
        // second not.
        const bool band = x >= 176 && x < 240 && x != 191 && x != 223;
        source[4 * i + 3] = band || (x < 160 && i % 7 == 0)
                                ? 0
                                : static_cast<std::uint8_t>(1 + i % 255);
        frame[4 * i + 3] = (x >= 100 && x < 140) || x == 223 ? 128 : 255;
        mask[i] = static_cast<std::uint8_t>(255 - i % 3);
    }
    const bool runs = !groups().stages_division;
    for (const int step : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const Bytes wide_mask = step == 4 ? Bytes(4 * mask.size(), 200) : mask;
        blit_image(source, frame, width, height,
                   step == 0 ? nullptr : &wide_mask, step);
        EXPECT_GT(path_counts.blit_over_opaque_groups, 0u);
        EXPECT_GT(path_counts.blit_transparent_groups, 0u);
        EXPECT_GT(path_counts.blit_divided_in_place_groups +
                      path_counts.blit_staged_groups,
                  0u);
        if (runs) {
            // Every whole group past a row's first lerped one but the
            // hand-backs and the groups sorted after them.
            EXPECT_GT(path_counts.blit_run_groups,
                      std::uint64_t{height} * (width / groups().blit_lanes) /
                          2);
            EXPECT_GT(path_counts.blit_run_live_groups, 0u);
            EXPECT_LT(path_counts.blit_run_live_groups,
                      path_counts.blit_run_groups);
        }
        else {
            EXPECT_EQ(path_counts.blit_run_groups, 0u);
        }
    }
}

// An unmasked long row, where the lanes divide in place, runs on through
// groups that need no arithmetic once one of them is sorted: transparent
// sources, opaque ones, and sources whose every pixel is live over a
// transparent destination.  The run hands back a group with a transparent
// pixel among live ones and one that divides, and takes up again after
// them; with a mask it is never taken.
TEST_P(ShortcutTest, BlitLongUnmaskedRowsRunThroughGroupsThatNeedNoArithmetic)
{
    constexpr int width = long_row_pixels;
    constexpr int height = 2;
    Bytes source(4 * width * height), frame(4 * width * height);
    for (int i = 0; i < width * height; ++i) {
        const int x = i % width;
        for (int c = 0; c < 3; ++c) {
            source[4 * i + c] = static_cast<std::uint8_t>(37 * i + 11 * c);
            frame[4 * i + c] = static_cast<std::uint8_t>(91 * i + 5 * c);
        }
        const auto partial = static_cast<std::uint8_t>(1 + i % 254);
        source[4 * i + 3] = x < 48 || (x >= 240 && x != 260) || x == 131 ? 0
                            : x < 96                                     ? 255
                                     : partial;
        frame[4 * i + 3] = x >= 176 && x < 240 ? partial : 0;
    }
    const Bytes mask(width * height, 254);
    for (const int step : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        blit_image(source, frame, width, height, step == 0 ? nullptr : &mask,
                   step);
        EXPECT_GT(path_counts.blit_divided_in_place_groups +
                      path_counts.blit_staged_groups,
                  0u);
        if (step == 0 && !groups().stages_division) {
            EXPECT_GT(path_counts.blit_copy_run_groups,
                      std::uint64_t{height} * (width / groups().blit_lanes) /
                          2);
        }
        else {
            EXPECT_EQ(path_counts.blit_copy_run_groups, 0u);
        }
    }
}

// Every pixel divides, or one in five and the others are transparent: a
// variant that stages the division stages the second kind in long rows,
// and short rows divide in place.  Which rows are long is the prefetches'
// choice, which a change of distance may move.
TEST_P(ShortcutTest, BlitDividesInPlaceOrStagesByHowManyLanesDivide)
{
    for (const int width : {row_pixels, long_row_pixels}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int count = width * rows;
        const Bytes destination = uniform_pixels(50, 128, count);
        blit_image(uniform_pixels(10, 77, count), destination, width, rows,
                   nullptr, 1);
        EXPECT_GT(path_counts.blit_divided_in_place_groups, 0u);
        EXPECT_EQ(path_counts.blit_staged_groups, 0u);

        Bytes source = uniform_pixels(10, 0, count);
        for (int i = 0; i < count; i += 5) {
            source[4 * i + 3] = 77;
        }
        blit_image(source, destination, width, rows, nullptr, 1);
        const bool long_row = width > compositing::near_prefetch_pixels;
        if (groups().stages_division && long_row) {
            EXPECT_GT(path_counts.blit_staged_groups, 0u);
        }
        else {
            EXPECT_EQ(path_counts.blit_staged_groups, 0u);
            EXPECT_GT(path_counts.blit_divided_in_place_groups, 0u);
        }
    }
}

TEST_P(ShortcutTest, BlitLeavesOverlappingRowsToTheReference)
{
    Bytes image = uniform_pixels(10, 77);
    const Bytes before = image;
    auto call =
        blit_call(image, row_pixels, image, row_pixels, row_pixels - 1, 1);
    call.destination_x0 = 1;
    Bytes expected = before;
    auto reference_call = with_destination(call, expected);
    reference_call.source = read_only(expected);
    compositing::scalar_variant.alpha_blit(reference_call);
    path_counts = {};
    GetParam()->alpha_blit(call);
    EXPECT_EQ(image, expected);
    EXPECT_EQ(path_counts.blit_reference_rows, 1u);
}

// How a variant stores a group: whole ones by a plain store or by the form
// for some lanes, and which form that is.
struct StoreForms {
    bool plain_when_whole;
    std::uint64_t PathCounts::*some_lanes;
};

StoreForms
store_forms(const KernelVariant &variant)
{
    const std::string name = variant.name;
    if (name == "avx512") {
        return {false, &PathCounts::masked_group_stores};
    }
    if (name == "avx2") {
        return {true, &PathCounts::masked_group_stores};
    }
    return {true, &PathCounts::lane_by_lane_group_stores};
}

std::uint64_t
group_stores_of_some_lanes()
{
    return path_counts.masked_group_stores +
           path_counts.lane_by_lane_group_stores;
}

TEST_P(ShortcutTest, GroupsWhoseLanesAllChangeTakeAPlainStore)
{
    const StoreForms forms = store_forms(variant());
    const std::uint64_t whole_groups =
        std::uint64_t{rows} * (row_pixels / groups().blit_lanes);
    // Every pixel divides; the last group of each row is partial.
    blit(uniform_pixels(10, 77), uniform_pixels(50, 128), nullptr);
    if (forms.plain_when_whole) {
        EXPECT_EQ(path_counts.whole_group_stores, whole_groups);
        EXPECT_EQ(path_counts.*forms.some_lanes, std::uint64_t{rows});
    }
    else {
        EXPECT_EQ(path_counts.whole_group_stores, 0u);
        EXPECT_EQ(path_counts.*forms.some_lanes, whole_groups + rows);
    }
    EXPECT_EQ(group_stores_of_some_lanes(), path_counts.*forms.some_lanes);

    const Bytes mask(pixel_count, 201);
    blend(uniform_pixels(50, 128), mask, {250, 90, 30}, 160);
    EXPECT_EQ(path_counts.whole_group_stores,
              forms.plain_when_whole
                  ? std::uint64_t{rows} * (row_pixels / groups().blend_lanes)
                  : 0u);
    EXPECT_GT(path_counts.*forms.some_lanes, 0u);
    EXPECT_EQ(group_stores_of_some_lanes(), path_counts.*forms.some_lanes);
}

TEST_P(ShortcutTest, MixedGroupsTakeTheVariantsFormForSomeLanes)
{
    const StoreForms forms = store_forms(variant());
    // Every third pixel is left alone, so no group changes whole.
    Bytes source = uniform_pixels(10, 77);
    Bytes mask(pixel_count, 201);
    for (int i = 0; i < pixel_count; i += 3) {
        source[4 * i + 3] = 0;
        mask[i] = 0;
    }
    for (const bool masked : {false, true}) {
        blit(source, uniform_pixels(50, 128), masked ? &mask : nullptr);
        EXPECT_EQ(path_counts.whole_group_stores, 0u);
        EXPECT_GE(path_counts.*forms.some_lanes,
                  std::uint64_t{rows} * (row_pixels / groups().blit_lanes));
        EXPECT_EQ(group_stores_of_some_lanes(), path_counts.*forms.some_lanes);
    }
    for (const int alpha : {255, 160}) {
        blend(uniform_pixels(50, alpha == 255 ? 255 : 128), mask,
              {250, 90, 30}, alpha);
        EXPECT_EQ(path_counts.whole_group_stores, 0u);
        EXPECT_GE(path_counts.*forms.some_lanes,
                  std::uint64_t{rows} * (row_pixels / groups().blend_lanes));
        EXPECT_EQ(group_stores_of_some_lanes(), path_counts.*forms.some_lanes);
    }
}

TEST_P(ShortcutTest, BlendPaintsSolidGroupsAndLerpsOverOpaquePixels)
{
    const Bytes opaque = uniform_pixels(50, 255);
    blend(opaque, Bytes(pixel_count, 255), {250, 90, 30}, 255);
    EXPECT_EQ(path_counts.blend_solid_groups,
              std::uint64_t{rows} * (row_pixels / groups().blend_lanes));

    Bytes mask(pixel_count);
    for (int i = 0; i < pixel_count; ++i) {
        mask[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 37 * i);
    }
    blend(opaque, mask, {250, 90, 30}, 255);
    EXPECT_GT(path_counts.blend_lerp_groups, 0u);
    EXPECT_EQ(path_counts.blend_float_filter_groups, 0u);
}

TEST_P(ShortcutTest, BlendFloatFilterDividesByAConstantOverOpaquePixels)
{
    const Bytes mask(pixel_count, 201);
    blend(uniform_pixels(50, 255), mask, {250, 90, 30}, 160);
    EXPECT_GT(path_counts.blend_float_filter_opaque_groups, 0u);
    EXPECT_EQ(path_counts.blend_float_filter_opaque_groups,
              path_counts.blend_float_filter_groups);

    blend(uniform_pixels(50, 128), mask, {250, 90, 30}, 160);
    EXPECT_GT(path_counts.blend_float_filter_groups, 0u);
    EXPECT_EQ(path_counts.blend_float_filter_opaque_groups, 0u);
}

TEST_P(ShortcutTest, BlendTakesTheDoubleBodyAndTheReferenceWhereItMust)
{
    // Out-of-range paint: the double body alone.
    blend(uniform_pixels(50, 128), Bytes(pixel_count, 201), {300, 90, 30},
          160);
    EXPECT_GT(path_counts.blend_double_groups, 0u);
    EXPECT_EQ(path_counts.blend_float_filter_groups, 0u);

    // (111, 111, 111, 2) under coverage 150, colour 223 at alpha 1 is
    // exactly 136.5: near a tie in both bodies.
    Bytes frame(4 * pixel_count, 111);
    for (int i = 0; i < pixel_count; ++i) {
        frame[4 * i + 3] = 2;
    }
    blend(frame, Bytes(pixel_count, 150), {223, 223, 223}, 1);
    EXPECT_GT(path_counts.blend_reference_groups, 0u);
    EXPECT_EQ(path_counts.blend_reference_groups,
              path_counts.blend_double_groups);
    EXPECT_EQ(path_counts.blend_reference_pixels, std::uint64_t{pixel_count});

    // Only that pixel goes to the reference: every third pixel is one, the
    // others transparent, which come out as the colour itself, far from a
    // tie, and are stored with the rest of their group.
    std::uint64_t tie_pixels = 0;
    for (int i = 0; i < pixel_count; ++i) {
        if (i % 3 != 0) {
            std::fill_n(frame.begin() + 4 * i, 4, std::uint8_t{0});
        }
        else {
            ++tie_pixels;
        }
    }
    blend(frame, Bytes(pixel_count, 150), {223, 223, 223}, 1);
    EXPECT_EQ(path_counts.blend_reference_groups,
              path_counts.blend_double_groups);
    EXPECT_EQ(path_counts.blend_reference_pixels, tie_pixels);
}

TEST_P(ShortcutTest, BlendLeavesRowsOverlappingTheirMaskToTheReference)
{
    Bytes frame = uniform_pixels(50, 128);
    Bytes expected = frame;
    const auto overlapping = [](Bytes &bytes) {
        compositing::SolidMaskBlendCall call{};
        call.destination = {bytes.data(), 4 * row_pixels};
        call.mask = {bytes.data() + 8, row_pixels};
        call.frame_width = call.mask_width = row_pixels;
        call.frame_height = call.mask_height = 1;
        call.red = call.green = call.blue = 90;
        call.alpha = 200;
        return call;
    };
    compositing::scalar_variant.solid_mask_blend(overlapping(expected));
    path_counts = {};
    GetParam()->solid_mask_blend(overlapping(frame));
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(path_counts.blend_reference_rows, 1u);
}

// ---- every row length, every step ------------------------------------------

// Rows of `count` pixels, `rows` of them, every pixel alike: a blit with
// coverage step 0 (unmasked), 1 or 4 and a blend, each checked against the
// reference before its counts are read.
class RowLengthTest : public PerVariantTest {
protected:
    static constexpr int rows = 3;

    void
    SetUp() override
    {
        PerVariantTest::SetUp();
        path_counts = {};
    }

    void
    blit(int count, int step, std::uint8_t source_alpha,
         std::uint8_t destination_alpha, std::uint8_t cover)
    {
        Bytes source(4 * count * rows, 90), destination(4 * count * rows, 40);
        for (int i = 0; i < count * rows; ++i) {
            source[4 * i + 3] = source_alpha;
            destination[4 * i + 3] = destination_alpha;
        }
        const Bytes mask(static_cast<std::size_t>(4 * count * rows), cover);
        Bytes actual = destination, expected = destination;
        auto call = blit_call(expected, count, source, count, count, rows);
        if (step != 0) {
            call = with_mask(call, mask, count, step);
        }
        compositing::scalar_variant.alpha_blit(call);
        call.destination = writable(actual);
        path_counts = {};
        GetParam()->alpha_blit(call);
        EXPECT_EQ(actual, expected);
    }

    void
    blend(int count, std::uint8_t destination_alpha, std::uint8_t cover,
          int alpha)
    {
        blend_through(count, destination_alpha,
                      Bytes(static_cast<std::size_t>(count * rows), cover),
                      alpha);
    }

    // The same through a mask of count x rows bytes; returns whether the
    // reference changed the frame.
    bool
    blend_through(int count, std::uint8_t destination_alpha, const Bytes &mask,
                  int alpha)
    {
        Bytes frame(4 * count * rows, 40);
        for (int i = 0; i < count * rows; ++i) {
            frame[4 * i + 3] = destination_alpha;
        }
        Bytes actual = frame, expected = frame;
        auto call = blend_call(expected, count, rows, mask, count, rows, 0, 0,
                               250, 90, 30, alpha);
        compositing::scalar_variant.solid_mask_blend(call);
        call.destination = writable(actual);
        path_counts = {};
        GetParam()->solid_mask_blend(call);
        EXPECT_EQ(actual, expected);
        return expected != frame;
    }

    // 1, 2, one and two whole groups, one more than each, and a row longer
    // than a short blend row.
    static std::vector<int>
    row_lengths(int lanes)
    {
        const int long_row = std::max(4 * lanes, short_blend_row_pixels + 1);
        return {1, 2, lanes, lanes + 1, 2 * lanes, 2 * lanes + 1, long_row};
    }
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RowLengthTest);
INSTANTIATE_TEST_SUITE_P(Vector, RowLengthTest,
                         testing::ValuesIn(vector_variants()), variant_name);

std::uint64_t
groups_of(int count, int lanes)
{
    return static_cast<std::uint64_t>((count + lanes - 1) / lanes);
}

// Catches a lost shortcut: rows of 2 pixels or of whole groups sent to the
// reference or split differently, step 4 declined, a whole last group
// taken as a partial one.  Only a 1-pixel row goes to the reference whole.
TEST_P(RowLengthTest, BlitRowsOfEveryLengthAndStepTakeTheirShortcuts)
{
    const int lanes = groups().blit_lanes;
    for (const int count : row_lengths(lanes)) {
        for (const int step : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message()
                         << count << " pixels, step " << step);
            const std::uint64_t reference_rows = count == 1 ? rows : 0;
            const std::uint64_t groups =
                count == 1 ? 0 : rows * groups_of(count, lanes);
            // The last group of a step-4 row reads its coverage as a
            // partial one, but with all its pixels it is copied whole too.
            const std::uint64_t whole_groups =
                count == 1 ? 0
                           : rows * static_cast<std::uint64_t>(count / lanes);

            blit(count, step, step == 0 ? 0 : 200, 128, 0);
            EXPECT_EQ(path_counts.blit_reference_rows, reference_rows);
            EXPECT_EQ(path_counts.blit_transparent_groups, groups);

            blit(count, step, 255, 128, 255);
            EXPECT_EQ(path_counts.blit_reference_rows, reference_rows);
            EXPECT_EQ(path_counts.blit_opaque_source_groups, whole_groups);

            blit(count, step, 128, 255, 200);
            EXPECT_EQ(path_counts.blit_reference_rows, reference_rows);
            EXPECT_EQ(path_counts.blit_over_opaque_groups, groups);
        }
    }
}

TEST_P(RowLengthTest, BlendRowsOfEveryLengthTakeTheirShortcuts)
{
    const int lanes = groups().blend_lanes;
    for (const int count : row_lengths(lanes)) {
        SCOPED_TRACE(testing::Message() << count << " pixels");
        const std::uint64_t reference_rows = count == 1 ? rows : 0;
        const std::uint64_t groups =
            count == 1 ? 0 : rows * groups_of(count, lanes);
        const std::uint64_t whole_groups =
            count == 1 ? 0 : rows * static_cast<std::uint64_t>(count / lanes);

        // An uncovered row is skipped whole when short but more than one
        // group, else by groups.
        const bool short_row =
            count > lanes && count <= short_blend_row_pixels;
        blend(count, 128, 0, 170);
        EXPECT_EQ(path_counts.blend_reference_rows,
                  short_row ? 0 : reference_rows);
        EXPECT_EQ(path_counts.blend_uncovered_rows, short_row ? rows : 0u);
        EXPECT_EQ(path_counts.blend_uncovered_groups, short_row ? 0 : groups);

        blend(count, 128, 255, 255);
        EXPECT_EQ(path_counts.blend_reference_rows, reference_rows);
        EXPECT_EQ(path_counts.blend_solid_groups, whole_groups);

        blend(count, 255, 200, 255);
        EXPECT_EQ(path_counts.blend_reference_rows, reference_rows);
        EXPECT_EQ(path_counts.blend_lerp_groups +
                      path_counts.blend_solid_groups,
                  groups);
    }
}

// Catches a short row taken for uncovered while a pixel of it has
// coverage: every length up to one past a short row, the one covered pixel
// at every place in it.
TEST_P(RowLengthTest, BlendSkipsNoShortRowWithACoveredPixel)
{
    for (int count = 1; count <= short_blend_row_pixels + 1; ++count) {
        for (int covered = 0; covered < count; ++covered) {
            SCOPED_TRACE(testing::Message()
                         << "pixel " << covered << " of " << count);
            Bytes mask(static_cast<std::size_t>(count * rows), 0);
            for (int y = 0; y < rows; ++y) {
                mask[static_cast<std::size_t>(y * count + covered)] = 1;
            }
            ASSERT_TRUE(blend_through(count, 40, mask, 255));
            EXPECT_EQ(path_counts.blend_uncovered_rows, 0u);
        }
    }
}

// Catches an overlap test that takes touching spans for overlapping ones:
// a row whose destination begins right after its source or coverage, or
// ends right before it, shares no byte with it and keeps the vector path.
TEST_P(ShortcutTest, RowsBesideTheirSourceOrMaskKeepTheVectorPath)
{
    const int count = 2 * groups().blit_lanes + 1;
    const std::ptrdiff_t pixels = 4 * count;
    Bytes array = uniform_pixels(10, 77);
    ASSERT_GE(array.size(), static_cast<std::size_t>(3 * pixels));
    for (const std::ptrdiff_t shift : {pixels, -pixels}) {
        compositing::AlphaBlitCall call{};
        call.destination = {array.data() + pixels + shift, pixels};
        call.source = {array.data() + pixels, pixels};
        call.destination_width = call.source_width = count;
        call.copy_width = count;
        call.copy_height = 1;
        path_counts = {};
        GetParam()->alpha_blit(call);
        EXPECT_EQ(path_counts.blit_reference_rows, 0u) << "shift " << shift;

        const Bytes source = uniform_pixels(10, 77);
        call.source = {source.data(), pixels};
        call.masked = true;
        call.mask_width = count;
        call.mask_channels = 1;
        // The coverage just after the destination, or ending just before.
        call.destination = {array.data() + pixels, pixels};
        call.mask = {array.data() + (shift > 0 ? 2 * pixels : pixels - count),
                     count};
        path_counts = {};
        GetParam()->alpha_blit(call);
        EXPECT_EQ(path_counts.blit_reference_rows, 0u) << "mask " << shift;

        compositing::SolidMaskBlendCall blend_row{};
        blend_row.destination = {array.data() + pixels, pixels};
        blend_row.mask = call.mask;
        blend_row.frame_width = blend_row.mask_width = count;
        blend_row.frame_height = blend_row.mask_height = 1;
        blend_row.red = blend_row.green = blend_row.blue = 90;
        blend_row.alpha = 200;
        path_counts = {};
        GetParam()->solid_mask_blend(blend_row);
        EXPECT_EQ(path_counts.blend_reference_rows, 0u) << "mask " << shift;
    }
}

}  // namespace
