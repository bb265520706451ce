// The AVX-512 kernels (F, BW, DQ and VL, with AVX2 and FMA): sixteen pixels
// per step for the blit, eight for the blend.
//
// Each row function runs its vector body only where the result cannot
// differ from the reference, and hands everything else (overlapping rows,
// mask steps it does not take, the last pixels of a row, blend pixels near a
// rounding tie) to the scalar row functions, so those pixels are computed
// by the reference itself.  Pixels that the reference does not touch are
// not stored: every store is masked to the pixels that change, since other
// threads may own the bytes in between.
//
// Every function here that executes AVX-512 carries the target attribute;
// the file is compiled with baseline flags and nothing in it runs unless
// cpu_runs_avx512() said so.  No Python.h, no allocation.
#if defined(__x86_64__)

#include <immintrin.h>

#include "cpu_features.h"
#include "exactness.h"
#include "variants.h"

#define TESSMORA_AVX512                                                      \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")))
#define TESSMORA_AVX512_INLINE TESSMORA_AVX512 __attribute__((always_inline)) inline

namespace tessmora::compositing {

namespace {

using namespace exactness;

// ---- alpha blit: 16 pixels, one per 32-bit lane ---------------------------
//
// A lane holds a pixel as loaded, red in the low byte and alpha in the high
// byte.  The per-pixel integers (ea, da, w, oa, q) are formed exactly in
// integer lanes or as small integers in float lanes.

constexpr std::ptrdiff_t blit_pixels = 16;

struct BlitTerms16 {
    __m512 ea255;   // ea x 255
    __m512 w;       // (255 - ea) x da
    __m512 q;       // oa x 255
    __m512 half_q;  // floor(q / 2)
    __m512 r;       // below 1/q, see blit_channel_px16
    __m512i oa;
};

TESSMORA_AVX512_INLINE __m512
floor_small(__m512 v)
{
    // 2^23 + v rounded down is 2^23 + floor(v) for 0 <= v < 2^23.
    const __m512 two23 = _mm512_set1_ps(8388608.0f);
    return _mm512_sub_ps(
        _mm512_add_round_ps(v, two23, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
        two23);
}

// floor(x / 255) for x below 2^16 in the low word of each lane, the high
// word 0: the word multiply-high is then the lane's 32-bit product >> 16.
TESSMORA_AVX512_INLINE __m512i
div255_px16(__m512i x)
{
    return _mm512_srli_epi32(
        _mm512_mulhi_epu16(x, _mm512_set1_epi32(div255_multiplier)),
        div255_shift - 16);
}

TESSMORA_AVX512_INLINE BlitTerms16
blit_terms_px16(__m512i ea, __m512i destination, __mmask16 live)
{
    const __m512i da = _mm512_srli_epi32(destination, 24);
    // Both factors sit in the low 16 bits of their lanes with zero above,
    // so the word multiply-add is the exact 32-bit product (at most 64,770).
    const __m512i w =
        _mm512_madd_epi16(_mm512_xor_si512(ea, _mm512_set1_epi32(255)), da);
    const __m512i oa = _mm512_add_epi32(
        ea, div255_px16(_mm512_add_epi32(w, _mm512_set1_epi32(127))));
    BlitTerms16 t;
    t.oa = oa;
    t.q = _mm512_mul_ps(_mm512_cvtepi32_ps(oa), _mm512_set1_ps(255.0f));
    t.half_q = floor_small(_mm512_mul_ps(t.q, _mm512_set1_ps(0.5f)));
    // Lanes with ea 0 have q 0; they are not stored, and the zeroed
    // reciprocal keeps infinities and NaNs (and their flags) out of them.
    t.r = _mm512_mul_ps(_mm512_maskz_rcp14_ps(live, t.q),
                        _mm512_set1_ps(reciprocal_bias));
    t.ea255 = _mm512_mul_ps(_mm512_cvtepi32_ps(ea), _mm512_set1_ps(255.0f));
    t.w = _mm512_cvtepi32_ps(w);
    return t;
}

// v = floor(Y / q) with Y = ea*255*sc + w*dc + floor(q/2), before the limit
// to 255 (the saturating pack applies it): floor(Y * r), then one
// correction step (exactness.h has the argument).  The product Y * r is
// not rounded before its floor, which the fused add of 2^23 rounded down
// takes; no step depends on the MXCSR rounding mode.
TESSMORA_AVX512_INLINE __m512i
blit_channel_px16(const BlitTerms16 &t, __m512i sc, __m512i dc)
{
    const __m512 y = _mm512_fmadd_ps(
        t.ea255, _mm512_cvtepi32_ps(sc),
        _mm512_fmadd_ps(t.w, _mm512_cvtepi32_ps(dc), t.half_q));
    const __m512 two23 = _mm512_set1_ps(8388608.0f);
    const __m512 shifted = _mm512_fmadd_round_ps(
        y, t.r, two23, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 v0 = _mm512_sub_ps(shifted, two23);
    const __mmask16 short_by_one =
        _mm512_cmp_ps_mask(_mm512_fmadd_ps(v0, t.q, t.q), y, _CMP_LE_OQ);
    // The bits of 2^23 + v0 are 0x4b000000 + v0.
    const __m512i v = _mm512_sub_epi32(_mm512_castps_si512(shifted),
                                       _mm512_set1_epi32(0x4b000000));
    return _mm512_mask_add_epi32(v, short_by_one, v, _mm512_set1_epi32(1));
}

// Byte i of each 32-bit lane, zero-extended: a shuffle within 128-bit lanes.
TESSMORA_AVX512_INLINE __m512i
channel_px16(__m512i pixels, int channel)
{
    const __m128i pattern = _mm_setr_epi8(
        static_cast<char>(channel), -1, -1, -1, static_cast<char>(4 + channel),
        -1, -1, -1, static_cast<char>(8 + channel), -1, -1, -1,
        static_cast<char>(12 + channel), -1, -1, -1);
    return _mm512_shuffle_epi8(pixels, _mm512_broadcast_i32x4(pattern));
}

// Four lanes of values 0..262 per channel back to RGBA8 pixels; the
// saturating packs limit each colour to 255.  Per 128-bit lane the packs
// leave RRRR GGGG BBBB AAAA for that lane's four pixels, and the shuffle
// puts each pixel's bytes together again.
TESSMORA_AVX512_INLINE __m512i
pack_px16(__m512i red, __m512i green, __m512i blue, __m512i alpha)
{
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(red, green),
                                              _mm512_packus_epi32(blue, alpha));
    const __m128i transpose =
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_shuffle_epi8(bytes, _mm512_broadcast_i32x4(transpose));
}

// Source-over of 16 pixels whose effective alphas are `ea`; pixels with ea
// 0 are neither read back nor stored.
TESSMORA_AVX512_INLINE void
blit_px16(std::uint8_t *destination, __m512i source, __m512i ea)
{
    const __mmask16 live = _mm512_test_epi32_mask(ea, ea);
    if (live == 0) {
        return;
    }
    // ea 255 for every pixel: each becomes its source pixel exactly (and
    // ea = 255 means the source alpha is 255, with or without a mask).
    if (_mm512_cmpeq_epi32_mask(ea, _mm512_set1_epi32(255)) == 0xffff) {
        _mm512_storeu_si512(destination, source);
        return;
    }
    const __m512i d = _mm512_loadu_si512(destination);
    const BlitTerms16 t = blit_terms_px16(ea, d, live);
    const __m512i red = blit_channel_px16(
        t, _mm512_and_si512(source, _mm512_set1_epi32(255)),
        _mm512_and_si512(d, _mm512_set1_epi32(255)));
    const __m512i green =
        blit_channel_px16(t, channel_px16(source, 1), channel_px16(d, 1));
    const __m512i blue =
        blit_channel_px16(t, channel_px16(source, 2), channel_px16(d, 2));
    _mm512_mask_storeu_epi32(destination, live,
                             pack_px16(red, green, blue, t.oa));
}

// ea = floor((sa * cov + 127) / 255) for 16 pixels: sa * cov + 127 is at
// most 65,152, below 2^16, where the multiply-high division is exact.
TESSMORA_AVX512_INLINE __m512i
masked_effective_alpha_px16(__m512i source, __m512i cov)
{
    const __m512i product =
        _mm512_madd_epi16(_mm512_srli_epi32(source, 24), cov);
    return div255_px16(_mm512_add_epi32(product, _mm512_set1_epi32(127)));
}

TESSMORA_AVX512 void
blit_row_avx512(std::uint8_t *destination, const std::uint8_t *source,
                std::ptrdiff_t count)
{
    std::ptrdiff_t x = 0;
    if (!byte_spans_overlap(destination, 4 * count, source, 4 * count)) {
        for (; x + blit_pixels <= count; x += blit_pixels) {
            const __m512i s = _mm512_loadu_si512(source + 4 * x);
            blit_px16(destination + 4 * x, s, _mm512_srli_epi32(s, 24));
        }
    }
    blit_row_scalar(destination + 4 * x, source + 4 * x, count - x);
}

// The vector body takes coverage steps 1 (a plain coverage image) and 4
// (coverage in byte 0 of RGBA-like mask pixels); other steps are left to
// the scalar loop.  With step 4 a group reads all four bytes of each mask
// pixel, but only byte 0 of the row's last mask pixel is sure to lie inside
// the mask, so that pixel always stays in the scalar tail.
TESSMORA_AVX512 void
masked_blit_row_avx512(std::uint8_t *destination, const std::uint8_t *source,
                       const std::uint8_t *coverage,
                       std::ptrdiff_t coverage_step, std::ptrdiff_t count)
{
    std::ptrdiff_t x = 0;
    const bool eligible =
        (coverage_step == 1 || coverage_step == 4) && count > 0 &&
        !byte_spans_overlap(destination, 4 * count, source, 4 * count) &&
        !byte_spans_overlap(destination, 4 * count, coverage,
                            (count - 1) * coverage_step + 1);
    if (eligible && coverage_step == 1) {
        for (; x + blit_pixels <= count; x += blit_pixels) {
            const __m512i s = _mm512_loadu_si512(source + 4 * x);
            const __m512i cov = _mm512_cvtepu8_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(coverage + x)));
            blit_px16(destination + 4 * x, s,
                      masked_effective_alpha_px16(s, cov));
        }
    }
    else if (eligible) {
        for (; x + blit_pixels < count; x += blit_pixels) {
            const __m512i s = _mm512_loadu_si512(source + 4 * x);
            const __m512i cov =
                _mm512_and_si512(_mm512_loadu_si512(coverage + 4 * x),
                                 _mm512_set1_epi32(255));
            blit_px16(destination + 4 * x, s,
                      masked_effective_alpha_px16(s, cov));
        }
    }
    masked_blit_row_scalar(destination + 4 * x, source + 4 * x,
                           coverage + x * coverage_step, coverage_step,
                           count - x);
}

// ---- solid-colour mask blend: 8 pixels, one per 64-bit lane ----------------
//
// The doubles that the reference forms from bytes and the paint (da,
// source_alpha, 1 - source_alpha, output_alpha, safe_alpha, the alpha
// byte's output_alpha * 255) are formed here by the same operations in the
// same order, fused where the reference calls std::fma and nowhere else, so
// they are the reference's doubles bit for bit.  Only the colour quotient
// output = numerator / safe_alpha is approximated; its byte is taken only
// when the approximation lies provably on the same side of every rounding
// boundary as the reference's quotient.

constexpr std::ptrdiff_t blend_pixels = 8;

TESSMORA_AVX512_INLINE __m512d
quotient255_px8(__m512d k)
{
    return _mm512_fmadd_pd(k, _mm512_set1_pd(reciprocal255_high),
                           _mm512_mul_pd(k, _mm512_set1_pd(reciprocal255_low)));
}

struct BlendLanes {
    __m512d colors[3];
    __m512d colors_plus_two52[3];
    __m512d alpha_fraction;
    __m256i solid;  // the pixel that alpha 255 at full coverage paints
    bool opaque;    // alpha is 255
};

// Channel `channel` of 8 pixels held as 32 zero-extended words, as the bit
// patterns 2^52 + byte: word 0 of each 64-bit lane takes the byte and word
// 3 takes 0x4330 from `exponent`.
TESSMORA_AVX512_INLINE __m512d
channel_bits_px8(__m512i words, int channel)
{
    const __m512i exponent =
        _mm512_set1_epi64(static_cast<long long>(two52_bits));
    const __m512i index = _mm512_set_epi16(
        35, 33, 33, 28 + channel, 35, 33, 33, 24 + channel, 35, 33, 33,
        20 + channel, 35, 33, 33, 16 + channel, 35, 33, 33, 12 + channel, 35,
        33, 33, 8 + channel, 35, 33, 33, 4 + channel, 35, 33, 33, channel);
    return _mm512_castsi512_pd(
        _mm512_permutex2var_epi16(words, index, exponent));
}

// |a - nearest integer| for each of the three channels, the largest.
TESSMORA_AVX512_INLINE __m512d
largest_fraction_px8(const __m512d a[3])
{
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    constexpr int largest_magnitude_sign_cleared = 0x0b;
    const __m512d red = _mm512_reduce_pd(a[0], nearest);
    const __m512d green = _mm512_reduce_pd(a[1], nearest);
    const __m512d blue = _mm512_reduce_pd(a[2], nearest);
    return _mm512_range_pd(
        _mm512_range_pd(red, green, largest_magnitude_sign_cleared), blue,
        largest_magnitude_sign_cleared);
}

// 2^52 + round-half-even(v) for 0 <= v <= 255, whatever the MXCSR says;
// the byte is then word 0 of the lane.
TESSMORA_AVX512_INLINE __m512i
rounded_bits_px8(__m512d v)
{
    return _mm512_castpd_si512(
        _mm512_add_round_pd(v, _mm512_set1_pd(two52),
                            _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Word 0 of each lane of the four channels to 8 RGBA8 pixels.
TESSMORA_AVX512_INLINE __m256i
pack_px8(__m512i red, __m512i green, __m512i blue, __m512i alpha)
{
    // Word 4i + c of the result is word 0 of lane i of channel c: red and
    // blue come from the first operand, green and alpha from the second.
    const __m512i index = _mm512_set_epi16(
        60, 28, 60, 28, 56, 24, 56, 24, 52, 20, 52, 20, 48, 16, 48, 16, 44,
        12, 44, 12, 40, 8, 40, 8, 36, 4, 36, 4, 32, 0, 32, 0);
    const __m512i words = _mm512_mask_blend_epi16(
        0xcccccccc, _mm512_permutex2var_epi16(red, index, green),
        _mm512_permutex2var_epi16(blue, index, alpha));
    return _mm512_cvtepi16_epi8(words);
}

// A reciprocal of v within 2^-27.9: rcp14 is within 2^-14, and one Newton
// step squares that, plus two roundings of 2^-53.  Lanes outside `live`
// give 0, keeping infinities and NaNs out of lanes that are not stored.
TESSMORA_AVX512_INLINE __m512d
refined_reciprocal_px8(__m512d v, __mmask8 live)
{
    const __m512d r = _mm512_maskz_rcp14_pd(live, v);
    return _mm512_fmadd_pd(
        r, _mm512_fnmadd_pd(v, r, _mm512_set1_pd(1.0)), r);
}

// Paint in range (integral colours 0..255, alpha 1..255): safe_alpha is
// output_alpha, and the output color + (D - color) * beta is a weighted
// mean of colour and destination byte, within 2^-20 of 0..255, so it needs
// no limit before rounding (exactness.h has the argument).
TESSMORA_AVX512 std::ptrdiff_t
blend_body_in_range(std::uint8_t *destination, const std::uint8_t *coverage,
                    std::ptrdiff_t count, const BlendLanes &paint,
                    const SolidPaint &reference_paint)
{
    std::ptrdiff_t x = 0;
    for (; x + blend_pixels <= count; x += blend_pixels) {
        std::uint8_t *pixels = destination + 4 * x;
        const __m128i cov_bytes = _mm_loadl_epi64(
            reinterpret_cast<const __m128i *>(coverage + x));
        const __mmask8 live =
            static_cast<__mmask8>(_mm_test_epi8_mask(cov_bytes, cov_bytes));
        if (live == 0) {
            continue;
        }
        if (paint.opaque &&
            static_cast<__mmask8>(_mm_cmpeq_epi8_mask(
                cov_bytes, _mm_set1_epi8(-1))) == 0xff) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels),
                                paint.solid);
            continue;
        }
        const __m512i words = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels)));
        const __m512d destination_alpha = quotient255_px8(_mm512_sub_pd(
            channel_bits_px8(words, 3), _mm512_set1_pd(two52)));
        const __m512d source_alpha = _mm512_mul_pd(
            paint.alpha_fraction,
            quotient255_px8(_mm512_cvtepu64_pd(_mm512_cvtepu8_epi64(cov_bytes))));
        const __m512d one_minus_source_alpha =
            _mm512_sub_pd(_mm512_set1_pd(1.0), source_alpha);
        const __m512d output_alpha = _mm512_fmadd_pd(
            destination_alpha, one_minus_source_alpha, source_alpha);
        const __m512d beta = _mm512_mul_pd(
            _mm512_mul_pd(one_minus_source_alpha, destination_alpha),
            refined_reciprocal_px8(output_alpha, live));
        __m512d output[3];
        for (int c = 0; c < 3; ++c) {
            const __m512d destination_minus_color = _mm512_sub_pd(
                channel_bits_px8(words, c), paint.colors_plus_two52[c]);
            output[c] = _mm512_fmadd_pd(destination_minus_color, beta,
                                        paint.colors[c]);
        }
        if (_mm512_mask_cmp_pd_mask(live, largest_fraction_px8(output),
                                    _mm512_set1_pd(0.5 - tie_margin),
                                    _CMP_GT_OQ) != 0) {
            blend_row_scalar(pixels, coverage + x, blend_pixels,
                             reference_paint);
            continue;
        }
        const __m256i result = pack_px8(
            rounded_bits_px8(output[0]), rounded_bits_px8(output[1]),
            rounded_bits_px8(output[2]),
            rounded_bits_px8(
                _mm512_mul_pd(output_alpha, _mm512_set1_pd(255.0))));
        _mm256_mask_storeu_epi32(pixels, live, result);
    }
    return x;
}

// Any paint: the numerator is the reference's double, and the quotient is
// limited to 0..255 before the tie test (exactness.h has the argument).
TESSMORA_AVX512 std::ptrdiff_t
blend_body_any(std::uint8_t *destination, const std::uint8_t *coverage,
               std::ptrdiff_t count, const BlendLanes &paint,
               const SolidPaint &reference_paint)
{
    const __m512d zero = _mm512_setzero_pd();
    const __m512d byte_max = _mm512_set1_pd(255.0);
    std::ptrdiff_t x = 0;
    for (; x + blend_pixels <= count; x += blend_pixels) {
        std::uint8_t *pixels = destination + 4 * x;
        const __m128i cov_bytes = _mm_loadl_epi64(
            reinterpret_cast<const __m128i *>(coverage + x));
        const __mmask8 live =
            static_cast<__mmask8>(_mm_test_epi8_mask(cov_bytes, cov_bytes));
        if (live == 0) {
            continue;
        }
        const __m512i words = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels)));
        const __m512d destination_alpha = quotient255_px8(_mm512_sub_pd(
            channel_bits_px8(words, 3), _mm512_set1_pd(two52)));
        const __m512d source_alpha = _mm512_mul_pd(
            paint.alpha_fraction,
            quotient255_px8(_mm512_cvtepu64_pd(_mm512_cvtepu8_epi64(cov_bytes))));
        const __m512d one_minus_source_alpha =
            _mm512_sub_pd(_mm512_set1_pd(1.0), source_alpha);
        const __m512d output_alpha = _mm512_fmadd_pd(
            destination_alpha, one_minus_source_alpha, source_alpha);
        const __m512d safe_alpha = _mm512_mask_blend_pd(
            _mm512_cmp_pd_mask(output_alpha, _mm512_set1_pd(1e-6), _CMP_GT_OQ),
            _mm512_set1_pd(1.0), output_alpha);
        const __m512d r = refined_reciprocal_px8(safe_alpha, live);
        __m512d output[3];
        for (int c = 0; c < 3; ++c) {
            const __m512d d = _mm512_sub_pd(channel_bits_px8(words, c),
                                            _mm512_set1_pd(two52));
            const __m512d faded = _mm512_mul_pd(
                one_minus_source_alpha, _mm512_mul_pd(destination_alpha, d));
            const __m512d numerator =
                _mm512_fmadd_pd(paint.colors[c], source_alpha, faded);
            output[c] = _mm512_min_pd(
                _mm512_max_pd(_mm512_mul_pd(numerator, r), zero), byte_max);
        }
        if (_mm512_mask_cmp_pd_mask(live, largest_fraction_px8(output),
                                    _mm512_set1_pd(0.5 - tie_margin),
                                    _CMP_GT_OQ) != 0) {
            blend_row_scalar(pixels, coverage + x, blend_pixels,
                             reference_paint);
            continue;
        }
        const __m512d alpha_value = _mm512_min_pd(
            _mm512_max_pd(_mm512_mul_pd(output_alpha, byte_max), zero),
            byte_max);
        const __m256i result = pack_px8(
            rounded_bits_px8(output[0]), rounded_bits_px8(output[1]),
            rounded_bits_px8(output[2]), rounded_bits_px8(alpha_value));
        _mm256_mask_storeu_epi32(pixels, live, result);
    }
    return x;
}

TESSMORA_AVX512 void
blend_row_avx512(std::uint8_t *destination, const std::uint8_t *coverage,
                 std::ptrdiff_t count, const SolidPaint &paint)
{
    std::ptrdiff_t x = 0;
    if (!byte_spans_overlap(destination, 4 * count, coverage, count)) {
        const bool in_range = paint_in_range(paint);
        BlendLanes lanes;
        for (int c = 0; c < 3; ++c) {
            lanes.colors[c] = _mm512_set1_pd(paint.colors[c]);
            lanes.colors_plus_two52[c] = _mm512_set1_pd(two52 + paint.colors[c]);
        }
        lanes.alpha_fraction = _mm512_set1_pd(paint.alpha_fraction);
        lanes.opaque = paint.alpha_fraction == 1.0;
        lanes.solid = _mm256_set1_epi32(
            in_range ? static_cast<int>(solid_pixel(paint)) : 0);
        x = in_range ? blend_body_in_range(destination, coverage, count, lanes,
                                           paint)
                     : blend_body_any(destination, coverage, count, lanes,
                                      paint);
    }
    blend_row_scalar(destination + 4 * x, coverage + x, count - x, paint);
}

}  // namespace

const KernelVariant avx512_variant = {
    "avx512",         cpu_runs_avx512,          blit_row_avx512,
    masked_blit_row_avx512, blend_row_avx512,
};

}  // namespace tessmora::compositing

#endif
