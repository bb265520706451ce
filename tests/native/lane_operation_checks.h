// Each lane operation checked on its own against its contract
// (lane_interface.h), written once over the lanes `L` and built inside each
// instruction set's region (lane_checks_*.cpp), so that the real
// instructions answer; the table at the end lists every check once.  The
// simple operations are held to a scalar model of their lanes on edge and
// random lanes; where an input space is small enough every input is tried;
// the floor divisor, whose floor is monotone in the dividend, is tried at
// both sides of every step of its quotient.  A check returns its first
// failure as text; only plain data leaves the region.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "lane_checks.h"
#include "vector/lane_arithmetic.h"
#include "vector/lane_interface.h"

namespace lane_checks {
namespace {

namespace compositing = tessmora::compositing;

// Shards of the checks that go over every input of a large range.
constexpr int refined_reciprocal_shards = 8;
constexpr int quotient_by_65025_shards = 8;
constexpr int lerp_bytes_shards = 8;

CheckResult
passed()
{
    return CheckResult{false, {}};
}

[[gnu::format(printf, 1, 2)]] CheckResult
failure(const char *format, ...)
{
    CheckResult result{true, {}};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(result.message, sizeof result.message, format, arguments);
    va_end(arguments);
    return result;
}

template <class L>
struct Words {
    alignas(64) std::uint32_t at[L::lanes];

    const std::uint8_t *
    bytes() const
    {
        return reinterpret_cast<const std::uint8_t *>(at);
    }
    typename L::Pixels
    pixels() const
    {
        return L::load(bytes());
    }
    static Words
    of(typename L::Pixels v)
    {
        Words words;
        L::store(reinterpret_cast<std::uint8_t *>(words.at), v);
        return words;
    }
};

// Lanes first, first + 1, ..., none past last.
template <class L>
typename L::Pixels
counting_from(std::uint32_t first, std::uint32_t last)
{
    Words<L> words;
    for (int lane = 0; lane < L::lanes; ++lane) {
        const std::uint32_t value = first + static_cast<std::uint32_t>(lane);
        words.at[lane] = value < last ? value : last;
    }
    return words.pixels();
}

template <class L>
typename L::Mask
mask_of_bits(std::uint32_t bits)
{
    Words<L> words;
    for (int lane = 0; lane < L::lanes; ++lane) {
        words.at[lane] = (bits >> lane) & 1;
    }
    return L::equal(words.pixels(), L::splat(1));
}

// The lowest lane of m, or -1.
template <class L>
int
first_lane(typename L::Mask m)
{
    for (int lane = 0; lane < L::lanes; ++lane) {
        if (L::any(L::both(m, L::but_not(L::first_lanes(lane + 1),
                                         L::first_lanes(lane))))) {
            return lane;
        }
    }
    return -1;
}

// ---- the simple operations against a scalar model --------------------------

// One operation on lanes a and b (masks are taken from the lowest bit of
// a's or b's lanes, and given back as lanes of 1 or of all ones), beside
// the scalar model of its result's lane `lane`.  The operation is a
// generic closure, called directly: a pointer to it would be a function
// built without the region's target, taking vector arguments.
template <class Lanes, class Model>
struct Modelled {
    const char *name;
    Lanes lanes;  // (Pixels a, Pixels b) -> Pixels
    Model model;  // (const std::uint32_t *a, *b, int lane) -> std::uint32_t
};
template <class Lanes, class Model>
Modelled(const char *, Lanes, Model) -> Modelled<Lanes, Model>;

// Lanes at an edge of some operation: zero, low bits, byte and word
// boundaries, the sign bit, all ones.
constexpr std::uint32_t edge_lanes[] = {
    0,          1,          2,          0x7f,       0x80,    0xff,
    0x100,      0x7fff,     0x8000,     0xffff,     0x10000, 0x00ffffff,
    0x7fffffff, 0x80000000, 0xff000000, 0xffffffff,
};
constexpr int edge_count = sizeof edge_lanes / sizeof edge_lanes[0];
constexpr int random_rounds = 2000;

// The same random lanes on every run (splitmix64).
struct RandomLanes {
    std::uint64_t state = 0x9e3779b97f4a7c15u;

    std::uint32_t
    next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return static_cast<std::uint32_t>(z ^ (z >> 31));
    }
};

// Round r's lanes: each edge in every lane alike; one edge in one lane
// over lanes of 0 or of all ones; every pair of edges in every lane; then
// random lanes, b's equal to a's in about a quarter of them.
template <class L>
int
model_rounds()
{
    return edge_count + 2 * L::lanes * edge_count + edge_count * edge_count +
           random_rounds;
}

template <class L>
void
round_lanes(int r, RandomLanes &random, Words<L> &a, Words<L> &b)
{
    constexpr int single_rounds = 2 * L::lanes * edge_count;
    const int single = r - edge_count;
    const int pair = single - single_rounds;
    for (int lane = 0; lane < L::lanes; ++lane) {
        std::uint32_t x, y;
        if (r < edge_count) {
            x = y = edge_lanes[r];
        }
        else if (single < single_rounds) {
            const std::uint32_t background = single % 2 == 0 ? 0 : 0xffffffff;
            const std::uint32_t edge = edge_lanes[single / (2 * L::lanes)];
            const bool chosen = lane == single / 2 % L::lanes;
            x = chosen ? edge : background;
            y = chosen ? background : edge;
        }
        else if (pair < edge_count * edge_count) {
            x = edge_lanes[(pair + lane) % edge_count];
            y = edge_lanes[(pair / edge_count + lane) % edge_count];
        }
        else {
            x = random.next();
            y = random.next() % 4 == 0 ? x : random.next();
        }
        a.at[lane] = x;
        b.at[lane] = y;
    }
}

template <class L, class Operation>
CheckResult
check_against_model(const Operation &operation)
{
    RandomLanes random;
    for (int r = 0; r < model_rounds<L>(); ++r) {
        Words<L> a, b;
        round_lanes<L>(r, random, a, b);
        const Words<L> got =
            Words<L>::of(operation.lanes(a.pixels(), b.pixels()));
        for (int lane = 0; lane < L::lanes; ++lane) {
            const std::uint32_t want = operation.model(a.at, b.at, lane);
            if (got.at[lane] != want) {
                return failure("%s, round %d: lane %d is %08x, want %08x "
                               "(a %08x, b %08x there)",
                               operation.name, r, lane, got.at[lane], want,
                               a.at[lane], b.at[lane]);
            }
        }
    }
    return passed();
}

// The operations in order, up to the first that fails.
template <class L, class... Operations>
CheckResult
check_against_models(const Operations &...operations)
{
    CheckResult result = passed();
    // The fold stops at the first failure; its value is result's.
    static_cast<void>((
        (result = check_against_model<L>(operations), !result.failed) && ...));
    return result;
}

// The lanes whose lowest bit is set.
template <class L>
typename L::Mask
low_bit_lanes(typename L::Pixels v)
{
    return L::nonzero(L::bit_and(v, L::splat(1)));
}

// `value` in the lanes of m, 0 in the others, by the store of some lanes.
template <class L>
typename L::Pixels
lanes_of(typename L::Mask m, std::uint32_t value = 1)
{
    Words<L> words{};
    L::store_masked(reinterpret_cast<std::uint8_t *>(words.at),
                    L::splat(value), m);
    return words.pixels();
}

template <class L>
int
low_bits_below(const std::uint32_t *v, int end)
{
    int count = 0;
    for (int lane = 0; lane < end; ++lane) {
        count += static_cast<int>(v[lane] & 1);
    }
    return count;
}

// compress and expand, where the lanes have them: the lanes of m (from
// a) packed to the lowest lanes in order, and back; the other lanes are
// not part of the contract and are cleared before the comparison.
template <class L>
CheckResult
check_compress_expand(int, std::uint8_t *)
{
    using W = const std::uint32_t *;
    if constexpr (L::stages_division) {
        return check_against_models<L>(
            Modelled{"compress",
                     [](auto a, auto b) {
                         const typename L::Mask m = low_bit_lanes<L>(a);
                         return L::bit_and(
                             L::compress(m, b),
                             lanes_of<L>(L::first_lanes(L::count(m)),
                                         0xffffffff));
                     },
                     [](W a, W b, int lane) {
                         int packed = 0;
                         for (int i = 0; i < L::lanes; ++i) {
                             if ((a[i] & 1) != 0 && packed++ == lane) {
                                 return b[i];
                             }
                         }
                         return 0u;
                     }},
            Modelled{"expand",
                     [](auto a, auto b) {
                         const typename L::Mask m = low_bit_lanes<L>(a);
                         return L::bit_and(L::expand(m, b),
                                           lanes_of<L>(m, 0xffffffff));
                     },
                     [](W a, W b, int lane) {
                         return (a[lane] & 1) != 0
                                    ? b[low_bits_below<L>(a, lane)]
                                    : 0u;
                     }});
    }
    else {
        return passed();
    }
}

// Integer lanes: the wrapping arithmetic, bit operations, shifts at every
// place the bodies shift by and at the ends, the spread and each byte.
template <class L>
CheckResult
check_integer_operations(int, std::uint8_t *)
{
    using W = const std::uint32_t *;
    return check_against_models<L>(
        Modelled{"add", [](auto a, auto b) { return L::add(a, b); },
                 [](W a, W b, int i) { return a[i] + b[i]; }},
        Modelled{"sub", [](auto a, auto b) { return L::sub(a, b); },
                 [](W a, W b, int i) { return a[i] - b[i]; }},
        Modelled{"bit_and", [](auto a, auto b) { return L::bit_and(a, b); },
                 [](W a, W b, int i) { return a[i] & b[i]; }},
        Modelled{"bit_or", [](auto a, auto b) { return L::bit_or(a, b); },
                 [](W a, W b, int i) { return a[i] | b[i]; }},
        Modelled{"bit_xor", [](auto a, auto b) { return L::bit_xor(a, b); },
                 [](W a, W b, int i) { return a[i] ^ b[i]; }},
        Modelled{"shift_right<1>",
                 [](auto a, auto) { return L::template shift_right<1>(a); },
                 [](W a, W, int i) { return a[i] >> 1; }},
        Modelled{"shift_right<8>",
                 [](auto a, auto) { return L::template shift_right<8>(a); },
                 [](W a, W, int i) { return a[i] >> 8; }},
        Modelled{"shift_right<16>",
                 [](auto a, auto) { return L::template shift_right<16>(a); },
                 [](W a, W, int i) { return a[i] >> 16; }},
        Modelled{"shift_right<24>",
                 [](auto a, auto) { return L::template shift_right<24>(a); },
                 [](W a, W, int i) { return a[i] >> 24; }},
        Modelled{"shift_right<31>",
                 [](auto a, auto) { return L::template shift_right<31>(a); },
                 [](W a, W, int i) { return a[i] >> 31; }},
        Modelled{"shift_left<1>",
                 [](auto a, auto) { return L::template shift_left<1>(a); },
                 [](W a, W, int i) { return a[i] << 1; }},
        Modelled{"shift_left<8>",
                 [](auto a, auto) { return L::template shift_left<8>(a); },
                 [](W a, W, int i) { return a[i] << 8; }},
        Modelled{"shift_left<24>",
                 [](auto a, auto) { return L::template shift_left<24>(a); },
                 [](W a, W, int i) { return a[i] << 24; }},
        Modelled{"shift_left<31>",
                 [](auto a, auto) { return L::template shift_left<31>(a); },
                 [](W a, W, int i) { return a[i] << 31; }},
        Modelled{"spread_byte",
                 [](auto a, auto) {
                     return L::spread_byte(L::bit_and(a, L::splat(0xff)));
                 },
                 [](W a, W, int i) { return (a[i] & 0xff) * 0x01010101u; }},
        // Bytes 1 and 2 by middle_byte where the lanes offer it.
        Modelled{"byte_of<0>",
                 [](auto a, auto) { return compositing::byte_of<L, 0>(a); },
                 [](W a, W, int i) { return a[i] & 0xff; }},
        Modelled{"byte_of<1>",
                 [](auto a, auto) { return compositing::byte_of<L, 1>(a); },
                 [](W a, W, int i) { return a[i] >> 8 & 0xff; }},
        Modelled{"byte_of<2>",
                 [](auto a, auto) { return compositing::byte_of<L, 2>(a); },
                 [](W a, W, int i) { return a[i] >> 16 & 0xff; }},
        Modelled{"byte_of<3>",
                 [](auto a, auto) { return compositing::byte_of<L, 3>(a); },
                 [](W a, W, int i) { return a[i] >> 24; }});
}

// Lane masks, made from lanes and from one another, seen as lanes of 1; a
// test of a whole mask is seen in every lane.
template <class L>
CheckResult
check_mask_operations(int, std::uint8_t *)
{
    using W = const std::uint32_t *;
    return check_against_models<L>(
        Modelled{"nonzero",
                 [](auto a, auto) { return lanes_of<L>(L::nonzero(a)); },
                 [](W a, W, int i) { return std::uint32_t{a[i] != 0}; }},
        Modelled{"zero", [](auto a, auto) { return lanes_of<L>(L::zero(a)); },
                 [](W a, W, int i) { return std::uint32_t{a[i] == 0}; }},
        Modelled{"equal",
                 [](auto a, auto b) { return lanes_of<L>(L::equal(a, b)); },
                 [](W a, W b, int i) { return std::uint32_t{a[i] == b[i]}; }},
        Modelled{"both",
                 [](auto a, auto b) {
                     return lanes_of<L>(
                         L::both(low_bit_lanes<L>(a), low_bit_lanes<L>(b)));
                 },
                 [](W a, W b, int i) { return a[i] & b[i] & 1; }},
        Modelled{"either",
                 [](auto a, auto b) {
                     return lanes_of<L>(
                         L::either(low_bit_lanes<L>(a), low_bit_lanes<L>(b)));
                 },
                 [](W a, W b, int i) { return (a[i] | b[i]) & 1; }},
        Modelled{"but_not",
                 [](auto a, auto b) {
                     return lanes_of<L>(
                         L::but_not(low_bit_lanes<L>(a), low_bit_lanes<L>(b)));
                 },
                 [](W a, W b, int i) { return a[i] & ~b[i] & 1; }},
        Modelled{"any_nonzero",
                 [](auto a, auto) { return L::splat(L::any_nonzero(a)); },
                 [](W a, W, int) {
                     std::uint32_t some = 0;
                     for (int i = 0; i < L::lanes; ++i) {
                         some |= a[i];
                     }
                     return std::uint32_t{some != 0};
                 }},
        Modelled{
            "any",
            [](auto a, auto) { return L::splat(L::any(low_bit_lanes<L>(a))); },
            [](W a, W, int) {
                return std::uint32_t{low_bits_below<L>(a, L::lanes) > 0};
            }},
        Modelled{
            "all",
            [](auto a, auto) { return L::splat(L::all(low_bit_lanes<L>(a))); },
            [](W a, W, int) {
                return std::uint32_t{low_bits_below<L>(a, L::lanes) ==
                                     L::lanes};
            }},
        Modelled{"count",
                 [](auto a, auto) {
                     return L::splat(static_cast<std::uint32_t>(
                         L::count(low_bit_lanes<L>(a))));
                 },
                 [](W a, W, int) {
                     return static_cast<std::uint32_t>(
                         low_bits_below<L>(a, L::lanes));
                 }},
        // Of every count 0 .. lanes, by the count of a's lanes.
        Modelled{"first_lanes",
                 [](auto a, auto) {
                     return lanes_of<L>(
                         L::first_lanes(L::count(low_bit_lanes<L>(a))));
                 },
                 [](W a, W, int i) {
                     return std::uint32_t{i < low_bits_below<L>(a, L::lanes)};
                 }},
        Modelled{"increment_where",
                 [](auto a, auto b) {
                     return L::increment_where(low_bit_lanes<L>(a), b);
                 },
                 [](W a, W b, int i) { return b[i] + (a[i] & 1); }});
}

// The lanes of half a group's double masks, 1 where set, through select and
// doubles_to_lanes.
template <class L>
typename L::Pixels
lanes_of_halves(typename L::DoubleMask low, typename L::DoubleMask high)
{
    const typename L::Doubles one = L::splat_double(1.0);
    const typename L::Doubles zero = L::splat_double(0.0);
    return L::doubles_to_lanes(L::select(low, one, zero),
                               L::select(high, one, zero));
}

// Half a group's doubles and their masks: bytes through doubles and back,
// the halves of a mask, both and any of them.
template <class L>
CheckResult
check_double_lanes(int, std::uint8_t *)
{
    using W = const std::uint32_t *;
    return check_against_models<L>(
        Modelled{"doubles_to_lanes of half_to_doubles",
                 [](auto a, auto) {
                     const auto bytes = L::bit_and(a, L::splat(0xff));
                     return L::doubles_to_lanes(
                         L::template half_to_doubles<0>(bytes),
                         L::template half_to_doubles<1>(bytes));
                 },
                 [](W a, W, int i) { return a[i] & 0xff; }},
        Modelled{"half_mask",
                 [](auto a, auto) {
                     const typename L::Mask m = low_bit_lanes<L>(a);
                     return lanes_of_halves<L>(L::template half_mask<0>(m),
                                               L::template half_mask<1>(m));
                 },
                 [](W a, W, int i) { return a[i] & 1; }},
        Modelled{"both of double masks",
                 [](auto a, auto b) {
                     const typename L::Mask m = low_bit_lanes<L>(a);
                     const typename L::Mask n = low_bit_lanes<L>(b);
                     return lanes_of_halves<L>(
                         L::both(L::template half_mask<0>(m),
                                 L::template half_mask<0>(n)),
                         L::both(L::template half_mask<1>(m),
                                 L::template half_mask<1>(n)));
                 },
                 [](W a, W b, int i) { return a[i] & b[i] & 1; }},
        Modelled{
            "any of double masks, 1 for the low half and 2 the high",
            [](auto a, auto) {
                const typename L::Mask m = low_bit_lanes<L>(a);
                return L::splat(
                    std::uint32_t{L::any(L::template half_mask<0>(m))} +
                    2 * std::uint32_t{L::any(L::template half_mask<1>(m))});
            },
            [](W a, W, int) {
                const int low = low_bits_below<L>(a, L::lanes / 2);
                const int high = low_bits_below<L>(a, L::lanes) - low;
                return std::uint32_t{low > 0} + 2 * std::uint32_t{high > 0};
            }});
}

// ---- memory ----------------------------------------------------------------

// Every count of the partial loads, their data ending at a guard page.
template <class L>
CheckResult
check_partial_loads(int, std::uint8_t *guard)
{
    constexpr int bytes = 4 * L::lanes;
    for (int i = 0; i < bytes; ++i) {
        guard[i - bytes] = static_cast<std::uint8_t>(7 * i + 1);  // never 0
    }
    for (int n = 0; n <= L::lanes; ++n) {
        const std::uint8_t *pixels = guard - 4 * n;
        const Words<L> loaded = Words<L>::of(L::load_partial(pixels, n));
        const std::uint8_t *coverage = guard - n;
        const Words<L> widened =
            Words<L>::of(L::load_coverage_partial(coverage, n));
        for (int lane = 0; lane < L::lanes; ++lane) {
            std::uint32_t pixel = 0;
            if (lane < n) {
                std::memcpy(&pixel, pixels + 4 * lane, sizeof pixel);
            }
            if (loaded.at[lane] != pixel) {
                return failure("load_partial of %d pixels: lane %d is %08x, "
                               "want %08x",
                               n, lane, loaded.at[lane], pixel);
            }
            const std::uint32_t byte = lane < n ? coverage[lane] : 0;
            if (widened.at[lane] != byte) {
                return failure("load_coverage_partial of %d bytes: lane %d "
                               "is %u, want %u",
                               n, lane, widened.at[lane], byte);
            }
        }
    }
    for (int n = 0; n <= bytes; ++n) {
        const std::uint8_t *first = guard - n;
        const Words<L> loaded = Words<L>::of(L::load_bytes_partial(first, n));
        for (int i = 0; i < bytes; ++i) {
            const int want = i < n ? first[i] : 0;
            if (loaded.bytes()[i] != want) {
                return failure("load_bytes_partial of %d bytes: byte %d is "
                               "%u, want %d",
                               n, i, loaded.bytes()[i], want);
            }
        }
    }
    const Words<L> whole = Words<L>::of(L::load(guard - bytes));
    const Words<L> widened = Words<L>::of(L::load_coverage(guard - L::lanes));
    for (int lane = 0; lane < L::lanes; ++lane) {
        std::uint32_t pixel;
        std::memcpy(&pixel, guard - bytes + 4 * lane, sizeof pixel);
        if (whole.at[lane] != pixel ||
            widened.at[lane] != guard[lane - L::lanes]) {
            return failure("load or load_coverage: lane %d differs", lane);
        }
    }
    return passed();
}

// The bytes from `area` on: the group's where `stored` has its lane (the
// group starting at `group`), the canary elsewhere.
template <class L>
CheckResult
check_stored(const char *what, const std::uint8_t *area, int area_bytes,
             const std::uint8_t *group, const Words<L> &values,
             std::uint32_t stored, std::uint8_t canary)
{
    for (int i = 0; i < area_bytes; ++i) {
        const std::ptrdiff_t offset = area + i - group;
        int want = canary;
        if (offset >= 0 && offset < 4 * L::lanes &&
            ((stored >> (offset / 4)) & 1)) {
            want = values.bytes()[offset];
        }
        if (area[i] != want) {
            return failure("%s, lanes %#x: byte %td from the group is %u, "
                           "want %d",
                           what, stored, offset, area[i], want);
        }
    }
    return passed();
}

// store_masked with every mask, between canaries and before a guard page
// (the lanes left out may lie past the buffer); store; count.
template <class L>
CheckResult
check_stores(int, std::uint8_t *guard)
{
    constexpr int bytes = 4 * L::lanes;
    constexpr std::uint8_t canary = 0xa5;
    constexpr std::uint32_t all_lanes = (std::uint64_t{1} << L::lanes) - 1;
    Words<L> values;
    for (int lane = 0; lane < L::lanes; ++lane) {
        values.at[lane] = 0x01020304u + 0x10101010u * lane;
    }
    const typename L::Pixels v = values.pixels();
    std::uint8_t *area = guard - 3 * bytes;
    std::uint8_t *group = area + bytes + 4;  // not aligned to its width
    for (std::uint32_t bits = 0; bits <= all_lanes; ++bits) {
        std::memset(area, canary, 3 * bytes);
        const typename L::Mask m = mask_of_bits<L>(bits);
        L::store_masked(group, v, m);
        CheckResult result = check_stored<L>("store_masked", area, 3 * bytes,
                                             group, values, bits, canary);
        if (result.failed) {
            return result;
        }
        const int lanes_in_mask = __builtin_popcount(bits);
        if (L::count(m) != lanes_in_mask || L::any(m) != (bits != 0) ||
            L::all(m) != (bits == all_lanes)) {
            return failure("count, any or all of lanes %#x", bits);
        }
    }
    for (int n = 0; n <= L::lanes; ++n) {
        std::memset(guard - 2 * bytes, canary, 2 * bytes);
        std::uint8_t *at_end = guard - 4 * n;
        L::store_masked(at_end, v, L::first_lanes(n));
        CheckResult result =
            check_stored<L>("store_masked of first_lanes before a guard page",
                            guard - 2 * bytes, 2 * bytes - 4 * n, at_end,
                            values, (std::uint64_t{1} << n) - 1, canary);
        if (result.failed) {
            return result;
        }
        for (int i = 0; i < 4 * n; ++i) {
            if (at_end[i] != values.bytes()[i]) {
                return failure("store_masked of first_lanes(%d) before a "
                               "guard page: byte %d differs",
                               n, i);
            }
        }
        if (L::count(L::first_lanes(n)) != n) {
            return failure("count(first_lanes(%d)) is %d", n,
                           L::count(L::first_lanes(n)));
        }
    }
    std::memset(guard - 2 * bytes, canary, 2 * bytes);
    L::store(guard - bytes, v);
    return check_stored<L>("store", guard - 2 * bytes, 2 * bytes,
                           guard - bytes, values, all_lanes, canary);
}

// ---- integer lanes ---------------------------------------------------------

// Every value from -2^16 to 2^15 - 1 and the most negative ones, in every
// channel.
template <class L>
CheckResult
check_pack_bytes(int, std::uint8_t *)
{
    constexpr std::int32_t extremes[] = {INT32_MIN,  INT32_MIN + 1,
                                         -(1 << 30), -(1 << 24),
                                         -(1 << 20), -(1 << 17)};
    constexpr int extreme_count = sizeof extremes / sizeof extremes[0];
    constexpr int count = extreme_count + (1 << 16) + (1 << 15);
    const auto value = [&](int i) {
        i %= count;
        return i < extreme_count ? extremes[i]
                                 : -(1 << 16) + (i - extreme_count);
    };
    for (int first = 0; first < count; first += L::lanes) {
        Words<L> channels[4];
        for (int lane = 0; lane < L::lanes; ++lane) {
            for (int c = 0; c < 4; ++c) {
                channels[c].at[lane] =
                    static_cast<std::uint32_t>(value(first + lane + c * 7919));
            }
        }
        const Words<L> packed = Words<L>::of(
            L::pack_bytes(channels[0].pixels(), channels[1].pixels(),
                          channels[2].pixels(), channels[3].pixels()));
        for (int lane = 0; lane < L::lanes; ++lane) {
            for (int c = 0; c < 4; ++c) {
                const auto input =
                    static_cast<std::int32_t>(channels[c].at[lane]);
                const int want = input < 0 ? 0 : input > 255 ? 255 : input;
                const int got = packed.bytes()[4 * lane + c];
                if (got != want) {
                    return failure("pack_bytes: channel %d of %d gave %d, "
                                   "want %d",
                                   c, input, got, want);
                }
            }
        }
    }
    return passed();
}

// Every mask, over a group whose pixels are all opaque or all but one,
// that one's alpha just below 255 or far from it; the colour bytes all
// set in some lanes and clear in others.
template <class L>
CheckResult
check_opaque_where(int, std::uint8_t *)
{
    constexpr std::uint32_t alphas[] = {0, 1, 127, 128, 254};
    for (std::uint32_t bits = 0; bits < (1u << L::lanes); ++bits) {
        const typename L::Mask m = mask_of_bits<L>(bits);
        for (int lane = -1; lane < L::lanes; ++lane) {
            for (const std::uint32_t alpha : alphas) {
                Words<L> v;
                for (int i = 0; i < L::lanes; ++i) {
                    v.at[i] = (i == lane ? alpha : 255) << 24 |
                              (i % 2 == 0 ? 0xffffff : 0);
                }
                const bool want = lane < 0 || ((bits >> lane) & 1) == 0;
                if (compositing::opaque_where<L>(m, v.pixels()) != want) {
                    return failure("opaque_where of mask %#x with alpha %u "
                                   "in lane %d gave %d",
                                   bits, alpha, lane, !want);
                }
                if (lane < 0) {
                    break;
                }
            }
        }
    }
    return passed();
}

// Every weight, toward and from byte, in every byte of the group.
template <class L>
CheckResult
check_lerp_bytes(int shard, std::uint8_t *)
{
    constexpr std::uint32_t inputs = 1u << 24;
    constexpr std::uint32_t per_shard = inputs / lerp_bytes_shards;
    constexpr int bytes = 4 * L::lanes;
    const std::uint32_t end = per_shard * (shard + 1);
    for (std::uint32_t first = per_shard * shard; first < end;
         first += bytes) {
        Words<L> weight, toward, from;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t t = first + i;
            reinterpret_cast<std::uint8_t *>(weight.at)[i] = t >> 16;
            reinterpret_cast<std::uint8_t *>(toward.at)[i] = t >> 8;
            reinterpret_cast<std::uint8_t *>(from.at)[i] = t;
        }
        const Words<L> lerped = Words<L>::of(
            L::lerp_bytes(weight.pixels(), toward.pixels(), from.pixels()));
        for (int i = 0; i < bytes; ++i) {
            const unsigned w = weight.bytes()[i];
            const unsigned a = toward.bytes()[i];
            const unsigned b = from.bytes()[i];
            const unsigned want = (w * a + (255 - w) * b + 127) / 255;
            if (lerped.bytes()[i] != want) {
                return failure("lerp_bytes(%u, %u, %u) in byte %d gave %u, "
                               "want %u",
                               w, a, b, i, lerped.bytes()[i], want);
            }
        }
    }
    return passed();
}

// Every weight with every (toward, from) pair of bytes in a colour byte:
// lane i weighs by w + 37 i and its colour bytes take the pairs 3 i .. 3 i
// + 2 of each block of 3 * lanes, so a pair lies in a lane its number
// fixes, which meets every weight as w goes round.  The alpha byte, given
// pairs of its own, must be from's.
template <class L>
CheckResult
check_lerp_colors(int shard, std::uint8_t *)
{
    constexpr std::uint32_t weights_per_shard = 256 / lerp_bytes_shards;
    constexpr std::uint32_t block = 3 * L::lanes;
    for (std::uint32_t w = weights_per_shard * shard;
         w < weights_per_shard * (shard + 1); ++w) {
        for (std::uint32_t first = 0; first < 65536; first += block) {
            Words<L> weight, toward, from;
            for (int i = 0; i < L::lanes; ++i) {
                weight.at[i] = (w + 37 * i) & 255;
                std::uint8_t *t = reinterpret_cast<std::uint8_t *>(toward.at);
                std::uint8_t *f = reinterpret_cast<std::uint8_t *>(from.at);
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t pair = (first + 3 * i + c) & 0xffff;
                    t[4 * i + c] = pair >> 8;
                    f[4 * i + c] = pair;
                }
                t[4 * i + 3] = (first >> 8) + 91 * i;
                f[4 * i + 3] = first + 53 * i + w;
            }
            const Words<L> lerped = Words<L>::of(L::lerp_colors(
                weight.pixels(), toward.pixels(), from.pixels()));
            for (int i = 0; i < 4 * L::lanes; ++i) {
                const unsigned wi = weight.at[i / 4];
                const unsigned a = toward.bytes()[i];
                const unsigned b = from.bytes()[i];
                const unsigned want =
                    i % 4 == 3 ? b : (wi * a + (255 - wi) * b + 127) / 255;
                if (lerped.bytes()[i] != want) {
                    return failure("lerp_colors(%u, %u, %u) in byte %d gave "
                                   "%u, want %u",
                                   wi, a, b, i, lerped.bytes()[i], want);
                }
            }
        }
    }
    return passed();
}

// rounded_div255 (multiply_shift_right) for every x up to 65,407;
// multiply_small for every a below 2^15 by the b that matter.
template <class L>
CheckResult
check_multiplies(int, std::uint8_t *)
{
    constexpr std::uint32_t rounded_last =
        0xffff - compositing::exactness::rounded_div255_bias;
    for (std::uint32_t first = 0; first <= rounded_last; first += L::lanes) {
        const typename L::Pixels x = counting_from<L>(first, rounded_last);
        const Words<L> quotient =
            Words<L>::of(compositing::rounded_div255<L>(x));
        const Words<L> inputs = Words<L>::of(x);
        for (int lane = 0; lane < L::lanes; ++lane) {
            if (quotient.at[lane] != (inputs.at[lane] + 127) / 255) {
                return failure("rounded_div255(%u) gave %u", inputs.at[lane],
                               quotient.at[lane]);
            }
        }
    }
    constexpr std::uint32_t factors[] = {0, 1, 2, 254, 255, 256, 12345, 32767};
    for (std::uint32_t b : factors) {
        for (std::uint32_t first = 0; first < (1u << 15); first += L::lanes) {
            const typename L::Pixels a = counting_from<L>(first, 0x7fff);
            const Words<L> product =
                Words<L>::of(L::multiply_small(a, L::splat(b)));
            const Words<L> inputs = Words<L>::of(a);
            for (int lane = 0; lane < L::lanes; ++lane) {
                if (product.at[lane] != inputs.at[lane] * b) {
                    return failure("multiply_small(%u, %u) gave %u",
                                   inputs.at[lane], b, product.at[lane]);
                }
            }
        }
    }
    return passed();
}

// ---- float lanes -----------------------------------------------------------

// |r * v - 1| of every lane above `bound`, and the first such lane with its
// error in units of 2^-24 (thousandths).
template <class L>
CheckResult
check_relative_error(const char *what, std::uint32_t first,
                     typename L::Floats v, typename L::Floats r, float bound)
{
    const typename L::Floats error =
        L::multiply_add(r, v, L::splat_float(-1.0f));
    const typename L::Floats magnitude =
        L::max(error, L::sub(L::splat_float(0.0f), error));
    const typename L::Mask too_far =
        L::greater(magnitude, L::splat_float(bound));
    if (!L::any(too_far)) {
        return passed();
    }
    const int lane = first_lane<L>(too_far);
    const Words<L> units = Words<L>::of(
        L::round_to_int(L::mul(magnitude, L::splat_float(0x1p24f * 1000.0f))));
    return failure("%s of %u is %.3f units of 2^-24 from its inverse, more "
                   "than %.3f",
                   what, first + lane, units.at[lane] / 1000.0,
                   bound * 0x1p24);
}

// Every divisor 1 .. 65025 (the floor divisor's, at least 255, among them).
template <class L>
CheckResult
check_reciprocal_estimate(int, std::uint8_t *)
{
    if constexpr (!L::native_floor_divide) {
        for (std::uint32_t first = 1; first <= 65025; first += L::lanes) {
            const typename L::Floats v =
                L::to_float(counting_from<L>(first, 65025));
            const CheckResult result = check_relative_error<L>(
                "reciprocal_estimate", first, v, L::reciprocal_estimate(v),
                1.5f * 0x1p-12f);
            if (result.failed) {
                return result;
            }
        }
    }
    return passed();
}

// Every integral total 1 .. 2^24 - 1.
template <class L>
CheckResult
check_refined_reciprocal(int shard, std::uint8_t *)
{
    constexpr std::uint32_t per_shard = (1u << 24) / refined_reciprocal_shards;
    const std::uint32_t end = per_shard * (shard + 1);
    for (std::uint32_t first = shard == 0 ? 1 : per_shard * shard; first < end;
         first += L::lanes) {
        const typename L::Floats v =
            L::to_float(counting_from<L>(first, end - 1));
        const CheckResult result =
            check_relative_error<L>("refined_reciprocal", first, v,
                                    L::refined_reciprocal(v), 4.3f * 0x1p-24f);
        if (result.failed) {
            return result;
        }
        if constexpr (L::native_divide) {
            // Within an ulp, as the float filter's argument takes it.
            const CheckResult quotient = check_relative_error<L>(
                "divide", first, v, L::divide(L::splat_float(1.0f), v),
                0x1p-23f);
            if (quotient.failed) {
                return quotient;
            }
        }
    }
    return passed();
}

// Over 1e-6 < v < 2^31: every third mantissa of 21 bits at exponents from
// -19 to 30, and every one at exponent 0.
template <class L>
CheckResult
check_refined_double_reciprocal(int, std::uint8_t *)
{
    constexpr std::uint32_t mantissas = 1u << 20;
    // One Newton step from an estimate within its documented 2^-14 (AMD's
    // rcp14 comes within 2^-14.2; Intel's within far less).
    const double bound = std::exp2(-27.9);
    for (int exponent = -19; exponent <= 30; ++exponent) {
        const std::uint32_t step = exponent == 0 ? 1 : 3;
        const typename L::Doubles scale =
            L::splat_double(std::ldexp(1.0, exponent - 20));
        for (std::uint32_t first = mantissas; first < 2 * mantissas;
             first += step * L::lanes) {
            Words<L> words;
            for (int lane = 0; lane < L::lanes; ++lane) {
                const std::uint32_t k = first + step * lane;
                words.at[lane] = k < 2 * mantissas ? k : 2 * mantissas - 1;
            }
            const typename L::Pixels k = words.pixels();
            const typename L::Doubles halves[2] = {
                L::mul(L::template half_to_doubles<0>(k), scale),
                L::mul(L::template half_to_doubles<1>(k), scale)};
            for (const typename L::Doubles &v : halves) {
                const typename L::Doubles error = L::multiply_add(
                    L::refined_reciprocal(v), v, L::splat_double(-1.0));
                const typename L::Doubles magnitude =
                    L::max(error, L::sub(L::splat_double(0.0), error));
                if (L::any(L::greater(magnitude, L::splat_double(bound)))) {
                    return failure("refined_reciprocal of doubles: some v in "
                                   "[%u, %u] * 2^%d is more than 2^-27.9 "
                                   "from its inverse",
                                   first, first + step * (L::lanes - 1),
                                   exponent - 20);
                }
            }
        }
    }
    return passed();
}

// The floor divisor of every q = 255 k (the blit's oa x 255, and 65025),
// at y = v q - 2 .. v q + 1 for every quotient up to 262 and y below 2^24:
// its floor is monotone in y, so it is right everywhere if right at both
// sides of every step.  From 255 on the quotient need only stay 255 or
// more (the pack limits it).
template <class L>
CheckResult
check_floor_divisor(int, std::uint8_t *)
{
    constexpr std::uint32_t largest_quotient = 262;
    for (std::uint32_t k = 1; k <= 255; ++k) {
        const std::uint32_t q = 255 * k;
        const auto divisor =
            compositing::FloorDivisor<L>::of(L::splat_float(float(q)));
        std::uint32_t dividends[4 * (largest_quotient + 2) + L::lanes];
        int count = 0;
        for (std::uint32_t v = 0; v <= largest_quotient + 1; ++v) {
            for (std::int64_t d = -2; d <= 1; ++d) {
                const std::int64_t y = std::int64_t{v} * q + d;
                if (y >= 0 && y < (1 << 24) && y / q <= largest_quotient) {
                    dividends[count++] = static_cast<std::uint32_t>(y);
                }
            }
        }
        for (int first = 0; first < count; first += L::lanes) {
            Words<L> y;
            for (int lane = 0; lane < L::lanes; ++lane) {
                y.at[lane] = dividends[std::min(first + lane, count - 1)];
            }
            const Words<L> quotient =
                Words<L>::of(divisor.floor(L::to_float(y.pixels())));
            for (int lane = 0; lane < L::lanes; ++lane) {
                const std::uint32_t want = y.at[lane] / q;
                const std::uint32_t got = quotient.at[lane];
                if (want < 255 ? got != want : got < 255 || got >= (1 << 15)) {
                    return failure("floor divisor of %u: %u gave %u, want %u",
                                   q, y.at[lane], got, want);
                }
            }
        }
    }
    return passed();
}

// Every n below 2^24.
template <class L>
CheckResult
check_quotient_by_65025(int shard, std::uint8_t *)
{
    constexpr std::uint32_t per_shard = (1u << 24) / quotient_by_65025_shards;
    const std::uint32_t end = per_shard * (shard + 1);
    for (std::uint32_t first = per_shard * shard; first < end;
         first += L::lanes) {
        const typename L::Pixels n = counting_from<L>(first, end - 1);
        const Words<L> quotient =
            Words<L>::of(compositing::quotient_by_65025<L>(L::to_float(n)));
        for (int lane = 0; lane < L::lanes; ++lane) {
            const std::uint32_t value = std::min(first + lane, end - 1);
            if (quotient.at[lane] != value / 65025) {
                return failure("quotient_by_65025(%u) gave %u, want %u", value,
                               quotient.at[lane], value / 65025);
            }
        }
    }
    return passed();
}

// round_to_int and round_nearest at every half, ties to even; the largest
// distance to the nearest integer (native or composed) at every eighth.
template <class L>
CheckResult
check_rounding(int, std::uint8_t *)
{
    for (int first = -600; first < 600; first += L::lanes) {
        Words<L> odd;
        for (int lane = 0; lane < L::lanes; ++lane) {
            odd.at[lane] = static_cast<std::uint32_t>(2 * (first + lane) + 1);
        }
        const Words<L> rounded = Words<L>::of(L::round_to_int(
            L::mul(L::to_float(odd.pixels()), L::splat_float(0.5f))));
        for (int lane = 0; lane < L::lanes; ++lane) {
            const int k = first + lane;  // the input is k + 0.5
            const int want = (k & 1) == 0 ? k : k + 1;
            if (static_cast<std::int32_t>(rounded.at[lane]) != want) {
                return failure("round_to_int(%d.5) gave %d", k,
                               static_cast<std::int32_t>(rounded.at[lane]));
            }
        }
    }
    for (std::uint32_t first = 0; first < 255; first += L::lanes) {
        // k + 0.5 for k = 0 .. 254, to doubles and back.
        const typename L::Pixels odd =
            L::add(L::template shift_left<1>(counting_from<L>(first, 254)),
                   L::splat(1));
        const typename L::Doubles half = L::splat_double(0.5);
        const Words<L> rounded = Words<L>::of(L::doubles_to_lanes(
            L::round_nearest(
                L::mul(L::template half_to_doubles<0>(odd), half)),
            L::round_nearest(
                L::mul(L::template half_to_doubles<1>(odd), half))));
        for (int lane = 0; lane < L::lanes; ++lane) {
            const std::uint32_t k = std::min(first + lane, 254u);
            const std::uint32_t want = (k & 1) == 0 ? k : k + 1;
            if (rounded.at[lane] != want) {
                return failure("round_nearest(%u.5) gave %u", k,
                               rounded.at[lane]);
            }
        }
    }
    // Eighths x = e / 8 for e in -4096 .. 4095, the three arguments apart.
    for (int first = -4096; first < 4096; first += L::lanes) {
        Words<L> eighths[3];
        Words<L> largest;
        for (int lane = 0; lane < L::lanes; ++lane) {
            int most = 0;
            for (int a = 0; a < 3; ++a) {
                const int e = (first + lane + 1361 * a + 4096) % 8192 - 4096;
                eighths[a].at[lane] = static_cast<std::uint32_t>(e);
                const int below = e & 7;  // e mod 8, e being negative or not
                most = std::max(most, std::min(below, 8 - below));
            }
            largest.at[lane] = static_cast<std::uint32_t>(most);
        }
        const typename L::Floats eighth = L::splat_float(0.125f);
        const typename L::Floats want =
            L::mul(L::to_float(largest.pixels()), eighth);
        const typename L::Floats got =
            compositing::largest_distance_to_nearest<L>(
                L::mul(L::to_float(eighths[0].pixels()), eighth),
                L::mul(L::to_float(eighths[1].pixels()), eighth),
                L::mul(L::to_float(eighths[2].pixels()), eighth));
        const typename L::Mask wrong =
            L::either(L::greater(got, want), L::greater(want, got));
        if (L::any(wrong)) {
            const int lane = first_lane<L>(wrong);
            return failure("largest_distance_to_nearest of floats %d/8, %d/8 "
                           "and %d/8 is not %u/8",
                           static_cast<std::int32_t>(eighths[0].at[lane]),
                           static_cast<std::int32_t>(eighths[1].at[lane]),
                           static_cast<std::int32_t>(eighths[2].at[lane]),
                           largest.at[lane]);
        }
        const typename L::Doubles double_eighth = L::splat_double(0.125);
        for (int half = 0; half < 2; ++half) {
            const auto doubles = [&](const Words<L> &words) {
                // Through unsigned lanes: the values plus 4096, less it
                // again, as doubles.
                const typename L::Pixels shifted =
                    L::add(words.pixels(), L::splat(4096));
                const typename L::Doubles values =
                    half == 0 ? L::template half_to_doubles<0>(shifted)
                              : L::template half_to_doubles<1>(shifted);
                return L::mul(L::sub(values, L::splat_double(4096.0)),
                              double_eighth);
            };
            const typename L::Doubles got_double =
                compositing::largest_distance_to_nearest<L>(
                    doubles(eighths[0]), doubles(eighths[1]),
                    doubles(eighths[2]));
            const typename L::Doubles want_double = doubles(largest);
            if (L::any(L::greater(got_double, want_double)) ||
                L::any(L::greater(want_double, got_double))) {
                return failure("largest_distance_to_nearest of doubles "
                               "around %d/8 is wrong",
                               first);
            }
        }
    }
    return passed();
}

// Every check, once: its name, its shards, and its function for L, null
// where L lacks the operation.
template <class L>
constexpr OperationCheck operation_checks[] = {
    {"CompressExpand", 1,
     L::stages_division ? check_compress_expand<L> : nullptr},
    {"IntegerOperations", 1, check_integer_operations<L>},
    {"MaskOperations", 1, check_mask_operations<L>},
    {"DoubleLanes", 1, check_double_lanes<L>},
    {"PartialLoads", 1, check_partial_loads<L>},
    {"Stores", 1, check_stores<L>},
    {"PackBytes", 1, check_pack_bytes<L>},
    {"LerpBytes", lerp_bytes_shards, check_lerp_bytes<L>},
    {"LerpColors", lerp_bytes_shards, check_lerp_colors<L>},
    {"OpaqueWhere", 1, check_opaque_where<L>},
    {"Multiplies", 1, check_multiplies<L>},
    {"ReciprocalEstimate", 1,
     L::native_floor_divide ? nullptr : check_reciprocal_estimate<L>},
    {"RefinedReciprocal", refined_reciprocal_shards,
     check_refined_reciprocal<L>},
    {"RefinedDoubleReciprocal", 1, check_refined_double_reciprocal<L>},
    {"FloorDivisor", 1, check_floor_divisor<L>},
    {"QuotientBy65025", quotient_by_65025_shards, check_quotient_by_65025<L>},
    {"Rounding", 1, check_rounding<L>},
};

// Lane set L's checks, for its lane_checks_<isa>.cpp's list.
template <class L>
constexpr LaneSetChecks
lane_set(const char *name, bool (*supported)())
{
    return LaneSetChecks{
        name, supported, operation_checks<L>,
        static_cast<int>(sizeof operation_checks<L> / sizeof(OperationCheck))};
}

template <std::size_t count>
constexpr LaneSetList
lane_set_list(const LaneSetChecks (&lane_sets)[count])
{
    return LaneSetList{lane_sets, static_cast<int>(count)};
}

}  // namespace
}  // namespace lane_checks
