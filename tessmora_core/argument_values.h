// The public calls' small arguments, from the objects users pass: positions
// (x, y), source corners and boxes, colours (red, green, blue) and
// opacities, as tuples or other sequences of integers, each converted
// through __index__ (so 2.5 is refused, not truncated).  A null object is
// an argument the call left out and gives the parameter's default, the one
// its text signature shows (binding.h).  Each returns 0, or -1 with a
// TypeError, ValueError or OverflowError naming its subject.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "argument_errors.h"

namespace tessmora {

// Positions are exact; one past +-2^40 lies outside any frame the kernels
// address, so a farther one is brought to that and clipping stays in 64
// bits.
inline constexpr std::int64_t farthest_position = std::int64_t{1} << 40;

struct Position {
    std::int64_t x;
    std::int64_t y;
};

// A corner means the box from it to the image's far edges.
struct SourceRegion {
    bool is_box;
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
};

struct Colour {
    std::int32_t red;
    std::int32_t green;
    std::int32_t blue;
};

int
convert_position(PyObject *object, const Subject &subject, Position *position);

int
convert_source_region(PyObject *object, const Subject &subject,
                      SourceRegion *region);

int
convert_colour(PyObject *object, const Subject &subject, Colour *colour);

int
convert_alpha(PyObject *object, const Subject &subject, std::int32_t *alpha);

// A solid colour and its opacity, as the blends take them.
struct Paint {
    Colour colour;
    std::int32_t alpha;
};

// The arguments `colour` and `alpha`, in that order.
int
convert_paint(PyObject *colour, PyObject *alpha, Paint *paint);

}  // namespace tessmora
