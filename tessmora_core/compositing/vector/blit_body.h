// The alpha blit's vector rows, written once over an instruction set's lane
// operations `L` (lanes_*.h): L::lanes pixels per group, one per 32-bit
// lane, red in the lane's low byte and alpha in its high byte.
//
// Included by each vector variant's file inside its instruction-set region
// (vector_prelude.h), so everything here is a template over L.  A row runs
// in groups from its first pixel; the last group may be partial, and then
// its loads read only the row's bytes and its lanes past the row have
// effective alpha 0.  A row the vector code cannot take exactly (its
// destination overlaps its source or coverage bytes, or its coverage step
// is not 1 or 4) goes whole to the reference's loop, and so does a row of
// one pixel: there the vector code's setup costs more than the pixel, and
// wide vector instructions can slow the clock for the caller's code around
// a call (a 1 x 1 call took about 10 % longer through them).
//
// Pixels are sorted per group into kinds, each with its own exact
// arithmetic (exactness.h has the arguments):
//  - ea 0: not read back, not stored;
//  - ea 255, or da 0: the source colour with alpha ea (w is 0);
//  - the rest are blended by the colour quotient by q, from a reciprocal
//    biased low and one correction step;
//  - but a group whose every pixel lies over an opaque destination (da 255)
//    takes the byte lerp with weight ea and alpha 255, with no division.
// Only the pixels that change are stored (store_changed): other threads may
// own the pixels in between.
#pragma once

#include "vector/vector_prelude.h"  // first: marks region code

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "reference/pixel.h"
#include "reference/scalar_rows.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"
#include "vector_support/overlap.h"
#include "vector_support/path_counts.h"
#include "vector_support/prefetch.h"

namespace tessmora::compositing {
namespace {

template <class L>
struct BlitRows {
    using Pixels = typename L::Pixels;
    using Floats = typename L::Floats;
    using Mask = typename L::Mask;
    static constexpr int lanes = L::lanes;

    static void
    blit_row(std::uint8_t *destination, const std::uint8_t *source,
             std::ptrdiff_t count, const RowAhead &ahead)
    {
        if (count == 1 ||
            byte_spans_overlap(destination, 4 * count, source, 4 * count)) {
            TESSMORA_COUNT_PATH(blit_reference_rows);
            blit_row_scalar(destination, source, count);
            return;
        }
        blit_groups<0>(
            make_row(destination, source, nullptr, 0, count, ahead));
    }

    static void
    masked_blit_row(std::uint8_t *destination, const std::uint8_t *source,
                    const std::uint8_t *coverage, std::ptrdiff_t coverage_step,
                    std::ptrdiff_t count, const RowAhead &ahead)
    {
        const bool eligible =
            count > 1 && (coverage_step == 1 || coverage_step == 4) &&
            masked_blit_row_is_disjoint(destination, source, coverage,
                                        coverage_step, count);
        if (!eligible) {
            TESSMORA_COUNT_PATH(blit_reference_rows);
            masked_blit_row_scalar(destination, source, coverage,
                                   coverage_step, count);
        }
        else if (coverage_step == 1) {
            blit_groups<1>(
                make_row(destination, source, coverage, 1, count, ahead));
        }
        else {
            blit_groups<4>(
                make_row(destination, source, coverage, 4, count, ahead));
        }
    }

private:
    // One group of each body as a function of its own, for llvm-mca
    // (bench/group_bodies.cpp).
    template <class>
    friend struct GroupBodies;

    // What the sort did with a group, for a long row's runs: the lerp over
    // an opaque destination, or in an unmasked row no arithmetic (skipped,
    // or its pixels' sources stored as they are).
    enum class Taken { other, lerp, copy };

    struct Row {
        std::uint8_t *destination;
        const std::uint8_t *source;
        const std::uint8_t *coverage;
        std::ptrdiff_t count;
        PrefetchedRow prefetched_destination;
        PrefetchedRow prefetched_source;
        PrefetchedRow prefetched_coverage;
    };

    static Row
    make_row(std::uint8_t *destination, const std::uint8_t *source,
             const std::uint8_t *coverage, std::ptrdiff_t coverage_step,
             std::ptrdiff_t count, const RowAhead &ahead)
    {
        return Row{
            destination,
            source,
            coverage,
            count,
            prefetched_row(destination, ahead.destination, 4, count),
            prefetched_row(source, ahead.source, 4, count),
            prefetched_row(coverage, ahead.coverage, coverage_step, count)};
    }

    // ---- the arithmetic ----------------------------------------------------

    struct QuotientTerms {
        Floats ea255;       // ea x 255
        Floats w;           // (255 - ea) x da
        Floats half_q;      // floor(q / 2)
        FloorDivisor<L> q;  // oa x 255
    };

    template <int c>
    static Pixels
    channel_quotient(const QuotientTerms &t, Pixels source, Pixels destination)
    {
        // Every partial sum is an integer below 2^24, so both fused steps
        // are exact.
        const Floats y = L::multiply_add(
            t.ea255, L::to_float(byte_of<L, c>(source)),
            L::multiply_add(t.w, L::to_float(byte_of<L, c>(destination)),
                            t.half_q));
        return t.q.floor(y);
    }

    // Source-over of pixels with effective alphas 1..255 by the colour
    // quotient; lanes with ea 0 give finite garbage (no infinities or NaNs).
    static Pixels
    divided(Pixels source, Pixels destination, Pixels ea)
    {
        const Pixels da = byte_of<L, 3>(destination);
        const Pixels w = L::multiply_small(
            L::bit_xor(ea, L::splat(exactness::byte_max)), da);
        const Pixels oa = L::add(ea, rounded_div255<L>(w));
        const Pixels q_integer =
            L::multiply_small(oa, L::splat(exactness::byte_max));
        QuotientTerms t;
        t.ea255 = L::mul(L::to_float(ea),
                         L::splat_float(float(exactness::byte_max)));
        t.w = L::to_float(w);
        t.half_q = L::to_float(L::template shift_right<1>(q_integer));
        t.q = FloorDivisor<L>::of(L::to_float(q_integer));
        // The saturating pack limits v (at most 262) to 255.
        return L::pack_bytes(channel_quotient<0>(t, source, destination),
                             channel_quotient<1>(t, source, destination),
                             channel_quotient<2>(t, source, destination), oa);
    }

    // Over an opaque destination the colour is the byte lerp with weight ea
    // and the alpha is 255, the destination's (in the lanes stored: those
    // of ea 0 may lie over any alpha).
    static Pixels
    over_opaque(Pixels source, Pixels destination, Pixels ea)
    {
        return L::lerp_colors(ea, source, destination);
    }

    // ---- one group ---------------------------------------------------------

    // The effective alphas of `count` pixels whose coverage starts at
    // `coverage` (unused with step 0).  With step 4 a group reads all four
    // bytes of each mask pixel, but only byte 0 of the row's last mask pixel
    // is sure to lie inside the mask, so the row's last group, partial even
    // when it has all its pixels, reads coverage bytes only up to that byte.
    template <int step, bool whole>
    static Pixels
    effective_alpha(Pixels source, const std::uint8_t *coverage, int count)
    {
        const Pixels sa = byte_of<L, 3>(source);
        if constexpr (step == 0) {
            return sa;
        }
        else {
            Pixels cov;
            if constexpr (step == 1) {
                cov = whole ? L::load_coverage(coverage)
                            : L::load_coverage_partial(coverage, count);
            }
            else {
                cov = L::bit_and(
                    whole ? L::load(coverage)
                          : L::load_bytes_partial(coverage, 4 * count - 3),
                    L::splat(0xff));
            }
            return rounded_div255<L>(L::multiply_small(sa, cov));
        }
    }

    // Where L stages the division (L::stages_division), a run of chunks of
    // up to chunk_groups groups is done in three passes over each chunk:
    //  1. Each group's pixels are sorted, and those that need no division
    //     are stored at once, as are the dividing ones of a group in which
    //     nearly every pixel divides; otherwise the dividing pixels are
    //     packed into staging arrays.
    //  2. The staged pixels are divided, a full group at a time.
    //  3. Each group's divided pixels are expanded back to their lanes and
    //     stored.
    // With mixed content most groups hold pixels of each kind, and the
    // division is done only for the pixels that need it.  Each pixel that
    // changes is stored once and no other is; the row's bytes do not
    // overlap (the row function has checked), so the order of the stores
    // cannot matter.  Where compress and expand are not single
    // instructions, packing costs more than the division it saves, and
    // every group with a dividing pixel divides in place.
    //
    // The passes of neighbouring chunks interleave (1 of chunk k, 3 of
    // chunk k - 1, then 2 of chunk k), with two sets of staging arrays: a
    // pass reads staged values only after other work has let their stores
    // leave the store buffer, since loads that straddle recent stores
    // cannot be forwarded and wait for them.
    static constexpr std::ptrdiff_t chunk_groups = 16;
    static constexpr int in_place_division_lanes = 3 * lanes / 4;

    struct Staging {
        static constexpr int capacity = lanes * chunk_groups + lanes;
        std::uint32_t source[capacity];
        std::uint32_t destination[capacity];
        std::uint32_t ea[capacity];
        std::uint32_t divided[capacity];
        Mask dividing[chunk_groups];
        std::ptrdiff_t first;  // the chunk's first group
        std::ptrdiff_t groups;
        int count;  // pixels staged
    };

    static std::uint8_t *
    bytes(std::uint32_t *words)
    {
        return reinterpret_cast<std::uint8_t *>(words);
    }

    // Pass 1 for group g, of all its pixels when `whole` and otherwise the
    // row's last; returns the lanes it left to the staging arrays, and adds
    // their number to `staged`.
    template <int step, bool whole>
    static Mask
    sort_group(const Row &row, std::ptrdiff_t g, Staging *staging, int &staged,
               Taken *taken = nullptr)
    {
        const std::ptrdiff_t x = lanes * g;
        const int n = whole ? lanes : static_cast<int>(row.count - x);
        std::uint8_t *pixels = row.destination + 4 * x;
        const Pixels s = whole ? L::load(row.source + 4 * x)
                               : L::load_partial(row.source + 4 * x, n);
        const Pixels ea =
            effective_alpha<step, whole>(s, row.coverage + step * x, n);
        const Mask none = L::first_lanes(0);
        if (!L::any_nonzero(ea)) {
            TESSMORA_COUNT_PATH(blit_transparent_groups);
            if (step == 0 && taken != nullptr) {
                *taken = Taken::copy;
            }
            return none;
        }
        const Mask live = L::nonzero(ea);
        // A group of opaque pixels becomes its source pixels (ea 255 means
        // the source alpha is 255, with or without a mask).  A partial group
        // never passes: its lanes past the row have ea 0.
        const Mask opaque_source = L::equal(ea, L::splat(exactness::byte_max));
        if (L::all(opaque_source)) {
            TESSMORA_COUNT_PATH(blit_opaque_source_groups);
            L::store(pixels, s);
            if (step == 0 && taken != nullptr) {
                *taken = Taken::copy;
            }
            return none;
        }
        const Pixels d = whole ? L::load(pixels) : L::load_partial(pixels, n);
        // Over an opaque frame every pixel of a group lies over an opaque
        // destination, and the lerp takes them all (with weight 255 it gives
        // the source pixel).  Mixed content rarely passes this test, and a
        // test that rarely passes costs little in mispredictions.
        if (opaque_where<L>(live, d)) {
            TESSMORA_COUNT_PATH(blit_over_opaque_groups);
            store_changed<L>(pixels, over_opaque(s, d, ea), live);
            if (taken != nullptr) {
                *taken = Taken::lerp;
            }
            return none;
        }
        const Pixels da_bits =
            L::bit_and(d, L::splat(exactness::opaque_alpha_bits));
        const Mask copied =
            L::both(live, L::either(opaque_source, L::zero(da_bits)));
        const Mask blended = L::but_not(live, copied);
        const Pixels result =
            step == 0
                ? s
                : L::bit_or(
                      L::bit_and(s, L::splat(exactness::color_bits)),
                      L::template shift_left<exactness::alpha_shift>(ea));
        if (!L::any(blended)) {
            store_changed<L>(pixels, result, live);
            // Not where some pixel is left alone: on random content such a
            // group is one in fifty, and the run it started would end at
            // once.
            if (step == 0 && taken != nullptr && L::all(live)) {
                *taken = Taken::copy;
            }
            return none;
        }
        // Some pixel divides: every blended one does, the division being
        // exact over an opaque destination as well.
        if constexpr (L::stages_division && whole) {
            if (L::count(blended) < in_place_division_lanes) {
                TESSMORA_COUNT_PATH(blit_staged_groups);
                store_changed<L>(pixels, result, copied);
                L::store(bytes(staging->source + staged),
                         L::compress(blended, s));
                L::store(bytes(staging->destination + staged),
                         L::compress(blended, d));
                if (step != 0) {
                    L::store(bytes(staging->ea + staged),
                             L::compress(blended, ea));
                }
                staged += L::count(blended);
                return blended;
            }
        }
        // The division gives the copied pixels exactly as well (w is 0).
        TESSMORA_COUNT_PATH(blit_divided_in_place_groups);
        store_changed<L>(pixels, divided(s, d, ea), live);
        return none;
    }

    // In a long row, groups narrower than a line prefetch once per line's
    // worth of pixels: over an opaque frame the prefetches and their address
    // arithmetic were a fifth of the AVX2 group's instructions.  A short
    // row prefetches every group, as its prefetches go to a row below that
    // need not start on a line (once per line made the sprites scene 4 %
    // slower on a Zen 5).
    static constexpr std::ptrdiff_t groups_per_prefetch =
        std::max<std::ptrdiff_t>(1, prefetch_line_bytes / (4 * lanes));

    template <int step>
    static void
    prefetch_pixel(const Row &row, std::ptrdiff_t x)
    {
        prefetch_ahead(row.prefetched_source, x);
        prefetch_ahead(row.prefetched_destination, x);
        if (step != 0) {
            prefetch_ahead(row.prefetched_coverage, x);
        }
    }

    // A whole group over an opaque destination, as a run of them takes it
    // (run_groups): transparent groups are skipped and the others lerped,
    // opaque sources too (with weight 255 the lerp gives the source pixel).
    // Returns false, having stored nothing, for a group with a live pixel
    // over a destination that is not opaque.  Copying opaque groups, one
    // test more a group, made the overlay 8 % slower on a Zen 5, with the
    // layers and random content level (once the run was a function of its
    // own; inlined into the row, dropping that test had cost random content
    // 4 %).
    template <int step>
    static bool
    lerp_group(const Row &row, std::ptrdiff_t g)
    {
        TESSMORA_COUNT_PATH(blit_run_groups);
        const std::ptrdiff_t x = lanes * g;
        std::uint8_t *pixels = row.destination + 4 * x;
        const Pixels s = L::load(row.source + 4 * x);
        const Pixels ea =
            effective_alpha<step, true>(s, row.coverage + step * x, lanes);
        // One lane mask answers both "all transparent" and "all live" (its
        // count is 0 just when the mask is empty): the run's common group,
        // every lane live, then tests the destination's alpha bits whole and
        // stores whole, three tests of the group fewer on the vector pipes.
        const Mask dead = L::zero(ea);
        if (L::all(dead)) {
            TESSMORA_COUNT_PATH(blit_transparent_groups);
            return true;
        }
        const Pixels d = L::load(pixels);
        if (L::count(dead) == 0) [[likely]] {
            if (!opaque_where<L>(L::first_lanes(lanes), d)) {
                return false;
            }
            TESSMORA_COUNT_PATH(blit_over_opaque_groups);
            TESSMORA_COUNT_PATH(blit_run_live_groups);
            TESSMORA_COUNT_PATH(whole_group_stores);
            L::store(pixels, over_opaque(s, d, ea));
            return true;
        }
        const Mask live = L::nonzero(ea);
        if (!opaque_where<L>(live, d)) {
            return false;
        }
        TESSMORA_COUNT_PATH(blit_over_opaque_groups);
        L::store_masked(pixels, over_opaque(s, d, ea), live);
        return true;
    }

    template <int step, bool long_row = false>
    static void
    prefetch_group(const Row &row, std::ptrdiff_t g)
    {
        if (!long_row || g % groups_per_prefetch == 0) {
            prefetch_pixel<step>(row, lanes * g);
        }
    }

    // Pass 1 over whole groups first .. first + groups - 1.
    template <int step>
    static void
    sort_chunk(const Row &row, std::ptrdiff_t first, std::ptrdiff_t groups,
               Staging &staging)
    {
        staging.first = first;
        staging.groups = groups;
        int staged = 0;  // a local: the stores below could alias staging.count
        for (std::ptrdiff_t g = first; g < first + groups; ++g) {
            prefetch_group<step>(row, g);
            staging.dividing[g - first] =
                sort_group<step, true>(row, g, &staging, staged);
        }
        staging.count = staged;
    }

    // Pass 2.
    template <int step>
    static void
    divide_staged(Staging &staging)
    {
        for (int i = 0; i < staging.count; i += lanes) {
            const int n = std::min(lanes, staging.count - i);
            const Pixels s = L::load_partial(bytes(staging.source + i), n);
            const Pixels d =
                L::load_partial(bytes(staging.destination + i), n);
            const Pixels ea = step == 0
                                  ? byte_of<L, 3>(s)
                                  : L::load_partial(bytes(staging.ea + i), n);
            L::store(bytes(staging.divided + i), divided(s, d, ea));
        }
    }

    // Pass 3.
    static void
    store_divided(std::uint8_t *destination, Staging &staging)
    {
        int taken = 0;
        for (std::ptrdiff_t g = 0; g < staging.groups; ++g) {
            const Mask dividing = staging.dividing[g];
            if (!L::any(dividing)) {
                continue;
            }
            const int n = L::count(dividing);
            const Pixels divided_pixels =
                L::load_partial(bytes(staging.divided + taken), n);
            store_changed<L>(destination + 4 * lanes * (staging.first + g),
                             L::expand(dividing, divided_pixels), dividing);
            taken += n;
        }
    }

    // The whole groups of a long row, where the lanes divide in place.  Once
    // a group has taken the lerp, the groups after it are taken as a run
    // over an opaque frame until one is not: over a full-frame overlay that
    // took 0.87 of the time on a Zen 5.  Content over other destinations
    // never enters the run and pays nothing for it; in short rows (sprites)
    // the run paid nothing either, and they keep the plain loop.  Likewise
    // an unmasked group that needs no arithmetic starts a run of such
    // groups (copy_run): layers onto a transparent canvas are half
    // transparent and opaque sources, in wide stretches.
    template <int step>
    [[gnu::always_inline]] static void
    long_row_groups(const Row &row, std::ptrdiff_t whole_groups)
    {
        int staged = 0;
        for (std::ptrdiff_t g = 0; g < whole_groups;) {
            prefetch_group<step, true>(row, g);
            Taken taken = Taken::other;
            sort_group<step, true>(row, g, nullptr, staged, &taken);
            ++g;
            if (taken == Taken::other) {
                continue;
            }
            if (taken == Taken::lerp) {
                g = run_groups<step>(row, g, whole_groups);
            }
            else if constexpr (step == 0) {
                g = copy_run(row, g, whole_groups);
            }
        }
    }

    // The run from group g on; returns the first group it did not take.  A
    // line's worth of groups goes round the loop at a time, with one
    // prefetch: one counter, one test of the end and no test of when to
    // prefetch for every few groups.  Not inlined: inlined, the run's
    // constants held registers through the sort's division in the row
    // function, and random content ran 5 to 8 % slower on a Zen 5.  The row
    // comes by value, once a run, and lives in registers here too.
    template <int step>
    [[gnu::noinline]] static std::ptrdiff_t
    run_groups(const Row row, std::ptrdiff_t g, std::ptrdiff_t whole_groups)
    {
        constexpr std::ptrdiff_t together = groups_per_prefetch;
        // Until the prefetches reach the row's end they need no choice of
        // row: a fifth of the instructions of a line's groups over an
        // opaque frame.
        const std::ptrdiff_t reach = prefetch_reach(row.prefetched_source);
        for (; g + together <= whole_groups && lanes * g + reach < row.count;
             g += together) {
            prefetch_ahead_in_row<4>(row.prefetched_source, lanes * g);
            prefetch_ahead_in_row<4>(row.prefetched_destination, lanes * g);
            if constexpr (step != 0) {
                prefetch_ahead_in_row<step>(row.prefetched_coverage,
                                            lanes * g);
            }
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                if (!lerp_group<step>(row, g + k)) {
                    return g + k;
                }
            }
        }
        for (; g + together <= whole_groups; g += together) {
            prefetch_pixel<step>(row, lanes * g);
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                if (!lerp_group<step>(row, g + k)) {
                    return g + k;
                }
            }
        }
        for (; g < whole_groups; ++g) {
            prefetch_group<step, true>(row, g);
            if (!lerp_group<step>(row, g)) {
                break;
            }
        }
        return g;
    }

    // The run from group g on of unmasked groups that need no arithmetic:
    // transparent sources are skipped, and opaque ones, or sources whose
    // every pixel is live over a transparent destination, are stored as
    // they are.  Returns the first other group, which the sort takes.  The
    // source's alpha bits alone tell the first two apart, by one test each,
    // and the run's own loop takes one branch a group where the row
    // function's took three: with AVX2 on a Zen 4, in rows held in cache,
    // transparent groups took 0.65 to 0.81 of their time, opaque ones 0.72
    // to 0.85 and the copies 0.54 to 0.81.  Rows that come from memory wait
    // on their source's bytes there instead, and gain less.  Not inlined,
    // for the row function's layout, as run_groups.
    [[gnu::noinline]] static std::ptrdiff_t
    copy_run(const Row row, std::ptrdiff_t g, std::ptrdiff_t whole_groups)
    {
        constexpr std::ptrdiff_t together = groups_per_prefetch;
        const Pixels alpha = L::splat(exactness::opaque_alpha_bits);
        for (; g + together <= whole_groups; g += together) {
            prefetch_pixel<0>(row, lanes * g);
#pragma GCC unroll 4
            for (std::ptrdiff_t k = 0; k < together; ++k) {
                const std::ptrdiff_t x = lanes * (g + k);
                const Pixels s = L::load(row.source + 4 * x);
                if (!L::any_nonzero(L::bit_and(s, alpha))) {
                    TESSMORA_COUNT_PATH(blit_transparent_groups);
                    TESSMORA_COUNT_PATH(blit_copy_run_groups);
                    continue;
                }
                if (opaque_where<L>(L::first_lanes(lanes), s)) {
                    TESSMORA_COUNT_PATH(blit_opaque_source_groups);
                    TESSMORA_COUNT_PATH(blit_copy_run_groups);
                    L::store(row.destination + 4 * x, s);
                    continue;
                }
                const Pixels d = L::load(row.destination + 4 * x);
                if (L::any_nonzero(L::bit_and(d, alpha)) ||
                    L::any(L::zero(L::bit_and(s, alpha)))) {
                    return g + k;
                }
                TESSMORA_COUNT_PATH(blit_copy_run_groups);
                TESSMORA_COUNT_PATH(whole_group_stores);
                L::store(row.destination + 4 * x, s);
            }
        }
        return g;
    }

    // Always inlined into the row function that makes the row, which then
    // lives in registers: passed by reference it would be read again after
    // every store into the destination (which may alias anything), and by
    // value it would be copied through memory for every row.
    template <int step>
    [[gnu::always_inline]] static void
    blit_groups(const Row &row)
    {
        // With step 4 the last group always reads its coverage as a partial
        // one does (effective_alpha).
        const std::ptrdiff_t whole_groups =
            step == 4 ? (row.count - 1) / lanes : row.count / lanes;
        if constexpr (!L::stages_division) {
            if (row.count > near_prefetch_pixels) {
                long_row_groups<step>(row, whole_groups);
            }
            else {
                int staged = 0;
                for (std::ptrdiff_t g = 0; g < whole_groups; ++g) {
                    prefetch_group<step>(row, g);
                    sort_group<step, true>(row, g, nullptr, staged);
                }
            }
        }
        else {
            Staging staging[2];
            int k = 0;
            for (std::ptrdiff_t first = 0; first < whole_groups;
                 first += chunk_groups, ++k) {
                Staging &current = staging[k & 1];
                sort_chunk<step>(row, first,
                                 std::min(chunk_groups, whole_groups - first),
                                 current);
                if (k > 0) {
                    store_divided(row.destination, staging[(k - 1) & 1]);
                }
                divide_staged<step>(current);
            }
            if (k > 0) {
                store_divided(row.destination, staging[(k - 1) & 1]);
            }
        }
        // The last, partial group divides in place.
        if (lanes * whole_groups < row.count) {
            prefetch_group<step>(row, whole_groups);
            int staged = 0;
            sort_group<step, false>(row, whole_groups, nullptr, staged);
        }
    }
};

}  // namespace
}  // namespace tessmora::compositing
