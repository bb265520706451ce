// Whether a row's writes can reach bytes the row still has to read.
//
// A vector body reads a whole group of pixels before it writes any, and
// stages some of them for later passes, so it may run only where no
// destination byte of the row is also a source or coverage byte of the row.
// Rows that overlap go to the reference loops, which keep the algorithm's
// order of reads and writes.  Addresses are compared as integers since the
// spans may lie in different objects.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>
#include <cstdint>

namespace tessmora::compositing {

// True when the byte spans [a, a + a_length) and [b, b + b_length) share a
// byte.
inline bool
byte_spans_overlap(const void *a, std::ptrdiff_t a_length, const void *b,
                   std::ptrdiff_t b_length)
{
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + static_cast<std::uintptr_t>(b_length) &&
           b0 < a0 + static_cast<std::uintptr_t>(a_length);
}

// Whether the destination pixels of a masked blit row of `count` pixels
// (at least 1) share no byte with its source pixels, nor with the coverage
// bytes it reads `coverage_step` (at least 1) apart.
inline bool
masked_blit_row_is_disjoint(const std::uint8_t *destination,
                            const std::uint8_t *source,
                            const std::uint8_t *coverage,
                            std::ptrdiff_t coverage_step, std::ptrdiff_t count)
{
    return !byte_spans_overlap(destination, 4 * count, source, 4 * count) &&
           !byte_spans_overlap(destination, 4 * count, coverage,
                               (count - 1) * coverage_step + 1);
}

}  // namespace tessmora::compositing
