// NEON lane operations (AArch64 Advanced SIMD): four pixels per group, one
// per 32-bit lane, red in the lane's low byte and alpha in its high byte.
//
// Included by the NEON region's opening (regions/neon_begin.h); the generic
// bodies hold the arithmetic and its arguments.  Everything here is baseline
// ARMv8-A: fused multiply-add, the explicit-rounding conversions and the
// vector divisions are part of every AArch64 CPU, so nothing is probed at run
// time.
//
// NEON has no masked loads or stores: partial groups read through a small
// copy, and a store of some lanes writes those lanes one by one, so a pixel
// that must not change is never written.  It has no compress either, so
// the blit divides in place (blit_groups.h).  Its divisions are correctly
// rounded, and they divide outright where the x86 lanes take a reciprocal
// and a correction step.  The contracts are lane_interface.h's.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <arm_neon.h>
#include <cstdint>
#include <cstring>

#include "vector/lane_interface.h"
#include "vector_support/path_counts.h"
#include "vector_support/short_copy.h"

namespace tessmora::compositing {
namespace {

struct NeonLanes {
    static constexpr int lanes = 4;
    static constexpr bool stages_division = false;
    // A store of some lanes writes them one by one.
    static constexpr bool plain_store_when_whole = true;
    // The quotient's floor by a correctly rounded division; the other steps
    // are left to the generic code (lane_interface.h).
    static constexpr bool native_middle_byte = false;
    static constexpr bool native_floor_divide = true;
    static constexpr bool native_quotient_by_65025 = false;
    static constexpr bool native_largest_distance_to_nearest = false;
    static constexpr bool native_opaque_where = false;
    static constexpr bool native_divide = false;
    using Pixels = uint32x4_t;
    using Floats = float32x4_t;
    struct Mask {
        uint32x4_t bits;  // all ones in the lanes of the mask
    };
    using Doubles = float64x2_t;  // one half group: two lanes
    using DoubleMask = uint64x2_t;

    // ---- memory ------------------------------------------------------------

    static Pixels
    load(const std::uint8_t *pixels)
    {
        return vreinterpretq_u32_u8(vld1q_u8(pixels));
    }
    static Pixels
    load_partial(const std::uint8_t *pixels, int count)
    {
        return load_bytes_partial(pixels, 4 * count);
    }
    static Pixels
    load_coverage(const std::uint8_t *bytes)
    {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        return widen_bytes(word);
    }
    static Pixels
    load_coverage_partial(const std::uint8_t *bytes, int count)
    {
        return widen_bytes(static_cast<std::uint32_t>(
            gather_short<4>(bytes, static_cast<std::size_t>(count))));
    }
    // The first `count` bytes (at most 16) as they lie; the rest zero.
    static Pixels
    load_bytes_partial(const std::uint8_t *bytes, int count)
    {
        std::uint8_t copy[16] = {};
        copy_short<16>(copy, bytes, static_cast<std::size_t>(count));
        return vreinterpretq_u32_u8(vld1q_u8(copy));
    }
    static void
    store(std::uint8_t *pixels, Pixels v)
    {
        vst1q_u8(pixels, vreinterpretq_u8_u32(v));
    }
    static void
    store_masked(std::uint8_t *pixels, Pixels v, Mask m)
    {
        const unsigned wanted = bits(m);
        if (wanted == 0xf) {
            store(pixels, v);
            return;
        }
        TESSMORA_COUNT_PATH(lane_by_lane_group_stores);
        store_lane<0>(pixels, v, wanted);
        store_lane<1>(pixels, v, wanted);
        store_lane<2>(pixels, v, wanted);
        store_lane<3>(pixels, v, wanted);
    }

    // ---- integer lanes -----------------------------------------------------

    static Pixels
    splat(std::uint32_t v)
    {
        return vdupq_n_u32(v);
    }
    template <int k>
    static Pixels
    shift_right(Pixels v)
    {
        return vshrq_n_u32(v, k);
    }
    template <int k>
    static Pixels
    shift_left(Pixels v)
    {
        return vshlq_n_u32(v, k);
    }
    static Pixels
    bit_and(Pixels a, Pixels b)
    {
        return vandq_u32(a, b);
    }
    static Pixels
    bit_or(Pixels a, Pixels b)
    {
        return vorrq_u32(a, b);
    }
    static Pixels
    bit_xor(Pixels a, Pixels b)
    {
        return veorq_u32(a, b);
    }
    static Pixels
    add(Pixels a, Pixels b)
    {
        return vaddq_u32(a, b);
    }
    static Pixels
    sub(Pixels a, Pixels b)
    {
        return vsubq_u32(a, b);
    }
    static Pixels
    multiply_small(Pixels a, Pixels b)
    {
        return vmulq_u32(a, b);
    }
    // (x * k) >> shift for x * k below 2^32.
    template <int shift>
    static Pixels
    multiply_shift_right(Pixels x, std::uint32_t k)
    {
        return vshrq_n_u32(vmulq_n_u32(x, k), shift);
    }
    static Pixels
    spread_byte(Pixels v)
    {
        return vmulq_n_u32(v, 0x01010101u);
    }
    // Four channels of 32-bit values (signed, limited to 0..255 on the way:
    // saturating narrowings to 16 and then 8 bits) back to RGBA8 pixels.
    static Pixels
    pack_bytes(Pixels red, Pixels green, Pixels blue, Pixels alpha)
    {
        const uint8x8_t red_green = vqmovn_u16(
            vcombine_u16(vqmovun_s32(vreinterpretq_s32_u32(red)),
                         vqmovun_s32(vreinterpretq_s32_u32(green))));
        const uint8x8_t blue_alpha = vqmovn_u16(
            vcombine_u16(vqmovun_s32(vreinterpretq_s32_u32(blue)),
                         vqmovun_s32(vreinterpretq_s32_u32(alpha))));
        // RRRR GGGG BBBB AAAA back to RGBA RGBA RGBA RGBA.
        constexpr std::uint8_t transpose[16] = {0, 4, 8,  12, 1, 5, 9,  13,
                                                2, 6, 10, 14, 3, 7, 11, 15};
        return vreinterpretq_u32_u8(vqtbl1q_u8(
            vcombine_u8(red_green, blue_alpha), vld1q_u8(transpose)));
    }
    // Every byte: floor((w * a + (255 - w) * b + 127) / 255).  The widening
    // multiply-adds form the sum x in 16 bits (at most 65,025), and with
    // t = x + 128 the quotient is (t + (t >> 8)) >> 8 for every such x
    // (checked for every x); t + (t >> 8) stays below 2^16.
    static Pixels
    lerp_bytes(Pixels weight, Pixels toward, Pixels from)
    {
        const uint8x16_t w = vreinterpretq_u8_u32(weight);
        const uint8x16_t inverse = vmvnq_u8(w);
        const uint8x16_t a = vreinterpretq_u8_u32(toward);
        const uint8x16_t b = vreinterpretq_u8_u32(from);
        const uint16x8_t rounding = vdupq_n_u16(128);
        const uint16x8_t low =
            vaddq_u16(vmlal_u8(vmull_u8(vget_low_u8(w), vget_low_u8(a)),
                               vget_low_u8(inverse), vget_low_u8(b)),
                      rounding);
        const uint16x8_t high = vaddq_u16(
            vmlal_high_u8(vmull_high_u8(w, a), inverse, b), rounding);
        return vreinterpretq_u32_u8(
            vshrn_high_n_u16(vshrn_n_u16(vsraq_n_u16(low, low, 8), 8),
                             vsraq_n_u16(high, high, 8), 8));
    }

    // The weight in the three colour bytes and 0, which gives from's byte,
    // in the alpha byte: the spread's multiply and a clear by immediate
    // (bench/log/lane-sets.md).
    static Pixels
    lerp_colors(Pixels weight, Pixels toward, Pixels from)
    {
        return lerp_bytes(vbicq_u32(spread_byte(weight),
                                    vdupq_n_u32(exactness::opaque_alpha_bits)),
                          toward, from);
    }

    // ---- lane masks --------------------------------------------------------

    static bool
    any_nonzero(Pixels v)
    {
        return vmaxvq_u32(v) != 0;
    }
    static Mask
    nonzero(Pixels v)
    {
        return Mask{vtstq_u32(v, v)};
    }
    static Mask
    zero(Pixels v)
    {
        return Mask{vceqzq_u32(v)};
    }
    static Mask
    equal(Pixels a, Pixels b)
    {
        return Mask{vceqq_u32(a, b)};
    }
    static Mask
    both(Mask a, Mask b)
    {
        return Mask{vandq_u32(a.bits, b.bits)};
    }
    static Mask
    either(Mask a, Mask b)
    {
        return Mask{vorrq_u32(a.bits, b.bits)};
    }
    static Mask
    but_not(Mask a, Mask b)
    {
        return Mask{vbicq_u32(a.bits, b.bits)};
    }
    static bool
    any(Mask m)
    {
        return vmaxvq_u32(m.bits) != 0;
    }
    static bool
    all(Mask m)
    {
        return vminvq_u32(m.bits) != 0;
    }
    static int
    count(Mask m)
    {
        return static_cast<int>(vaddvq_u32(vshrq_n_u32(m.bits, 31)));
    }
    static Mask
    first_lanes(int count)
    {
        const uint32x4_t lane = {0, 1, 2, 3};
        return Mask{vcltq_u32(lane, vdupq_n_u32(static_cast<std::uint32_t>(
                                        count > 0 ? count : 0)))};
    }
    // The mask's lanes are all ones, that is -1.
    static Pixels
    increment_where(Mask m, Pixels v)
    {
        return vsubq_u32(v, m.bits);
    }

    // ---- float lanes -------------------------------------------------------

    static Floats
    to_float(Pixels v)
    {
        return vcvtq_f32_s32(vreinterpretq_s32_u32(v));
    }
    static Floats
    splat_float(float v)
    {
        return vdupq_n_f32(v);
    }
    static Floats
    add(Floats a, Floats b)
    {
        return vaddq_f32(a, b);
    }
    static Floats
    sub(Floats a, Floats b)
    {
        return vsubq_f32(a, b);
    }
    static Floats
    mul(Floats a, Floats b)
    {
        return vmulq_f32(a, b);
    }
    static Floats
    max(Floats a, Floats b)
    {
        return vmaxq_f32(a, b);
    }
    static Floats
    multiply_add(Floats a, Floats b, Floats c)
    {
        return vfmaq_f32(c, a, b);
    }
    // floor(y / q) of the correctly rounded quotient, converted toward
    // minus infinity in one step: for the quotients the bodies divide
    // (exactness.h) the rounding never reaches the next integer.
    static Pixels
    floor_divide(Floats y, Floats q)
    {
        return vreinterpretq_u32_s32(vcvtmq_s32_f32(vdivq_f32(y, q)));
    }
    // Correctly rounded, within 2^-24 of 1/v.
    static Floats
    refined_reciprocal(Floats v)
    {
        return vdivq_f32(vdupq_n_f32(1.0f), v);
    }
    static Mask
    less_equal(Floats a, Floats b)
    {
        return Mask{vcleq_f32(a, b)};
    }
    static Mask
    greater(Floats a, Floats b)
    {
        return Mask{vcgtq_f32(a, b)};
    }
    static Floats
    distance_to_nearest(Floats v)
    {
        return vabdq_f32(v, vrndnq_f32(v));
    }
    // Half to even by the conversion's own rounding.
    static Pixels
    round_to_int(Floats v)
    {
        return vreinterpretq_u32_s32(vcvtnq_s32_f32(v));
    }

    // ---- double lanes: half a group each -----------------------------------

    template <int half>
    static Doubles
    half_to_doubles(Pixels v)
    {
        if constexpr (half == 0) {
            return vcvtq_f64_u64(vmovl_u32(vget_low_u32(v)));
        }
        else {
            return vcvtq_f64_u64(vmovl_high_u32(v));
        }
    }
    static Doubles
    splat_double(double v)
    {
        return vdupq_n_f64(v);
    }
    static Doubles
    sub(Doubles a, Doubles b)
    {
        return vsubq_f64(a, b);
    }
    static Doubles
    mul(Doubles a, Doubles b)
    {
        return vmulq_f64(a, b);
    }
    static Doubles
    min(Doubles a, Doubles b)
    {
        return vminq_f64(a, b);
    }
    static Doubles
    max(Doubles a, Doubles b)
    {
        return vmaxq_f64(a, b);
    }
    static Doubles
    multiply_add(Doubles a, Doubles b, Doubles c)
    {
        return vfmaq_f64(c, a, b);
    }
    static DoubleMask
    greater(Doubles a, Doubles b)
    {
        return vcgtq_f64(a, b);
    }
    static Doubles
    select(DoubleMask m, Doubles yes, Doubles no)
    {
        return vbslq_f64(m, yes, no);
    }
    // Correctly rounded, within 2^-53 of 1/v.
    static Doubles
    refined_reciprocal(Doubles v)
    {
        return vdivq_f64(vdupq_n_f64(1.0), v);
    }
    static Doubles
    distance_to_nearest(Doubles v)
    {
        return vabdq_f64(v, round_nearest(v));
    }
    static Doubles
    round_nearest(Doubles v)
    {
        return vrndnq_f64(v);
    }
    static Pixels
    doubles_to_lanes(Doubles low, Doubles high)
    {
        return vcombine_u32(vmovn_u64(vcvtq_u64_f64(low)),
                            vmovn_u64(vcvtq_u64_f64(high)));
    }
    static DoubleMask
    both(DoubleMask a, DoubleMask b)
    {
        return vandq_u64(a, b);
    }
    static bool
    any(DoubleMask m)
    {
        return vmaxvq_u32(vreinterpretq_u32_u64(m)) != 0;
    }
    template <int half>
    static DoubleMask
    half_mask(Mask m)
    {
        const int32x4_t lanes_bits = vreinterpretq_s32_u32(m.bits);
        if constexpr (half == 0) {
            return vreinterpretq_u64_s64(vmovl_s32(vget_low_s32(lanes_bits)));
        }
        else {
            return vreinterpretq_u64_s64(vmovl_high_s32(lanes_bits));
        }
    }

private:
    // ---- helpers -----------------------------------------------------------

    // One bit a lane, lane 0 lowest.
    static unsigned
    bits(Mask m)
    {
        const uint32x4_t weights = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(m.bits, weights));
    }
    // Four bytes to one lane each, zero-extended.
    static Pixels
    widen_bytes(std::uint32_t word)
    {
        return vmovl_u16(vget_low_u16(vmovl_u8(vcreate_u8(word))));
    }
    template <int lane>
    static void
    store_lane(std::uint8_t *pixels, Pixels v, unsigned wanted)
    {
        if (wanted & (1u << lane)) {
            const std::uint32_t pixel = vgetq_lane_u32(v, lane);
            std::memcpy(pixels + 4 * lane, &pixel, sizeof pixel);
        }
    }
};

static_assert(LaneSet<NeonLanes>);
static_assert(lane_set_flags_match<NeonLanes>);

}  // namespace
}  // namespace tessmora::compositing
