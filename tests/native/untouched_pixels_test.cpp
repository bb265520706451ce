// A kernel writes no pixel it leaves alone (effective alpha 0 in the blit,
// coverage 0 in the blend), since another thread may own those bytes: here
// a second thread writes such pixels, in groups that also hold pixels the
// call changes, while the calls run, and every one of its writes must
// survive.  A kernel that wrote a group back whole, its untouched lanes as
// it read them, would put an older value over one of the thread's writes
// now and then; what the test asserts does not depend on the timing: the
// thread's last values, checked after it has finished.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "call_builders.h"
#include "kernel_variant.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;
using compositing::KernelVariant;

constexpr int width = 61;  // several groups of the widest variant, and a tail
constexpr int height = 20;
constexpr int pixel_count = width * height;
constexpr int rounds = 400;

// About one pixel in three, spread so that every group is mixed.
bool
left_alone(int i)
{
    return (i * 7 + i / width) % 3 == 0;
}

std::uint32_t
written_by_the_thread(int round, int i)
{
    return 0x9e3779b9u * static_cast<std::uint32_t>(round) ^
           static_cast<std::uint32_t>(i);
}

class UntouchedPixelsTest : public PerVariantTest {};

std::vector<const KernelVariant *>
every_variant()
{
    std::vector<const KernelVariant *> found = vector_variants();
    found.push_back(&compositing::scalar_variant);
    return found;
}

INSTANTIATE_TEST_SUITE_P(Every, UntouchedPixelsTest,
                         testing::ValuesIn(every_variant()), variant_name);

TEST_P(UntouchedPixelsTest, AnotherThreadsWritesSurviveTheCalls)
{
    std::mt19937 random(17);
    Bytes source(4 * pixel_count), mask(pixel_count),
        pristine(4 * pixel_count);
    for (int i = 0; i < pixel_count; ++i) {
        for (int c = 0; c < 4; ++c) {
            source[4 * i + c] = static_cast<std::uint8_t>(random());
            pristine[4 * i + c] = static_cast<std::uint8_t>(random());
        }
        // Alphas of every kind among the changed pixels: opaque, over
        // opaque and transparent destinations, and between.
        const unsigned kind = random() % 4;
        source[4 * i + 3] =
            left_alone(i) ? 0
            : kind == 0   ? 255
                          : static_cast<std::uint8_t>(1 + random() % 254);
        pristine[4 * i + 3] = kind == 1 ? 255
                              : kind == 2
                                  ? 0
                                  : static_cast<std::uint8_t>(random());
        mask[i] =
            left_alone(i) ? 0 : static_cast<std::uint8_t>(1 + random() % 255);
    }
    Bytes destination = pristine;
    // The thread's words, written and read only through atomic_ref.
    const auto word = [&](int i) {
        return std::atomic_ref<std::uint32_t>(
            *reinterpret_cast<std::uint32_t *>(destination.data() + 4 * i));
    };
    std::atomic<bool> calls_started{false}, writer_done{false};
    std::thread writer([&] {
        while (!calls_started.load()) {
            std::this_thread::yield();
        }
        for (int round = 1; round <= rounds; ++round) {
            for (int i = 0; i < pixel_count; ++i) {
                if (left_alone(i)) {
                    word(i).store(written_by_the_thread(round, i),
                                  std::memory_order_relaxed);
                }
            }
        }
        writer_done.store(true);
    });

    const KernelVariant &kernels = variant();
    auto blit = blit_call(destination, width, source, width, width, height);
    const auto masked_blit = with_mask(blit, mask, width, 1);
    const auto blend = blend_call(destination, width, height, mask, width,
                                  height, 0, 0, 230, 40, 120, 160);
    const auto opaque_blend =
        blend_call(destination, width, height, mask, width, height, 0, 0, 230,
                   40, 120, 255);
    long calls = 0;
    do {
        // The changed pixels start afresh each time, so that every call
        // takes the same mix of paths.
        for (int i = 0; i < pixel_count; ++i) {
            if (!left_alone(i)) {
                std::memcpy(destination.data() + 4 * i,
                            pristine.data() + 4 * i, 4);
            }
        }
        switch (calls % 4) {
        case 0: kernels.alpha_blit(blit); break;
        case 1: kernels.alpha_blit(masked_blit); break;
        case 2: kernels.solid_mask_blend(blend); break;
        default: kernels.solid_mask_blend(opaque_blend); break;
        }
        ++calls;
        calls_started.store(true);
    } while (!writer_done.load());
    writer.join();

    int lost = 0;
    for (int i = 0; i < pixel_count; ++i) {
        if (left_alone(i) &&
            word(i).load() != written_by_the_thread(rounds, i)) {
            ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "of the other thread's last writes, after " << calls
                       << " calls";
}

}  // namespace
