// Software prefetching for the vector rows, through the compiler's portable
// builtin (prefetcht0 on x86-64, prfm on aarch64).
//
// The hardware prefetchers follow a long row well enough, but a row of a
// sprite or a glyph is a short segment of its image, the next segment lies a
// frame's width away, and they stop at the segment's end.  So each group
// asks for bytes near ahead of it, into the first cache level.  A row longer
// than straight_on_pixels asks straight on in the buffer past the row's end:
// such rows are mostly whole rows of their images, the next row right after
// them, and with no choice of row their prefetches cost the least.  Such a
// row asks for nothing further ahead, where the hardware's prefetchers
// follow it (bench/log/prefetch.md).
// A shorter row longer than near_prefetch_pixels asks near ahead, past its
// end into the next row of the call.  A short row asks for the same column
// some rows below, as many as make up short_row_lookahead_pixels, so that a
// row's bytes are asked for while the rows before it are worked on; no row
// asks for the first ones, and the call asks for them all before its first
// row.  One prefetch per buffer a group, or a line where groups are
// narrower, spreads them over the row instead of in a burst.  A prefetch
// never faults and changes no byte.
#pragma once

#if defined(TESSMORA_INSIDE_TARGET_REGION)  // vector_prelude.h says why
#error "a baseline header first included inside an instruction-set region"
#endif

#include <cstddef>
#include <cstdint>

namespace tessmora::compositing {

constexpr std::ptrdiff_t straight_on_pixels = 1024;
constexpr std::ptrdiff_t near_prefetch_pixels = 128;
constexpr std::ptrdiff_t short_row_lookahead_pixels = 256;
// A prefetch brings a whole line: asking again for the same line is work
// for nothing.
constexpr std::ptrdiff_t prefetch_line_bytes = 64;

// How many rows below the current one a row of `count` pixels prefetches
// into: 1 for long rows, and for short rows enough to look
// short_row_lookahead_pixels ahead.
constexpr std::ptrdiff_t
prefetch_rows_ahead(std::ptrdiff_t count)
{
    return count > near_prefetch_pixels
               ? 1
               : (short_row_lookahead_pixels + count - 1) / count;
}

// Where the row prefetch_rows_ahead() below the current one starts in each
// buffer; null where that row is past the call's last.
struct RowAhead {
    const std::uint8_t *destination;
    const std::uint8_t *source;    // the blit's
    const std::uint8_t *coverage;  // the masked blit's and the blend's
};

// One buffer's row as its prefetches see it, made once per row: pixels
// 0 .. count - 1 of `bytes_per_pixel` bytes from `row`.
struct PrefetchedRow {
    const std::uint8_t *row;
    // The row ahead moved back, so that a pixel past this row's end, or in
    // a short row every pixel, lands in the row ahead (the last rows run on
    // into whatever follows them, which a prefetch may touch).
    const std::uint8_t *ahead_shifted;
    std::ptrdiff_t bytes_per_pixel;
    std::ptrdiff_t count;
    bool straight_on;  // longer than straight_on_pixels
};

inline PrefetchedRow
prefetched_row(const std::uint8_t *row, const std::uint8_t *ahead,
               std::ptrdiff_t bytes_per_pixel, std::ptrdiff_t count)
{
    // Pixel x of a long row prefetches x + near: past the row's end that is
    // pixel x + near - count of the next row.  A short row prefetches the
    // same column of the row ahead.
    const std::ptrdiff_t shift =
        bytes_per_pixel *
        (count > near_prefetch_pixels ? count : near_prefetch_pixels);
    return PrefetchedRow{row, ahead != nullptr ? ahead - shift : row,
                         bytes_per_pixel, count, count > straight_on_pixels};
}

inline const std::uint8_t *
prefetch_address(const PrefetchedRow &row, std::ptrdiff_t x)
{
    return (x < row.count ? row.row : row.ahead_shifted) +
           row.bytes_per_pixel * x;
}

// Near ahead of pixel x of `row`, straight on in the buffer.
[[gnu::always_inline]] inline void
prefetch_straight_on(const std::uint8_t *row, std::ptrdiff_t bytes_per_pixel,
                     std::ptrdiff_t x)
{
    __builtin_prefetch(row + bytes_per_pixel * (x + near_prefetch_pixels), 0,
                       3);
}

// For the group that starts at pixel x.
inline void
prefetch_ahead(const PrefetchedRow &row, std::ptrdiff_t x)
{
    if (row.straight_on) {
        prefetch_straight_on(row.row, row.bytes_per_pixel, x);
        return;
    }
    __builtin_prefetch(prefetch_address(row, x + near_prefetch_pixels), 0, 3);
}

// The same for a pixel x with no choice of row to make
// (x + prefetch_reach(row) < row.count), for a row of `bytes_per_pixel`
// bytes a pixel.
constexpr std::ptrdiff_t
prefetch_reach(const PrefetchedRow &row)
{
    return row.straight_on ? 0 : near_prefetch_pixels;
}

// Every line that holds one of `count` bytes from `bytes`.
inline void
prefetch_lines(const std::uint8_t *bytes, std::ptrdiff_t count)
{
    const auto first = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t end = first + static_cast<std::uintptr_t>(count);
    for (std::uintptr_t line = first - first % prefetch_line_bytes; line < end;
         line += prefetch_line_bytes) {
        __builtin_prefetch(reinterpret_cast<const void *>(line), 0, 3);
    }
}

// A call asks for the lines of its rows 1 .. n - 1 before its first row,
// n = first_rows_asked(count, rows): a short row's look-ahead asks for the
// rows prefetch_rows_ahead() below it, so no row asks for these.  A glyph
// or a sprite has a few dozen rows, and the misses of its first ones, asked
// for at once, overlap instead of coming a row at a time.  At most
// max_first_rows: a narrow call's look-ahead reaches many rows down, and
// asking for them all would be more lines than the core keeps in flight.
constexpr std::int64_t max_first_rows = 16;

constexpr std::int64_t
first_rows_asked(std::ptrdiff_t count, std::int64_t rows)
{
    if (rows < 2 || count > near_prefetch_pixels) {
        return 0;
    }
    const std::int64_t ahead = prefetch_rows_ahead(count);
    const std::int64_t n = ahead < rows ? ahead : rows;
    return n < max_first_rows ? n : max_first_rows;
}

template <std::ptrdiff_t bytes_per_pixel>
void
prefetch_ahead_in_row(const PrefetchedRow &row, std::ptrdiff_t x)
{
    prefetch_straight_on(row.row, bytes_per_pixel, x);
}

}  // namespace tessmora::compositing
