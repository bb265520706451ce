// A copy of fewer than 64 bytes whose length is known only at run time, as
// the partial groups at a row's end need: a few fixed-size moves by the
// bits of the length, instead of a call to memcpy.  Baseline code, included
// by vector_prelude.h.
#pragma once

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

// Inlined into the vector rows, where it is compiled for their instruction
// set (it is baseline code, so the inlined copies match the out-of-line
// one's behaviour everywhere).
[[gnu::always_inline]] inline void
copy_short(std::uint8_t *to, const std::uint8_t *from, std::size_t count)
{
    std::size_t at = 0;
    copy_chunk_if<32>(to, from, count, at);
    copy_chunk_if<16>(to, from, count, at);
    copy_chunk_if<8>(to, from, count, at);
    copy_chunk_if<4>(to, from, count, at);
    copy_chunk_if<2>(to, from, count, at);
    copy_chunk_if<1>(to, from, count, at);
}

}  // namespace tessmora::compositing
