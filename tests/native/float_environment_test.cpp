// The kernels against the caller's floating-point environment.  Whatever
// rounding mode, flush-to-zero, denormals-are-zero or unmasked exception
// the calling thread is in, every variant run as the module runs it gives
// the bytes of the reference in the default environment, and afterwards
// the thread's environment is exactly as it was, its exception flags
// included.  Below that, the variants themselves raise no flag that an
// unmasked exception would turn into a signal, in no lane.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "call_builders.h"
#include "float_environment.h"
#include "kernel_variant.h"
#include "test_content.h"
#include "vector_variants.h"

namespace {

using namespace testing_support;
using compositing::KernelVariant;
using Pixel = std::array<std::uint8_t, 4>;

// ---- the thread's registers, read and set by the test itself ---------------

// Control (mode, flushing, masks or trap enables) and the exception flags.
struct FloatRegisters {
    std::uint64_t control;
    std::uint64_t flags;

    friend bool
    operator==(const FloatRegisters &, const FloatRegisters &) = default;
};

std::ostream &
operator<<(std::ostream &out, const FloatRegisters &registers)
{
    return out << std::hex << "control 0x" << registers.control << ", flags 0x"
               << registers.flags << std::dec;
}

enum Extra : unsigned {
    flush_to_zero = 1,
    denormals_are_zero = 2,
    traps = 4,  // invalid operation, division by zero and overflow unmasked
};

#if defined(__x86_64__)
constexpr std::uint64_t every_flag = 0x3f;

FloatRegisters
read_registers()
{
    const std::uint32_t mxcsr = _mm_getcsr();
    return {mxcsr & ~0x3fu, mxcsr & 0x3fu};
}

void
write_registers(const FloatRegisters &registers)
{
    _mm_setcsr(
        static_cast<std::uint32_t>(registers.control | registers.flags));
}

std::uint64_t
control_bits(unsigned extra)
{
    std::uint64_t set = 0;
    set |= extra & flush_to_zero ? 0x8000 : 0;
    set |= extra & denormals_are_zero ? 0x0040 : 0;
    return set;
}

std::uint64_t
unmasked_bits(unsigned extra)
{
    return extra & traps ? 0x0080 | 0x0200 | 0x0400 : 0;
}

void
apply(FloatRegisters &registers, unsigned extra)
{
    registers.control |= control_bits(extra);
    registers.control &= ~unmasked_bits(extra);
}
#elif defined(__aarch64__)
constexpr std::uint64_t every_flag = 0x9f;

FloatRegisters
read_registers()
{
    std::uint64_t fpcr, fpsr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    asm volatile("mrs %0, fpsr" : "=r"(fpsr));
    return {fpcr, fpsr};
}

void
write_registers(const FloatRegisters &registers)
{
    asm volatile("msr fpcr, %0" : : "r"(registers.control));
    asm volatile("msr fpsr, %0" : : "r"(registers.flags));
}

// FZ flushes subnormal inputs and results alike; the trap enables read as 0
// on cores that cannot trap.
void
apply(FloatRegisters &registers, unsigned extra)
{
    if (extra & (flush_to_zero | denormals_are_zero)) {
        registers.control |= std::uint64_t{1} << 24;
    }
    if (extra & traps) {
        registers.control |= 0x700;
    }
}
#else
#error "no test of the floating-point registers for this target"
#endif

struct Environment {
    const char *name;
    int rounding;
    unsigned extra;
};

const Environment environments[] = {
    {"nearest", FE_TONEAREST, 0},
    {"upward", FE_UPWARD, 0},
    {"downward", FE_DOWNWARD, 0},
    {"toward_zero", FE_TOWARDZERO, 0},
    {"flush_to_zero", FE_TONEAREST, flush_to_zero},
    {"denormals_are_zero", FE_TONEAREST, denormals_are_zero},
    {"downward_flushing", FE_DOWNWARD, flush_to_zero | denormals_are_zero},
    {"traps", FE_TONEAREST, traps},
    {"upward_with_traps_flushing", FE_UPWARD,
     traps | flush_to_zero | denormals_are_zero},
};

// Puts the thread in `environment` with the flags `flags`, and gives the
// registers as they then read.
FloatRegisters
enter(const Environment &environment, std::uint64_t flags)
{
    std::fesetround(environment.rounding);
    FloatRegisters registers = read_registers();
    apply(registers, environment.extra);
    registers.flags = flags;
    write_registers(registers);
    return read_registers();
}

void
leave_to_default()
{
    std::fesetround(FE_TONEAREST);
    FloatRegisters registers = read_registers();
    registers.flags = 0;
    write_registers(registers);
    std::fesetenv(FE_DFL_ENV);
}

// ---- the calls -------------------------------------------------------------

// A scene of both kernels: long rows, so that the vector bodies, their
// partial groups and the staged division all take part, of content of
// every kind, and paint in range and out of it.
struct Scene {
    static constexpr int width = 613;
    static constexpr int height = 24;
    Bytes source, mask1, mask4, coverage, frame;

    Scene()
    {
        std::mt19937 random(28);
        source = typical_pixels(width * height, random);
        frame = typical_pixels(width * height, random);
        mask1 = typical_coverage(width * height, random);
        mask4 = typical_pixels(width * height, random);
        coverage = typical_coverage(width * height, random);
    }

    std::vector<compositing::AlphaBlitCall>
    blits(Bytes &destination) const
    {
        const auto unmasked =
            blit_call(destination, width, source, width, width, height);
        return {unmasked, with_mask(unmasked, mask1, width, 1),
                with_mask(unmasked, mask4, width, 4)};
    }

    std::vector<compositing::SolidMaskBlendCall>
    blends(Bytes &destination) const
    {
        struct Paint {
            std::int32_t red, green, blue, alpha;
        };
        const Paint paints[] = {
            {147, 232, 106, 45}, {-253, 237, 592, 30}, {0, 0, 255, 200},
            {90, 80, 70, 255},   {10, 20, 30, 0},      {100, 100, 100, 510},
        };
        std::vector<compositing::SolidMaskBlendCall> calls;
        for (const Paint &paint : paints) {
            calls.push_back(blend_call(destination, width, height, coverage,
                                       width, height, 0, 0, paint.red,
                                       paint.green, paint.blue, paint.alpha));
        }
        return calls;
    }
};

const Scene &
scene()
{
    static const Scene made;
    return made;
}

// Each call on a fresh copy of its destination, every result appended.
template <class Run>
Bytes
results(Run run)
{
    Bytes all;
    Bytes destination = scene().frame;
    for (const auto &call : scene().blits(destination)) {
        destination = scene().frame;
        run(call);
        all.insert(all.end(), destination.begin(), destination.end());
    }
    for (const auto &call : scene().blends(destination)) {
        destination = scene().frame;
        run(call);
        all.insert(all.end(), destination.begin(), destination.end());
    }
    return all;
}

template <class Call>
void
run_raw(const KernelVariant &variant, const Call &call)
{
    if constexpr (std::is_same_v<Call, compositing::AlphaBlitCall>) {
        variant.alpha_blit(call);
    }
    else {
        variant.solid_mask_blend(call);
    }
}

template <class Call>
void
run_as_the_module_does(const KernelVariant &variant, const Call &call)
{
    if constexpr (std::is_same_v<Call, compositing::AlphaBlitCall>) {
        compositing::run_in_kernel_float_environment(variant.alpha_blit, call);
    }
    else {
        compositing::run_in_kernel_float_environment(variant.solid_mask_blend,
                                                     call);
    }
}

// The reference's bytes, in the default environment.
const Bytes &
expected_results()
{
    static const Bytes made = results(
        [](const auto &call) { run_raw(compositing::scalar_variant, call); });
    return made;
}

// ---- every variant in every environment ------------------------------------

class FloatEnvironmentTest
    : public testing::TestWithParam<
          std::tuple<const KernelVariant *, Environment>> {
protected:
    void
    SetUp() override
    {
        if (!variant().supported()) {
            GTEST_SKIP() << variant().name << " does not run on this CPU";
        }
        expected_results();
    }
    void
    TearDown() override
    {
        leave_to_default();
    }
    const KernelVariant &
    variant() const
    {
        return *std::get<0>(GetParam());
    }
    const Environment &
    environment() const
    {
        return std::get<1>(GetParam());
    }
};

TEST_P(FloatEnvironmentTest, BytesAreTheReferencesInTheDefaultEnvironment)
{
    const Bytes actual = results([&](const auto &call) {
        enter(environment(), 0);
        run_as_the_module_does(variant(), call);
        leave_to_default();
    });
    EXPECT_EQ(actual.size(), expected_results().size());
    EXPECT_TRUE(actual == expected_results())
        << first_difference(actual, expected_results());
}

// Two pixels whose blue byte the rounding of the operations before the last
// decides, alone and in rows long enough for the vector bodies.
TEST_P(FloatEnvironmentTest, BlendsNearAHalfGiveTheFormulasBytes)
{
    struct Case {
        Pixel before;
        std::uint8_t coverage;
        std::int32_t red, green, blue, alpha;
        Pixel after;
    };
    const Case cases[] = {
        {{236, 110, 220, 118}, 170, 147, 232, 106, 45, {216, 137, 195, 134}},
        {{158, 52, 33, 204}, 102, -253, 237, 592, 30, {134, 63, 66, 206}},
    };
    for (const int count : {1, 37}) {
        for (const Case &pixel : cases) {
            Bytes frame, coverage(count, pixel.coverage), wanted;
            for (int i = 0; i < count; ++i) {
                frame.insert(frame.end(), pixel.before.begin(),
                             pixel.before.end());
                wanted.insert(wanted.end(), pixel.after.begin(),
                              pixel.after.end());
            }
            const auto call =
                blend_call(frame, count, 1, coverage, count, 1, 0, 0,
                           pixel.red, pixel.green, pixel.blue, pixel.alpha);
            enter(environment(), 0);
            run_as_the_module_does(variant(), call);
            leave_to_default();
            EXPECT_TRUE(frame == wanted)
                << count << " pixels: " << first_difference(frame, wanted);
        }
    }
}

// With no flag set before, none after, the inexact one included; with every
// flag set, every one stays.
TEST_P(FloatEnvironmentTest, TheCallersEnvironmentIsAsItWas)
{
    for (const std::uint64_t flags : {std::uint64_t{0}, every_flag}) {
        results([&](const auto &call) {
            const FloatRegisters before = enter(environment(), flags);
            const int rounding = std::fegetround();
            run_as_the_module_does(variant(), call);
            const FloatRegisters after = read_registers();
            const int rounding_after = std::fegetround();
            leave_to_default();
            EXPECT_EQ(after, before);
            EXPECT_EQ(rounding_after, rounding);
        });
    }
}

std::string
environment_test_name(const testing::TestParamInfo<
                      std::tuple<const KernelVariant *, Environment>> &info)
{
    return std::string(std::get<0>(info.param)->name) + "_" +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Every, FloatEnvironmentTest,
                         testing::Combine(testing::ValuesIn(every_variant()),
                                          testing::ValuesIn(environments)),
                         environment_test_name);

// A batch of one call, as the batch kernels take it.
template <class Call>
bool
the_one_call(const void *context, std::int64_t, Call *call)
{
    *call = *static_cast<const Call *>(context);
    return true;
}

// The plain kernels, which the modules call, alone and in batches, keep
// the environment too.
TEST(FloatEnvironment, ThePlainKernelsRunInTheDefaultEnvironment)
{
    const Environment downward = {"downward", FE_DOWNWARD,
                                  flush_to_zero | denormals_are_zero | traps};
    for (const bool batched : {false, true}) {
        const Bytes actual = results([&](const auto &call) {
            using Call = std::decay_t<decltype(call)>;
            const FloatRegisters before = enter(downward, 0);
            if constexpr (std::is_same_v<Call, compositing::AlphaBlitCall>) {
                batched ? compositing::alpha_blit_rgba_u8_batch(
                              1, the_one_call<Call>, &call)
                        : compositing::alpha_blit_rgba_u8(call);
            }
            else {
                batched ? compositing::blend_solid_mask_rgba_u8_batch(
                              1, the_one_call<Call>, &call)
                        : compositing::blend_solid_mask_rgba_u8(call);
            }
            const FloatRegisters after = read_registers();
            leave_to_default();
            EXPECT_EQ(after, before);
        });
        EXPECT_TRUE(actual == expected_results())
            << (batched ? "batched: " : "")
            << first_difference(actual, expected_results());
    }
}

// ---- the variants' own flags -----------------------------------------------

class RaisedFlagsTest : public PerVariantTest {
protected:
    void
    TearDown() override
    {
        leave_to_default();
    }
};

INSTANTIATE_TEST_SUITE_P(Every, RaisedFlagsTest,
                         testing::ValuesIn(every_variant()), variant_name);

// Rows of every length up to several groups of the widest variant, so that
// partial groups' unused lanes are computed too, and the scene's long rows.
TEST_P(RaisedFlagsTest, NoInvalidDivisionByZeroOverflowOrUnderflow)
{
    constexpr int trapping =
        FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
    std::feclearexcept(FE_ALL_EXCEPT);
    results([&](const auto &call) { run_raw(variant(), call); });
    EXPECT_EQ(std::fetestexcept(trapping), 0) << "the scene";
    std::mt19937 random(29);
    for (int count = 1; count <= 70; ++count) {
        const Bytes source = typical_pixels(count, random);
        const Bytes coverage = typical_coverage(count, random);
        const Bytes mask4 = typical_pixels(count, random);
        Bytes destination = typical_pixels(count, random);
        const auto blit =
            blit_call(destination, count, source, count, count, 1);
        std::feclearexcept(FE_ALL_EXCEPT);
        run_raw(variant(), blit);
        run_raw(variant(), with_mask(blit, coverage, count, 1));
        run_raw(variant(), with_mask(blit, mask4, count, 4));
        for (const std::int32_t alpha : {0, 1, 200, 255, 510, -255}) {
            run_raw(variant(),
                    blend_call(destination, count, 1, coverage, count, 1, 0, 0,
                               2147483647, -2147483647 - 1, 128, alpha));
            run_raw(variant(), blend_call(destination, count, 1, coverage,
                                          count, 1, 0, 0, 30, 60, 90, alpha));
        }
        EXPECT_EQ(std::fetestexcept(trapping), 0) << count << " pixels";
    }
}

}  // namespace
