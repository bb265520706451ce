// Byte shuffles within each 128-bit lane of four pixels, the same for every
// x86 vector width (pshufb shuffles within 128-bit lanes).  Each pattern is
// spelled once, for one lane, and repeated to 64 bytes at compile time, so
// that the AVX2 and AVX-512 lanes load it as a plain constant operand
// rather than broadcast it anew at every use.  Baseline code: vector_prelude.h
// includes this before any instruction-set region opens.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <array>
#include <cstdint>

namespace tessmora::compositing::shuffles_x86 {

using Pattern = std::array<std::int8_t, 16>;

struct alignas(64) Repeated {
    std::int8_t bytes[64];
};

constexpr Repeated
repeated(const Pattern &lane)
{
    Repeated out{};
    for (int i = 0; i < 64; ++i) {
        out.bytes[i] = lane[i % 16];
    }
    return out;
}

// Byte c of each pixel, zero-extended to its 32 bits.
template <int c>
constexpr Repeated byte_of_pixel = repeated(
    {c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1, 12 + c, -1, -1, -1});

// Byte 0 of each pixel into all four of its bytes.
constexpr Repeated spread_low_byte =
    repeated({0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12});

// For the byte lerp's words as a low (half 0) or high (half 1) byte unpack
// forms them, two pixels' four bytes each: byte 0 of the word's pixel into
// both bytes of the word of each colour byte, zero into the alpha byte's.
template <int half>
constexpr Repeated colour_weight_pairs =
    repeated({8 * half, 8 * half, 8 * half, 8 * half, 8 * half, 8 * half, -1,
              -1, 8 * half + 4, 8 * half + 4, 8 * half + 4, 8 * half + 4,
              8 * half + 4, 8 * half + 4, -1, -1});

// RRRR GGGG BBBB AAAA, as the saturating packs leave four pixels' channels,
// back to RGBA RGBA RGBA RGBA.
constexpr Repeated interleave_channels =
    repeated({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15});

}  // namespace tessmora::compositing::shuffles_x86
