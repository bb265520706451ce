// The AVX2 kernels (with FMA): eight pixels per step, four where the blend
// computes in double.
//
// Each row function runs its vector body only where the result cannot
// differ from the reference, and hands everything else (overlapping rows,
// mask steps it does not take, the last pixels of a row, blend pixels near a
// rounding tie) to the scalar row functions, so those pixels are computed
// by the reference itself.  Pixels that the reference does not touch are
// not stored: every store is a masked store of the pixels that change,
// since other threads may own the bytes in between.
//
// Every function here that executes AVX2 carries the target attribute; the
// file is compiled with baseline flags and nothing in it runs unless
// cpu_runs_avx2_fma() said so.  No Python.h, no allocation.
#if defined(__x86_64__)

#include <immintrin.h>

#include "cpu_features.h"
#include "exactness.h"
#include "variants.h"

#define TESSMORA_AVX2 __attribute__((target("avx2,fma")))
#define TESSMORA_AVX2_INLINE                                                  \
    TESSMORA_AVX2 __attribute__((always_inline)) inline

namespace tessmora::compositing {

namespace {

using namespace exactness;

// ---- alpha blit: 8 pixels, one per 32-bit lane -----------------------------
//
// A lane holds a pixel as loaded, red in the low byte and alpha in the high
// byte.  The per-pixel integers (ea, da, w, oa, q) are formed exactly in
// integer lanes or as small integers in float lanes.

constexpr std::ptrdiff_t blit_pixels = 8;

struct BlitTerms8 {
    __m256 ea255;   // ea x 255
    __m256 w;       // (255 - ea) x da
    __m256 q;       // oa x 255
    __m256 half_q;  // floor(q / 2)
    __m256 r;       // below 1/q (exactness.h)
    __m256i oa;
};

// floor(x / 255) for x below 2^16 in the low word of each lane, the high
// word 0: the word multiply-high is then the lane's 32-bit product >> 16.
TESSMORA_AVX2_INLINE __m256i
div255_px8(__m256i x)
{
    return _mm256_srli_epi32(
        _mm256_mulhi_epu16(x, _mm256_set1_epi32(div255_multiplier)),
        div255_shift - 16);
}

TESSMORA_AVX2_INLINE BlitTerms8
blit_terms_px8(__m256i ea, __m256i destination)
{
    const __m256i da = _mm256_srli_epi32(destination, 24);
    // Both factors sit in the low 16 bits of their lanes with zero above,
    // so the word multiply-add is the exact 32-bit product (at most 64,770).
    const __m256i w =
        _mm256_madd_epi16(_mm256_xor_si256(ea, _mm256_set1_epi32(255)), da);
    const __m256i oa = _mm256_add_epi32(
        ea, div255_px8(_mm256_add_epi32(w, _mm256_set1_epi32(127))));
    BlitTerms8 t;
    t.oa = oa;
    t.q = _mm256_mul_ps(_mm256_cvtepi32_ps(oa), _mm256_set1_ps(255.0f));
    t.half_q = _mm256_floor_ps(_mm256_mul_ps(t.q, _mm256_set1_ps(0.5f)));
    // Lanes with ea 0 have q 0; they are not stored, and the reciprocal of
    // at least 255 keeps infinities and NaNs (and their flags) out of them.
    t.r = _mm256_mul_ps(
        _mm256_rcp_ps(_mm256_max_ps(t.q, _mm256_set1_ps(255.0f))),
        _mm256_set1_ps(reciprocal_bias));
    t.ea255 = _mm256_mul_ps(_mm256_cvtepi32_ps(ea), _mm256_set1_ps(255.0f));
    t.w = _mm256_cvtepi32_ps(w);
    return t;
}

// v = floor(Y / q) with Y = ea*255*sc + w*dc + floor(q/2), before the limit
// to 255 (the saturating pack applies it): floor(Y * r), then one
// correction step (exactness.h has the argument; the rounding of Y * r
// keeps it below Y/q).  floor is the explicit-rounding instruction, so no
// step depends on the MXCSR rounding mode.
TESSMORA_AVX2_INLINE __m256i
blit_channel_px8(const BlitTerms8 &t, __m256i sc, __m256i dc)
{
    const __m256 y = _mm256_fmadd_ps(
        t.ea255, _mm256_cvtepi32_ps(sc),
        _mm256_fmadd_ps(t.w, _mm256_cvtepi32_ps(dc), t.half_q));
    const __m256 v0 = _mm256_floor_ps(_mm256_mul_ps(y, t.r));
    const __m256 short_by_one =
        _mm256_cmp_ps(_mm256_fmadd_ps(v0, t.q, t.q), y, _CMP_LE_OQ);
    // short_by_one is all ones (-1) in the lanes that need one more.
    return _mm256_sub_epi32(_mm256_cvttps_epi32(v0),
                            _mm256_castps_si256(short_by_one));
}

// Byte i of each 32-bit lane, zero-extended: a shuffle within 128-bit lanes.
TESSMORA_AVX2_INLINE __m256i
channel_px8(__m256i pixels, int channel)
{
    const __m128i pattern = _mm_setr_epi8(
        static_cast<char>(channel), -1, -1, -1, static_cast<char>(4 + channel),
        -1, -1, -1, static_cast<char>(8 + channel), -1, -1, -1,
        static_cast<char>(12 + channel), -1, -1, -1);
    return _mm256_shuffle_epi8(pixels, _mm256_broadcastsi128_si256(pattern));
}

// Four lanes of values 0..262 per channel back to RGBA8 pixels; the
// saturating packs limit each colour to 255.  Per 128-bit lane the packs
// leave RRRR GGGG BBBB AAAA for that lane's four pixels, and the shuffle
// puts each pixel's bytes together again.
TESSMORA_AVX2_INLINE __m256i
pack_px8(__m256i red, __m256i green, __m256i blue, __m256i alpha)
{
    const __m256i bytes = _mm256_packus_epi16(
        _mm256_packus_epi32(red, green), _mm256_packus_epi32(blue, alpha));
    const __m128i transpose =
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(transpose));
}

// Source-over of 8 pixels whose effective alphas are `ea`; pixels with ea 0
// are neither read back nor stored.
TESSMORA_AVX2_INLINE void
blit_px8(std::uint8_t *destination, __m256i source, __m256i ea)
{
    if (_mm256_testz_si256(ea, ea)) {
        return;
    }
    // ea 255 for every pixel: each becomes its source pixel exactly (and
    // ea = 255 means the source alpha is 255, with or without a mask).
    const __m256i opaque = _mm256_cmpeq_epi32(ea, _mm256_set1_epi32(255));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(opaque)) == 0xff) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination), source);
        return;
    }
    const __m256i live = _mm256_cmpgt_epi32(ea, _mm256_setzero_si256());
    const __m256i d =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(destination));
    const BlitTerms8 t = blit_terms_px8(ea, d);
    const __m256i red =
        blit_channel_px8(t, _mm256_and_si256(source, _mm256_set1_epi32(255)),
                         _mm256_and_si256(d, _mm256_set1_epi32(255)));
    const __m256i green =
        blit_channel_px8(t, channel_px8(source, 1), channel_px8(d, 1));
    const __m256i blue =
        blit_channel_px8(t, channel_px8(source, 2), channel_px8(d, 2));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(destination), live,
                           pack_px8(red, green, blue, t.oa));
}

// ea = floor((sa * cov + 127) / 255) for 8 pixels: sa * cov + 127 is at
// most 65,152, below 2^16, where the multiply-high division is exact.
TESSMORA_AVX2_INLINE __m256i
masked_effective_alpha_px8(__m256i source, __m256i cov)
{
    const __m256i product =
        _mm256_madd_epi16(_mm256_srli_epi32(source, 24), cov);
    return div255_px8(_mm256_add_epi32(product, _mm256_set1_epi32(127)));
}

TESSMORA_AVX2 void
blit_row_avx2(std::uint8_t *destination, const std::uint8_t *source,
              std::ptrdiff_t count)
{
    std::ptrdiff_t x = 0;
    if (!byte_spans_overlap(destination, 4 * count, source, 4 * count)) {
        for (; x + blit_pixels <= count; x += blit_pixels) {
            prefetch_ahead(source, 4, x, count - 1);
            prefetch_ahead(destination, 4, x, count - 1);
            const __m256i s = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(source + 4 * x));
            blit_px8(destination + 4 * x, s, _mm256_srli_epi32(s, 24));
        }
    }
    blit_row_scalar(destination + 4 * x, source + 4 * x, count - x);
}

// The vector body takes coverage steps 1 and 4 (see the AVX-512 file for
// why the row's last pixel stays in the scalar tail with step 4).
TESSMORA_AVX2 void
masked_blit_row_avx2(std::uint8_t *destination, const std::uint8_t *source,
                     const std::uint8_t *coverage,
                     std::ptrdiff_t coverage_step, std::ptrdiff_t count)
{
    std::ptrdiff_t x = 0;
    const bool eligible =
        (coverage_step == 1 || coverage_step == 4) && count > 0 &&
        masked_blit_row_is_disjoint(destination, source, coverage,
                                    coverage_step, count);
    if (eligible && coverage_step == 1) {
        for (; x + blit_pixels <= count; x += blit_pixels) {
            prefetch_ahead(source, 4, x, count - 1);
            prefetch_ahead(destination, 4, x, count - 1);
            prefetch_ahead(coverage, 1, x, count - 1);
            const __m256i s = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(source + 4 * x));
            const __m256i cov = _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(coverage + x)));
            blit_px8(destination + 4 * x, s,
                     masked_effective_alpha_px8(s, cov));
        }
    }
    else if (eligible) {
        for (; x + blit_pixels < count; x += blit_pixels) {
            prefetch_ahead(source, 4, x, count - 1);
            prefetch_ahead(destination, 4, x, count - 1);
            prefetch_ahead(coverage, 4, x, count - 1);
            const __m256i s = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(source + 4 * x));
            const __m256i cov = _mm256_and_si256(
                _mm256_loadu_si256(
                    reinterpret_cast<const __m256i *>(coverage + 4 * x)),
                _mm256_set1_epi32(255));
            blit_px8(destination + 4 * x, s,
                     masked_effective_alpha_px8(s, cov));
        }
    }
    masked_blit_row_scalar(destination + 4 * x, source + 4 * x,
                           coverage + x * coverage_step, coverage_step,
                           count - x);
}

// ---- solid-colour mask blend -----------------------------------------------
//
// Two bodies, as in the AVX-512 file.  The double body takes 4 pixels per
// step, one per 64-bit lane: it forms the reference's doubles by the same
// operations in the same order, fused where the reference calls std::fma
// and nowhere else, approximates only the colour quotient, and hands
// groups with a pixel near a rounding tie to the scalar reference.  For
// paint in range a float filter takes 8 pixels per step and hands groups
// with a pixel near a tie to the double body.  exactness.h has the
// arguments.

constexpr std::ptrdiff_t double_pixels = 4;
constexpr std::ptrdiff_t float_pixels = 8;

struct BlendLanes {
    __m256d colors[3];
    __m256d alpha_fraction;
    __m256i colors_int[3];  // the float filter's, in range only
    __m256 colors_float[3];
    __m256 alpha_float;
    __m256i solid;  // the pixel that alpha 255 at full coverage paints
    bool opaque;    // alpha is 255
};

TESSMORA_AVX2_INLINE __m256d
quotient255_px4(__m256d k)
{
    return _mm256_fmadd_pd(
        k, _mm256_set1_pd(reciprocal255_high),
        _mm256_mul_pd(k, _mm256_set1_pd(reciprocal255_low)));
}

// Channel `channel` of 4 pixels as doubles.
TESSMORA_AVX2_INLINE __m256d
channel_px4(__m128i pixels, int channel)
{
    const __m128i pattern = _mm_setr_epi8(
        static_cast<char>(channel), -1, -1, -1, static_cast<char>(4 + channel),
        -1, -1, -1, static_cast<char>(8 + channel), -1, -1, -1,
        static_cast<char>(12 + channel), -1, -1, -1);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, pattern));
}

// A reciprocal of v (1e-6 < v < 2^31) within 2^-40: rcpps on the nearest
// float is within 1.5 * 2^-12 + 2^-23, and two Newton steps take that to
// its fourth power, plus a few roundings of 2^-53.
TESSMORA_AVX2_INLINE __m256d
refined_reciprocal_px4(__m256d v)
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d r = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(v)));
    r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(v, r, one), r);
    return _mm256_fmadd_pd(r, _mm256_fnmadd_pd(v, r, one), r);
}

// The largest |a - nearest integer| of three channels; `rounded` receives
// each channel rounded half to even (explicit rounding, not the MXCSR's).
TESSMORA_AVX2_INLINE __m256d
largest_fraction_px4(const __m256d a[3], __m256d rounded[3])
{
    const __m256d magnitude =
        _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    __m256d largest = _mm256_setzero_pd();
    for (int c = 0; c < 3; ++c) {
        rounded[c] = _mm256_round_pd(a[c], _MM_FROUND_TO_NEAREST_INT |
                                               _MM_FROUND_NO_EXC);
        largest = _mm256_max_pd(
            largest,
            _mm256_and_pd(_mm256_sub_pd(a[c], rounded[c]), magnitude));
    }
    return largest;
}

TESSMORA_AVX2_INLINE __m256
largest_fraction_px8(const __m256 a[3], __m256 rounded[3])
{
    const __m256 magnitude =
        _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 largest = _mm256_setzero_ps();
    for (int c = 0; c < 3; ++c) {
        rounded[c] = _mm256_round_ps(a[c], _MM_FROUND_TO_NEAREST_INT |
                                               _MM_FROUND_NO_EXC);
        largest = _mm256_max_ps(
            largest,
            _mm256_and_ps(_mm256_sub_ps(a[c], rounded[c]), magnitude));
    }
    return largest;
}

// Four channels of integral doubles 0..255 back to 4 RGBA8 pixels.
TESSMORA_AVX2_INLINE __m128i
pack_px4(const __m256d rounded[3], __m256d alpha)
{
    const __m128i red = _mm256_cvttpd_epi32(rounded[0]);
    const __m128i green = _mm256_cvttpd_epi32(rounded[1]);
    const __m128i blue = _mm256_cvttpd_epi32(rounded[2]);
    const __m128i bytes =
        _mm_packus_epi16(_mm_packus_epi32(red, green),
                         _mm_packus_epi32(blue, _mm256_cvttpd_epi32(alpha)));
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2,
                                                 6, 10, 14, 3, 7, 11, 15));
}

// The double body on 4 pixels.  With `in_range`: paint in range, whose
// safe_alpha is output_alpha and whose output color + (D - color) * beta
// needs no limit before rounding.  Without: any paint, the numerator the
// reference's double and the quotient limited to 0..255 before the tie
// test.
template <bool in_range>
TESSMORA_AVX2_INLINE void
blend_px4(std::uint8_t *pixels, const std::uint8_t *coverage,
          const BlendLanes &paint, const SolidPaint &reference_paint)
{
    int cov_word;
    __builtin_memcpy(&cov_word, coverage, 4);
    if (cov_word == 0) {
        return;
    }
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d byte_max = _mm256_set1_pd(255.0);
    const __m128i cov = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(cov_word));
    const __m128i live = _mm_cmpgt_epi32(cov, _mm_setzero_si128());
    const __m128i d =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
    const __m256d destination_alpha = quotient255_px4(channel_px4(d, 3));
    const __m256d source_alpha = _mm256_mul_pd(
        paint.alpha_fraction, quotient255_px4(_mm256_cvtepi32_pd(cov)));
    const __m256d one_minus_source_alpha = _mm256_sub_pd(one, source_alpha);
    const __m256d output_alpha = _mm256_fmadd_pd(
        destination_alpha, one_minus_source_alpha, source_alpha);
    __m256d output[3];
    if (in_range) {
        // Lanes with coverage 0 may have output_alpha 0; they are not
        // stored, and a floor of 2^-20 keeps their reciprocal finite.
        const __m256d beta = _mm256_mul_pd(
            _mm256_mul_pd(one_minus_source_alpha, destination_alpha),
            refined_reciprocal_px4(
                _mm256_max_pd(output_alpha, _mm256_set1_pd(0x1p-20))));
        for (int c = 0; c < 3; ++c) {
            output[c] = _mm256_fmadd_pd(
                _mm256_sub_pd(channel_px4(d, c), paint.colors[c]), beta,
                paint.colors[c]);
        }
    }
    else {
        const __m256d safe_alpha = _mm256_blendv_pd(
            one, output_alpha,
            _mm256_cmp_pd(output_alpha, _mm256_set1_pd(1e-6), _CMP_GT_OQ));
        const __m256d r = refined_reciprocal_px4(safe_alpha);
        for (int c = 0; c < 3; ++c) {
            const __m256d faded = _mm256_mul_pd(
                one_minus_source_alpha,
                _mm256_mul_pd(destination_alpha, channel_px4(d, c)));
            const __m256d numerator =
                _mm256_fmadd_pd(paint.colors[c], source_alpha, faded);
            output[c] = _mm256_min_pd(
                _mm256_max_pd(_mm256_mul_pd(numerator, r), zero), byte_max);
        }
    }
    __m256d rounded[3];
    const __m256d near =
        _mm256_cmp_pd(largest_fraction_px4(output, rounded),
                      _mm256_set1_pd(0.5 - tie_margin), _CMP_GT_OQ);
    if (_mm256_movemask_pd(near) & _mm_movemask_ps(_mm_castsi128_ps(live))) {
        blend_row_scalar(pixels, coverage, double_pixels, reference_paint);
        return;
    }
    __m256d alpha_value = _mm256_mul_pd(output_alpha, byte_max);
    if (!in_range) {
        alpha_value =
            _mm256_min_pd(_mm256_max_pd(alpha_value, zero), byte_max);
    }
    alpha_value = _mm256_round_pd(alpha_value, _MM_FROUND_TO_NEAREST_INT |
                                                   _MM_FROUND_NO_EXC);
    _mm_maskstore_epi32(reinterpret_cast<int *>(pixels), live,
                        pack_px4(rounded, alpha_value));
}

// The float filter on 8 pixels, paint in range.
TESSMORA_AVX2_INLINE void
blend_px8(std::uint8_t *pixels, const std::uint8_t *coverage,
          const BlendLanes &paint, const SolidPaint &reference_paint)
{
    const __m128i cov_bytes =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coverage));
    const __m256i cov = _mm256_cvtepu8_epi32(cov_bytes);
    const __m256i live = _mm256_cmpgt_epi32(cov, _mm256_setzero_si256());
    const int live_bits = _mm256_movemask_ps(_mm256_castsi256_ps(live));
    if (live_bits == 0) {
        return;
    }
    if (paint.opaque && _mm_movemask_epi8(_mm_cmpeq_epi8(
                            cov_bytes, _mm_set1_epi8(-1))) == 0xffff) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), paint.solid);
        return;
    }
    const __m256i d =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
    const __m256 da = _mm256_cvtepi32_ps(_mm256_srli_epi32(d, 24));
    const __m256 painted =
        _mm256_mul_ps(_mm256_cvtepi32_ps(cov), paint.alpha_float);
    const __m256 faded =
        _mm256_mul_ps(da, _mm256_sub_ps(_mm256_set1_ps(65025.0f), painted));
    const __m256 total =
        _mm256_fmadd_ps(_mm256_set1_ps(255.0f), painted, faded);
    // Lanes with coverage 0 may have total 0; they are not stored, and a
    // floor of 1 keeps their reciprocal finite.  One Newton step.
    const __m256 v = _mm256_max_ps(total, _mm256_set1_ps(1.0f));
    __m256 r = _mm256_rcp_ps(v);
    r = _mm256_fmadd_ps(r, _mm256_fnmadd_ps(v, r, _mm256_set1_ps(1.0f)), r);
    const __m256 beta = _mm256_mul_ps(faded, r);
    const __m256i channel_bytes[3] = {
        _mm256_and_si256(d, _mm256_set1_epi32(255)),
        channel_px8(d, 1),
        channel_px8(d, 2),
    };
    __m256 output[3];
    for (int c = 0; c < 3; ++c) {
        output[c] =
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(
                                channel_bytes[c], paint.colors_int[c])),
                            beta, paint.colors_float[c]);
    }
    __m256 rounded[3];
    const __m256 near =
        _mm256_cmp_ps(largest_fraction_px8(output, rounded),
                      _mm256_set1_ps(0.5f - float_tie_margin), _CMP_GT_OQ);
    if (_mm256_movemask_ps(near) & live_bits) {
        blend_px4<true>(pixels, coverage, paint, reference_paint);
        blend_px4<true>(pixels + 4 * double_pixels, coverage + double_pixels,
                        paint, reference_paint);
        return;
    }
    // The alpha byte, exact: floor(n / 65025) with n = total + 32512, the
    // floor taken as the blit's colour quotient is (a reciprocal biased
    // low, then one correction step; the quotient is at most 255).
    const __m256 n = _mm256_add_ps(total, _mm256_set1_ps(32512.0f));
    const __m256 q = _mm256_set1_ps(65025.0f);
    const __m256 v0 = _mm256_floor_ps(
        _mm256_mul_ps(n, _mm256_set1_ps(reciprocal65025_below)));
    const __m256 short_by_one =
        _mm256_cmp_ps(_mm256_fmadd_ps(v0, q, q), n, _CMP_LE_OQ);
    const __m256i alpha = _mm256_sub_epi32(_mm256_cvttps_epi32(v0),
                                           _mm256_castps_si256(short_by_one));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(pixels), live,
                           pack_px8(_mm256_cvttps_epi32(rounded[0]),
                                    _mm256_cvttps_epi32(rounded[1]),
                                    _mm256_cvttps_epi32(rounded[2]), alpha));
}

TESSMORA_AVX2 void
blend_row_avx2(std::uint8_t *destination, const std::uint8_t *coverage,
               std::ptrdiff_t count, const SolidPaint &paint)
{
    std::ptrdiff_t x = 0;
    // Rows too short for either body skip the setting up of the paint.
    if (count >= double_pixels &&
        !byte_spans_overlap(destination, 4 * count, coverage, count)) {
        const bool in_range = paint_in_range(paint);
        BlendLanes lanes;
        for (int c = 0; c < 3; ++c) {
            const double color = paint.colors[c];
            lanes.colors[c] = _mm256_set1_pd(color);
            lanes.colors_int[c] =
                _mm256_set1_epi32(in_range ? static_cast<int>(color) : 0);
            lanes.colors_float[c] = _mm256_set1_ps(static_cast<float>(color));
        }
        lanes.alpha_fraction = _mm256_set1_pd(paint.alpha_fraction);
        lanes.alpha_float =
            _mm256_set1_ps(static_cast<float>(paint_alpha(paint)));
        lanes.opaque = paint.alpha_fraction == 1.0;
        lanes.solid = _mm256_set1_epi32(
            in_range ? static_cast<int>(solid_pixel(paint)) : 0);
        const std::ptrdiff_t last = count - 1;
        if (in_range) {
            for (; x + float_pixels <= count; x += float_pixels) {
                prefetch_ahead(destination, 4, x, last);
                prefetch_ahead(coverage, 1, x, last);
                blend_px8(destination + 4 * x, coverage + x, lanes, paint);
            }
        }
        else {
            for (; x + double_pixels <= count; x += double_pixels) {
                prefetch_ahead(destination, 4, x, last);
                prefetch_ahead(coverage, 1, x, last);
                blend_px4<false>(destination + 4 * x, coverage + x, lanes,
                                 paint);
            }
        }
    }
    blend_row_scalar(destination + 4 * x, coverage + x, count - x, paint);
}

}  // namespace

const KernelVariant avx2_variant = {
    "avx2",         cpu_runs_avx2_fma, blit_row_avx2, masked_blit_row_avx2,
    blend_row_avx2,
};

}  // namespace tessmora::compositing

#endif
