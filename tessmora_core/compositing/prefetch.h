// Software prefetching for the row loops, through the compiler's portable
// builtin (prefetcht0/t1 on x86-64, prfm on aarch64).
//
// The hardware prefetchers follow a long row well enough, but each row of a
// sprite or glyph is a short segment of its image, and they stop at its end
// (and rows of several buffers are in flight at once).  So a row loop asks
// for the next row's bytes while it works on the current one, and a long row
// asks for its own bytes ahead: far ahead into the outer cache, near ahead
// into the first level (far prefetches into the first level would hold its
// few fill buffers too long).  A prefetch never faults, so addresses past a
// buffer's end are harmless; they are kept inside the row anyway, since what
// follows a row in memory often belongs to another thread's tile.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tessmora::compositing {

constexpr std::ptrdiff_t cache_line_bytes = 64;
// A row of at most this many bytes is fetched whole before its turn; longer
// rows fetch their own bytes ahead as they go.
constexpr std::ptrdiff_t whole_row_prefetch_bytes = 2048;

inline void
prefetch_bytes(const std::uint8_t *bytes, std::ptrdiff_t length)
{
    const std::ptrdiff_t reach = std::min(length, whole_row_prefetch_bytes);
    for (std::ptrdiff_t at = 0; at < reach; at += cache_line_bytes) {
        __builtin_prefetch(bytes + at, 0, 3);
    }
}

// Within a long row: pixel x is being worked on, `last` is the row's last
// pixel, `bytes_per_pixel` the buffer's step.
inline void
prefetch_ahead(const std::uint8_t *bytes, std::ptrdiff_t bytes_per_pixel,
               std::ptrdiff_t x, std::ptrdiff_t last)
{
    constexpr std::ptrdiff_t far_pixels = 1024;
    constexpr std::ptrdiff_t near_pixels = 128;
    __builtin_prefetch(
        bytes + bytes_per_pixel * std::min(x + far_pixels, last), 0, 2);
    __builtin_prefetch(
        bytes + bytes_per_pixel * std::min(x + near_pixels, last), 0, 3);
}

}  // namespace tessmora::compositing
