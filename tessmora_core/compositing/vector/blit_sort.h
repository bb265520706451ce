// What one group of an alpha blit is, found by its loads and tests alone:
// the sort that every row strategy starts a group with.  It stores nothing;
// what the group's kind asks for is the strategy's to do (blit_groups.h
// stores a group where it lies).
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstddef>
#include <cstdint>

#include "vector/blit_arithmetic.h"
#include "vector/blit_row.h"
#include "vector/lane_arithmetic.h"
#include "vector_support/exactness.h"

namespace tessmora::compositing {
namespace {

// The first kind a group's pixels all fit, in this order.
enum class BlitGroupKind {
    transparent,    // every ea 0: left alone
    opaque_source,  // every ea 255: becomes its source pixels
    over_opaque,    // every live pixel over da 255: the byte lerp
    copied,         // every live pixel its source colour with alpha ea
    dividing,       // some live pixel needs the colour quotient
};

template <class L>
struct SortedBlitGroup {
    using Pixels = typename L::Pixels;
    using Mask = typename L::Mask;

    BlitGroupKind kind;
    std::uint8_t *pixels;  // the group's first destination pixel
    Pixels source;
    Pixels destination;  // loaded unless transparent or opaque_source
    Pixels ea;
    Mask live;     // ea not 0
    Mask copied;   // copied and dividing: live with ea 255 or da 0
    Mask blended;  // dividing: live but not copied
};

template <class L>
struct BlitSort {
    using Pixels = typename L::Pixels;
    using Mask = typename L::Mask;
    using Group = SortedBlitGroup<L>;
    using Arithmetic = BlitArithmetic<L>;

    // Group g of the row, of all its pixels when `whole` and otherwise the
    // row's last.
    template <int step, bool whole>
    static Group
    group(const BlitRow &row, std::ptrdiff_t g)
    {
        const std::ptrdiff_t x = L::lanes * g;
        const int n = whole ? L::lanes : static_cast<int>(row.count - x);
        Group group{};
        group.pixels = row.destination + 4 * x;
        group.source = whole ? L::load(row.source + 4 * x)
                             : L::load_partial(row.source + 4 * x, n);
        group.ea = Arithmetic::template effective_alpha<step, whole>(
            group.source, row.coverage + step * x, n);
        find_kind<whole>(group, n);
        return group;
    }

private:
    // Sets the kind of a group whose source and effective alphas are
    // loaded, and the lanes its tests form on the way.  Its early returns
    // return nothing, so that GCC predicts each as an early return and no
    // more (it predicts none for a returned struct, and more for a returned
    // constant): every row loop then keeps the dividing groups, the
    // costliest, on its straight path (bench/log/vector-rows.md, "The
    // sort's exits").
    template <bool whole>
    static void
    find_kind(Group &group, int n)
    {
        const Pixels ea = group.ea;
        if (!L::any_nonzero(ea)) {
            group.kind = BlitGroupKind::transparent;
            return;
        }
        const Mask live = L::nonzero(ea);
        group.live = live;
        // ea 255 means the source alpha is 255, with or without a mask.  A
        // partial group never passes: its lanes past the row have ea 0.
        const Mask opaque_source = L::equal(ea, L::splat(exactness::byte_max));
        if (L::all(opaque_source)) {
            group.kind = BlitGroupKind::opaque_source;
            return;
        }
        const Pixels d =
            whole ? L::load(group.pixels) : L::load_partial(group.pixels, n);
        group.destination = d;
        // Over an opaque frame every pixel of a group lies over an opaque
        // destination, and the lerp takes them all (with weight 255 it gives
        // the source pixel).  Mixed content rarely passes this test, and a
        // test that rarely passes costs little in mispredictions.
        if (opaque_where<L>(live, d)) {
            group.kind = BlitGroupKind::over_opaque;
            return;
        }
        const Pixels da_bits =
            L::bit_and(d, L::splat(exactness::opaque_alpha_bits));
        group.copied =
            L::both(live, L::either(opaque_source, L::zero(da_bits)));
        group.blended = L::but_not(live, group.copied);
        if (!L::any(group.blended)) {
            group.kind = BlitGroupKind::copied;
            return;
        }
        group.kind = BlitGroupKind::dividing;
    }
};

}  // namespace
}  // namespace tessmora::compositing
