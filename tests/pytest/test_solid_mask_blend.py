"""blend_solid_mask_rgba_u8 through the module: the double-precision blend of
one pixel and the order of its operations, the clipping of the mask to the
frame, positions far outside, the bounds rule, and a property test against
the pure-Python model."""

import math
import random

import pytest
from hypothesis import event, given, strategies as st

import tessmora_core._accel_native as native
from conftest import (blend, blend_args, buffer_contents, buffer_lengths, expect_refusal,
                      pixel_mismatches, rgba)
from models import blend_refusal, blend_solid_mask, clipped_positions
from refusals import blend_bounds_call
from strategies import byte_strings, mostly, slack

INT_MAX = 2**31 - 1
INT_MIN = -2**31
POSITION = ("frame_width", "frame_height", "mask_width", "mask_height", "x", "y")


def position(args):
    return {name: args[name] for name in POSITION}


def model_result(args):
    """The destination bytes the model computes, on a copy."""
    destination, mask = buffer_contents(args)
    if destination is None:
        return None
    destination = bytearray(destination)
    blend_solid_mask(destination, mask,
                     **{name: value for name, value in args.items()
                        if name not in ("destination", "mask")})
    return bytes(destination)


# ---- one pixel ---------------------------------------------------------------

# 1 x 1 frame, 1 x 1 mask at (0, 0): destination pixel, coverage, colour
# (one value stands for all three components), alpha, the pixel afterwards.
ONE_PIXEL = [
    pytest.param((200, 100, 50, 128), 51, (0, 0, 255), 200, (146, 73, 105, 148),
                 id="worked example"),
    pytest.param((9, 8, 7, 6), 255, (300, -5, 1000), 255, (255, 0, 255, 255),
                 id="opaque paint replaces the pixel, colour limited to a byte"),
    pytest.param((255, 255, 255, 0), 255, (300, -5, 1000), 255, (255, 0, 255, 255),
                 id="opaque paint over a transparent pixel"),
    pytest.param((10, 20, 30, 0), 128, (90, 80, 70), 255, (90, 80, 70, 128),
                 id="transparent destination takes the colour"),
    pytest.param((10, 20, 30, 40), 200, (200, 100, 50), 0, (10, 20, 30, 40),
                 id="alpha 0 writes the pixel's own values back"),
    pytest.param((10, 20, 30, 0), 200, (200, 100, 50), 0, (0, 0, 0, 0),
                 id="alpha 0 over alpha 0 clears the pixel"),
    pytest.param((0, 50, 100, 255), 255, (100, 100, 100), 510, (200, 150, 100, 255),
                 id="alpha above 255 strengthens the paint"),
    pytest.param((10, 20, 30, 0), 255, (-100, 100, 0), -255, (100, 0, 0, 0),
                 id="negative alpha"),
    pytest.param((0, 0, 0, 255), 255, (INT_MAX, 1000, 5), 510, (255, 255, 10, 255),
                 id="blended values far above 255 store 255"),
    pytest.param((10, 20, 30, 255), 255, (INT_MIN, INT_MAX, 0), INT_MIN, (255, 0, 255, 255),
                 id="magnitudes near 2**31 are limited, not wrapped"),
]

# Each result changes when the named step is done the nearby other way.
OPERATION_ORDER = [
    pytest.param((5, 5, 5, 2), 150, 117, 1, (30, 30, 30, 3),
                 id="colour multiply-add fused"),
    pytest.param((5, 5, 5, 170), 90, 246, 1, (6, 6, 6, 170),
                 id="output_alpha multiply-add fused"),
    pytest.param((10, 10, 10, 170), 90, 251, 1, (10, 10, 10, 170),
                 id="(1 - source_alpha) times (destination_alpha times D)"),
    pytest.param((0, 0, 0, 40), 180, 248, 2, (9, 9, 9, 41),
                 id="source_alpha as the product of two quotients"),
    pytest.param((111, 111, 111, 2), 150, 223, 1, (136, 136, 136, 3),
                 id="136.5 goes to the even 136"),
    pytest.param((0, 0, 0, 6), 150, 95, 1, (8, 8, 8, 7),
                 id="8.5 goes to the even 8"),
]


def one_pixel_args(destination, coverage, colour, alpha):
    if isinstance(colour, int):
        colour = (colour,) * 3
    red, green, blue = colour
    return blend_args(rgba(destination), bytes([coverage]), red=red, green=green,
                      blue=blue, alpha=alpha)


@pytest.mark.parametrize("destination, coverage, colour, alpha, result",
                         ONE_PIXEL + OPERATION_ORDER)
def test_one_pixel(destination, coverage, colour, alpha, result):
    args = one_pixel_args(destination, coverage, colour, alpha)
    # The table pins the model too, so the property test's oracle is sound.
    assert model_result(args) == bytes(result)
    blend(**args)
    assert tuple(args["destination"]) == result


def round_half_up(v):
    return max(0, min(255, math.floor(v + 0.5)))


def round_half_even(v):
    # Python's round() on a float is exact and rounds halves to even.
    return max(0, min(255, round(v)))


def blend_done_otherwise(pixel, coverage, colour, alpha, step):
    """One pixel blended with `step` (an id of OPERATION_ORDER) done the
    nearby other way, everything else as the kernel does it."""
    def unfused(a, b, c):
        return a * b + c
    fuse_colour = unfused if step == "colour multiply-add fused" else math.fma
    fuse_alpha = unfused if step == "output_alpha multiply-add fused" else math.fma
    to_byte = round_half_up if "goes to the even" in step else round_half_even
    d = list(pixel)
    destination_alpha = d[3] / 255.0
    if step == "source_alpha as the product of two quotients":
        source_alpha = (alpha * coverage) / 65025.0
    else:
        source_alpha = (alpha / 255.0) * (coverage / 255.0)
    one_minus = 1.0 - source_alpha
    output_alpha = fuse_alpha(destination_alpha, one_minus, source_alpha)
    safe_alpha = output_alpha if output_alpha > 1e-6 else 1.0
    for channel in range(3):
        if step.startswith("(1 - source_alpha)"):
            faded = (one_minus * destination_alpha) * d[channel]
        else:
            faded = one_minus * (destination_alpha * d[channel])
        d[channel] = to_byte(fuse_colour(colour, source_alpha, faded) / safe_alpha)
    d[3] = to_byte(output_alpha * 255.0)
    return tuple(d)


@pytest.mark.parametrize("destination, coverage, colour, alpha, result", OPERATION_ORDER)
def test_each_order_row_tells_its_step_apart(request, destination, coverage, colour,
                                             alpha, result):
    # A row that some nearby order also satisfied would prove nothing.
    step = request.node.callspec.id
    assert blend_done_otherwise(destination, coverage, colour, alpha, "") == result
    assert blend_done_otherwise(destination, coverage, colour, alpha, step) != result


@pytest.mark.parametrize("colour, alpha", [
    pytest.param((117, 251, 248), 1, id="faintest paint"),
    pytest.param((95, 223, 246), 2, id="alpha 2"),
    pytest.param((200, 100, 50), 128, id="half"),
    pytest.param((0, 0, 255), 200, id="alpha 200"),
    pytest.param((90, 80, 70), 255, id="opaque"),
    pytest.param((300, -5, 1000), 510, id="beyond a byte"),
    pytest.param((-100, 100, 0), -255, id="negative alpha"),
])
def test_every_destination_alpha_and_coverage_matches_the_model(colour, alpha):
    # One 256 x 256 call: destination alpha by row, coverage by column,
    # seeded random colour bytes.  Values a few units in the last place from
    # a half occur among these; the model rounds them as the kernel must.
    rng = random.Random(alpha)
    destination = bytearray()
    for da in range(256):
        for _ in range(256):
            destination += rng.randbytes(3) + bytes([da])
    red, green, blue = colour
    args = blend_args(destination, bytes(range(256)) * 256, frame_width=256,
                      frame_height=256, mask_width=256, mask_height=256, red=red,
                      green=green, blue=blue, alpha=alpha)
    expected = model_result(args)
    blend(**args)
    assert pixel_mismatches(destination, expected) == []


# ---- the mask over the frame --------------------------------------------------------

def test_coverage_0_leaves_its_pixel_untouched():
    destination = bytearray([1, 2, 3, 4, 5, 6, 7, 8])
    blend(destination=destination, mask=bytes([0, 255]), frame_width=2, mask_width=2,
          red=200, green=100, blue=50, alpha=255)
    assert list(destination) == [1, 2, 3, 4, 200, 100, 50, 255]


@pytest.mark.parametrize("mask, keywords, result", [
    pytest.param(
        [11, 22, 33, 44, 55, 66, 77, 88, 99],
        dict(mask_width=3, mask_height=3, x=-1, y=-1, red=255, alpha=255),
        [163, 60, 61, 136, 173, 57, 58, 145, 189, 49, 50, 161, 196, 47, 47, 169],
        id="negative position uses mask bytes 4, 5, 7 and 8"),
    pytest.param(
        [255, 128, 64, 32],
        dict(mask_width=2, mask_height=2, x=1, y=1, blue=255, alpha=128),
        list(range(100, 112)) + [35, 35, 211, 185],
        id="past the right and bottom edges only the last pixel changes"),
])
def test_mask_partly_outside(mask, keywords, result):
    args = blend_args(bytearray(range(100, 116)), bytes(mask), frame_width=2,
                      frame_height=2, **keywords)
    assert model_result(args) == bytes(result)
    blend(**args)
    assert list(args["destination"]) == result


def test_mask_that_aliases_the_frame_is_read_pixel_by_pixel():
    # The mask is the frame's bytes from byte 1: pixel 0's coverage is its own
    # green, read before the pixel is written; pixel 1's is pixel 0's blue
    # after that write (50, not the 7 it was).
    array = bytearray([0, 255, 7, 0, 0, 0, 0, 0])
    blend(destination=array, mask=memoryview(array)[1:], frame_width=2, mask_width=2,
          red=200, green=100, blue=50, alpha=255)
    assert list(array) == [200, 100, 50, 255, 200, 100, 50, 50]


# A 3 x 3 transparent frame of (1, 2, 3, 0) under opaque paint (200, 100, 50):
# a pixel under mask byte c becomes (200, 100, 50, c), so the alpha bytes
# afterwards show which mask byte landed where (0: the pixel is untouched).
TWO_BY_TWO = (10, 20, 30, 40)
CLIPPING = [
    pytest.param(TWO_BY_TWO, 2, 2, 1, 1, ((0, 0, 0), (0, 10, 20), (0, 30, 40)), id="inside"),
    pytest.param(TWO_BY_TWO, 2, 2, -1, 0, ((20, 0, 0), (40, 0, 0), (0, 0, 0)), id="left"),
    pytest.param(TWO_BY_TWO, 2, 2, 2, 1, ((0, 0, 0), (0, 0, 10), (0, 0, 30)), id="right"),
    pytest.param(TWO_BY_TWO, 2, 2, 1, -1, ((0, 30, 40), (0, 0, 0), (0, 0, 0)), id="top"),
    pytest.param(TWO_BY_TWO, 2, 2, 0, 2, ((0, 0, 0), (0, 0, 0), (10, 20, 0)), id="bottom"),
    pytest.param(TWO_BY_TWO, 2, 2, -1, -1, ((40, 0, 0), (0, 0, 0), (0, 0, 0)), id="top left"),
    pytest.param(TWO_BY_TWO, 2, 2, 2, -1, ((0, 0, 30), (0, 0, 0), (0, 0, 0)), id="top right"),
    pytest.param(TWO_BY_TWO, 2, 2, -1, 2, ((0, 0, 0), (0, 0, 0), (20, 0, 0)), id="bottom left"),
    pytest.param(TWO_BY_TWO, 2, 2, 2, 2, ((0, 0, 0), (0, 0, 0), (0, 0, 10)), id="bottom right"),
    pytest.param(range(1, 26), 5, 5, -1, -1, ((7, 8, 9), (12, 13, 14), (17, 18, 19)),
                 id="larger than the frame on every side"),
    pytest.param((1, 2, 3, 4, 5), 5, 1, -1, 1, ((0, 0, 0), (2, 3, 4), (0, 0, 0)),
                 id="one row wider than the frame"),
    pytest.param((1, 2, 3), 1, 3, 1, -1, ((0, 2, 0), (0, 3, 0), (0, 0, 0)),
                 id="one column taller than the frame"),
    pytest.param((0, 5, 0, 6), 2, 2, 0, 0, ((0, 5, 0), (0, 6, 0), (0, 0, 0)),
                 id="coverage 0 inside the frame"),
]


@pytest.mark.parametrize("mask, mask_width, mask_height, x, y, alphas", CLIPPING)
def test_clipping_to_the_frame(mask, mask_width, mask_height, x, y, alphas):
    args = blend_args(rgba(*[(1, 2, 3, 0)] * 9), bytes(mask), frame_width=3,
                      frame_height=3, mask_width=mask_width, mask_height=mask_height,
                      x=x, y=y, red=200, green=100, blue=50, alpha=255)
    expected = rgba(*[(200, 100, 50, c) if c else (1, 2, 3, 0)
                      for row in alphas for c in row])
    assert model_result(args) == expected
    blend(**args)
    assert args["destination"] == expected


# ---- the bounds rule ------------------------------------------------------------------

def test_bounds_count_pixels_of_coverage_0():
    # The rule counts every pixel of the clipped mask, also those the kernel
    # would pass over for their coverage.
    destination = bytearray(3)
    with pytest.raises(ValueError, match="^destination buffer too small"):
        blend(destination=destination, mask=bytes([0]), red=200, alpha=255)
    assert destination == bytearray(3)


@pytest.mark.parametrize("keywords", [
    pytest.param(dict(mask_width=0), id="mask_width 0"),
    pytest.param(dict(mask_height=0), id="mask_height 0"),
    pytest.param(dict(mask_width=-1, mask_height=INT_MIN), id="negative mask size"),
    pytest.param(dict(frame_width=0), id="frame_width 0"),
    pytest.param(dict(frame_height=0), id="frame_height 0"),
    pytest.param(dict(frame_width=INT_MIN, frame_height=-1), id="negative frame size"),
    pytest.param(dict(frame_width=3, frame_height=3, mask_width=2, mask_height=2, x=3),
                 id="x at frame_width"),
    pytest.param(dict(frame_width=3, frame_height=3, mask_width=2, mask_height=2, x=-2),
                 id="x + mask_width at 0"),
    pytest.param(dict(frame_width=3, frame_height=3, mask_width=2, mask_height=2, y=3),
                 id="y at frame_height"),
    pytest.param(dict(frame_width=3, frame_height=3, mask_width=2, mask_height=2, y=-2),
                 id="y + mask_height at 0"),
    pytest.param(dict(frame_width=INT_MAX, frame_height=INT_MAX, mask_width=INT_MAX,
                      mask_height=INT_MAX, x=INT_MAX),
                 id="x 2**31 - 1: later columns pass the 32-bit range"),
    pytest.param(dict(frame_width=INT_MAX, frame_height=INT_MAX, mask_width=INT_MAX,
                      mask_height=INT_MAX, y=INT_MAX),
                 id="y 2**31 - 1"),
    pytest.param(dict(frame_width=INT_MAX, frame_height=INT_MAX, mask_width=INT_MAX,
                      mask_height=INT_MAX, x=INT_MIN),
                 id="x -2**31: the widest mask ends left of the frame"),
    pytest.param(dict(frame_width=INT_MAX, frame_height=INT_MAX, mask_width=INT_MAX,
                      mask_height=INT_MAX, y=INT_MIN),
                 id="y -2**31"),
])
@pytest.mark.parametrize("lengths", [
    pytest.param((None, None), id="None buffers"),
    pytest.param((0, 0), id="empty buffers"),
    pytest.param((4, 1), id="one pixel, one coverage byte"),
])
def test_nothing_inside_the_frame_succeeds_whatever_the_buffers(exporter, keywords, lengths):
    args = blend_bounds_call(exporter, lengths, keywords)
    before = buffer_contents(args)
    assert native.blend_solid_mask_rgba_u8(*args.values()) is None
    assert buffer_contents(args) == before


# Calls whose buffers end with the last byte the clipped mask addresses: with
# exact-size exporters a sanitizer sees any byte past it.
EXACT_FITS = [
    pytest.param((4, 1), {}, id="one pixel"),
    pytest.param((16, 5), dict(frame_width=2, frame_height=2, mask_width=3, mask_height=3),
                 id="mask clipped right and below"),
    pytest.param((16, 9),
                 dict(frame_width=2, frame_height=2, mask_width=3, mask_height=3, x=-1, y=-1),
                 id="mask clipped left and above"),
    pytest.param((8, 2), dict(frame_width=2, frame_height=100, mask_width=2),
                 id="rows below the mask need not exist"),
    pytest.param((20, 4),
                 dict(frame_width=3, frame_height=3, mask_width=2, mask_height=2),
                 id="the frame's last row and column need not exist"),
    pytest.param((4, 2), dict(frame_width=INT_MAX, mask_width=2, x=-1),
                 id="widest frame, left of it"),
    pytest.param((4, 2), dict(frame_height=INT_MAX, mask_height=2, y=-1),
                 id="tallest frame, above it"),
]


@pytest.mark.parametrize("lengths, keywords", EXACT_FITS)
def test_exact_fit_matches_the_model(exporter, lengths, keywords):
    args = blend_bounds_call(exporter, lengths, {"alpha": 200, **keywords})
    before = buffer_contents(args)
    expected = model_result(args)
    assert expected != before[0]
    blend(**args)
    assert buffer_contents(args) == [expected, before[1]]


# ---- property test against the model ------------------------------------------------

wild_extents = st.integers(-1, 6) | st.just(INT_MAX)
far_positions = st.integers(-6, 7) | st.sampled_from([INT_MIN, INT_MIN + 1, INT_MAX - 1,
                                                      INT_MAX])
paint_values = mostly(st.integers(0, 255),
                      st.integers(-1000, 1300) | st.sampled_from([INT_MIN, INT_MAX]))

# Needs beyond this cannot be allocated here; such calls are drawn with small
# buffers and must be refused.
LARGEST_BUFFER = 4096


@st.composite
def ordinary_geometry(draw):
    """A small mask that overlaps a small frame."""
    frame_width, frame_height, mask_width, mask_height = (
        draw(st.integers(1, 6)) for _ in range(4))
    return dict(frame_width=frame_width, frame_height=frame_height,
                mask_width=mask_width, mask_height=mask_height,
                x=draw(st.integers(1 - mask_width, frame_width - 1)),
                y=draw(st.integers(1 - mask_height, frame_height - 1)))


@st.composite
def wild_geometry(draw):
    """Sizes of any sign, the largest frames, positions far outside."""
    return dict(frame_width=draw(wild_extents), frame_height=draw(wild_extents),
                mask_width=draw(st.integers(-1, 6)), mask_height=draw(st.integers(-1, 6)),
                x=draw(far_positions), y=draw(far_positions))


@st.composite
def blend_calls(draw, exact_size_exporter):
    """A small call, or one with the largest frames, on bytearrays,
    exact-size exporters, or None where a buffer would hold no byte."""
    args = draw(mostly(ordinary_geometry(), wild_geometry()))
    args.update({name: draw(paint_values) for name in ("red", "green", "blue", "alpha")})
    inside = list(clipped_positions(**position(args)))
    needed = (
        max(((fy * args["frame_width"] + fx) * 4 + 4 for _, _, fx, fy in inside), default=0),
        max((my * args["mask_width"] + mx + 1 for mx, my, _, _ in inside), default=0),
    )
    for role, need in zip(("destination", "mask"), needed):
        length = max(0, need + draw(slack))
        if length > LARGEST_BUFFER:
            length = draw(st.integers(0, 64))
        if length == 0 and draw(st.booleans()):
            args[role] = None
        else:
            make = draw(st.sampled_from([bytearray, exact_size_exporter]))
            args[role] = make(draw(byte_strings(length)))
    return blend_args(**args)


@given(data=st.data())
def test_matches_the_model_or_its_refusal(rogue, data):
    args = data.draw(blend_calls(rogue))
    before = buffer_contents(args)
    message = blend_refusal(*buffer_lengths(args), **position(args))
    inside = any(clipped_positions(**position(args)))
    event("refused" if message else "blended" if inside else "outside the frame")
    if message:
        expect_refusal(blend, args, message)
        assert buffer_contents(args) == before
        return
    expected = model_result(args)
    blend(**args)
    assert buffer_contents(args) == [expected, before[1]]
