// Every vector kernel variant against the scalar reference, byte for byte.
//
// Each test runs once per variant built into this binary and is skipped,
// visibly, for a variant this CPU cannot run.  Inputs are laid out in rows
// long enough that the vector bodies, not the scalar tails, see them.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "call_builders.h"
#include "cpu_features.h"
#include "guarded_pages.h"
#include "kernel_variant.h"
#include "reference/pixel.h"
#include "test_content.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;
using compositing::KernelVariant;

// Runs the call on a copy of the destination with `variant` and with the
// scalar reference, and reports whether the bytes agree.
template <class Call>
testing::AssertionResult
matches_reference(const KernelVariant &variant, Call call,
                  const Bytes &destination,
                  void (*KernelVariant::*kernel)(const Call &))
{
    Bytes actual = destination;
    Bytes expected = destination;
    call.destination = writable(actual);
    (variant.*kernel)(call);
    call.destination = writable(expected);
    (compositing::scalar_variant.*kernel)(call);
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << first_difference(actual, expected);
}

testing::AssertionResult
blit_matches_reference(const KernelVariant &variant,
                       compositing::AlphaBlitCall call,
                       const Bytes &destination)
{
    return matches_reference(variant, call, destination,
                             &KernelVariant::alpha_blit);
}

testing::AssertionResult
blend_matches_reference(const KernelVariant &variant,
                        compositing::SolidMaskBlendCall call,
                        const Bytes &frame)
{
    return matches_reference(variant, call, frame,
                             &KernelVariant::solid_mask_blend)
           << " (colour " << call.red << " " << call.green << " " << call.blue
           << ", alpha " << call.alpha << ")";
}

class VariantTest : public PerVariantTest {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VariantTest);
INSTANTIATE_TEST_SUITE_P(Vector, VariantTest,
                         testing::ValuesIn(vector_variants()), variant_name);

// ---- dispatch --------------------------------------------------------------

TEST(Dispatch, ChoosesTheFirstSupportedAndSuitedVariantWithScalarLast)
{
    const compositing::VariantList list = compositing::all_variants();
    ASSERT_GE(list.count, 1u);
    EXPECT_EQ(list.items[list.count - 1], &compositing::scalar_variant);
    EXPECT_EQ(compositing::scalar_variant.suits, nullptr);
    const KernelVariant *first = nullptr;
    for (std::size_t i = 0; i < list.count && first == nullptr; ++i) {
        const KernelVariant *variant = list.items[i];
        if (variant->supported() &&
            (variant->suits == nullptr || variant->suits())) {
            first = variant;
        }
    }
    EXPECT_EQ(&compositing::fastest_supported_variant(), first);
    EXPECT_STREQ(compositing::kernel_variant_name(), first->name);
}

#if defined(__x86_64__)
TEST(Dispatch, CpuProbesAgreeWithTheCompilersOwn)
{
    // The compiler's runtime probes also consult XCR0.
    EXPECT_EQ(compositing::cpu_runs_fma(),
              bool(__builtin_cpu_supports("fma")));
    EXPECT_EQ(compositing::cpu_runs_avx2_fma(),
              __builtin_cpu_supports("avx2") &&
                  __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("popcnt"));
    EXPECT_EQ(compositing::cpu_runs_avx512(),
              compositing::cpu_runs_avx2_fma() &&
                  __builtin_cpu_supports("avx512f") &&
                  __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512dq") &&
                  __builtin_cpu_supports("avx512vl"));
}

TEST(Dispatch, SlowMaskedStoresAreAmdZenCoresBeforeZen5)
{
    // Zen 1 and 2 are family 17h, Zen 3 and 4 family 19h.
    if (__builtin_cpu_is("amdfam17h") || __builtin_cpu_is("amdfam19h")) {
        EXPECT_TRUE(compositing::cpu_has_slow_masked_stores());
    }
    if (__builtin_cpu_is("intel")) {
        EXPECT_FALSE(compositing::cpu_has_slow_masked_stores());
    }
    // Zen 5 (family 1Ah, which the compilers here do not name) stores
    // masked groups fast: an AMD core with AVX-512 past family 19h.
    if (__builtin_cpu_is("amd") && !__builtin_cpu_is("amdfam19h") &&
        __builtin_cpu_supports("avx512f")) {
        EXPECT_FALSE(compositing::cpu_has_slow_masked_stores());
    }
#if defined(TESSMORA_WITH_AVX2)
    // Whichever AVX2 row is chosen, both run here.
    EXPECT_EQ(compositing::avx2_lane_stores_variant.supported(),
              compositing::avx2_variant.supported());
#endif
}
#endif

// ---- alpha blit: every input -----------------------------------------------

// Every (ea, da, sc, dc) in 0..255^4, split by da into shards that ctest
// runs in parallel.  A pixel carries one (ea, da) and three (sc, dc) pairs;
// a row holds every ea for a run of pair triples, with ea shifted per
// triple so that each ea meets every lane position, among neighbours of
// other alphas.  Once with the floating-point rounding to nearest and once
// rounding up, as a caller may have left it: a division that follows the
// mode must still give every byte (exactness.h).
constexpr int blit_shards = 16;

class BlitExhaustive
    : public testing::TestWithParam<
          std::tuple<const KernelVariant *, int, int>> {
protected:
    void
    TearDown() override
    {
        std::fesetround(FE_TONEAREST);
    }
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlitExhaustive);

TEST_P(BlitExhaustive, EveryAlphaAndChannelPair)
{
    const auto [variant, shard, rounding] = GetParam();
    // GTEST_SKIP returns from the function it stands in, so it stands here.
    if (!variant->supported()) {
        GTEST_SKIP() << variant->name << " does not run on this CPU";
    }
    ASSERT_EQ(std::fesetround(rounding), 0);
    constexpr int triples = (65536 + 2) / 3;
    constexpr int triples_per_row = 64;
    const int row_pixels = 256 * triples_per_row;
    Bytes source(4 * row_pixels), destination(4 * row_pixels);
    for (int da = shard; da < 256; da += blit_shards) {
        for (int first = 0; first < triples; first += triples_per_row) {
            for (int i = 0; i < row_pixels; ++i) {
                const int triple = first + i / 256;
                for (int c = 0; c < 3; ++c) {
                    const int pair = (3 * triple + c) & 0xffff;
                    source[4 * i + c] = static_cast<std::uint8_t>(pair >> 8);
                    destination[4 * i + c] = static_cast<std::uint8_t>(pair);
                }
                source[4 * i + 3] = static_cast<std::uint8_t>(i + 5 * triple);
                destination[4 * i + 3] = static_cast<std::uint8_t>(da);
            }
            const auto call = blit_call(destination, row_pixels, source,
                                        row_pixels, row_pixels, 1);
            ASSERT_TRUE(blit_matches_reference(*variant, call, destination))
                << "da " << da << ", pair triples from " << first;
        }
    }
}

std::string
shard_name(
    const testing::TestParamInfo<std::tuple<const KernelVariant *, int, int>>
        &info)
{
    return std::string(std::get<0>(info.param)->name) +
           (std::get<2>(info.param) == FE_UPWARD ? "_upward" : "") + "_shard" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Vector, BlitExhaustive,
                         testing::Combine(testing::ValuesIn(vector_variants()),
                                          testing::Range(0, blit_shards),
                                          testing::Values(FE_TONEAREST,
                                                          FE_UPWARD)),
                         shard_name);

// Every (sa, cov), for both mask steps the vector bodies take, over
// destinations and colours drawn at random.
TEST_P(VariantTest, MaskedBlitEveryAlphaAndCoverage)
{
    std::mt19937 random(4);
    const int count = 65536;
    Bytes source = typical_pixels(count, random);
    const Bytes destination = typical_pixels(count, random);
    Bytes mask1(count), mask4(4 * count);
    for (int i = 0; i < count; ++i) {
        source[4 * i + 3] = static_cast<std::uint8_t>(i >> 8);
        mask1[i] = static_cast<std::uint8_t>(i);
        mask4[4 * i] = mask1[i];
        mask4[4 * i + 1] = static_cast<std::uint8_t>(random());
        mask4[4 * i + 2] = static_cast<std::uint8_t>(random());
        mask4[4 * i + 3] = static_cast<std::uint8_t>(random());
    }
    Bytes scratch = destination;
    const auto call = blit_call(scratch, count, source, count, count, 1);
    EXPECT_TRUE(blit_matches_reference(
        variant(), with_mask(call, mask1, count, 1), destination));
    EXPECT_TRUE(blit_matches_reference(
        variant(), with_mask(call, mask4, count, 4), destination));
}

// ---- alpha blit: row shapes ------------------------------------------------

// Rectangles of every width up to three and a half vectors of the widest
// variant, at several column offsets and row strides, masked with every
// small step (steps other than 1 and 4 go to the scalar loop) and not.
TEST_P(VariantTest, BlitRowShapes)
{
    std::mt19937 random(7);
    const int height = 3;
    for (int width = 0; width <= 56; ++width) {
        for (int offset = 0; offset < 4; ++offset) {
            const int stride = width + offset + 3;
            const Bytes source = typical_pixels(stride * (height + 1), random);
            const Bytes destination =
                typical_pixels(stride * (height + 1), random);
            Bytes scratch = destination;
            auto call =
                blit_call(scratch, stride, source, stride, width, height);
            call.destination_x0 = offset;
            call.destination_y0 = 1;
            call.source_x0 = 3 - offset;
            call.source_y0 = 0;
            ASSERT_TRUE(blit_matches_reference(variant(), call, destination))
                << "width " << width << ", offset " << offset;
            for (int step = 0; step <= 4; ++step) {
                const Bytes mask =
                    typical_coverage(stride * (height + 1) * 4 + 1, random);
                ASSERT_TRUE(blit_matches_reference(
                    variant(), with_mask(call, mask, stride, step),
                    destination))
                    << "width " << width << ", offset " << offset << ", step "
                    << step;
            }
        }
    }
}

// Rows whose vectors are all transparent, all opaque, or opaque but for one
// pixel, so the early exits are taken and just missed.
TEST_P(VariantTest, BlitUniformRows)
{
    std::mt19937 random(11);
    const int count = 67;
    for (const int alpha : {0, 255}) {
        for (int odd_one = -1; odd_one < 20; ++odd_one) {
            Bytes source = typical_pixels(count, random);
            for (int i = 0; i < count; ++i) {
                source[4 * i + 3] = static_cast<std::uint8_t>(alpha);
            }
            if (odd_one >= 0) {
                source[4 * odd_one + 3] =
                    static_cast<std::uint8_t>(alpha ^ 0x80);
            }
            const Bytes destination = typical_pixels(count, random);
            Bytes scratch = destination;
            const Bytes full(count, 255);
            const auto call =
                blit_call(scratch, count, source, count, count, 1);
            ASSERT_TRUE(blit_matches_reference(variant(), call, destination));
            ASSERT_TRUE(blit_matches_reference(
                variant(), with_mask(call, full, count, 1), destination));
        }
    }
}

// A negative mask_channels reads the coverage backwards; a call can pass
// the bounds check with one when the rectangle's mask indices stay at or
// above 0, and the vector rows leave such steps to the reference.
TEST_P(VariantTest, MaskedBlitWithNegativeStep)
{
    std::mt19937 random(12);
    for (const int step : {-1, -4}) {
        const int count = 45;
        const Bytes source = typical_pixels(2 * count, random);
        const Bytes mask = typical_coverage(4 * count + 1, random);
        const Bytes destination = typical_pixels(count, random);
        Bytes scratch = destination;
        auto call = with_mask(
            blit_call(scratch, count, source, count, count, 1), mask, 0, step);
        // Source row 1 from column -count: the source index stays at 0 or
        // above, and the mask index (x - count) * step runs from
        // -count * step down to -step.
        call.source_y0 = 1;
        call.source_x0 = -count;
        compositing::BoundsViolation violation;
        ASSERT_TRUE(compositing::check_alpha_blit_bounds(call, &violation));
        EXPECT_TRUE(blit_matches_reference(variant(), call, destination))
            << "step " << step;
    }
}

// ---- alpha blit: long rows -------------------------------------------------

// Catches a run that tells a transparent group, or an opaque one, by some
// of the alpha's bits.  A long unmasked row runs on after a group that needs
// no arithmetic (copied over a transparent destination, or opaque) and
// after one lerped over an opaque destination; there groups of one alpha
// follow, each single bit and a few of several, over a destination that
// keeps the run going or hands the group back.
TEST_P(VariantTest, BlitRunsTellTransparentGroupsByEveryAlphaBit)
{
    struct Leader {
        const char *name;
        std::uint8_t source_alpha, destination_alpha;  // the whole row's
    };
    const Leader leaders[] = {
        {"copied", 77, 0}, {"opaque", 255, 128}, {"lerped", 77, 255}};
    const int alphas[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 127, 129, 254};
    const int count = 16 * 10 + 3;  // longer than a run's shortest row
    const int leading = 16;
    std::mt19937 random(43);
    for (const Leader &leader : leaders) {
        for (const int alpha : alphas) {
            Bytes source = typical_pixels(count, random);
            Bytes destination = typical_pixels(count, random);
            for (int i = 0; i < count; ++i) {
                source[4 * i + 3] = static_cast<std::uint8_t>(
                    i < leading ? leader.source_alpha : alpha);
                destination[4 * i + 3] = leader.destination_alpha;
            }
            Bytes scratch = destination;
            ASSERT_TRUE(blit_matches_reference(
                variant(), blit_call(scratch, count, source, count, count, 1),
                destination))
                << leader.name << " groups, then alpha " << alpha;
        }
    }
}

// Where the division is staged (AVX-512), a row goes in chunks of 16
// groups, each sorted and staged while the one before it is stored: rows
// of two chunks and more, each of its own content, with dividing pixels on
// both sides of chunk boundaries, and a partial last chunk.
TEST_P(VariantTest, BlitRowsOfSeveralChunksOfMixedContent)
{
    enum class Chunk {
        transparent,
        opaque,
        over_opaque,
        dividing,
        few,
        mixed
    };
    constexpr int chunk_pixels = 16 * 16;
    struct ChunkRow {
        std::vector<Chunk> chunks;
        int last_chunk_pixels;
    };
    const ChunkRow chunk_rows[] = {
        {{Chunk::few, Chunk::few}, chunk_pixels},
        {{Chunk::few, Chunk::dividing, Chunk::few}, 16 * 5 + 13},
        {{Chunk::transparent, Chunk::few, Chunk::opaque, Chunk::few}, 200},
        {{Chunk::mixed, Chunk::over_opaque, Chunk::few, Chunk::mixed,
          Chunk::dividing},
         17},
        {{Chunk::dividing, Chunk::few, Chunk::few}, 1},
    };
    // Partial alphas, which divide over each other.
    const auto partial = [](std::mt19937 &random) {
        return static_cast<std::uint8_t>(1 + random() % 254);
    };
    std::mt19937 random(47);
    const int height = 2;
    for (const ChunkRow &row : chunk_rows) {
        const int width =
            chunk_pixels * static_cast<int>(row.chunks.size() - 1) +
            row.last_chunk_pixels;
        Bytes source = typical_pixels(width * height, random);
        Bytes destination = typical_pixels(width * height, random);
        for (int i = 0; i < width * height; ++i) {
            const int x = i % width;
            const int offset = x % chunk_pixels;
            std::uint8_t &sa = source[4 * i + 3];
            std::uint8_t &da = destination[4 * i + 3];
            switch (row.chunks[x / chunk_pixels]) {
            case Chunk::transparent: sa = 0; break;
            case Chunk::opaque: sa = 255; break;
            case Chunk::over_opaque:
                sa = partial(random);
                da = 255;
                break;
            case Chunk::dividing:
                sa = partial(random);
                da = partial(random);
                break;
            case Chunk::few:
                // A few a group, the chunk's first and last among them:
                // the rest is transparent, so the dividing ones are staged.
                sa = offset == 0 || offset == chunk_pixels - 1 ||
                             offset % 7 == 3
                         ? partial(random)
                         : 0;
                da = partial(random);
                break;
            case Chunk::mixed: break;
            }
        }
        Bytes coverage(4 * width * height);
        for (auto &byte : coverage) {
            byte = static_cast<std::uint8_t>(128 + random() % 128);
        }
        Bytes scratch = destination;
        const auto call =
            blit_call(scratch, width, source, width, width, height);
        for (const int step : {0, 1, 4}) {
            ASSERT_TRUE(blit_matches_reference(
                variant(),
                step == 0 ? call : with_mask(call, coverage, width, step),
                destination))
                << width << " pixels a row, step " << step;
        }
    }
}

// ---- overlapping views -----------------------------------------------------

// The destination shifted against the source or the mask inside one array,
// by every byte offset up to two pixels either way, in place included: the
// variants must leave such rows to the scalar loop, whose order of reads and
// writes fixes the result.
TEST_P(VariantTest, OverlappingViewsGiveTheReferenceBytes)
{
    std::mt19937 random(13);
    const int count = 40;
    for (int shift = -9; shift <= 9; ++shift) {
        const Bytes array = typical_pixels(3 * count, random);
        const int base = 4 * count;
        Bytes actual = array, expected = array;
        for (Bytes *bytes : {&actual, &expected}) {
            compositing::AlphaBlitCall call{};
            call.destination = {bytes->data() + base + shift, 4 * count};
            call.source = {bytes->data() + base, 4 * count};
            call.destination_width = call.source_width = count;
            call.copy_width = count;
            call.copy_height = 1;
            (bytes == &actual ? variant() : compositing::scalar_variant)
                .alpha_blit(call);
        }
        EXPECT_EQ(actual, expected) << "source shifted by " << shift;

        actual = array;
        expected = array;
        const Bytes source = typical_pixels(count, random);
        for (Bytes *bytes : {&actual, &expected}) {
            compositing::AlphaBlitCall call{};
            call.destination = {bytes->data() + base, 4 * count};
            call.source = {source.data(), 4 * count};
            call.mask = {bytes->data() + base + 2 * shift, 4 * count};
            call.masked = true;
            call.mask_channels = shift & 1 ? 1 : 4;
            call.destination_width = call.source_width = call.mask_width =
                count;
            call.copy_width = count;
            call.copy_height = 1;
            (bytes == &actual ? variant() : compositing::scalar_variant)
                .alpha_blit(call);
        }
        EXPECT_EQ(actual, expected) << "mask shifted by " << 2 * shift;

        actual = array;
        expected = array;
        for (Bytes *bytes : {&actual, &expected}) {
            const compositing::SolidMaskBlendCall call{
                {bytes->data() + base, 4 * count},
                {bytes->data() + base + 3 * shift + 2 * count, count},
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
            (bytes == &actual ? variant() : compositing::scalar_variant)
                .solid_mask_blend(call);
        }
        EXPECT_EQ(actual, expected) << "blend mask shifted by " << 3 * shift;
    }
}

// ---- pixels that are not touched are not stored ----------------------------

// A destination row that runs across a page boundary, with every pixel on
// the second page left alone (alpha or coverage 0) and that page made
// read-only: a store into it, even of the bytes already there, faults.
class ReadOnlyTail {
public:
    explicit ReadOnlyTail(std::size_t writable_pixels)
        : pages_(2),
          row_(pages_.ok() ? pages_.page_start(1) - 4 * writable_pixels
                           : nullptr)
    {
    }

    bool
    ok() const
    {
        return pages_.ok();
    }
    std::uint8_t *
    row() const
    {
        return row_;
    }
    std::int64_t
    length() const
    {
        return pages_.page_start(2) - row_;
    }
    // Copies `pixels` to the row's start, then seals the second page.
    bool
    fill_and_seal(const Bytes &pixels)
    {
        std::memcpy(row_, pixels.data(), pixels.size());
        return pages_.protect(1, 1, PageAccess::read_only);
    }

private:
    GuardedPages pages_;
    std::uint8_t *row_;
};

TEST_P(VariantTest, SkippedPixelsAreNeverStored)
{
    std::mt19937 random(17);
    const int count = 64;
    for (const int writable : {5, 8, 13, 16, 20}) {
        for (int form = 0; form < 3; ++form) {
            ReadOnlyTail tail(writable);
            ASSERT_TRUE(tail.ok());
            const Bytes destination = typical_pixels(count, random);
            Bytes source = typical_pixels(count, random);
            Bytes coverage = typical_coverage(count, random);
            for (int i = writable; i < count; ++i) {
                (form == 0 ? source[4 * i + 3] : coverage[i]) = 0;
            }
            ASSERT_TRUE(tail.fill_and_seal(destination));
            Bytes expected = destination;
            Bytes scratch;
            if (form < 2) {
                auto call = blit_call(scratch, count, source, count, count, 1);
                if (form == 1) {
                    call = with_mask(call, coverage, count, 1);
                }
                call.destination = {tail.row(), tail.length()};
                variant().alpha_blit(call);
                call.destination = {expected.data(), 4 * count};
                compositing::scalar_variant.alpha_blit(call);
            }
            else {
                auto call = blend_call(scratch, count, 1, coverage, count, 1,
                                       0, 0, 30, 140, 250, 170);
                call.destination = {tail.row(), tail.length()};
                variant().solid_mask_blend(call);
                call.destination = {expected.data(), 4 * count};
                compositing::scalar_variant.solid_mask_blend(call);
            }
            EXPECT_EQ(0, std::memcmp(tail.row(), expected.data(), 4 * count))
                << "form " << form << ", " << writable << " writable pixels";
        }
    }
}

// ---- solid-colour mask blend -----------------------------------------------

// The operation-order cases, each repeated along a row with its neighbours
// varied, so that it meets the vector body at every lane position.
TEST_P(VariantTest, BlendOperationOrderCases)
{
    struct Case {
        std::array<std::uint8_t, 4> destination;
        int coverage, colour, alpha;
    };
    const Case cases[] = {
        {{5, 5, 5, 2}, 150, 117, 1},       {{5, 5, 5, 170}, 90, 246, 1},
        {{10, 10, 10, 170}, 90, 251, 1},   {{0, 0, 0, 40}, 180, 248, 2},
        {{111, 111, 111, 2}, 150, 223, 1}, {{0, 0, 0, 6}, 150, 95, 1},
        {{200, 100, 50, 128}, 51, 0, 200},
    };
    std::mt19937 random(19);
    const int count = 35;
    for (const Case &c : cases) {
        for (int every = 1; every <= 3; ++every) {
            Bytes frame = typical_pixels(count, random);
            Bytes mask = typical_coverage(count, random);
            for (int i = 0; i < count; i += every) {
                std::memcpy(&frame[4 * i], c.destination.data(), 4);
                mask[i] = static_cast<std::uint8_t>(c.coverage);
            }
            Bytes scratch = frame;
            EXPECT_TRUE(blend_matches_reference(
                variant(),
                blend_call(scratch, count, 1, mask, count, 1, 0, 0, c.colour,
                           c.colour, c.colour, c.alpha),
                frame));
        }
    }
}

// The frame and mask of the exhaustive blend grids: 256 x 256 pixels, pixel
// (x, y) with coverage x and alpha (x + y) mod 256, so that one call meets
// every (coverage, destination alpha) pair.  The frame's colour bytes are
// drawn anew for each call.
struct BlendGrid {
    Bytes frame = Bytes(4 * 65536);
    Bytes mask = Bytes(65536);

    BlendGrid()
    {
        for (int i = 0; i < 65536; ++i) {
            mask[i] = static_cast<std::uint8_t>(i);
            frame[4 * i + 3] = static_cast<std::uint8_t>(i + i / 256);
        }
    }

    // New colour bytes for every pixel; the alpha bytes stay as they are.
    void
    draw_colours(std::mt19937 &random)
    {
        for (int i = 0; i < 65536; ++i) {
            for (int c = 0; c < 3; ++c) {
                frame[4 * i + c] = static_cast<std::uint8_t>(random());
            }
        }
    }

    testing::AssertionResult
    paint_matches_reference(const KernelVariant &variant, int red, int green,
                            int blue, int alpha) const
    {
        Bytes scratch = frame;
        return blend_matches_reference(variant,
                                       blend_call(scratch, 256, 256, mask, 256,
                                                  256, 0, 0, red, green, blue,
                                                  alpha),
                                       frame);
    }
};

// Every (alpha, coverage, destination alpha), with colours and destination
// colour bytes drawn at random: one call per alpha and colour.
TEST_P(VariantTest, BlendEveryAlphaCoverageAndDestinationAlpha)
{
    std::mt19937 random(23);
    BlendGrid grid;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int draw = 0; draw < 2; ++draw) {
            grid.draw_colours(random);
            const int red = static_cast<int>(random() % 256);
            const int green = static_cast<int>(random() % 256);
            const int blue = static_cast<int>(random() % 256);
            ASSERT_TRUE(grid.paint_matches_reference(variant(), red, green,
                                                     blue, alpha));
        }
    }
}

// Over an opaque frame, where the blend's shortcuts apply: at alpha 255
// the byte lerp, for every (coverage, colour, destination byte) (pixel
// (x, y) of the grid has coverage x and colour bytes y, and each channel
// takes every colour over the calls); at every other alpha the float
// filter's constant divisor, for every (alpha, coverage) with colours drawn
// at random.
TEST_P(VariantTest, BlendOverAnOpaqueFrame)
{
    BlendGrid grid;
    for (int i = 0; i < 65536; ++i) {
        for (int c = 0; c < 3; ++c) {
            grid.frame[4 * i + c] = static_cast<std::uint8_t>(i / 256);
        }
        grid.frame[4 * i + 3] = 255;
    }
    for (int colour = 0; colour < 256; ++colour) {
        ASSERT_TRUE(grid.paint_matches_reference(
            variant(), colour, 255 - colour, (7 * colour) % 256, 255));
    }
    std::mt19937 random(41);
    for (int alpha = 0; alpha < 255; ++alpha) {
        grid.draw_colours(random);
        ASSERT_TRUE(grid.paint_matches_reference(
            variant(), static_cast<int>(random() % 256),
            static_cast<int>(random() % 256), static_cast<int>(random() % 256),
            alpha));
    }
}

// The reference's colour output for one pixel, in the reference's steps.
double
reference_output(std::uint8_t d, std::uint8_t da, std::uint8_t coverage,
                 int colour, int alpha)
{
    const compositing::SolidPaint paint =
        compositing::solid_paint(colour, 0, 0, alpha);
    const double destination_alpha = da / 255.0;
    const double source_alpha = paint.alpha_fraction * (coverage / 255.0);
    const double one_minus = 1.0 - source_alpha;
    const double output_alpha = compositing::fused_multiply_add(
        destination_alpha, one_minus, source_alpha);
    const double safe_alpha = output_alpha > 1e-6 ? output_alpha : 1.0;
    return compositing::fused_multiply_add(double(colour), source_alpha,
                                           one_minus *
                                               (destination_alpha * d)) /
           safe_alpha;
}

// Inputs whose colour output lies within 2^-12 of a half, exact halves
// included, found by a seeded search; rows made only of them (every vector
// near a tie) and rows with one of them among ordinary pixels.
TEST_P(VariantTest, BlendNearRoundingTies)
{
    struct Pixel {
        std::uint8_t d, da, coverage;
        int colour, alpha;
    };
    std::vector<Pixel> near;
    int exact_halves = 0;
    std::mt19937 random(29);
    for (int tries = 0; tries < 4'000'000 && near.size() < 4000; ++tries) {
        const Pixel p{static_cast<std::uint8_t>(random()),
                      static_cast<std::uint8_t>(random()),
                      static_cast<std::uint8_t>(1 + random() % 255),
                      static_cast<int>(random() % 256),
                      static_cast<int>(1 + random() % 255)};
        const double v =
            reference_output(p.d, p.da, p.coverage, p.colour, p.alpha);
        const double from_half = std::fabs(v - std::floor(v) - 0.5);
        if (from_half < 1.0 / 4096.0) {
            near.push_back(p);
            exact_halves += from_half == 0.0;
        }
    }
    ASSERT_GT(near.size(), 1000u);
    EXPECT_GT(exact_halves, 0);
    // Colour and alpha belong to the call, so group by (colour, alpha): one
    // row per near pixel, holding it at every position and, in the second
    // half, among ordinary pixels.
    const int count = 24;
    for (const Pixel &p : near) {
        Bytes frame = typical_pixels(2 * count, random);
        Bytes mask = typical_coverage(2 * count, random);
        for (int i = 0; i < 2 * count; ++i) {
            if (i < count || i % 7 == 3) {
                frame[4 * i] = frame[4 * i + 1] = frame[4 * i + 2] = p.d;
                frame[4 * i + 3] = p.da;
                mask[i] = p.coverage;
            }
        }
        Bytes scratch = frame;
        ASSERT_TRUE(blend_matches_reference(
            variant(),
            blend_call(scratch, 2 * count, 1, mask, 2 * count, 1, 0, 0,
                       p.colour, p.colour, p.colour, p.alpha),
            frame));
    }
}

// Colours and alpha outside 0..255, up to the ends of the 32-bit range, on
// the blend grid.
TEST_P(VariantTest, BlendOutOfRangePaint)
{
    const int big = 2147483647;
    const int small = -2147483647 - 1;
    const int alphas[] = {small, -1000, -255, -1, 0, 256, 510, 1000, big};
    const int colours[] = {small, -300, -1, 0, 128, 255, 256, 1000, big};
    std::mt19937 random(31);
    BlendGrid grid;
    for (const int alpha : alphas) {
        for (int draw = 0; draw < 6; ++draw) {
            grid.draw_colours(random);
            const int red = colours[random() % std::size(colours)];
            const int green = colours[random() % std::size(colours)];
            const int blue =
                draw == 0 ? 77 : colours[random() % std::size(colours)];
            ASSERT_TRUE(grid.paint_matches_reference(variant(), red, green,
                                                     blue, alpha));
        }
    }
}

// Rows of every width up to three and a half vectors, clipped at every
// side, with typical content, opaque and partial paint, and coverage that is
// all zero, all full or typical.
TEST_P(VariantTest, BlendRowShapes)
{
    std::mt19937 random(37);
    for (int width = 1; width <= 30; ++width) {
        for (const int x : {-3, 0, 2}) {
            for (int coverage_kind = 0; coverage_kind < 3; ++coverage_kind) {
                for (const int alpha : {255, 140}) {
                    const int frame_width = 24;
                    const Bytes frame =
                        typical_pixels(frame_width * 5, random);
                    Bytes mask = typical_coverage(width * 3, random);
                    if (coverage_kind < 2) {
                        std::fill(mask.begin(), mask.end(),
                                  coverage_kind ? 255 : 0);
                    }
                    Bytes scratch = frame;
                    ASSERT_TRUE(blend_matches_reference(
                        variant(),
                        blend_call(scratch, frame_width, 5, mask, width, 3, x,
                                   3, 200, 30, 90, alpha),
                        frame))
                        << "width " << width << ", x " << x;
                }
            }
        }
    }
}

}  // namespace
