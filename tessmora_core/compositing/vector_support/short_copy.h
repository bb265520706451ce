// A copy of a few bytes whose length is known only at run time, as the
// partial groups at a row's end need: a few fixed-size moves by the bits of
// the length, instead of a call to memcpy.  Baseline code, included
// by vector_prelude.h.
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

}  // namespace tessmora::compositing
