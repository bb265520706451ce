// Software prefetching for the vector rows, through the compiler's portable
// builtin (prefetcht0/t1 on x86-64, prfm on aarch64).
//
// The hardware prefetchers follow a long row well enough, but a row of a
// sprite or a glyph is a short segment of its image, the next segment lies a
// frame's width away, and they stop at the segment's end.  So each group
// asks for bytes a fixed distance ahead of it, far ahead into the outer
// cache and near ahead into the first level (far prefetches into the first
// level would hold its few fill buffers too long), and past the row's end
// the distance runs on into the call's next row.  One or two prefetches per
// buffer per group spread them over the row instead of in a burst.  A
// prefetch never faults and changes no byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessmora::compositing {

// Where the call's next row starts in each buffer; null on the last row.
struct NextRow {
    const std::uint8_t *destination;
    const std::uint8_t *source;    // the blit's
    const std::uint8_t *coverage;  // the masked blit's and the blend's
};

constexpr std::ptrdiff_t far_prefetch_pixels = 1024;
constexpr std::ptrdiff_t near_prefetch_pixels = 128;

// One buffer's row as its prefetches see it, made once per row: pixels
// 0 .. count - 1 of `bytes_per_pixel` bytes from `row`, and past them the
// next row's.
struct PrefetchedRow {
    const std::uint8_t *row;
    // The next row's start moved back by this row's length, so that pixel x
    // past this row's end is pixel x - count of the next row; the last row
    // runs on into whatever follows it, which a prefetch may touch.
    const std::uint8_t *next_row_shifted;
    std::ptrdiff_t bytes_per_pixel;
    std::ptrdiff_t count;
    bool far;  // the row is long enough to look far ahead within it
};

inline PrefetchedRow
prefetched_row(const std::uint8_t *row, const std::uint8_t *next_row,
               std::ptrdiff_t bytes_per_pixel, std::ptrdiff_t count)
{
    const std::ptrdiff_t length = bytes_per_pixel * count;
    return PrefetchedRow{row, next_row != nullptr ? next_row - length : row,
                         bytes_per_pixel, count, count > far_prefetch_pixels};
}

inline const std::uint8_t *
prefetch_address(const PrefetchedRow &row, std::ptrdiff_t x)
{
    return (x < row.count ? row.row : row.next_row_shifted) +
           row.bytes_per_pixel * x;
}

// For the group that starts at pixel x.
inline void
prefetch_ahead(const PrefetchedRow &row, std::ptrdiff_t x)
{
    if (row.far) {
        __builtin_prefetch(prefetch_address(row, x + far_prefetch_pixels), 0,
                           2);
    }
    __builtin_prefetch(prefetch_address(row, x + near_prefetch_pixels), 0, 3);
}

}  // namespace tessmora::compositing
