// AVX2 lane operations (with FMA and POPCNT): eight pixels per group, one
// per 32-bit lane, red in the lane's low byte and alpha in its high byte.
//
// Included by the AVX2 region's opening (regions/avx2_begin.h); the
// generic bodies hold the arithmetic and its arguments.  Masks are vectors of
// all-ones lanes.  AVX2 has masked loads and stores of 32-bit lanes (the lanes
// left out do not fault) but none of bytes, so partial coverage is gathered in
// a general register and partial bytes go through a small copy.
//
// How a group stores some of its lanes is the one choice that differs by
// core: Intel's cores and AMD's Zen 5 store eight masked lanes as fast as a
// plain store, and AMD's Zen cores before it take a 32-byte masked store
// apart, so there (Avx2LaneStores) the group's lanes are stored one by one,
// to addresses chosen without a branch (bench/log/lane-sets.md: the
// AVX2 store of some lanes).  The contracts are lane_interface.h's.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "reference/pixel.h"
#include "vector/lane_interface.h"
#include "vector_support/exactness.h"
#include "vector_support/path_counts.h"
#include "vector_support/short_copy.h"
#include "vector_support/shuffles_x86.h"

namespace tessmora::compositing {
namespace {

enum class SomeLanesStore { masked, lane_by_lane };

template <SomeLanesStore some_lanes_store>
struct Avx2LanesStoring {
    static constexpr int lanes = 8;
    // A plain store beats any masked one on every core.
    static constexpr bool plain_store_when_whole = true;
    // No compress or expand instructions: packing the dividing pixels by
    // table lookups and permutes costs more than the division it saves
    // (bench/log/lane-sets.md), so groups divide in place.
    static constexpr bool stages_division = false;
    // Byte 1 or 2 by one shuffle, the quotient's floor and the float
    // filter's beta by vdivps, and the opaque test by vptest; the other
    // steps are left to the generic code (lane_interface.h).
    static constexpr bool native_middle_byte = true;
    static constexpr bool native_floor_divide = true;
    static constexpr bool native_quotient_by_65025 = false;
    static constexpr bool native_largest_distance_to_nearest = false;
    static constexpr bool native_opaque_where = true;
    static constexpr bool native_divide = true;
    using Pixels = __m256i;
    using Floats = __m256;
    struct Mask {
        __m256i bits;  // all ones in the lanes of the mask
    };
    using Doubles = __m256d;  // one half group: four lanes
    using DoubleMask = __m256d;

    // ---- memory ------------------------------------------------------------

    static Pixels
    load(const std::uint8_t *pixels)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
    }
    static Pixels
    load_partial(const std::uint8_t *pixels, int count)
    {
        return _mm256_maskload_epi32(reinterpret_cast<const int *>(pixels),
                                     first_lanes(count).bits);
    }
    static Pixels
    load_coverage(const std::uint8_t *bytes)
    {
        return _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes)));
    }
    static Pixels
    load_coverage_partial(const std::uint8_t *bytes, int count)
    {
        const std::uint64_t word =
            gather_short<8>(bytes, static_cast<std::size_t>(count));
        return _mm256_cvtepu8_epi32(
            _mm_cvtsi64_si128(static_cast<long long>(word)));
    }
    // The first `count` bytes (at most 32) as they lie; the rest zero.
    static Pixels
    load_bytes_partial(const std::uint8_t *bytes, int count)
    {
        alignas(32) std::uint8_t copy[32] = {};
        copy_short<32>(copy, bytes, static_cast<std::size_t>(count));
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(copy));
    }
    static void
    store(std::uint8_t *pixels, Pixels v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), v);
    }
    static void
    store_masked(std::uint8_t *pixels, Pixels v, Mask m)
    {
        if constexpr (some_lanes_store == SomeLanesStore::masked) {
            TESSMORA_COUNT_PATH(masked_group_stores);
            _mm256_maskstore_epi32(reinterpret_cast<int *>(pixels), m.bits, v);
        }
        else {
            // A lane that does not change is written to a scratch word
            // instead, chosen by arithmetic on its address: no branch
            // mispredicts on mixed content, and no pixel outside the mask
            // is written.
            TESSMORA_COUNT_PATH(lane_by_lane_group_stores);
            std::uint32_t scratch[lanes];
            const auto to_scratch = reinterpret_cast<std::uintptr_t>(scratch);
            const std::uintptr_t offset =
                reinterpret_cast<std::uintptr_t>(pixels) - to_scratch;
            const auto wanted = static_cast<unsigned>(bits(m));
            const __m128i low = _mm256_castsi256_si128(v);
            const __m128i high = _mm256_extracti128_si256(v, 1);
            store_lane<0>(to_scratch, offset, wanted, low);
            store_lane<1>(to_scratch, offset, wanted, low);
            store_lane<2>(to_scratch, offset, wanted, low);
            store_lane<3>(to_scratch, offset, wanted, low);
            store_lane<4>(to_scratch, offset, wanted, high);
            store_lane<5>(to_scratch, offset, wanted, high);
            store_lane<6>(to_scratch, offset, wanted, high);
            store_lane<7>(to_scratch, offset, wanted, high);
        }
    }

    // ---- integer lanes -----------------------------------------------------

    static Pixels
    splat(std::uint32_t v)
    {
        return _mm256_set1_epi32(static_cast<int>(v));
    }
    template <int k>
    static Pixels
    shift_right(Pixels v)
    {
        return _mm256_srli_epi32(v, k);
    }
    template <int k>
    static Pixels
    shift_left(Pixels v)
    {
        return _mm256_slli_epi32(v, k);
    }
    static Pixels
    bit_and(Pixels a, Pixels b)
    {
        return _mm256_and_si256(a, b);
    }
    static Pixels
    bit_or(Pixels a, Pixels b)
    {
        return _mm256_or_si256(a, b);
    }
    static Pixels
    bit_xor(Pixels a, Pixels b)
    {
        return _mm256_xor_si256(a, b);
    }
    static Pixels
    add(Pixels a, Pixels b)
    {
        return _mm256_add_epi32(a, b);
    }
    static Pixels
    sub(Pixels a, Pixels b)
    {
        return _mm256_sub_epi32(a, b);
    }
    // a * b for a, b below 2^15: the word multiply-add of lanes whose high
    // words are zero is the lane's exact 32-bit product.
    static Pixels
    multiply_small(Pixels a, Pixels b)
    {
        return _mm256_madd_epi16(a, b);
    }
    // (x * k) >> shift for x and k below 2^16 and shift >= 16, by the word
    // multiply-high of the low words (the high words being zero).
    template <int shift>
    static Pixels
    multiply_shift_right(Pixels x, std::uint32_t k)
    {
        static_assert(shift >= 16);
        const Pixels high = _mm256_mulhi_epu16(x, splat(k));
        if constexpr (shift == 16) {
            return high;
        }
        else {
            return _mm256_srli_epi32(high, shift - 16);
        }
    }
    template <int c>
    static Pixels
    middle_byte(Pixels v)
    {
        return _mm256_shuffle_epi8(
            v, _mm256_load_si256(reinterpret_cast<const __m256i *>(
                   shuffles_x86::byte_of_pixel<c>.bytes)));
    }
    static Pixels
    spread_byte(Pixels v)
    {
        return _mm256_shuffle_epi8(
            v, _mm256_load_si256(reinterpret_cast<const __m256i *>(
                   shuffles_x86::spread_low_byte.bytes)));
    }
    // Four channels of 32-bit values (limited to 0..255 on the way) back to
    // RGBA8 pixels: per 128-bit lane the saturating packs leave RRRR GGGG
    // BBBB AAAA for that lane's four pixels, and the shuffle puts each
    // pixel's bytes together again.
    static Pixels
    pack_bytes(Pixels red, Pixels green, Pixels blue, Pixels alpha)
    {
        const __m256i bytes = _mm256_packus_epi16(
            _mm256_packus_epi32(red, green), _mm256_packus_epi32(blue, alpha));
        return _mm256_shuffle_epi8(
            bytes, _mm256_load_si256(reinterpret_cast<const __m256i *>(
                       shuffles_x86::interleave_channels.bytes)));
    }
    // Every byte: floor((w * a + (255 - w) * b + 127) / 255).  One
    // multiply-add of unsigned bytes by signed ones forms each word from a
    // byte pair (w, 255 - w) and the pair (a - 128, b - 128), exact in 16
    // bits (exactness::lerp_byte_by_signed_pairs); the multiply-high then
    // divides by 255.
    static Pixels
    lerp_bytes(Pixels weight, Pixels toward, Pixels from)
    {
        const __m256i inverse = _mm256_xor_si256(weight, _mm256_set1_epi8(-1));
        return lerp_biased(_mm256_unpacklo_epi8(weight, inverse),
                           _mm256_unpackhi_epi8(weight, inverse), toward,
                           from);
    }
    // The same with the weight pairs shuffled straight out of the lanes'
    // weights, and the alpha byte's pair (0, 255), which gives from's alpha:
    // two shuffles instead of three, and no alpha to set afterwards.
    static Pixels
    lerp_colors(Pixels weight, Pixels toward, Pixels from)
    {
        const __m256i inverse_high =
            _mm256_set1_epi16(static_cast<short>(0xff00));
        return lerp_biased(
            _mm256_xor_si256(_mm256_shuffle_epi8(weight, weight_pairs<0>()),
                             inverse_high),
            _mm256_xor_si256(_mm256_shuffle_epi8(weight, weight_pairs<1>()),
                             inverse_high),
            toward, from);
    }

    // ---- lane masks --------------------------------------------------------

    static Mask
    nonzero(Pixels v)
    {
        return Mask{
            _mm256_xor_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()),
                             _mm256_set1_epi32(-1))};
    }
    static bool
    any_nonzero(Pixels v)
    {
        return !_mm256_testz_si256(v, v);
    }
    static Mask
    zero(Pixels v)
    {
        return Mask{_mm256_cmpeq_epi32(v, _mm256_setzero_si256())};
    }
    static Mask
    equal(Pixels a, Pixels b)
    {
        return Mask{_mm256_cmpeq_epi32(a, b)};
    }
    static Mask
    both(Mask a, Mask b)
    {
        return Mask{_mm256_and_si256(a.bits, b.bits)};
    }
    static Mask
    either(Mask a, Mask b)
    {
        return Mask{_mm256_or_si256(a.bits, b.bits)};
    }
    static Mask
    but_not(Mask a, Mask b)
    {
        return Mask{_mm256_andnot_si256(b.bits, a.bits)};
    }
    static bool
    any(Mask m)
    {
        return !_mm256_testz_si256(m.bits, m.bits);
    }
    static bool
    all(Mask m)
    {
        return bits(m) == 0xff;
    }
    static int
    count(Mask m)
    {
        return _mm_popcnt_u32(static_cast<unsigned>(bits(m)));
    }
    // One test of the alpha bits the mask selects (vptest's carry: no bit
    // of b is clear in a).
    static bool
    opaque_where(Mask m, Pixels v)
    {
        return _mm256_testc_si256(
            v, _mm256_and_si256(m.bits, splat(exactness::opaque_alpha_bits)));
    }
    static Mask
    first_lanes(int count)
    {
        return Mask{
            _mm256_cmpgt_epi32(_mm256_set1_epi32(count),
                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))};
    }
    // The mask's lanes are -1.
    static Pixels
    increment_where(Mask m, Pixels v)
    {
        return _mm256_sub_epi32(v, m.bits);
    }

    // ---- float lanes -------------------------------------------------------

    static Floats
    to_float(Pixels v)
    {
        return _mm256_cvtepi32_ps(v);
    }
    static Floats
    splat_float(float v)
    {
        return _mm256_set1_ps(v);
    }
    static Floats
    add(Floats a, Floats b)
    {
        return _mm256_add_ps(a, b);
    }
    static Floats
    sub(Floats a, Floats b)
    {
        return _mm256_sub_ps(a, b);
    }
    static Floats
    mul(Floats a, Floats b)
    {
        return _mm256_mul_ps(a, b);
    }
    static Floats
    max(Floats a, Floats b)
    {
        return _mm256_max_ps(a, b);
    }
    // By vdivps, whose unit works beside the four pipes the rest of the
    // float filter fills (bench/log/lane-sets.md).
    static Floats
    divide(Floats a, Floats b)
    {
        return _mm256_div_ps(a, b);
    }
    static Floats
    multiply_add(Floats a, Floats b, Floats c)
    {
        return _mm256_fmadd_ps(a, b, c);
    }
    // The quotient, rounded as the MXCSR says, truncated: for the
    // quotients the bodies divide that gives the exact quotient's byte in
    // every rounding mode (exactness.h), and the division unit works beside
    // the four pipes the rest of the arithmetic fills
    // (bench/log/lane-sets.md).
    static Pixels
    floor_divide(Floats y, Floats q)
    {
        return _mm256_cvttps_epi32(_mm256_div_ps(y, q));
    }
    // Within 4.3 units of 2^-24 of 1/v: one Newton step.
    static Floats
    refined_reciprocal(Floats v)
    {
        const __m256 r = _mm256_rcp_ps(v);
        return _mm256_fmadd_ps(r, _mm256_fnmadd_ps(v, r, _mm256_set1_ps(1.0f)),
                               r);
    }
    static Mask
    less_equal(Floats a, Floats b)
    {
        return Mask{_mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ))};
    }
    static Mask
    greater(Floats a, Floats b)
    {
        return Mask{_mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ))};
    }
    static Floats
    distance_to_nearest(Floats v)
    {
        const __m256 magnitude =
            _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        return _mm256_and_ps(_mm256_sub_ps(v, nearest(v)), magnitude);
    }
    // Half to even by the explicit-rounding instruction, then an exact
    // conversion.
    static Pixels
    round_to_int(Floats v)
    {
        return _mm256_cvttps_epi32(nearest(v));
    }

    // ---- double lanes: half a group each -----------------------------------

    template <int half>
    static Doubles
    half_to_doubles(Pixels v)
    {
        return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, half));
    }
    static Doubles
    splat_double(double v)
    {
        return _mm256_set1_pd(v);
    }
    static Doubles
    sub(Doubles a, Doubles b)
    {
        return _mm256_sub_pd(a, b);
    }
    static Doubles
    mul(Doubles a, Doubles b)
    {
        return _mm256_mul_pd(a, b);
    }
    static Doubles
    min(Doubles a, Doubles b)
    {
        return _mm256_min_pd(a, b);
    }
    static Doubles
    max(Doubles a, Doubles b)
    {
        return _mm256_max_pd(a, b);
    }
    static Doubles
    multiply_add(Doubles a, Doubles b, Doubles c)
    {
        return _mm256_fmadd_pd(a, b, c);
    }
    static DoubleMask
    greater(Doubles a, Doubles b)
    {
        return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
    }
    static Doubles
    select(DoubleMask m, Doubles yes, Doubles no)
    {
        return _mm256_blendv_pd(no, yes, m);
    }
    // Within 2^-40 of 1/v for 1e-6 < v < 2^31: rcpps on the nearest float
    // is within 1.5 * 2^-12 + 2^-23, and two Newton steps take that to its
    // fourth power, plus a few roundings of 2^-53.
    static Doubles
    refined_reciprocal(Doubles v)
    {
        const __m256d one = _mm256_set1_pd(1.0);
        __m256d r = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(v)));
        r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(v, r, one), r);
        return _mm256_fmadd_pd(r, _mm256_fnmadd_pd(v, r, one), r);
    }
    static Doubles
    distance_to_nearest(Doubles v)
    {
        const __m256d magnitude =
            _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
        return _mm256_and_pd(_mm256_sub_pd(v, round_nearest(v)), magnitude);
    }
    static Doubles
    round_nearest(Doubles v)
    {
        return _mm256_round_pd(v,
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static Pixels
    doubles_to_lanes(Doubles low, Doubles high)
    {
        return _mm256_set_m128i(_mm256_cvttpd_epi32(high),
                                _mm256_cvttpd_epi32(low));
    }
    static DoubleMask
    both(DoubleMask a, DoubleMask b)
    {
        return _mm256_and_pd(a, b);
    }
    static bool
    any(DoubleMask m)
    {
        return _mm256_movemask_pd(m) != 0;
    }
    template <int half>
    static DoubleMask
    half_mask(Mask m)
    {
        return _mm256_castsi256_pd(
            _mm256_cvtepi32_epi64(_mm256_extracti128_si256(m.bits, half)));
    }

private:
    // ---- helpers -----------------------------------------------------------

    // One bit a lane, lane 0 lowest.
    static int
    bits(Mask m)
    {
        return _mm256_movemask_ps(_mm256_castsi256_ps(m.bits));
    }
    // Lane `lane` of the group to its pixel if `wanted` has it, otherwise
    // to the scratch word of that lane.
    template <int lane>
    static void
    store_lane(std::uintptr_t scratch, std::uintptr_t offset, unsigned wanted,
               __m128i half)
    {
        const std::uintptr_t keep = 0 - std::uintptr_t{(wanted >> lane) & 1};
        const auto pixel =
            static_cast<std::uint32_t>(_mm_extract_epi32(half, lane & 3));
        std::memcpy(
            reinterpret_cast<void *>(scratch + (offset & keep) + 4 * lane),
            &pixel, sizeof pixel);
    }
    static Floats
    nearest(Floats v)
    {
        return _mm256_round_ps(v,
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    template <int half>
    static __m256i
    weight_pairs()
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(
            shuffles_x86::colour_weight_pairs<half>.bytes));
    }
    static Pixels
    lerp_biased(__m256i low_weights, __m256i high_weights, Pixels toward,
                Pixels from)
    {
        // Made where it is used: hoisted out of the blit's loop, it would
        // hold a register through the division
        // (bench/log/lane-sets.md).
        __m256i bias = _mm256_set1_epi8(-128);
        asm("" : "+x"(bias));
        const __m256i a = _mm256_xor_si256(toward, bias);
        const __m256i b = _mm256_xor_si256(from, bias);
        return _mm256_packus_epi16(
            lerp_pairs(low_weights, _mm256_unpacklo_epi8(a, b)),
            lerp_pairs(high_weights, _mm256_unpackhi_epi8(a, b)));
    }
    static __m256i
    lerp_pairs(__m256i weights, __m256i biased_bytes)
    {
        const __m256i sum =
            _mm256_add_epi16(_mm256_maddubs_epi16(weights, biased_bytes),
                             _mm256_set1_epi16(static_cast<short>(
                                 exactness::signed_lerp_offset)));
        return _mm256_mulhi_epu16(
            sum, _mm256_set1_epi16(
                     static_cast<short>(exactness::lerp_div255_multiplier)));
    }
};

using Avx2Lanes = Avx2LanesStoring<SomeLanesStore::masked>;
using Avx2LaneStores = Avx2LanesStoring<SomeLanesStore::lane_by_lane>;

static_assert(LaneSet<Avx2Lanes> && LaneSet<Avx2LaneStores>);
static_assert(lane_set_flags_match<Avx2Lanes> &&
              lane_set_flags_match<Avx2LaneStores>);

}  // namespace
}  // namespace tessmora::compositing
