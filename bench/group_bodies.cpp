// One group of each hot body of the kernels as a function of its own, for
// llvm-mca (bench/group_cycles.py): the blit's division (unmasked and with a
// mask of one byte a pixel) and its lerp over an opaque destination, alone
// and with the tests of a group that a row sorts and of one that a long
// row's run takes (their outcomes go to memory, so that no branch follows
// them), the blend's float filter (over any destination and over an opaque
// one) and its double body, and the stores of a group, whole and of some
// lanes; the scalar reference's pixel beside them.  Each comes from the
// unit that holds it (vector/blit_arithmetic.h, blend_float_filter.h,
// blend_double_body.h), included alone.  Built as assembly only, once per
// lane set, by -DGROUP_LANES=NAME (avx2, avx2_lane_stores, avx512, neon or
// scalar), never by CMake.  Each function is flattened, everything it calls
// inlined, as the row functions are.

#define GROUP_LANES_scalar 0
#define GROUP_LANES_avx2 1
#define GROUP_LANES_avx2_lane_stores 2
#define GROUP_LANES_avx512 3
#define GROUP_LANES_neon 4
#define GROUP_LANES_OF(name) GROUP_LANES_##name
#define GROUP_LANES_ID(name) GROUP_LANES_OF(name)
#define LANES_ID GROUP_LANES_ID(GROUP_LANES)

#if LANES_ID == GROUP_LANES_scalar

#include <cstdint>

#include "reference/pixel.h"

extern "C" [[gnu::flatten]] void
scalar_blit_pixel(std::uint8_t *destination, const std::uint8_t *source)
{
    tessmora::compositing::blit_pixel(destination, source, source[3]);
}

extern "C" [[gnu::flatten]] void
scalar_blend_pixel(std::uint8_t *destination, const std::uint8_t *coverage,
                   const tessmora::compositing::SolidPaint &paint)
{
    tessmora::compositing::blend_pixel(destination, *coverage, paint);
}

#else

#if LANES_ID == GROUP_LANES_avx2 || LANES_ID == GROUP_LANES_avx2_lane_stores
#include "regions/avx2_begin.h"

#include "vector/blend_double_body.h"
#include "vector/blend_float_filter.h"
#include "vector/blend_paint.h"
#include "vector/blit_arithmetic.h"
#if LANES_ID == GROUP_LANES_avx2
using GroupLanes = tessmora::compositing::Avx2Lanes;
#else
using GroupLanes = tessmora::compositing::Avx2LaneStores;
#endif
#elif LANES_ID == GROUP_LANES_avx512
#include "regions/avx512_begin.h"

#include "vector/blend_double_body.h"
#include "vector/blend_float_filter.h"
#include "vector/blend_paint.h"
#include "vector/blit_arithmetic.h"
using GroupLanes = tessmora::compositing::Avx512Lanes;
#elif LANES_ID == GROUP_LANES_neon
#include "regions/neon_begin.h"

#include "lanes/lanes_paired.h"
#include "vector/blend_double_body.h"
#include "vector/blend_float_filter.h"
#include "vector/blend_paint.h"
#include "vector/blit_arithmetic.h"
using GroupLanes = tessmora::compositing::NeonLanes;
// The NEON blend runs paired groups (neon.cpp).
#define GROUP_BLEND_LANES tessmora::compositing::PairedLanes<GroupLanes>
#else
#error "GROUP_LANES: avx2, avx2_lane_stores, avx512, neon or scalar"
#endif
#if !defined(GROUP_BLEND_LANES)
#define GROUP_BLEND_LANES GroupLanes
#endif

namespace tessmora::compositing {
namespace {

template <class L>
struct GroupBodies {
    using Pixels = typename L::Pixels;
    using Blit = BlitArithmetic<L>;
    using Filter = BlendFloatFilter<L>;
    using DoubleBody = BlendDoubleBody<L>;
    using Paint = BlendPaint<L>;

    static void
    blit_division(std::uint8_t *destination, const std::uint8_t *source)
    {
        const Pixels s = L::load(source);
        L::store(destination,
                 Blit::divided(s, L::load(destination), byte_of<L, 3>(s)));
    }

    // With a mask of one byte a pixel: the effective alpha, then the
    // division.
    static void
    blit_masked_division(std::uint8_t *destination, const std::uint8_t *source,
                         const std::uint8_t *coverage)
    {
        const Pixels s = L::load(source);
        L::store(destination,
                 Blit::divided(s, L::load(destination),
                               Blit::template effective_alpha<1, true>(
                                   s, coverage, L::lanes)));
    }

    static void
    blit_over_opaque(std::uint8_t *destination, const std::uint8_t *source)
    {
        const Pixels s = L::load(source);
        L::store(destination,
                 Blit::over_opaque(s, L::load(destination), byte_of<L, 3>(s)));
    }

    // The tests a group over an opaque frame passes, in a row's sort
    // (transparent, opaque source, over opaque, whole store) and in a run
    // (lerp_group: all dead, all live, over opaque), then its lerp and
    // store.
    template <bool run>
    static void
    blit_over_opaque_group(std::uint8_t *destination,
                           const std::uint8_t *source, bool *passed)
    {
        const Pixels s = L::load(source);
        const Pixels ea = byte_of<L, 3>(s);
        Pixels d;
        if constexpr (run) {
            const auto dead = L::zero(ea);
            passed[0] = L::all(dead);
            d = L::load(destination);
            passed[2] = L::count(dead) == 0;
            passed[3] = opaque_where<L>(L::first_lanes(L::lanes), d);
        }
        else {
            passed[0] = L::any_nonzero(ea);
            passed[1] = L::all(L::equal(ea, L::splat(exactness::byte_max)));
            d = L::load(destination);
            const auto live = L::nonzero(ea);
            passed[2] = opaque_where<L>(live, d);
            passed[3] = L::all(live);
        }
        L::store(destination, Blit::over_opaque(s, d, ea));
    }

    // The tie flag goes to memory, so that no branch follows it.
    template <bool over_opaque>
    static void
    blend_float_filter(std::uint8_t *destination, const std::uint8_t *coverage,
                       const Paint &paint, bool *near_tie)
    {
        const Pixels cov = L::load_coverage(coverage);
        const Pixels d = L::load(destination);
        const auto filtered = Filter::template filter<over_opaque>(
            cov, d, byte_of<L, 3>(d), L::nonzero(cov), paint);
        L::store(destination, filtered.bytes);
        *near_tie = filtered.near_tie;
    }

    static void
    blend_double_body(std::uint8_t *destination, const std::uint8_t *coverage,
                      const Paint &paint, bool *near_tie)
    {
        const Pixels cov = L::load_coverage(coverage);
        const Pixels d = L::load(destination);
        const Pixels channels[4] = {byte_of<L, 0>(d), byte_of<L, 1>(d),
                                    byte_of<L, 2>(d), byte_of<L, 3>(d)};
        const auto live = L::nonzero(cov);
        const auto low = DoubleBody::template double_half<true, 0>(
            cov, channels, live, paint);
        const auto high = DoubleBody::template double_half<true, 1>(
            cov, channels, live, paint);
        L::store(
            destination,
            L::pack_bytes(L::doubles_to_lanes(low.bytes[0], high.bytes[0]),
                          L::doubles_to_lanes(low.bytes[1], high.bytes[1]),
                          L::doubles_to_lanes(low.bytes[2], high.bytes[2]),
                          L::doubles_to_lanes(low.bytes[3], high.bytes[3])));
        *near_tie = low.near_tie | high.near_tie;
    }

    static void
    store_whole(std::uint8_t *destination, const std::uint8_t *source)
    {
        L::store(destination, L::load(source));
    }

    // The lanes whose source alpha is not 0.
    static void
    store_some_lanes(std::uint8_t *destination, const std::uint8_t *source)
    {
        const Pixels s = L::load(source);
        L::store_masked(destination, s, L::nonzero(byte_of<L, 3>(s)));
    }
};

}  // namespace
}  // namespace tessmora::compositing

using Bodies = tessmora::compositing::GroupBodies<GroupLanes>;
using BlendBodies = tessmora::compositing::GroupBodies<GROUP_BLEND_LANES>;
using BlendPaint = BlendBodies::Paint;

extern "C" [[gnu::flatten]] void
blit_division(std::uint8_t *d, const std::uint8_t *s)
{
    Bodies::blit_division(d, s);
}
extern "C" [[gnu::flatten]] void
blit_masked_division(std::uint8_t *d, const std::uint8_t *s,
                     const std::uint8_t *c)
{
    Bodies::blit_masked_division(d, s, c);
}
extern "C" [[gnu::flatten]] void
blit_over_opaque(std::uint8_t *d, const std::uint8_t *s)
{
    Bodies::blit_over_opaque(d, s);
}
extern "C" [[gnu::flatten]] void
blit_sorted_over_opaque(std::uint8_t *d, const std::uint8_t *s, bool *passed)
{
    Bodies::blit_over_opaque_group<false>(d, s, passed);
}
extern "C" [[gnu::flatten]] void
blit_run_over_opaque(std::uint8_t *d, const std::uint8_t *s, bool *passed)
{
    Bodies::blit_over_opaque_group<true>(d, s, passed);
}
extern "C" [[gnu::flatten]] void
blend_float_filter(std::uint8_t *d, const std::uint8_t *c,
                   const BlendPaint &paint, bool *near_tie)
{
    BlendBodies::blend_float_filter<false>(d, c, paint, near_tie);
}
extern "C" [[gnu::flatten]] void
blend_float_filter_over_opaque(std::uint8_t *d, const std::uint8_t *c,
                               const BlendPaint &paint, bool *near_tie)
{
    BlendBodies::blend_float_filter<true>(d, c, paint, near_tie);
}
extern "C" [[gnu::flatten]] void
blend_double_body(std::uint8_t *d, const std::uint8_t *c,
                  const BlendPaint &paint, bool *near_tie)
{
    BlendBodies::blend_double_body(d, c, paint, near_tie);
}
extern "C" [[gnu::flatten]] void
store_whole(std::uint8_t *d, const std::uint8_t *s)
{
    Bodies::store_whole(d, s);
}
extern "C" [[gnu::flatten]] void
store_some_lanes(std::uint8_t *d, const std::uint8_t *s)
{
    Bodies::store_some_lanes(d, s);
}

#if LANES_ID == GROUP_LANES_avx2 || LANES_ID == GROUP_LANES_avx2_lane_stores
#include "regions/avx2_end.h"
#elif LANES_ID == GROUP_LANES_avx512
#include "regions/avx512_end.h"
#else
#include "regions/neon_end.h"
#endif

#endif
