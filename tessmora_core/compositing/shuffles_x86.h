// Byte shuffles within one 128-bit lane of four pixels, the same for every
// x86 vector width (pshufb shuffles within 128-bit lanes): the AVX2 and
// AVX-512 lanes broadcast them to their width.  SSE2 intrinsics on
// constants, so baseline code: vector_prelude.h includes this before any
// instruction-set region opens.
#pragma once

#include <immintrin.h>

namespace tessmora::compositing::shuffles_x86 {

// Byte c of each pixel, zero-extended to its 32 bits.
template <int c>
inline __m128i
byte_of_pixel()
{
    return _mm_setr_epi8(c, -1, -1, -1, 4 + c, -1, -1, -1, 8 + c, -1, -1, -1,
                         12 + c, -1, -1, -1);
}

// Byte 0 of each pixel into all four of its bytes.
inline __m128i
spread_low_byte()
{
    return _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
}

// RRRR GGGG BBBB AAAA, as the saturating packs leave four pixels' channels,
// back to RGBA RGBA RGBA RGBA.
inline __m128i
interleave_channels()
{
    return _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
}

}  // namespace tessmora::compositing::shuffles_x86
