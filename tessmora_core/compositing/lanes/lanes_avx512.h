// AVX-512 lane operations (F, BW, DQ and VL): sixteen pixels per group, one
// per 32-bit lane, red in the lane's low byte and alpha in its high byte.
//
// Included by the AVX-512 region's opening (regions/avx512_begin.h); the
// generic bodies (blit_body.h, blend_body.h) are written against this
// interface and hold the arithmetic and its arguments.  Masks are the
// opmask registers; masked loads and stores suppress faults on the lanes
// they leave out, so partial groups read and write nothing else.  The
// contracts are lane_interface.h's.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>
#include <immintrin.h>

#include "reference/pixel.h"
#include "vector/lane_interface.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"
#include "vector_support/shuffles_x86.h"

namespace tessmora::compositing {
namespace {

struct Avx512Lanes {
    static constexpr int lanes = 16;
    // Compress and expand are single instructions, so the blit packs the
    // pixels that need its division (blit_staged.h).
    static constexpr bool stages_division = true;
    // A masked store of sixteen lanes costs what a plain one does on the
    // cores this variant was measured on; a test would only add a branch.
    static constexpr bool plain_store_when_whole = false;
    // Byte 1 or 2 by one shuffle, the quotient by 65025 by fused steps
    // rounded down, the largest distance by reduce and range, the float
    // filter's beta by vdivps; the floor division is left to the generic
    // code, and so is the opaque test, already one compare into a mask
    // register (lane_interface.h).
    static constexpr bool native_middle_byte = true;
    static constexpr bool native_floor_divide = false;
    static constexpr bool native_quotient_by_65025 = true;
    static constexpr bool native_largest_distance_to_nearest = true;
    static constexpr bool native_opaque_where = false;
    static constexpr bool native_divide = true;
    using Pixels = __m512i;
    using Floats = __m512;
    using Mask = __mmask16;
    using Doubles = __m512d;  // one half group: eight lanes
    using DoubleMask = __mmask8;

    // ---- memory ------------------------------------------------------------

    static Pixels
    load(const std::uint8_t *pixels)
    {
        return _mm512_loadu_si512(pixels);
    }
    static Pixels
    load_partial(const std::uint8_t *pixels, int count)
    {
        return _mm512_maskz_loadu_epi32(first_lanes(count), pixels);
    }
    // One byte per lane, zero-extended.
    static Pixels
    load_coverage(const std::uint8_t *bytes)
    {
        return _mm512_cvtepu8_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
    }
    static Pixels
    load_coverage_partial(const std::uint8_t *bytes, int count)
    {
        return _mm512_cvtepu8_epi32(
            _mm_maskz_loadu_epi8(first_lanes(count), bytes));
    }
    // The first `count` bytes (at most 64) as they lie; the rest zero.
    static Pixels
    load_bytes_partial(const std::uint8_t *bytes, int count)
    {
        const __mmask64 wanted =
            count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        return _mm512_maskz_loadu_epi8(wanted, bytes);
    }
    static void
    store(std::uint8_t *pixels, Pixels v)
    {
        _mm512_storeu_si512(pixels, v);
    }
    static void
    store_masked(std::uint8_t *pixels, Pixels v, Mask m)
    {
        TESSMORA_COUNT_PATH(masked_group_stores);
        _mm512_mask_storeu_epi32(pixels, m, v);
    }

    // ---- integer lanes -----------------------------------------------------

    static Pixels
    splat(std::uint32_t v)
    {
        return _mm512_set1_epi32(static_cast<int>(v));
    }
    template <int k>
    static Pixels
    shift_right(Pixels v)
    {
        return _mm512_srli_epi32(v, k);
    }
    template <int k>
    static Pixels
    shift_left(Pixels v)
    {
        return _mm512_slli_epi32(v, k);
    }
    static Pixels
    bit_and(Pixels a, Pixels b)
    {
        return _mm512_and_si512(a, b);
    }
    static Pixels
    bit_or(Pixels a, Pixels b)
    {
        return _mm512_or_si512(a, b);
    }
    static Pixels
    bit_xor(Pixels a, Pixels b)
    {
        return _mm512_xor_si512(a, b);
    }
    static Pixels
    add(Pixels a, Pixels b)
    {
        return _mm512_add_epi32(a, b);
    }
    static Pixels
    sub(Pixels a, Pixels b)
    {
        return _mm512_sub_epi32(a, b);
    }
    // a * b for a, b below 2^15: the word multiply-add of lanes whose high
    // words are zero is the lane's exact 32-bit product.
    static Pixels
    multiply_small(Pixels a, Pixels b)
    {
        return _mm512_madd_epi16(a, b);
    }
    // (x * k) >> shift for x and k below 2^16 and shift >= 16: the word
    // multiply-high of the low words gives (x * k) >> 16, the high words
    // being zero.
    template <int shift>
    static Pixels
    multiply_shift_right(Pixels x, std::uint32_t k)
    {
        static_assert(shift >= 16);
        const Pixels high = _mm512_mulhi_epu16(x, splat(k));
        if constexpr (shift == 16) {
            return high;
        }
        else {
            return _mm512_srli_epi32(high, shift - 16);
        }
    }
    template <int c>
    static Pixels
    middle_byte(Pixels v)
    {
        return _mm512_shuffle_epi8(
            v, _mm512_load_si512(shuffles_x86::byte_of_pixel<c>.bytes));
    }
    // A lane value 0..255 copied into all four bytes of its lane.
    static Pixels
    spread_byte(Pixels v)
    {
        return _mm512_shuffle_epi8(
            v, _mm512_load_si512(shuffles_x86::spread_low_byte.bytes));
    }
    // Four channels of 32-bit values (signed, limited to 0..255 on the way)
    // back to RGBA8 pixels.  Per 128-bit lane the saturating packs leave
    // RRRR GGGG BBBB AAAA for that lane's four pixels, and the shuffle puts
    // each pixel's bytes together again.
    static Pixels
    pack_bytes(Pixels red, Pixels green, Pixels blue, Pixels alpha)
    {
        const __m512i bytes = _mm512_packus_epi16(
            _mm512_packus_epi32(red, green), _mm512_packus_epi32(blue, alpha));
        return _mm512_shuffle_epi8(
            bytes, _mm512_load_si512(shuffles_x86::interleave_channels.bytes));
    }
    // Every byte: floor((w * a + (255 - w) * b + 127) / 255).  One
    // multiply-add of unsigned bytes by signed ones forms each word from a
    // byte pair (w, 255 - w) and the pair (a - 128, b - 128), exact in 16
    // bits (exactness::lerp_byte_by_signed_pairs); the multiply-high then
    // divides by 255.  The unpacks interleave within 128-bit lanes and the
    // pack undoes them.
    static Pixels
    lerp_bytes(Pixels weight, Pixels toward, Pixels from)
    {
        const __m512i inverse = _mm512_xor_si512(weight, _mm512_set1_epi8(-1));
        return lerp_biased(_mm512_unpacklo_epi8(weight, inverse),
                           _mm512_unpackhi_epi8(weight, inverse), toward,
                           from);
    }
    // The same with the weight pairs shuffled straight out of the lanes'
    // weights, and the alpha byte's pair (0, 255), which gives from's alpha:
    // two shuffles instead of three, and no alpha to set afterwards.
    static Pixels
    lerp_colors(Pixels weight, Pixels toward, Pixels from)
    {
        const __m512i inverse_high =
            _mm512_set1_epi16(static_cast<short>(0xff00));
        return lerp_biased(
            _mm512_xor_si512(
                _mm512_shuffle_epi8(
                    weight, _mm512_load_si512(
                                shuffles_x86::colour_weight_pairs<0>.bytes)),
                inverse_high),
            _mm512_xor_si512(
                _mm512_shuffle_epi8(
                    weight, _mm512_load_si512(
                                shuffles_x86::colour_weight_pairs<1>.bytes)),
                inverse_high),
            toward, from);
    }

    // ---- lane masks --------------------------------------------------------

    static Mask
    nonzero(Pixels v)
    {
        return _mm512_test_epi32_mask(v, v);
    }
    static bool
    any_nonzero(Pixels v)
    {
        return _mm512_test_epi32_mask(v, v) != 0;
    }
    static Mask
    zero(Pixels v)
    {
        return _mm512_testn_epi32_mask(v, v);
    }
    static Mask
    equal(Pixels a, Pixels b)
    {
        return _mm512_cmpeq_epi32_mask(a, b);
    }
    static Mask
    both(Mask a, Mask b)
    {
        return a & b;
    }
    static Mask
    either(Mask a, Mask b)
    {
        return a | b;
    }
    static Mask
    but_not(Mask a, Mask b)
    {
        return static_cast<Mask>(a & ~b);
    }
    static bool
    any(Mask m)
    {
        return m != 0;
    }
    static bool
    all(Mask m)
    {
        return m == 0xffff;
    }
    static int
    count(Mask m)
    {
        return _mm_popcnt_u32(m);
    }
    static Mask
    first_lanes(int count)
    {
        return static_cast<Mask>(count >= 16 ? 0xffff : (1u << count) - 1);
    }
    static Pixels
    increment_where(Mask m, Pixels v)
    {
        return _mm512_mask_add_epi32(v, m, v, splat(1));
    }
    static Pixels
    compress(Mask m, Pixels v)
    {
        return _mm512_maskz_compress_epi32(m, v);
    }
    static Pixels
    expand(Mask m, Pixels v)
    {
        return _mm512_maskz_expand_epi32(m, v);
    }

    // ---- float lanes -------------------------------------------------------

    // Lanes as signed integers, exact below 2^24 in magnitude.
    static Floats
    to_float(Pixels v)
    {
        return _mm512_cvtepi32_ps(v);
    }
    static Floats
    splat_float(float v)
    {
        return _mm512_set1_ps(v);
    }
    static Floats
    add(Floats a, Floats b)
    {
        return _mm512_add_ps(a, b);
    }
    static Floats
    sub(Floats a, Floats b)
    {
        return _mm512_sub_ps(a, b);
    }
    static Floats
    mul(Floats a, Floats b)
    {
        return _mm512_mul_ps(a, b);
    }
    static Floats
    max(Floats a, Floats b)
    {
        return _mm512_max_ps(a, b);
    }
    // By vdivps, in place of the estimate, its Newton step and the product
    // (bench/log/lane-sets.md).
    static Floats
    divide(Floats a, Floats b)
    {
        return _mm512_div_ps(a, b);
    }
    static Floats
    multiply_add(Floats a, Floats b, Floats c)
    {
        return _mm512_fmadd_ps(a, b, c);
    }
    // floor(a * b) for 0 <= a * b < 2^23, of the exact product: 2^23 plus
    // the product, rounded down by the instruction's own rounding control
    // (not the MXCSR's), is 2^23 + floor(a * b).
    static Floats
    floor_of_product(Floats a, Floats b)
    {
        const __m512 two23 = _mm512_set1_ps(0x1p23f);
        return _mm512_sub_ps(
            _mm512_fmadd_round_ps(a, b, two23,
                                  _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
            two23);
    }
    // floor(n / 65025) for integral 0 <= n < 2^24, as two exact floors by
    // 255 (exactness.h): 2^23 plus the exact product n * reciprocal255_up,
    // rounded down, is 2^23 + floor(n / 255), and the bits of 2^23 + k are
    // those of 2^23 plus k.
    static Pixels
    quotient_by_65025(Floats n)
    {
        const __m512 two23 = _mm512_set1_ps(0x1p23f);
        const __m512 third = _mm512_set1_ps(exactness::reciprocal255_up);
        const __m512 once = _mm512_sub_ps(
            _mm512_fmadd_round_ps(n, third, two23,
                                  _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
            two23);
        return _mm512_sub_epi32(
            _mm512_castps_si512(_mm512_fmadd_round_ps(once, third, two23,
                                                      _MM_FROUND_TO_NEG_INF |
                                                          _MM_FROUND_NO_EXC)),
            _mm512_castps_si512(two23));
    }
    // Within 2^-14 of 1/v.
    static Floats
    reciprocal_estimate(Floats v)
    {
        return _mm512_rcp14_ps(v);
    }
    // Within 1.07 units of 2^-24 of 1/v: one Newton step squares the
    // estimate's error, plus its roundings.
    static Floats
    refined_reciprocal(Floats v)
    {
        const __m512 r = _mm512_rcp14_ps(v);
        return _mm512_fmadd_ps(r, _mm512_fnmadd_ps(v, r, _mm512_set1_ps(1.0f)),
                               r);
    }
    static Mask
    less_equal(Floats a, Floats b)
    {
        return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ);
    }
    static Mask
    greater(Floats a, Floats b)
    {
        return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ);
    }
    // The range instruction takes the larger magnitude of two and clears
    // its sign.
    static Floats
    largest_distance_to_nearest(Floats a, Floats b, Floats c)
    {
        return _mm512_range_ps(_mm512_range_ps(reduced(a), reduced(b),
                                               larger_magnitude_sign_cleared),
                               reduced(c), larger_magnitude_sign_cleared);
    }
    static Doubles
    largest_distance_to_nearest(Doubles a, Doubles b, Doubles c)
    {
        return _mm512_range_pd(_mm512_range_pd(reduced(a), reduced(b),
                                               larger_magnitude_sign_cleared),
                               reduced(c), larger_magnitude_sign_cleared);
    }
    // Rounded half to even by the instruction's own rounding control.
    static Pixels
    round_to_int(Floats v)
    {
        return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEAREST_INT |
                                               _MM_FROUND_NO_EXC);
    }
    static Pixels
    truncate_to_int(Floats v)
    {
        return _mm512_cvttps_epi32(v);
    }

    // ---- double lanes: half a group each -----------------------------------

    // Lanes 8 * half .. 8 * half + 7, as unsigned integers.
    template <int half>
    static Doubles
    half_to_doubles(Pixels v)
    {
        return _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(v, half));
    }
    static Doubles
    splat_double(double v)
    {
        return _mm512_set1_pd(v);
    }
    static Doubles
    sub(Doubles a, Doubles b)
    {
        return _mm512_sub_pd(a, b);
    }
    static Doubles
    mul(Doubles a, Doubles b)
    {
        return _mm512_mul_pd(a, b);
    }
    static Doubles
    min(Doubles a, Doubles b)
    {
        return _mm512_min_pd(a, b);
    }
    static Doubles
    max(Doubles a, Doubles b)
    {
        return _mm512_max_pd(a, b);
    }
    static Doubles
    multiply_add(Doubles a, Doubles b, Doubles c)
    {
        return _mm512_fmadd_pd(a, b, c);
    }
    static DoubleMask
    greater(Doubles a, Doubles b)
    {
        return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
    }
    static Doubles
    select(DoubleMask m, Doubles yes, Doubles no)
    {
        return _mm512_mask_blend_pd(m, no, yes);
    }
    // Within 2^-27.9 of 1/v: rcp14 is within 2^-14 and one Newton step
    // squares that, plus its roundings.
    static Doubles
    refined_reciprocal(Doubles v)
    {
        const __m512d r = _mm512_rcp14_pd(v);
        return _mm512_fmadd_pd(r, _mm512_fnmadd_pd(v, r, _mm512_set1_pd(1.0)),
                               r);
    }
    // Half to even by the instruction's own rounding control.
    static Doubles
    round_nearest(Doubles v)
    {
        return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEAREST_INT |
                                           _MM_FROUND_NO_EXC);
    }
    // Integral doubles 0..255 of the two halves back to one lane each.
    static Pixels
    doubles_to_lanes(Doubles low, Doubles high)
    {
        return _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvttpd_epi32(low)),
            _mm512_cvttpd_epi32(high), 1);
    }
    static DoubleMask
    both(DoubleMask a, DoubleMask b)
    {
        return a & b;
    }
    static bool
    any(DoubleMask m)
    {
        return m != 0;
    }
    // The lanes of a group's mask that fall in half `half`.
    template <int half>
    static DoubleMask
    half_mask(Mask m)
    {
        return static_cast<DoubleMask>(m >> (8 * half));
    }

private:
    // ---- helpers -----------------------------------------------------------

    static Pixels
    lerp_biased(__m512i low_weights, __m512i high_weights, Pixels toward,
                Pixels from)
    {
        const __m512i bias = _mm512_set1_epi8(-128);
        const __m512i a = _mm512_xor_si512(toward, bias);
        const __m512i b = _mm512_xor_si512(from, bias);
        return _mm512_packus_epi16(
            lerp_pairs(low_weights, _mm512_unpacklo_epi8(a, b)),
            lerp_pairs(high_weights, _mm512_unpackhi_epi8(a, b)));
    }
    static __m512i
    lerp_pairs(__m512i weights, __m512i biased_bytes)
    {
        const __m512i sum =
            _mm512_add_epi16(_mm512_maddubs_epi16(weights, biased_bytes),
                             _mm512_set1_epi16(static_cast<short>(
                                 exactness::signed_lerp_offset)));
        return _mm512_mulhi_epu16(
            sum, _mm512_set1_epi16(
                     static_cast<short>(exactness::lerp_div255_multiplier)));
    }
    static constexpr int larger_magnitude_sign_cleared = 0x0b;
    // v - the nearest integer.
    static Floats
    reduced(Floats v)
    {
        return _mm512_reduce_ps(v,
                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static Doubles
    reduced(Doubles v)
    {
        return _mm512_reduce_pd(v,
                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
};

static_assert(LaneSet<Avx512Lanes>);
static_assert(lane_set_flags_match<Avx512Lanes>);

}  // namespace
}  // namespace tessmora::compositing
