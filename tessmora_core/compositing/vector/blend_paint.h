// What a solid-colour mask blend call paints, in lanes, formed once per
// call (blend_body.h) and read by every group.
#pragma once

#include "vector/vector_prelude.h"  // first: region code only

#include "reference/pixel.h"

namespace tessmora::compositing {
namespace {

// The integer and float lanes hold the call's colours and alpha, exact
// wherever the paint is in range, the only paint the float filter takes;
// the double lanes hold the reference's own doubles.
template <class L>
struct BlendPaint {
    SolidPaint reference;
    bool in_range;
    bool opaque;               // in range with alpha 255
    typename L::Pixels solid;  // the pixel full coverage paints when opaque
    typename L::Pixels colors_int[3];
    typename L::Floats colors_float[3];
    typename L::Floats alpha_float;
    typename L::Doubles colors[3];
    typename L::Doubles alpha_fraction;
};

}  // namespace
}  // namespace tessmora::compositing
