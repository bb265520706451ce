// The arithmetic of one pixel, defined once: the reference.  The scalar
// rows are loops over these, and every vector variant calls them for what
// its vector body declines (overlapping rows, blend pixels near a rounding
// tie), so a variant's fallback literally is the reference.
//
// The translation units that include this header are compiled with
// -ffp-contract=off: blend_pixel's bytes depend on every multiply and add
// being rounded on its own except for the two fused multiply-adds, which
// round once on every target (fused_multiply_add.h says how and why).
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstdint>

#include "reference/fused_multiply_add.h"

namespace tessmora::compositing {

// ---- alpha blit: integers only ---------------------------------------------

// floor(255 / 2): added before a division by 255 so that it rounds to
// nearest (255 is odd, so no quotient is a tie).
constexpr std::uint32_t half_of_255 = 127;

// sa x cov / 255 rounded to nearest.
inline std::uint32_t
masked_effective_alpha(std::uint32_t sa, std::uint32_t cov)
{
    return (sa * cov + half_of_255) / 255;
}

// v = (ea*255*sc + w*dc + q/2) / q can reach 261 because q is formed from the
// rounded oa rather than from ea*255 + w; it is limited, not truncated to its
// low byte.
inline std::uint8_t
blit_channel(std::uint32_t ea, std::uint32_t w, std::uint32_t q,
             std::uint32_t sc, std::uint32_t dc)
{
    const std::uint32_t v = (ea * 255 * sc + w * dc + q / 2) / q;
    return static_cast<std::uint8_t>(v <= 255 ? v : 255);
}

// Source-over of one pixel with effective alpha ea >= 1.  destination and
// source may overlap: da is read before the first write, and each channel's
// source byte is read after the previous channel has been stored.
inline void
blit_pixel(std::uint8_t *destination, const std::uint8_t *source,
           std::uint32_t ea)
{
    const std::uint32_t da = destination[3];
    const std::uint32_t w = (255 - ea) * da;
    const std::uint32_t oa = ea + (w + half_of_255) / 255;
    const std::uint32_t q = oa * 255;
    for (int i = 0; i < 3; ++i) {
        destination[i] = blit_channel(ea, w, q, source[i], destination[i]);
    }
    destination[3] = static_cast<std::uint8_t>(oa);
}

// ---- solid-colour mask blend: IEEE double ----------------------------------

// output_alpha at or below this (the double nearest one millionth) divides
// the colours by 1.0 instead.
constexpr double safe_alpha_threshold = 1e-6;

// What a blend call paints, formed once per call.
struct SolidPaint {
    double colors[3];       // red, green, blue, exactly as given
    double alpha_fraction;  // alpha / 255.0
};

inline SolidPaint
solid_paint(std::int32_t red, std::int32_t green, std::int32_t blue,
            std::int32_t alpha)
{
    return SolidPaint{{double(red), double(green), double(blue)},
                      double(alpha) / 255.0};
}

// Round half to even, then limit to 0..255 at any magnitude.  Done by hand
// rather than with nearbyint, so that neither a library call nor the
// rounding mode decides it.
inline std::uint8_t
round_to_byte(double v)
{
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    // 0 < v < 255, so truncation is the floor (and needs no library call
    // in baseline code), and v - n is exact.
    auto n = static_cast<std::uint32_t>(v);
    const double frac = v - n;
    if (frac > 0.5 || (frac == 0.5 && (n & 1) != 0)) {
        n += 1;
    }
    return static_cast<std::uint8_t>(n);
}

// Straight-alpha source-over of the paint at `coverage` (1..255) onto one
// pixel.  The operation order is part of the result: source_alpha is the
// product of two quotients (not alpha*coverage/65025), 1 - source_alpha
// multiplies the already rounded destination_alpha * D, and only the two
// marked steps are fused.  Always inlined, down from the row loop, so that
// in vector code its fused steps are the instruction itself and not calls
// (fused_multiply_add.h; bench/log/reference-fma.md).
[[gnu::always_inline]] inline void
blend_pixel(std::uint8_t *pixel, std::uint32_t coverage,
            const SolidPaint &paint)
{
    const double destination_alpha = pixel[3] / 255.0;
    const double source_alpha = paint.alpha_fraction * (coverage / 255.0);
    const double one_minus_source_alpha = 1.0 - source_alpha;
    const double output_alpha = fused_multiply_add(
        destination_alpha, one_minus_source_alpha, source_alpha);
    const double safe_alpha =
        output_alpha > safe_alpha_threshold ? output_alpha : 1.0;
    for (int channel = 0; channel < 3; ++channel) {
        const double faded =
            one_minus_source_alpha * (destination_alpha * pixel[channel]);
        const double output =
            fused_multiply_add(paint.colors[channel], source_alpha, faded) /
            safe_alpha;
        pixel[channel] = round_to_byte(output);
    }
    pixel[3] = round_to_byte(output_alpha * 255.0);
}

}  // namespace tessmora::compositing
