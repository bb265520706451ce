// The AVX-512 kernels (F, BW, DQ and VL, with AVX2, FMA and POPCNT):
// sixteen pixels per step, eight where the blend computes in double.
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

#include <algorithm>

#include "cpu_features.h"
#include "exactness.h"
#include "variants.h"

#define TESSMORA_AVX512                                                       \
    __attribute__((                                                           \
        target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,popcnt")))
#define TESSMORA_AVX512_INLINE                                                \
    TESSMORA_AVX512 __attribute__((always_inline)) inline

namespace tessmora::compositing {

namespace {

using namespace exactness;

// ---- alpha blit: 16 pixels, one per 32-bit lane ---------------------------
//
// A lane holds a pixel as loaded, red in the low byte and alpha in the high
// byte.  The per-pixel integers (ea, da, w, oa, q) are formed exactly in
// integer lanes or as small integers in float lanes.

struct BlitTerms16 {
    __m512 ea255;   // ea x 255
    __m512 w;       // (255 - ea) x da
    __m512 q;       // oa x 255
    __m512 half_q;  // floor(q / 2)
    __m512 r;       // below 1/q (exactness.h)
    __m512i oa;
};

TESSMORA_AVX512_INLINE __m512
floor_small(__m512 v)
{
    // 2^23 + v rounded down is 2^23 + floor(v) for 0 <= v < 2^23.
    const __m512 two23 = _mm512_set1_ps(8388608.0f);
    return _mm512_sub_ps(
        _mm512_add_round_ps(v, two23,
                            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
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
    const __m512i bytes = _mm512_packus_epi16(
        _mm512_packus_epi32(red, green), _mm512_packus_epi32(blue, alpha));
    const __m128i transpose =
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_shuffle_epi8(bytes, _mm512_broadcast_i32x4(transpose));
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

// The effective alphas of the 16 pixels at column x: the source alphas
// (step 0, the unmasked form) or scaled by coverage bytes `step` apart.
template <int step>
TESSMORA_AVX512_INLINE __m512i
effective_alpha_px16(__m512i source, const std::uint8_t *coverage,
                     std::ptrdiff_t x)
{
    if constexpr (step == 0) {
        return _mm512_srli_epi32(source, 24);
    }
    else if constexpr (step == 1) {
        return masked_effective_alpha_px16(
            source, _mm512_cvtepu8_epi32(_mm_loadu_si128(
                        reinterpret_cast<const __m128i *>(coverage + x))));
    }
    else {
        return masked_effective_alpha_px16(
            source, _mm512_and_si512(_mm512_loadu_si512(coverage + step * x),
                                     _mm512_set1_epi32(255)));
    }
}

// Source-over of 16 pixels with effective alphas 1..255; lanes outside
// `live` give garbage without infinities or NaNs.
TESSMORA_AVX512_INLINE __m512i
blended_px16(__m512i source, __m512i destination, __m512i ea, __mmask16 live)
{
    const BlitTerms16 t = blit_terms_px16(ea, destination, live);
    const __m512i red = blit_channel_px16(
        t, _mm512_and_si512(source, _mm512_set1_epi32(255)),
        _mm512_and_si512(destination, _mm512_set1_epi32(255)));
    const __m512i green = blit_channel_px16(t, channel_px16(source, 1),
                                            channel_px16(destination, 1));
    const __m512i blue = blit_channel_px16(t, channel_px16(source, 2),
                                           channel_px16(destination, 2));
    return pack_px16(red, green, blue, t.oa);
}

// A run of whole groups of 16 pixels is done in chunks of up to
// chunk_groups groups, in three passes over each chunk:
//  1. In each group, pixels with ea 0 are left alone, and pixels whose
//     result is their source colour with alpha ea (ea 255, or da 0: both
//     give w = 0) are stored at once.  The others, whose colours take a
//     division, are packed into staging arrays.
//  2. The staged pixels are blended, 16 at a time.
//  3. Each group's blended pixels are expanded back to their lanes and
//     stored.
// With mixed content most groups hold pixels of each kind, and this does
// the division only for the pixels that need it.  Each pixel that changes
// is stored once and no other is; the row's bytes do not overlap (the row
// function has checked), so the order of the stores cannot matter.
//
// The passes of neighbouring chunks interleave (1 of chunk k, 3 of chunk
// k - 1, then 2 of chunk k), with two sets of staging arrays: a pass reads
// staged values only after other work has let their stores leave the store
// buffer, since loads that straddle recent stores cannot be forwarded and
// wait for them.
constexpr std::ptrdiff_t chunk_groups = 16;

struct BlitStaging {
    std::uint32_t source[16 * chunk_groups + 16];
    std::uint32_t destination[16 * chunk_groups + 16];
    std::uint32_t ea[16 * chunk_groups + 16];
    std::uint32_t blended[16 * chunk_groups + 16];
    __mmask16 dividing[chunk_groups];
    std::ptrdiff_t first;  // the chunk's first group
    std::ptrdiff_t groups;
    int count;  // pixels staged
};

TESSMORA_AVX512_INLINE __mmask16
first_lanes(int count)
{
    return static_cast<__mmask16>(count >= 16 ? 0xffff : (1u << count) - 1);
}

// Pass 1 over groups first .. first + groups - 1; `last` is the run's last
// pixel.
template <int step>
TESSMORA_AVX512_INLINE void
stage_chunk(std::uint8_t *destination, const std::uint8_t *source,
            const std::uint8_t *coverage, std::ptrdiff_t first,
            std::ptrdiff_t groups, std::ptrdiff_t last, BlitStaging &staged)
{
    staged.first = first;
    staged.groups = groups;
    int count = 0;  // a local: the stores below could alias staged.count
    for (std::ptrdiff_t g = 0; g < groups; ++g) {
        const std::ptrdiff_t x = 16 * (first + g);
        std::uint8_t *pixels = destination + 4 * x;
        prefetch_ahead(source, 4, x, last);
        prefetch_ahead(destination, 4, x, last);
        if (step != 0) {
            prefetch_ahead(coverage, step, x, last);
        }
        const __m512i s = _mm512_loadu_si512(source + 4 * x);
        const __m512i ea = effective_alpha_px16<step>(s, coverage, x);
        const __mmask16 live = _mm512_test_epi32_mask(ea, ea);
        __mmask16 dividing = 0;
        // All opaque: each pixel becomes its source pixel (ea = 255 means
        // the source alpha is 255, with or without a mask).
        if (_mm512_cmpeq_epi32_mask(ea, _mm512_set1_epi32(255)) == 0xffff) {
            _mm512_storeu_si512(pixels, s);
        }
        else if (live != 0) {
            const __m512i d = _mm512_loadu_si512(pixels);
            dividing = _mm512_mask_test_epi32_mask(
                _mm512_mask_cmpneq_epi32_mask(live, ea,
                                              _mm512_set1_epi32(255)),
                d, _mm512_set1_epi32(static_cast<int>(0xff000000u)));
            // The source colours with alpha ea: (s & 0xffffff) | ea << 24.
            const __m512i copied =
                step == 0
                    ? s
                    : _mm512_ternarylogic_epi32(s, _mm512_slli_epi32(ea, 24),
                                                _mm512_set1_epi32(0x00ffffff),
                                                0xec);
            _mm512_mask_storeu_epi32(
                pixels, static_cast<__mmask16>(live & ~dividing), copied);
            if (dividing != 0) {
                _mm512_storeu_si512(staged.source + count,
                                    _mm512_maskz_compress_epi32(dividing, s));
                _mm512_storeu_si512(staged.destination + count,
                                    _mm512_maskz_compress_epi32(dividing, d));
                if (step != 0) {
                    _mm512_storeu_si512(
                        staged.ea + count,
                        _mm512_maskz_compress_epi32(dividing, ea));
                }
                count += _mm_popcnt_u32(dividing);
            }
        }
        staged.dividing[g] = dividing;
    }
    staged.count = count;
}

// Pass 2.
template <int step>
TESSMORA_AVX512_INLINE void
blend_staged(BlitStaging &staged)
{
    for (int i = 0; i < staged.count; i += 16) {
        const __mmask16 valid = first_lanes(staged.count - i);
        const __m512i s = _mm512_maskz_loadu_epi32(valid, staged.source + i);
        const __m512i d =
            _mm512_maskz_loadu_epi32(valid, staged.destination + i);
        const __m512i ea =
            step == 0 ? _mm512_srli_epi32(s, 24)
                      : _mm512_maskz_loadu_epi32(valid, staged.ea + i);
        _mm512_storeu_si512(staged.blended + i, blended_px16(s, d, ea, valid));
    }
}

// Pass 3.
TESSMORA_AVX512_INLINE void
store_staged(std::uint8_t *destination, const BlitStaging &staged)
{
    int taken = 0;
    for (std::ptrdiff_t g = 0; g < staged.groups; ++g) {
        const __mmask16 dividing = staged.dividing[g];
        if (dividing == 0) {
            continue;
        }
        const int n = _mm_popcnt_u32(dividing);
        const __m512i blended =
            _mm512_maskz_loadu_epi32(first_lanes(n), staged.blended + taken);
        _mm512_mask_storeu_epi32(destination + 64 * (staged.first + g),
                                 dividing,
                                 _mm512_maskz_expand_epi32(dividing, blended));
        taken += n;
    }
}

template <int step>
TESSMORA_AVX512 void
blit_groups(std::uint8_t *destination, const std::uint8_t *source,
            const std::uint8_t *coverage, std::ptrdiff_t groups)
{
    BlitStaging staging[2];
    const std::ptrdiff_t last = 16 * groups - 1;
    int k = 0;
    for (std::ptrdiff_t first = 0; first < groups;
         first += chunk_groups, ++k) {
        BlitStaging &current = staging[k & 1];
        stage_chunk<step>(destination, source, coverage, first,
                          std::min(chunk_groups, groups - first), last,
                          current);
        if (k > 0) {
            store_staged(destination, staging[(k - 1) & 1]);
        }
        blend_staged<step>(current);
    }
    if (k > 0) {
        store_staged(destination, staging[(k - 1) & 1]);
    }
}

TESSMORA_AVX512 void
blit_row_avx512(std::uint8_t *destination, const std::uint8_t *source,
                std::ptrdiff_t count)
{
    std::ptrdiff_t x = 0;
    if (count >= 16 &&
        !byte_spans_overlap(destination, 4 * count, source, 4 * count)) {
        x = count / 16 * 16;
        blit_groups<0>(destination, source, nullptr, count / 16);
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
    const std::ptrdiff_t groups = coverage_step == 1   ? count / 16
                                  : coverage_step == 4 ? (count - 1) / 16
                                                       : 0;
    std::ptrdiff_t x = 0;
    if (groups > 0 &&
        masked_blit_row_is_disjoint(destination, source, coverage,
                                    coverage_step, count)) {
        x = 16 * groups;
        if (coverage_step == 1) {
            blit_groups<1>(destination, source, coverage, groups);
        }
        else {
            blit_groups<4>(destination, source, coverage, groups);
        }
    }
    masked_blit_row_scalar(destination + 4 * x, source + 4 * x,
                           coverage + x * coverage_step, coverage_step,
                           count - x);
}

// ---- solid-colour mask blend -----------------------------------------------
//
// Two bodies.  The double body takes 8 pixels per step, one per 64-bit
// lane: it forms the reference's doubles from bytes and paint by the same
// operations in the same order, fused where the reference calls std::fma
// and nowhere else, approximates only the colour quotient, and hands groups
// with a pixel near a rounding tie to the scalar reference.  For paint in
// range a float filter takes 16 pixels per step, one per 32-bit lane, and
// hands groups with a pixel near a tie to the double body.  exactness.h has
// the arguments.

constexpr std::ptrdiff_t double_pixels = 8;
constexpr std::ptrdiff_t float_pixels = 16;

struct BlendLanes {
    __m512d colors[3];
    __m512d colors_plus_two52[3];
    __m512d alpha_fraction;
    __m512i colors_int[3];  // the float filter's, in range only
    __m512 colors_float[3];
    __m512 alpha_float;
    __m512i solid;  // the pixel that alpha 255 at full coverage paints
    bool opaque;    // alpha is 255
};

TESSMORA_AVX512_INLINE __m512d
quotient255_px8(__m512d k)
{
    return _mm512_fmadd_pd(
        k, _mm512_set1_pd(reciprocal255_high),
        _mm512_mul_pd(k, _mm512_set1_pd(reciprocal255_low)));
}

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

constexpr int round_nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
constexpr int round_down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int largest_magnitude_sign_cleared = 0x0b;

// |a - nearest integer| for each of the three channels, the largest.
TESSMORA_AVX512_INLINE __m512d
largest_fraction_px8(const __m512d a[3])
{
    return _mm512_range_pd(
        _mm512_range_pd(_mm512_reduce_pd(a[0], round_nearest),
                        _mm512_reduce_pd(a[1], round_nearest),
                        largest_magnitude_sign_cleared),
        _mm512_reduce_pd(a[2], round_nearest), largest_magnitude_sign_cleared);
}

TESSMORA_AVX512_INLINE __m512
largest_fraction_px16(const __m512 a[3])
{
    return _mm512_range_ps(
        _mm512_range_ps(_mm512_reduce_ps(a[0], round_nearest),
                        _mm512_reduce_ps(a[1], round_nearest),
                        largest_magnitude_sign_cleared),
        _mm512_reduce_ps(a[2], round_nearest), largest_magnitude_sign_cleared);
}

// 2^52 + round-half-even(v) for 0 <= v <= 255, whatever the MXCSR says;
// the byte is then word 0 of the lane.
TESSMORA_AVX512_INLINE __m512i
rounded_bits_px8(__m512d v)
{
    return _mm512_castpd_si512(
        _mm512_add_round_pd(v, _mm512_set1_pd(two52), round_nearest));
}

// Word 0 of each lane of the four channels to 8 RGBA8 pixels.
TESSMORA_AVX512_INLINE __m256i
pack_px8(__m512i red, __m512i green, __m512i blue, __m512i alpha)
{
    // Word 4i + c of the result is word 0 of lane i of channel c: red and
    // blue come from the first operand, green and alpha from the second.
    const __m512i index = _mm512_set_epi16(
        60, 28, 60, 28, 56, 24, 56, 24, 52, 20, 52, 20, 48, 16, 48, 16, 44, 12,
        44, 12, 40, 8, 40, 8, 36, 4, 36, 4, 32, 0, 32, 0);
    const __m512i words = _mm512_mask_blend_epi16(
        0xcccccccc, _mm512_permutex2var_epi16(red, index, green),
        _mm512_permutex2var_epi16(blue, index, alpha));
    return _mm512_cvtepi16_epi8(words);
}

// A reciprocal of v within 2^-27.9 (double) or 1.07 units of 2^-24
// (float): rcp14 is within 2^-14, and one Newton step squares that, plus
// its roundings.  Lanes outside `live` give 0, keeping infinities and NaNs
// (and their flags) out of lanes that are not stored.
TESSMORA_AVX512_INLINE __m512d
refined_reciprocal_px8(__m512d v, __mmask8 live)
{
    const __m512d r = _mm512_maskz_rcp14_pd(live, v);
    return _mm512_fmadd_pd(r, _mm512_fnmadd_pd(v, r, _mm512_set1_pd(1.0)), r);
}

TESSMORA_AVX512_INLINE __m512
refined_reciprocal_px16(__m512 v, __mmask16 live)
{
    const __m512 r = _mm512_maskz_rcp14_ps(live, v);
    return _mm512_fmadd_ps(r, _mm512_fnmadd_ps(v, r, _mm512_set1_ps(1.0f)), r);
}

// The double body on 8 pixels.  With `in_range`: paint in range, whose
// safe_alpha is output_alpha and whose output color + (D - color) * beta
// needs no limit before rounding.  Without: any paint, the numerator the
// reference's double and the quotient limited to 0..255 before the tie
// test.
template <bool in_range>
TESSMORA_AVX512_INLINE void
blend_px8(std::uint8_t *pixels, const std::uint8_t *coverage,
          const BlendLanes &paint, const SolidPaint &reference_paint)
{
    const __m128i cov_bytes =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coverage));
    const __mmask8 live =
        static_cast<__mmask8>(_mm_test_epi8_mask(cov_bytes, cov_bytes));
    if (live == 0) {
        return;
    }
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d byte_max = _mm512_set1_pd(255.0);
    const __m512i words = _mm512_cvtepu8_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels)));
    const __m512d destination_alpha = quotient255_px8(
        _mm512_sub_pd(channel_bits_px8(words, 3), _mm512_set1_pd(two52)));
    const __m512d source_alpha = _mm512_mul_pd(
        paint.alpha_fraction,
        quotient255_px8(_mm512_cvtepu64_pd(_mm512_cvtepu8_epi64(cov_bytes))));
    const __m512d one_minus_source_alpha = _mm512_sub_pd(one, source_alpha);
    const __m512d output_alpha = _mm512_fmadd_pd(
        destination_alpha, one_minus_source_alpha, source_alpha);
    __m512d output[3];
    if (in_range) {
        const __m512d beta = _mm512_mul_pd(
            _mm512_mul_pd(one_minus_source_alpha, destination_alpha),
            refined_reciprocal_px8(output_alpha, live));
        for (int c = 0; c < 3; ++c) {
            output[c] =
                _mm512_fmadd_pd(_mm512_sub_pd(channel_bits_px8(words, c),
                                              paint.colors_plus_two52[c]),
                                beta, paint.colors[c]);
        }
    }
    else {
        const __m512d safe_alpha = _mm512_mask_blend_pd(
            _mm512_cmp_pd_mask(output_alpha, _mm512_set1_pd(1e-6), _CMP_GT_OQ),
            one, output_alpha);
        const __m512d r = refined_reciprocal_px8(safe_alpha, live);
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
    }
    if (_mm512_mask_cmp_pd_mask(live, largest_fraction_px8(output),
                                _mm512_set1_pd(0.5 - tie_margin),
                                _CMP_GT_OQ) != 0) {
        blend_row_scalar(pixels, coverage, double_pixels, reference_paint);
        return;
    }
    __m512d alpha_value = _mm512_mul_pd(output_alpha, byte_max);
    if (!in_range) {
        alpha_value =
            _mm512_min_pd(_mm512_max_pd(alpha_value, zero), byte_max);
    }
    _mm256_mask_storeu_epi32(
        pixels, live,
        pack_px8(rounded_bits_px8(output[0]), rounded_bits_px8(output[1]),
                 rounded_bits_px8(output[2]), rounded_bits_px8(alpha_value)));
}

// floor(u / 255) for integral 0 <= u < 2^24 in float lanes, as the bits of
// 2^23 + the quotient: the exact product u * reciprocal255_up, plus 2^23,
// rounded down.
TESSMORA_AVX512_INLINE __m512
quotient255_shifted_px16(__m512 u)
{
    return _mm512_fmadd_round_ps(u, _mm512_set1_ps(reciprocal255_up),
                                 _mm512_set1_ps(8388608.0f), round_down);
}

// The float filter on 16 pixels, paint in range.
TESSMORA_AVX512_INLINE void
blend_px16(std::uint8_t *pixels, const std::uint8_t *coverage,
           const BlendLanes &paint, const SolidPaint &reference_paint)
{
    const __m128i cov_bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(coverage));
    const __mmask16 live = _mm_test_epi8_mask(cov_bytes, cov_bytes);
    if (live == 0) {
        return;
    }
    if (paint.opaque &&
        _mm_cmpeq_epi8_mask(cov_bytes, _mm_set1_epi8(-1)) == 0xffff) {
        _mm512_storeu_si512(pixels, paint.solid);
        return;
    }
    const __m512i d = _mm512_loadu_si512(pixels);
    const __m512 da = _mm512_cvtepi32_ps(_mm512_srli_epi32(d, 24));
    const __m512 painted =
        _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(cov_bytes)),
                      paint.alpha_float);
    const __m512 faded =
        _mm512_mul_ps(da, _mm512_sub_ps(_mm512_set1_ps(65025.0f), painted));
    const __m512 total =
        _mm512_fmadd_ps(_mm512_set1_ps(255.0f), painted, faded);
    const __m512 beta =
        _mm512_mul_ps(faded, refined_reciprocal_px16(total, live));
    const __m512i channel_bytes[3] = {
        _mm512_and_si512(d, _mm512_set1_epi32(255)),
        channel_px16(d, 1),
        channel_px16(d, 2),
    };
    __m512 output[3];
    for (int c = 0; c < 3; ++c) {
        output[c] =
            _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(
                                channel_bytes[c], paint.colors_int[c])),
                            beta, paint.colors_float[c]);
    }
    if (_mm512_mask_cmp_ps_mask(live, largest_fraction_px16(output),
                                _mm512_set1_ps(0.5f - float_tie_margin),
                                _CMP_GT_OQ) != 0) {
        blend_px8<true>(pixels, coverage, paint, reference_paint);
        blend_px8<true>(pixels + 4 * double_pixels, coverage + double_pixels,
                        paint, reference_paint);
        return;
    }
    // The alpha byte, exact: floor(floor((total + 32512) / 255) / 255).
    const __m512 two23 = _mm512_set1_ps(8388608.0f);
    const __m512 once = _mm512_sub_ps(quotient255_shifted_px16(_mm512_add_ps(
                                          total, _mm512_set1_ps(32512.0f))),
                                      two23);
    const __m512i alpha =
        _mm512_sub_epi32(_mm512_castps_si512(quotient255_shifted_px16(once)),
                         _mm512_set1_epi32(0x4b000000));
    _mm512_mask_storeu_epi32(
        pixels, live,
        pack_px16(_mm512_cvt_roundps_epi32(output[0], round_nearest),
                  _mm512_cvt_roundps_epi32(output[1], round_nearest),
                  _mm512_cvt_roundps_epi32(output[2], round_nearest), alpha));
}

TESSMORA_AVX512 void
blend_row_avx512(std::uint8_t *destination, const std::uint8_t *coverage,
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
            lanes.colors[c] = _mm512_set1_pd(color);
            lanes.colors_plus_two52[c] = _mm512_set1_pd(two52 + color);
            lanes.colors_int[c] =
                _mm512_set1_epi32(in_range ? static_cast<int>(color) : 0);
            lanes.colors_float[c] = _mm512_set1_ps(static_cast<float>(color));
        }
        lanes.alpha_fraction = _mm512_set1_pd(paint.alpha_fraction);
        lanes.alpha_float =
            _mm512_set1_ps(static_cast<float>(paint_alpha(paint)));
        lanes.opaque = paint.alpha_fraction == 1.0;
        lanes.solid = _mm512_set1_epi32(
            in_range ? static_cast<int>(solid_pixel(paint)) : 0);
        const std::ptrdiff_t last = count - 1;
        if (in_range) {
            for (; x + float_pixels <= count; x += float_pixels) {
                prefetch_ahead(destination, 4, x, last);
                prefetch_ahead(coverage, 1, x, last);
                blend_px16(destination + 4 * x, coverage + x, lanes, paint);
            }
        }
        else {
            for (; x + double_pixels <= count; x += double_pixels) {
                prefetch_ahead(destination, 4, x, last);
                prefetch_ahead(coverage, 1, x, last);
                blend_px8<false>(destination + 4 * x, coverage + x, lanes,
                                 paint);
            }
        }
    }
    blend_row_scalar(destination + 4 * x, coverage + x, count - x, paint);
}

}  // namespace

const KernelVariant avx512_variant = {
    "avx512",         cpu_runs_avx512, blit_row_avx512, masked_blit_row_avx512,
    blend_row_avx512,
};

}  // namespace tessmora::compositing

#endif
