// Two groups of an instruction set's lanes `L` as one group of twice the
// pixels: every operation applies to both halves.  Written once, for any L.
//
// A group's tests and branches (any pixel covered? all opaque? near a
// tie?) and its loop cost the same whatever its width, so where the
// registers are narrow, as NEON's four pixels are, a wider group spends
// fewer instructions per pixel on them; the arithmetic per pixel is the
// same.  Compress and expand have no paired form, so the blit divides in
// place.  The operations some lanes offer as one faster step of their own
// (lane_interface.h: native operations) are passed on where L has them,
// and the flags with them.
//
// Included inside a region, after its opening.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cstdint>
#include <type_traits>

#include "vector/lane_interface.h"

namespace tessmora::compositing {
namespace {

// GCC notes, for each half type of x86 lanes it meets, that the vector
// type's attributes are dropped in a template argument.  What is dropped is
// may_alias, and no code reads the halves through another type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

template <class L>
struct PairedLanes {
    static constexpr int lanes = 2 * L::lanes;
    static constexpr bool stages_division = false;
    static constexpr bool plain_store_when_whole = L::plain_store_when_whole;
    static constexpr bool native_middle_byte = L::native_middle_byte;
    static constexpr bool native_floor_divide = L::native_floor_divide;
    static constexpr bool native_quotient_by_65025 =
        L::native_quotient_by_65025;
    static constexpr bool native_largest_distance_to_nearest =
        L::native_largest_distance_to_nearest;
    static constexpr bool native_opaque_where = L::native_opaque_where;
    static constexpr bool native_divide = L::native_divide;

    template <class T>
    struct Halves {
        T low, high;
    };
    using Pixels = Halves<typename L::Pixels>;
    using Floats = Halves<typename L::Floats>;
    using Mask = Halves<typename L::Mask>;
    // Half a group is one group of L, whose two halves these hold.
    using Doubles = Halves<typename L::Doubles>;
    using DoubleMask = Halves<typename L::DoubleMask>;

    // ---- L's operations, half by half -------------------------------------
    //
    // Nearly every operation is L's on the low halves of its arguments and
    // then on their high halves, one line of the list below.  Each is
    // declared only where L's call compiles, so that a native operation is
    // passed on exactly when L has it and the flags copied above stay true
    // (lane_set_flags_match).  The halves are taken as members of the
    // arguments, not through a helper function, whose calls GCC schedules
    // worse (bench/log/lane-sets.md).

// L's operation `name` on each half; with a template argument n (a shift,
// a byte's position) for TESSMORA_EACH_HALF_OF.
#define TESSMORA_EACH_HALF(name)                                              \
    template <class... Args>                                                  \
    static auto name(Args... args)                                            \
        requires requires { L::name(args.low...); }                           \
    {                                                                         \
        return Halves<decltype(L::name(args.low...))>{L::name(args.low...),   \
                                                      L::name(args.high...)}; \
    }
#define TESSMORA_EACH_HALF_OF(name)                                           \
    template <int n, class... Args>                                           \
    static auto name(Args... args)                                            \
        requires requires { L::template name<n>(args.low...); }               \
    {                                                                         \
        return Halves<decltype(L::template name<n>(args.low...))>{            \
            L::template name<n>(args.low...),                                 \
            L::template name<n>(args.high...)};                               \
    }

    // Of several lane types.
    TESSMORA_EACH_HALF(add)
    TESSMORA_EACH_HALF(sub)
    TESSMORA_EACH_HALF(mul)
    TESSMORA_EACH_HALF(min)
    TESSMORA_EACH_HALF(max)
    TESSMORA_EACH_HALF(multiply_add)
    TESSMORA_EACH_HALF(refined_reciprocal)
    TESSMORA_EACH_HALF(distance_to_nearest)
    TESSMORA_EACH_HALF(largest_distance_to_nearest)
    TESSMORA_EACH_HALF(greater)
    TESSMORA_EACH_HALF(select)
    TESSMORA_EACH_HALF(both)
    // Integer lanes.
    TESSMORA_EACH_HALF_OF(shift_right)
    TESSMORA_EACH_HALF_OF(shift_left)
    TESSMORA_EACH_HALF(bit_and)
    TESSMORA_EACH_HALF(bit_or)
    TESSMORA_EACH_HALF(bit_xor)
    TESSMORA_EACH_HALF(multiply_small)
    TESSMORA_EACH_HALF_OF(middle_byte)
    TESSMORA_EACH_HALF(spread_byte)
    TESSMORA_EACH_HALF(pack_bytes)
    TESSMORA_EACH_HALF(lerp_bytes)
    TESSMORA_EACH_HALF(lerp_colors)
    // Lane masks.
    TESSMORA_EACH_HALF(nonzero)
    TESSMORA_EACH_HALF(zero)
    TESSMORA_EACH_HALF(equal)
    TESSMORA_EACH_HALF(either)
    TESSMORA_EACH_HALF(but_not)
    TESSMORA_EACH_HALF(increment_where)
    // Float lanes.
    TESSMORA_EACH_HALF(to_float)
    TESSMORA_EACH_HALF(floor_divide)
    TESSMORA_EACH_HALF(floor_of_product)
    TESSMORA_EACH_HALF(reciprocal_estimate)
    TESSMORA_EACH_HALF(truncate_to_int)
    TESSMORA_EACH_HALF(quotient_by_65025)
    TESSMORA_EACH_HALF(divide)
    TESSMORA_EACH_HALF(less_equal)
    TESSMORA_EACH_HALF(round_to_int)
    // Double lanes.
    TESSMORA_EACH_HALF(round_nearest)

#undef TESSMORA_EACH_HALF
#undef TESSMORA_EACH_HALF_OF

    // ---- the others: one value for both halves, the halves together -------

    static Pixels
    splat(std::uint32_t v)
    {
        return {L::splat(v), L::splat(v)};
    }
    static Floats
    splat_float(float v)
    {
        return {L::splat_float(v), L::splat_float(v)};
    }
    static Doubles
    splat_double(double v)
    {
        return {L::splat_double(v), L::splat_double(v)};
    }
    template <int shift>
    static Pixels
    multiply_shift_right(Pixels x, std::uint32_t k)
    {
        return {L::template multiply_shift_right<shift>(x.low, k),
                L::template multiply_shift_right<shift>(x.high, k)};
    }

    // Either half; for Mask, one test of the halves together.
    template <class M>
    static bool
    any(M m)
    {
        if constexpr (std::is_same_v<M, Mask>) {
            return L::any(L::either(m.low, m.high));
        }
        else {
            return L::any(m.low) || L::any(m.high);
        }
    }
    static bool
    any_nonzero(Pixels v)
    {
        return L::any_nonzero(L::bit_or(v.low, v.high));
    }
    static bool
    all(Mask m)
    {
        return L::all(L::both(m.low, m.high));
    }
    static bool
    opaque_where(Mask m, Pixels v)
        requires L::native_opaque_where
    {
        return L::opaque_where(m.low, v.low) &&
               L::opaque_where(m.high, v.high);
    }
    static int
    count(Mask m)
    {
        return L::count(m.low) + L::count(m.high);
    }
    static Mask
    first_lanes(int count)
    {
        return {L::first_lanes(count < L::lanes ? count : L::lanes),
                L::first_lanes(count > L::lanes ? count - L::lanes : 0)};
    }

    // ---- memory ------------------------------------------------------------

    static Pixels
    load(const std::uint8_t *pixels)
    {
        return {L::load(pixels), L::load(pixels + half_bytes)};
    }
    static Pixels
    load_partial(const std::uint8_t *pixels, int count)
    {
        if (count <= L::lanes) {
            return {L::load_partial(pixels, count), L::splat(0)};
        }
        return {L::load(pixels),
                L::load_partial(pixels + half_bytes, count - L::lanes)};
    }
    static Pixels
    load_coverage(const std::uint8_t *bytes)
    {
        return {L::load_coverage(bytes), L::load_coverage(bytes + L::lanes)};
    }
    static Pixels
    load_coverage_partial(const std::uint8_t *bytes, int count)
    {
        if (count <= L::lanes) {
            return {L::load_coverage_partial(bytes, count), L::splat(0)};
        }
        return {L::load_coverage(bytes),
                L::load_coverage_partial(bytes + L::lanes, count - L::lanes)};
    }
    static Pixels
    load_bytes_partial(const std::uint8_t *bytes, int count)
    {
        if (count <= half_bytes) {
            return {L::load_bytes_partial(bytes, count), L::splat(0)};
        }
        return {L::load(bytes),
                L::load_bytes_partial(bytes + half_bytes, count - half_bytes)};
    }
    static void
    store(std::uint8_t *pixels, Pixels v)
    {
        L::store(pixels, v.low);
        L::store(pixels + half_bytes, v.high);
    }
    static void
    store_masked(std::uint8_t *pixels, Pixels v, Mask m)
    {
        if (L::any(m.low)) {
            L::store_masked(pixels, v.low, m.low);
        }
        if (L::any(m.high)) {
            L::store_masked(pixels + half_bytes, v.high, m.high);
        }
    }

    // ---- double lanes: half a group each -----------------------------------

    template <int half>
    static Doubles
    half_to_doubles(Pixels v)
    {
        const typename L::Pixels group = half == 0 ? v.low : v.high;
        return {L::template half_to_doubles<0>(group),
                L::template half_to_doubles<1>(group)};
    }
    static Pixels
    doubles_to_lanes(Doubles low, Doubles high)
    {
        return {L::doubles_to_lanes(low.low, low.high),
                L::doubles_to_lanes(high.low, high.high)};
    }
    template <int half>
    static DoubleMask
    half_mask(Mask m)
    {
        const typename L::Mask group = half == 0 ? m.low : m.high;
        return {L::template half_mask<0>(group),
                L::template half_mask<1>(group)};
    }

private:
    static constexpr int half_bytes = 4 * L::lanes;
};

#pragma GCC diagnostic pop

}  // namespace
}  // namespace tessmora::compositing
