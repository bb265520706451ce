// Why the vector bodies give the reference's bytes: the constants behind
// each shortcut, the argument that makes it exact, and a scalar twin of each
// shortcut that the C++ tests prove against the reference.
//
// Everything here is plain scalar C++ (no vector instructions), shared by
// blit_body.h and blend_body.h and so by every instruction set: one argument
// covers them all.  The lane operations each instruction set supplies are
// held to the accuracies stated here (lanes_*.h say how they meet them).
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cmath>
#include <cstdint>

#include "compositing.h"
#include "reference/pixel.h"

namespace tessmora::compositing::exactness {

// The byte arithmetic's own numbers: 255 is an opaque alpha, a full
// coverage and the weight of 1; 255 x 255 is alpha x coverage at full.
constexpr std::uint32_t byte_max = 255;
constexpr std::uint32_t byte_max_squared = 255 * 255;
constexpr std::uint32_t full_coverage = byte_max;
// Where a pixel's bytes sit in its 32-bit lane: red low, alpha high.
constexpr int alpha_shift = 24;
constexpr std::uint32_t opaque_alpha_bits = byte_max << alpha_shift;
constexpr std::uint32_t color_bits = ~opaque_alpha_bits;

// Lanes the bodies compute but never store (no coverage, effective alpha
// 0) may hold 0 where a divisor goes; raising it to these floors keeps
// them finite, with no infinities, NaNs or their flags.  Real divisors lie
// above them: q is at least 255, total at least 1 and, in range,
// output_alpha at least 1/65025.
constexpr float dead_lane_q_floor = 255.0f;
constexpr float dead_lane_total_floor = 1.0f;
constexpr double dead_lane_alpha_floor = 0x1p-20;

// ---- alpha blit ------------------------------------------------------------
//
// The blit's rounded quotients, floor((x + 127) / 255) of w (oa) and,
// masked, of sa * cov (ea), x at most 65,025, need no shift:
// floor((x + 128) * 257 / 2^16) is the same.  With x + 127 = 255 k + r,
// 0 <= r <= 254, (x + 128) * 257 = 2^16 k + 257 r + 257 - k, which lies in
// [2^16 k, 2^16 (k + 1)) while k <= 257 (here k <= 255).  x + 128 fits 16
// bits up to x = 65,407, so the multiply-high of the word gives it.
constexpr std::uint32_t rounded_div255_bias = 128;
constexpr std::uint32_t rounded_div255_multiplier = 257;

// Opaque destination (da = 255): w = (255 - ea) * 255, so oa = 255 and
// q = 65,025, and with X = ea * sc + (255 - ea) * dc the colour is
// floor((255 X + 32,512) / 65,025).  Write X + 127 = 255 k + r with
// 0 <= r <= 254: then 255 X + 32,512 = 65,025 k + 255 r + 127, and
// 255 r + 127 < 65,025, so the colour is k = floor((X + 127) / 255).  X is
// at most 65,025, so the colour needs no limit, and every step fits 16 bits:
// this is the byte lerp below, with weight ea, and no division by q.
//
// A solid colour at alpha 255 over an opaque pixel is the same lerp with
// weight coverage: the reference's output is within 2^-40 of the real
// (coverage * colour + (255 - coverage) * D) / 255, whose distance from any
// half is at least 1/510 (255 is odd), so it rounds to the lerp's byte; its
// output_alpha is within 2^-52 of 1, so the alpha byte is 255.
inline std::uint32_t
lerp_byte(std::uint32_t weight, std::uint32_t toward, std::uint32_t from)
{
    return (weight * toward + (255 - weight) * from + half_of_255) / 255;
}

// The x86 lanes form the lerp's sum with one multiply-add of unsigned
// bytes by signed bytes per pair: the weights (w, 255 - w) by the bytes less
// 128.  Each product is at most 255 x 128 = 32,640 in size, and their sum is
// X - 32,640 for the lerp's sum X (0 <= X <= 65,025), so it lies in
// -32,640 .. 32,385 and the instruction's saturation never acts.  Adding
// 32,768 gives u = X + 128 (128 .. 65,153) as an unsigned word, and one
// multiply-high by 257 divides it, with no shift: for y = X + 127 = 255 k +
// r (0 <= r <= 254), (y + 1) x 257 = 65,536 k + 257 (r + 1) - k, and
// 0 < 257 (r + 1) - k < 65,536 while k <= 256, so the high word is k.
constexpr std::int32_t signed_lerp_offset = 128 * 255 + 128;
constexpr std::uint32_t lerp_div255_multiplier = 257;

// The scalar twin of that form; `saturated` is set when a product or the
// pair's sum falls outside the 16 bits the instruction keeps.
inline std::uint32_t
lerp_byte_by_signed_pairs(std::uint32_t weight, std::uint32_t toward,
                          std::uint32_t from, bool &saturated)
{
    const std::int32_t high =
        std::int32_t(weight) * (std::int32_t(toward) - 128);
    const std::int32_t low =
        std::int32_t(255 - weight) * (std::int32_t(from) - 128);
    const std::int32_t sum = high + low;
    saturated = high < -32768 || high > 32767 || low < -32768 || low > 32767 ||
                sum < -32768 || sum > 32767;
    const auto word = static_cast<std::uint16_t>(sum + signed_lerp_offset);
    return (std::uint32_t{word} * lerp_div255_multiplier) >> 16;
}

// The colour quotient v = floor(Y / q), Y = ea*255*sc + w*dc + floor(q/2),
// comes from a reciprocal with one correction step.  Y < 2^24 and
// q <= 65,025 are integers that float holds exactly, and fused
// multiply-adds form Y exactly (every partial sum is an integer below
// 2^24).  With r = approx(1/q) * reciprocal_bias, where approx is within
// 2^-11.4 of 1/q, r and the product Y * r, whether that product is rounded
// or kept exact before its floor, lie strictly below 1/q and Y/q, and since
// Y/q < 262 less than 0.4 below: v0 = floor(Y * r) is v or v - 1.  It is
// v - 1 exactly when (v0 + 1) * q <= Y, a product that float holds exactly
// while v0 <= 254 (255 * 65,025 < 2^24); from v0 = 255 on the byte is 255
// whichever way the comparison goes.
//
// Where the lanes divide with correct rounding, floor(fl(Y / q)) is the
// quotient outright: fl is monotone, so it is enough that Y = kq - 1 does
// not round up to k, for every q = 255 oa and every k up to 262.  Y / q is
// then at most k - 1/q, and 1/q >= 1/65,025 exceeds half the spacing of
// floats below 512 (2^-16 below 256, 2^-15 from 256 on), so it rounds below
// k (checked for every q and k).  AVX2's division rounds as the MXCSR says,
// which a caller may have set to round up, down or toward zero; the byte is
// the same in every mode.  Y = kq rounds to k itself.  Below 256, 1/q
// exceeds the whole spacing of floats, 2^-16, so kq - 1 never rounds up to
// k; from k = 257 on both floors are at least 256 and the byte is 255 (also
// checked for every q, k and mode).
constexpr float reciprocal_bias = 1.0f - 1.0f / 1024.0f;

// ---- solid-colour mask blend -----------------------------------------------
//
// k / 255.0 for a byte k, correctly rounded, without a division:
// fma(k, reciprocal255_high, k * reciprocal255_low).  The two constants sum
// to 1/255 within 2^-110, so the fused result is k/255 within 2^-100
// relative before its one rounding, while k/255 (a binary fraction that
// repeats with period 8) lies at least 0.0019 ulp from every midpoint
// between doubles: the rounding lands where the division's does.
constexpr double reciprocal255_high = 1.0 / 255.0;
constexpr double reciprocal255_low = 0x1.0101010101010p-64;

// The double body forms the reference's doubles by the same operations in
// the same order, fused exactly where the reference fuses, and
// approximates only the colour quotient output = numerator / safe_alpha,
// from a reciprocal within 2^-27.9 of 1/safe_alpha, in one of two ways:
//
// - Any paint: a = numerator * r, with numerator the reference's own
//   double.  a is within |a| * 2^-27.8 of the reference's correctly rounded
//   quotient and has its sign; limited to 0..255 it decides the byte
//   wherever it lies more than 2^-20 from a half, since beyond 255 (below
//   0) the reference's quotient is beyond 254.5 (not positive) as well.
// - Paint in range (colours 0..255, alpha 1..255): source_alpha and
//   1 - source_alpha lie in [0, 1] and output_alpha >= 1/65025 > 1e-6, so
//   safe_alpha = output_alpha and the output is a weighted mean of colour
//   and destination byte.  a = color + (D - color) * beta with
//   beta = (1 - source_alpha) * destination_alpha * r is within
//   255 * 2^-27.9 plus a few units of 2^-45 of the reference's double
//   (whose own roundings stay within 2^-44 there).
//
// Either way a is within 2^-20 of the reference's output below 256.  A
// byte is taken from a only when a lies more than tie_margin from every
// half; otherwise that pixel goes to the reference.
constexpr double tie_margin = 1.0 / 65536.0;
constexpr double tie_limit = 0.5 - tie_margin;  // the largest distance taken

// The float filter (paint in range, float lanes) works from integers that
// float holds exactly.  With s = alpha * coverage / 65025 and d = da / 255
// (da the destination alpha byte), the real composite is
// color + (D - color) * beta with beta = d (1 - s) / (d (1 - s) + s)
// = faded / total, where faded = da * (65025 - alpha * coverage) and
// total = faded + 255 * alpha * coverage <= 255 * 65025 < 2^24.  With
// u = 2^-24, the reciprocal of total is within 4.3u (an estimate refined by
// a Newton step, or a correctly rounded division), beta = faded * r within
// 5.3u (and faded / total divided in one step, in any rounding mode, within
// an ulp, 2u), and
// a = color + (D - color) * beta within 255 * 5.3u + 128u < 2^-13.4 of the
// real composite.  Over an opaque destination total is the constant
// 255 * 65025, whose reciprocal is a constant within u/2.  The reference's
// double lies within 2^-26 of the real composite (its 1 - source_alpha,
// relative to the real one, within 2^-35), so a byte is taken from a only
// when a lies more than float_tie_margin from every half; otherwise the
// group goes to the double body.
//
// Its alpha byte is exact by integers alone: the reference's
// output_alpha * 255 is within 2^-42 of total / 65025, a fraction with odd
// denominator 65025 that lies at least 1/130050 from every half, so the
// byte is floor(n / 65025) with n = total + 32512 < 2^24, taken like the
// blit's colour quotient (a reciprocal biased low, then one correction step;
// the quotient is at most 255).  Over an opaque destination it is 255.
constexpr float float_tie_margin = 1.0f / 4096.0f;
constexpr float float_tie_limit = 0.5f - float_tie_margin;
constexpr std::uint32_t half_of_65025 = 32512;
constexpr float opaque_total = float(byte_max) * float(byte_max_squared);
constexpr float opaque_total_reciprocal = 1.0f / opaque_total;
constexpr float reciprocal65025_below = (1.0f / 65025.0f) * reciprocal_bias;

// Where a lane's fused multiply-add can round down by its own rounding
// control, floor(n / 65025) is two floors by 255 instead (a floor of a floor
// is the floor of the whole quotient): floor(u * reciprocal255_up) of the
// exact product, 1/255 rounded up to float, is floor(u / 255) for every
// integral u below 2^24 (checked for every u).
constexpr float reciprocal255_up = 0x1.010102p-8f;

// The paint the float filter and the in-range double body take: colours
// 0..255 and alpha 1..255, as the call gives them.
inline bool
paint_in_range(const SolidMaskBlendCall &call)
{
    const auto is_byte = [](std::int32_t v) { return v >= 0 && v <= 255; };
    return is_byte(call.red) && is_byte(call.green) && is_byte(call.blue) &&
           call.alpha >= 1 && call.alpha <= 255;
}

// The pixel, as a little-endian word, that paint in range with alpha 255
// leaves at coverage 255: source_alpha is 1 and 1 - source_alpha 0, so
// output_alpha is 1 and each output is its colour exactly.
inline std::uint32_t
solid_pixel(const SolidMaskBlendCall &call)
{
    return opaque_alpha_bits | static_cast<std::uint32_t>(call.red) |
           static_cast<std::uint32_t>(call.green) << 8 |
           static_cast<std::uint32_t>(call.blue) << 16;
}

// floor(y / q) for integral 0 <= y < 2^24 whose quotient is at most 262,
// from r = an estimate of 1/q times reciprocal_bias: the blit's colour
// quotient and the float filter's alpha byte.
inline std::uint32_t
floor_quotient(float y, float q, float r)
{
    const float v0 = std::floor(y * r);
    return static_cast<std::uint32_t>(v0) +
           (fused_multiply_add(v0, q, q) <= y ? 1 : 0);
}

// The float filter's per-pixel integers, exact in float.
struct FloatFilterTerms {
    float faded;  // da * (65025 - alpha * coverage)
    float total;  // faded + 255 * alpha * coverage
};

inline FloatFilterTerms
float_filter_terms(std::uint32_t da, std::uint32_t coverage, int alpha)
{
    const float painted = float(coverage) * float(alpha);
    const float faded = float(da) * (65025.0f - painted);
    // The same integer as faded + 255 * painted, summed as the lanes sum
    // it; every partial result lies below 2^24, so no step rounds.
    return {faded, fused_multiply_add(painted, 255.0f - float(da),
                                      float(da) * 65025.0f)};
}

// The float filter on one pixel as its lanes compute it, from the beta
// that the lanes formed: faded / total divided in one step (the tests pass
// the floats on either side of the quotient), or faded * r with `r` the
// reciprocal of total that the lanes used (float_filter_pixel; the tests
// pass the extremes the argument allows, and the opaque constant).
// `near_tie` says the lanes would hand the pixel on; otherwise `bytes` is
// what they store.
struct FloatFilterResult {
    bool near_tie;
    std::uint8_t bytes[4];
};

inline FloatFilterResult
float_filter_pixel_of_beta(const std::uint8_t pixel[4], std::uint32_t coverage,
                           int alpha, const int colors[3], float beta)
{
    const FloatFilterTerms terms =
        float_filter_terms(pixel[3], coverage, alpha);
    FloatFilterResult result{};
    for (int c = 0; c < 3; ++c) {
        const float output = fused_multiply_add(
            float(int(pixel[c]) - colors[c]), beta, float(colors[c]));
        const float nearest = std::nearbyint(output);
        result.near_tie = result.near_tie || std::fabs(output - nearest) >
                                                 0.5f - float_tie_margin;
        // The lanes' saturating pack.
        result.bytes[c] = static_cast<std::uint8_t>(
            std::fmin(std::fmax(nearest, 0.0f), 255.0f));
    }
    result.bytes[3] = static_cast<std::uint8_t>(floor_quotient(
        terms.total + float(half_of_65025), 65025.0f, reciprocal65025_below));
    return result;
}

inline FloatFilterResult
float_filter_pixel(const std::uint8_t pixel[4], std::uint32_t coverage,
                   int alpha, const int colors[3], float r)
{
    return float_filter_pixel_of_beta(
        pixel, coverage, alpha, colors,
        float_filter_terms(pixel[3], coverage, alpha).faded * r);
}

}  // namespace tessmora::compositing::exactness
