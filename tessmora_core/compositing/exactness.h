// The constants behind the vector variants' shortcuts, with the reasons
// each shortcut gives the reference's bytes; shared by every ISA file so
// that one argument covers them all.  Plain constants and tests of the
// paint, no vector instructions.
#pragma once

#include <cmath>
#include <cstdint>

#include "pixel.h"

namespace tessmora::compositing::exactness {

// ---- alpha blit ------------------------------------------------------------
//
// floor(x / 255) = (x * 0x8081) >> 23 for every x below 2^16.  The blit
// divides w + 127 (at most 64,897) and, masked, sa * cov + 127 (at most
// 65,152) this way.
constexpr std::uint32_t div255_multiplier = 0x8081;
constexpr int div255_shift = 23;

// The colour quotient v = floor(Y / q), Y = ea*255*sc + w*dc + floor(q/2),
// comes from a reciprocal with one correction step.  Y < 2^24 and
// q <= 65,025 are integers that float holds exactly, and fused
// multiply-adds form Y exactly (every partial sum is an integer below
// 2^24).  With r = approx(1/q) * reciprocal_bias, where approx is within
// 2^-11.4 of 1/q (rcp14ps: 2^-14, rcpps: 1.5 * 2^-12), r and the product
// Y * r, even after their roundings, lie strictly below 1/q and Y/q, and
// since Y/q < 262 less than 0.4 below: v0 = floor(Y * r) is v or v - 1.
// It is v - 1 exactly when (v0 + 1) * q <= Y, a product that float holds
// exactly while v0 <= 254 (255 * 65,025 < 2^24); from v0 = 255 on the byte
// is 255 whichever way the comparison goes.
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

// The colour output = numerator / safe_alpha is approximated as a, from a
// reciprocal within 2^-27.9 of 1/safe_alpha, in one of two ways:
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
// half; otherwise the pixels go to the scalar reference.
constexpr double tie_margin = 1.0 / 65536.0;

// The alpha 1..255 whose alpha / 255.0 is the paint's alpha_fraction, or
// 0 when there is none.
inline int
paint_alpha(const SolidPaint &paint)
{
    const double alpha = std::round(paint.alpha_fraction * 255.0);
    if (!(alpha >= 1.0 && alpha <= 255.0) ||
        alpha / 255.0 != paint.alpha_fraction) {
        return 0;
    }
    return static_cast<int>(alpha);
}

// The paint the in-range arguments cover: integral colours 0..255 and
// alpha 1..255.
inline bool
paint_in_range(const SolidPaint &paint)
{
    bool in_range = paint_alpha(paint) != 0;
    for (const double color : paint.colors) {
        in_range = in_range && color >= 0.0 && color <= 255.0 &&
                   color == static_cast<double>(static_cast<int>(color));
    }
    return in_range;
}

// The pixel, as a little-endian word, that paint in range with alpha 255
// leaves at coverage 255: source_alpha is 1 and 1 - source_alpha 0, so
// output_alpha is 1 and each output is its colour exactly.
inline std::uint32_t
solid_pixel(const SolidPaint &paint)
{
    std::uint32_t pixel = 0xff000000u;
    for (int c = 0; c < 3; ++c) {
        pixel |= static_cast<std::uint32_t>(paint.colors[c]) << (8 * c);
    }
    return pixel;
}

// The float filter (paint in range, float lanes) works from integers that
// float holds exactly.  With s = alpha * coverage / 65025 and d = da / 255
// (da the destination alpha byte), the real composite is
// color + (D - color) * beta with beta = d (1 - s) / (d (1 - s) + s)
// = faded / total, where faded = da * (65025 - alpha * coverage) and
// total = faded + 255 * alpha * coverage <= 255 * 65025 < 2^24.  With
// u = 2^-24, the reciprocal of total (an estimate within 1.5 * 2^-12, from
// rcp14ps or rcpps, refined by one Newton step) is within 4.3u, beta within
// 5.3u, and a = color + (D - color) * beta within 255 * 5.3u + 128u
// < 2^-13.4 of the real composite.  The reference's double lies within
// 2^-26 of that (its 1 - source_alpha, relative to the real one, within
// 2^-35), so a byte is taken from a only when a lies more than
// float_tie_margin from every half; otherwise the group goes to the double
// body.
//
// Its alpha byte is exact by integers alone: the reference's
// output_alpha * 255 is within 2^-42 of total / 65025, a fraction with odd
// denominator 65025 that lies at least 1/130050 from every half, so the
// byte is floor(n / 65025) with n = total + 32512 < 2^24.  With fused
// rounding control the floor is taken as two floors by 255, each the floor
// of the exact product with reciprocal255_up (1/255 rounded up to float),
// which is floor(n / 255) for every integral n < 2^24 (checked for every
// n); without, like the blit's colour quotient, from a reciprocal biased
// low (the quotient is at most 255).
constexpr float float_tie_margin = 1.0f / 4096.0f;
constexpr float reciprocal255_up = 0x1.010102p-8f;
constexpr float reciprocal65025_below = (1.0f / 65025.0f) * reciprocal_bias;

// 2^52: the double whose bit pattern, plus a byte b in the low bits, is
// 2^52 + b; adding it to a value in 0..255 with round-to-nearest-even puts
// the rounded byte in the low bits.
constexpr double two52 = 4503599627370496.0;
constexpr std::uint64_t two52_bits = 0x4330000000000000;

}  // namespace tessmora::compositing::exactness
