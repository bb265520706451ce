// A copy of a few bytes whose length is known only at run time, as the
// partial groups at a row's end need: a few fixed-size moves by the bits of
// the length, instead of a call to memcpy; the same few bytes gathered in a
// general register; and a test that a short run of bytes is all zero.
// Baseline code, included by vector_prelude.h.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessmora::compositing {

template <std::size_t chunk>
[[gnu::always_inline]] inline void
copy_chunk_if(std::uint8_t *to, const std::uint8_t *from, std::size_t count,
              std::size_t &at)
{
    if (count & chunk) {
        std::memcpy(to + at, from + at, chunk);
        at += chunk;
    }
}

// The first `count` bytes of `from` into `to`, for count up to `capacity`
// (a power of two, at most 64, the size of `to`).  Inlined into the vector
// rows, where it is compiled for their instruction set (it is baseline
// code, so the inlined copies behave as the out-of-line one everywhere).
template <std::size_t capacity>
[[gnu::always_inline]] inline void
copy_short(std::uint8_t *to, const std::uint8_t *from, std::size_t count)
{
    static_assert(capacity <= 64 && (capacity & (capacity - 1)) == 0);
    if (count == capacity) {
        std::memcpy(to, from, capacity);
        return;
    }
    // Below capacity: its lower bits, which sum to less than capacity.
    std::size_t at = 0;
    if constexpr (capacity > 32) {
        copy_chunk_if<32>(to, from, count, at);
    }
    if constexpr (capacity > 16) {
        copy_chunk_if<16>(to, from, count, at);
    }
    if constexpr (capacity > 8) {
        copy_chunk_if<8>(to, from, count, at);
    }
    if constexpr (capacity > 4) {
        copy_chunk_if<4>(to, from, count, at);
    }
    if constexpr (capacity > 2) {
        copy_chunk_if<2>(to, from, count, at);
    }
    copy_chunk_if<1>(to, from, count, at);
}

// The first `count` bytes of `from` (count up to `capacity`, 4 or 8) in
// the low bytes of a word, the rest zero, by two loads that overlap inside
// them: a wider load of a copy on the stack would wait for the copy's narrow
// stores, which the core cannot forward to it (bench/log/glyph-blends.md).
template <std::size_t capacity>
[[gnu::always_inline]] inline std::uint64_t
gather_short(const std::uint8_t *from, std::size_t count)
{
    static_assert(capacity == 4 || capacity == 8);
    if constexpr (capacity == 8) {
        if (count >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, from, 4);
            std::memcpy(&last, from + count - 4, 4);
            return first | std::uint64_t{last} << 8 * (count - 4);
        }
    }
    if (count >= 2) {
        std::uint16_t first, last;
        std::memcpy(&first, from, 2);
        std::memcpy(&last, from + count - 2, 2);
        return first | std::uint32_t{last} << 8 * (count - 2);
    }
    return count == 1 ? from[0] : 0;
}

// Whether the first `count` bytes of `from` (count up to 32) are all zero:
// up to four 8-byte loads, which overlap inside them, in place of a loop.
[[gnu::always_inline]] inline bool
short_bytes_all_zero(const std::uint8_t *from, std::size_t count)
{
    if (count < 8) {
        return gather_short<8>(from, count) == 0;
    }
    std::uint64_t first, last;
    std::memcpy(&first, from, 8);
    std::memcpy(&last, from + count - 8, 8);
    if (count > 16) {
        std::uint64_t second, last_but_one;
        std::memcpy(&second, from + 8, 8);
        std::memcpy(&last_but_one, from + count - 16, 8);
        first |= second | last_but_one;
    }
    return (first | last) == 0;
}

}  // namespace tessmora::compositing
