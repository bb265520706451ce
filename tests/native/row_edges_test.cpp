// What the kernels touch at the edges of a row and of a group: buffers that
// end or start at an inaccessible page, rows whose buffers overlap by their
// first or last byte, groups alike but for one lane, and untouched pixels
// on a read-only page beside every store path.
//
// Row lengths lie around every group width (4, 8 and 16 pixels): whole
// groups, one pixel more and one less.  Each test runs once per variant
// built into the program; a variant the CPU lacks is a visible skip.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "call_builders.h"
#include "guarded_pages.h"
#include "kernel_variant.h"
#include "test_content.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;
using compositing::KernelVariant;

constexpr int longest_row = 33;

// How a blit reads its coverage: not at all, or every 1 or 4 bytes.
enum class Coverage { none, step1, step4 };

int
coverage_step(Coverage coverage)
{
    return coverage == Coverage::step4 ? 4 : 1;
}

// Bytes of a mask of `rows` rows of `width` pixels whose last row ends at
// the coverage byte of its last pixel, as short as the bounds check allows.
std::size_t
tight_mask_length(Coverage coverage, int width, int rows)
{
    const int step = coverage_step(coverage);
    return static_cast<std::size_t>((rows - 1) * width * step +
                                    (width - 1) * step + 1);
}

// Content that steers groups onto each path: mixed, opaque source at full
// coverage (the copy of whole groups), or any source over an opaque
// destination (the lerp).
enum class Content { mixed, opaque_source, opaque_destination };

const Content every_content[] = {Content::mixed, Content::opaque_source,
                                 Content::opaque_destination};

void
shape_content(Content content, Bytes &source, Bytes &destination,
              Bytes &coverage)
{
    if (content == Content::opaque_source) {
        for (std::size_t i = 3; i < source.size(); i += 4) {
            source[i] = 255;
        }
        std::fill(coverage.begin(), coverage.end(), 255);
    }
    if (content == Content::opaque_destination) {
        for (std::size_t i = 3; i < destination.size(); i += 4) {
            destination[i] = 255;
        }
    }
}

const char *
describe(Coverage coverage)
{
    const char *coverages[] = {"unmasked", "step 1", "step 4"};
    return coverages[static_cast<int>(coverage)];
}

std::string
describe(Coverage coverage, Content content)
{
    const char *contents[] = {"mixed", "opaque source", "opaque destination"};
    return std::string(describe(coverage)) + ", " +
           contents[static_cast<int>(content)];
}

// ---- buffers at an inaccessible page ---------------------------------------

enum class Edge { start, end };

// Room for a buffer of up to a page between two inaccessible pages, so that
// a read or store one byte before its start or past its end faults.
class GuardedBuffer {
public:
    GuardedBuffer() : pages_(3)
    {
        ok_ = pages_.ok() && pages_.protect(0, 1, PageAccess::none) &&
              pages_.protect(2, 1, PageAccess::none);
    }
    bool
    ok() const
    {
        return ok_;
    }
    // `content` copied to start at the first page's end or to end at the
    // last page's start.
    std::uint8_t *
    place(const Bytes &content, Edge edge)
    {
        std::uint8_t *at = edge == Edge::start
                               ? pages_.page_start(1)
                               : pages_.page_start(2) - content.size();
        std::memcpy(at, content.data(), content.size());
        return at;
    }

private:
    GuardedPages pages_;
    bool ok_ = false;
};

class EveryVariantTest : public PerVariantTest {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryVariantTest);
INSTANTIATE_TEST_SUITE_P(Variants, EveryVariantTest,
                         testing::ValuesIn(every_variant()), variant_name);

// Catches a group that reads or stores past a buffer's end or before its
// start, such as a step-4 row's last whole group reading all four bytes of
// its last mask pixel (which only byte 0 of is sure to exist), or a copy
// of an opaque group that stores a lane past the row.  Two rows per call,
// every buffer as short as the bounds check allows, all three at the same
// edge.
TEST_P(EveryVariantTest, BlitTouchesNoByteBeyondItsBuffers)
{
    std::mt19937 random(101);
    GuardedBuffer destination_room, source_room, mask_room;
    ASSERT_TRUE(destination_room.ok() && source_room.ok() && mask_room.ok());
    const int rows = 2;
    for (int count = 1; count <= longest_row; ++count) {
        for (const Coverage coverage :
             {Coverage::none, Coverage::step1, Coverage::step4}) {
            for (const Content content : every_content) {
                for (const Edge edge : {Edge::start, Edge::end}) {
                    Bytes source = typical_pixels(count * rows, random);
                    Bytes destination = typical_pixels(count * rows, random);
                    Bytes mask = typical_coverage(
                        tight_mask_length(coverage, count, rows), random);
                    shape_content(content, source, destination, mask);
                    Bytes expected = destination;
                    auto call =
                        blit_call(expected, count, source, count, count, rows);
                    if (coverage != Coverage::none) {
                        call = with_mask(call, mask, count,
                                         coverage_step(coverage));
                    }
                    compositing::scalar_variant.alpha_blit(call);

                    std::uint8_t *guarded =
                        destination_room.place(destination, edge);
                    call.destination = {guarded, 4 * count * rows};
                    call.source = {source_room.place(source, edge),
                                   4 * count * rows};
                    if (coverage != Coverage::none) {
                        call.mask = {mask_room.place(mask, edge),
                                     static_cast<std::int64_t>(mask.size())};
                    }
                    variant().alpha_blit(call);
                    ASSERT_EQ(0, std::memcmp(guarded, expected.data(),
                                             expected.size()))
                        << first_difference(guarded, expected.data(),
                                            expected.size())
                        << "; " << count << " pixels, "
                        << describe(coverage, content)
                        << (edge == Edge::start ? ", at the start"
                                                : ", at the end");
                }
            }
        }
    }
}

// The same for the blend: a frame and mask of two rows each, at paint that
// takes each body (solid, lerp, float filter, double body).
TEST_P(EveryVariantTest, BlendTouchesNoByteBeyondItsBuffers)
{
    std::mt19937 random(103);
    GuardedBuffer frame_room, mask_room;
    ASSERT_TRUE(frame_room.ok() && mask_room.ok());
    const int rows = 2;
    for (int count = 1; count <= longest_row; ++count) {
        for (const Content content : every_content) {
            for (const int alpha : {255, 170, 300}) {
                for (const Edge edge : {Edge::start, Edge::end}) {
                    Bytes unused;
                    Bytes frame = typical_pixels(count * rows, random);
                    Bytes mask = typical_coverage(count * rows, random);
                    shape_content(content, unused, frame, mask);
                    Bytes expected = frame;
                    auto call = blend_call(expected, count, rows, mask, count,
                                           rows, 0, 0, 30, 140, 250, alpha);
                    compositing::scalar_variant.solid_mask_blend(call);

                    std::uint8_t *guarded = frame_room.place(frame, edge);
                    call.destination = {guarded, 4 * count * rows};
                    call.mask = {mask_room.place(mask, edge), count * rows};
                    variant().solid_mask_blend(call);
                    ASSERT_EQ(0, std::memcmp(guarded, expected.data(),
                                             expected.size()))
                        << first_difference(guarded, expected.data(),
                                            expected.size())
                        << "; " << count << " pixels, alpha " << alpha
                        << (edge == Edge::start ? ", at the start"
                                                : ", at the end");
                }
            }
        }
    }
}

// ---- untouched pixels on a read-only page ----------------------------------

// A row of `count` pixels across a page boundary at pixel `boundary`, with
// either side's page made read-only and its pixels left alone (alpha or
// coverage 0).  A store into them, even of the bytes already there, faults.
// Row lengths of whole groups put the untouched pixels in a whole group,
// others in the partial last one; paint and content reach every store
// path: the copy of opaque pixels, the lerp over an opaque frame, the
// division, the float filter and the double body.
class ReadOnlyNeighbours {
public:
    ReadOnlyNeighbours() : pages_(2)
    {
    }
    bool
    ok() const
    {
        return pages_.ok();
    }
    std::uint8_t *
    row(int boundary) const
    {
        return pages_.page_start(1) - 4 * boundary;
    }
    // Copies the row in, then seals the page of the untouched side.
    bool
    fill_and_seal(const Bytes &pixels, int boundary, bool sealed_after)
    {
        if (!pages_.protect(0, 2, PageAccess::read_write)) {
            return false;
        }
        std::memcpy(row(boundary), pixels.data(), pixels.size());
        return pages_.protect(sealed_after ? 1 : 0, 1, PageAccess::read_only);
    }
    bool
    unseal()
    {
        return pages_.protect(0, 2, PageAccess::read_write);
    }
    // Runs `composite` on `pixels` laid across the boundary with the
    // untouched side sealed, and says whether it left the expected bytes.
    template <typename Composite>
    testing::AssertionResult
    composites_to(const Bytes &pixels, int boundary, bool sealed_after,
                  const Bytes &expected, Composite composite)
    {
        if (!fill_and_seal(pixels, boundary, sealed_after)) {
            return testing::AssertionFailure() << "pages not sealed";
        }
        composite(compositing::WritableBytes{
            row(boundary), static_cast<std::int64_t>(pixels.size())});
        const bool same =
            std::memcmp(row(boundary), expected.data(), expected.size()) == 0;
        if (!unseal()) {
            return testing::AssertionFailure() << "pages not unsealed";
        }
        return same ? testing::AssertionSuccess()
                    : testing::AssertionFailure()
                          << "bytes differ from the reference's, boundary "
                          << boundary
                          << (sealed_after ? ", sealed after"
                                           : ", sealed before");
    }

private:
    GuardedPages pages_;
};

// Every row length the store paths take, whole groups and partial ones,
// each boundary between its touched and untouched pixels, with the
// untouched side after it or before it; and a row longer than 128 pixels,
// which the blit takes in runs over an opaque frame, at boundaries on both
// sides of group edges far into it.
template <typename Body>
void
for_each_untouched_side(Body body)
{
    const auto sides = [&](int count, int boundary) {
        for (const bool sealed_after : {true, false}) {
            body(count, boundary, sealed_after);
            if (testing::Test::HasFatalFailure()) {
                return false;
            }
        }
        return true;
    };
    for (const int count : {8, 11, 16, 17, 32, 33}) {
        for (int boundary = 1; boundary < count; ++boundary) {
            if (!sides(count, boundary)) {
                return;
            }
        }
    }
    constexpr int long_row = 16 * 9 + 3;
    for (const int boundary : {1, 17, 47, 48, 49, 100, long_row - 1}) {
        if (!sides(long_row, boundary)) {
            return;
        }
    }
}

// Makes the untouched side's pixels untouched: their alpha or coverage,
// the byte at `offset` of every `step`, becomes 0.
void
clear_untouched_side(Bytes &bytes, int step, int offset, int count,
                     int boundary, bool sealed_after)
{
    for (int i = 0; i < count; ++i) {
        if (sealed_after ? i >= boundary : i < boundary) {
            bytes[step * i + offset] = 0;
        }
    }
}

// Blits a row of `count` pixels across the boundary with the variant, the
// untouched side of its source or coverage cleared and sealed, and says
// whether it left the reference's bytes.
testing::AssertionResult
blit_leaves_untouched_side(const KernelVariant &variant,
                           ReadOnlyNeighbours &pages, Bytes source,
                           const Bytes &destination, Bytes mask,
                           Coverage coverage, int count, int boundary,
                           bool sealed_after)
{
    const int step = coverage_step(coverage);
    if (coverage == Coverage::none) {
        clear_untouched_side(source, 4, 3, count, boundary, sealed_after);
    }
    else {
        clear_untouched_side(mask, step, 0, count, boundary, sealed_after);
    }
    Bytes expected = destination;
    auto call = blit_call(expected, count, source, count, count, 1);
    if (coverage != Coverage::none) {
        call = with_mask(call, mask, count, step);
    }
    compositing::scalar_variant.alpha_blit(call);
    return pages.composites_to(destination, boundary, sealed_after, expected,
                               [&](compositing::WritableBytes row) {
                                   call.destination = row;
                                   variant.alpha_blit(call);
                               });
}

// Catches a plain store in place of a masked one on any store path, in
// whole groups and partial ones, on both sides of the touched pixels.
TEST_P(EveryVariantTest, BlitStoresNothingIntoUntouchedPixels)
{
    std::mt19937 random(107);
    ReadOnlyNeighbours pages;
    ASSERT_TRUE(pages.ok());
    for_each_untouched_side([&](int count, int boundary, bool sealed_after) {
        for (const Coverage coverage :
             {Coverage::none, Coverage::step1, Coverage::step4}) {
            for (const Content content : every_content) {
                Bytes source = typical_pixels(count, random);
                Bytes destination = typical_pixels(count, random);
                Bytes mask = typical_coverage(
                    tight_mask_length(coverage, count, 1), random);
                shape_content(content, source, destination, mask);
                ASSERT_TRUE(blit_leaves_untouched_side(
                    variant(), pages, source, destination, mask, coverage,
                    count, boundary, sealed_after))
                    << count << " pixels, " << describe(coverage, content);
            }
        }
    });
}

// Catches a run group that stores the one lane it leaves alone, if only
// with that lane's own bytes.  A long row runs over an opaque frame (the
// lerp) or a transparent one (the copies), its pixels live up to a group
// whose last lane alone is untouched, the first pixel of a read-only page;
// or untouched from the row's start to a group whose first lane alone is,
// the last pixel of one.  Every whole group but the first, which starts the
// run, takes its turn, at each place in the run's loops.
TEST_P(EveryVariantTest, BlitRunsStoreNothingIntoTheirOneUntouchedLane)
{
    std::mt19937 random(131);
    ReadOnlyNeighbours pages;
    ASSERT_TRUE(pages.ok());
    const int lanes = groups().blit_lanes;
    const int count = 16 * 12 + 3;
    // Alphas and coverage whose effective alpha is never 0.
    const auto live = [&] {
        return static_cast<std::uint8_t>(128 + random() % 128);
    };
    for (const std::uint8_t frame_alpha : {255, 0}) {
        for (const Coverage coverage :
             {Coverage::none, Coverage::step1, Coverage::step4}) {
            for (int g = 1; g < count / lanes; ++g) {
                for (const bool sealed_after : {true, false}) {
                    Bytes source = typical_pixels(count, random);
                    Bytes destination = typical_pixels(count, random);
                    Bytes mask(tight_mask_length(coverage, count, 1));
                    for (int i = 0; i < count; ++i) {
                        source[4 * i + 3] = live();
                        destination[4 * i + 3] = frame_alpha;
                    }
                    for (auto &byte : mask) {
                        byte = live();
                    }
                    const int boundary =
                        sealed_after ? lanes * g + lanes - 1 : lanes * g + 1;
                    ASSERT_TRUE(blit_leaves_untouched_side(
                        variant(), pages, source, destination, mask, coverage,
                        count, boundary, sealed_after))
                        << "frame alpha " << int{frame_alpha} << ", "
                        << describe(coverage);
                }
            }
        }
    }
}

TEST_P(EveryVariantTest, BlendStoresNothingIntoUntouchedPixels)
{
    std::mt19937 random(109);
    ReadOnlyNeighbours pages;
    ASSERT_TRUE(pages.ok());
    for_each_untouched_side([&](int count, int boundary, bool sealed_after) {
        for (const Content content : every_content) {
            for (const int alpha : {255, 170, 300}) {
                Bytes unused;
                Bytes frame = typical_pixels(count, random);
                Bytes mask = typical_coverage(count, random);
                shape_content(content, unused, frame, mask);
                clear_untouched_side(mask, 1, 0, count, boundary,
                                     sealed_after);
                Bytes expected = frame;
                auto call = blend_call(expected, count, 1, mask, count, 1, 0,
                                       0, 30, 140, 250, alpha);
                compositing::scalar_variant.solid_mask_blend(call);
                ASSERT_TRUE(pages.composites_to(
                    frame, boundary, sealed_after, expected,
                    [&](compositing::WritableBytes row) {
                        call.destination = row;
                        variant().solid_mask_blend(call);
                    }))
                    << count << " pixels, alpha " << alpha;
            }
        }
    });
}

// ---- overlap at the first and last byte of a span --------------------------

class VectorVariantTest : public PerVariantTest {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorVariantTest);
INSTANTIATE_TEST_SUITE_P(Vector, VectorVariantTest,
                         testing::ValuesIn(vector_variants()), variant_name);

// Pixels whose every blit and blend changes them: alphas 1..254 throughout.
Bytes
partial_alpha_pixels(std::size_t count, std::mt19937 &random)
{
    Bytes pixels = typical_pixels(count, random);
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(1 + random() % 254);
    }
    return pixels;
}

// Runs `kernel` on two copies of `array`, with the variant and with the
// reference; `locate` fills in the call's pointers into that copy.
template <class Call, class Locate>
testing::AssertionResult
same_bytes_in_place(const KernelVariant &variant, const Bytes &array,
                    void (*KernelVariant::*kernel)(const Call &),
                    Locate locate)
{
    Bytes actual = array, expected = array;
    (variant.*kernel)(locate(actual));
    (compositing::scalar_variant.*kernel)(locate(expected));
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << first_difference(actual, expected);
}

// Catches an overlap test that misses the first or last byte of a span: in
// rows of one or two groups the bytes both spans share lie in the same
// group, which the vector rows read before they store.  Each row's
// destination starts at the last byte or pixel of the source or coverage,
// or ends at their first.
TEST_P(VectorVariantTest, RowsOverlappingByAnEdgeGiveTheReferenceBytes)
{
    std::mt19937 random(113);
    const int most = 2 * groups().blit_lanes + 1;
    for (int count = 1; count <= most; ++count) {
        const std::ptrdiff_t pixels = 4 * count;
        const std::ptrdiff_t base = 2 * pixels;
        // Destination offsets from the source: at its last pixel, at its
        // last byte, ending at its first pixel, ending at its first byte.
        const std::ptrdiff_t source_shifts[] = {pixels - 4, pixels - 1,
                                                -(pixels - 4), -(pixels - 1)};
        for (int draw = 0; draw < 3; ++draw) {
            const Bytes array = partial_alpha_pixels(4 * count, random);
            const Bytes mask = typical_coverage(4 * count, random);
            for (const std::ptrdiff_t shift : source_shifts) {
                for (const bool masked : {false, true}) {
                    EXPECT_TRUE(same_bytes_in_place(
                        variant(), array, &KernelVariant::alpha_blit,
                        [&](Bytes &bytes) {
                            compositing::AlphaBlitCall call{};
                            call.destination = {bytes.data() + base + shift,
                                                pixels};
                            call.source = {bytes.data() + base, pixels};
                            call.masked = masked;
                            call.mask = {mask.data(), count};
                            call.mask_channels = 1;
                            call.destination_width = call.source_width =
                                call.mask_width = count;
                            call.copy_width = count;
                            call.copy_height = 1;
                            return call;
                        }))
                        << count << " pixels, destination at source + "
                        << shift << (masked ? ", masked" : "");
                }
            }
            const Bytes source = partial_alpha_pixels(count, random);
            for (const int step : {1, 4}) {
                const std::ptrdiff_t span = (count - 1) * step + 1;
                // The destination starts at the last coverage byte, or the
                // coverage starts at the destination's last byte.
                for (const std::ptrdiff_t shift : {span - 1, -(pixels - 1)}) {
                    EXPECT_TRUE(same_bytes_in_place(
                        variant(), array, &KernelVariant::alpha_blit,
                        [&](Bytes &bytes) {
                            compositing::AlphaBlitCall call{};
                            call.destination = {bytes.data() + base + shift,
                                                pixels};
                            call.source = {source.data(), pixels};
                            call.masked = true;
                            call.mask = {bytes.data() + base, span};
                            call.mask_channels = step;
                            call.destination_width = call.source_width =
                                call.mask_width = count;
                            call.copy_width = count;
                            call.copy_height = 1;
                            return call;
                        }))
                        << count << " pixels, step " << step
                        << ", destination at coverage + " << shift;
                }
            }
            for (const std::ptrdiff_t shift :
                 {std::ptrdiff_t{count} - 1, -(pixels - 1)}) {
                EXPECT_TRUE(same_bytes_in_place(
                    variant(), array, &KernelVariant::solid_mask_blend,
                    [&](Bytes &bytes) {
                        return compositing::SolidMaskBlendCall{
                            {bytes.data() + base + shift, pixels},
                            {bytes.data() + base, count},
                            count,
                            1,
                            count,
                            1,
                            0,
                            0,
                            90,
                            180,
                            45,
                            200};
                    }))
                    << count << " pixels, frame at mask + " << shift;
            }
        }
    }
}

// ---- one odd lane in a uniform group ---------------------------------------

// A row whose pixels are all alike for one shortcut's test (all
// transparent, all opaque, all covered fully, all over an opaque
// destination) but for one, over a destination where the shortcut and the
// general path give different bytes.
struct OddLaneCase {
    const char *shortcut;
    bool blend;
    Coverage coverage;  // the blit's
    int source_alpha, destination_alpha, cover;
    int odd_source_alpha, odd_destination_alpha, odd_cover;
    int paint_alpha;  // the blend's
};

const OddLaneCase odd_lane_cases[] = {
    {"blit transparent group", false, Coverage::none, 0, 200, 255, 128, 200,
     255, 0},
    {"masked blit uncovered group", false, Coverage::step1, 200, 200, 0, 200,
     200, 128, 0},
    {"step-4 blit uncovered group", false, Coverage::step4, 200, 200, 0, 200,
     200, 128, 0},
    {"blit opaque group", false, Coverage::none, 255, 200, 255, 128, 200, 255,
     0},
    {"masked blit opaque group", false, Coverage::step1, 255, 200, 255, 255,
     200, 128, 0},
    {"step-4 blit opaque group", false, Coverage::step4, 255, 200, 255, 255,
     200, 128, 0},
    {"blit over an opaque destination", false, Coverage::none, 128, 255, 255,
     128, 100, 255, 0},
    {"masked blit over an opaque destination", false, Coverage::step1, 128,
     255, 200, 128, 100, 200, 0},
    {"blend uncovered group", true, Coverage::step1, 0, 200, 0, 0, 200, 128,
     170},
    {"blend solid group", true, Coverage::step1, 0, 200, 255, 0, 200, 128,
     255},
    {"blend lerp over an opaque frame", true, Coverage::step1, 0, 255, 128, 0,
     100, 128, 255},
    {"blend constant divisor over an opaque frame", true, Coverage::step1, 0,
     255, 128, 0, 100, 128, 170},
};

// Catches a uniform-group test that ignores one lane.  The odd pixel takes
// every position in rows of one group, two groups and two groups and one
// more, and one group less one (where a shortcut that ignored the lane past
// the row would store into the pixel after it: the destination runs on for
// a group past the row).
TEST_P(VectorVariantTest, EveryLaneCountsInUniformGroupTests)
{
    std::mt19937 random(127);
    for (const OddLaneCase &c : odd_lane_cases) {
        const int lanes = c.blend ? groups().blend_lanes : groups().blit_lanes;
        for (const int count : {lanes - 1, lanes, 2 * lanes, 2 * lanes + 1}) {
            if (count < 2) {
                continue;
            }
            const int step = coverage_step(c.coverage);
            for (int odd = 0; odd < count; ++odd) {
                Bytes source = typical_pixels(count, random);
                Bytes destination = typical_pixels(count + lanes, random);
                Bytes mask(static_cast<std::size_t>(step * count));
                for (int i = 0; i < count; ++i) {
                    const bool is_odd = i == odd;
                    source[4 * i + 3] = static_cast<std::uint8_t>(
                        is_odd ? c.odd_source_alpha : c.source_alpha);
                    destination[4 * i + 3] = static_cast<std::uint8_t>(
                        is_odd ? c.odd_destination_alpha
                               : c.destination_alpha);
                    mask[step * i] = static_cast<std::uint8_t>(
                        is_odd ? c.odd_cover : c.cover);
                }
                Bytes scratch = destination;
                Bytes actual = destination, expected = destination;
                if (c.blend) {
                    auto call =
                        blend_call(scratch, count + lanes, 1, mask, count, 1,
                                   0, 0, 30, 140, 250, c.paint_alpha);
                    call.destination = {actual.data(), 4 * (count + lanes)};
                    variant().solid_mask_blend(call);
                    call.destination = {expected.data(), 4 * (count + lanes)};
                    compositing::scalar_variant.solid_mask_blend(call);
                }
                else {
                    auto call = blit_call(scratch, count + lanes, source,
                                          count, count, 1);
                    if (c.coverage != Coverage::none) {
                        call = with_mask(call, mask, count, step);
                    }
                    call.destination = {actual.data(), 4 * (count + lanes)};
                    variant().alpha_blit(call);
                    call.destination = {expected.data(), 4 * (count + lanes)};
                    compositing::scalar_variant.alpha_blit(call);
                }
                ASSERT_EQ(actual, expected)
                    << first_difference(actual, expected) << "; " << c.shortcut
                    << ", " << count << " pixels, odd pixel " << odd;
            }
        }
    }
}

}  // namespace
