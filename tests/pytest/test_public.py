"""The public calls alpha_composite and blend_mask, as the package exports
them: for any frame, image, mask, box and position, on and off every edge,
the bytes of the low-level calls given the rectangle clipped by hand
(models.clip_to_frame), with NumPy arrays and plain buffers alike; and every
refusal one line naming the parameter, raised before any byte changes."""

import traceback

import numpy as np
import pytest
from hypothesis import given, strategies as st

import tessmora_core._accel_native as native
from conftest import patterned_bytes
from image_refusals import BAD_RGBA_BUFFERS, READ_ONLY_FRAMES, READ_ONLY_MESSAGE
from models import clip_to_frame
from strategies import byte_strings, mostly
from tessmora_core import alpha_composite, blend_mask


def patterned(shape, seed=0):
    """An array of bytes 1 to 251: every alpha and coverage above 0, so
    that a call that runs writes."""
    return np.frombuffer(patterned_bytes(int(np.prod(shape)), seed),
                         np.uint8).reshape(shape).copy()


IMAGE = patterned((2, 3, 4), 1)
COVERAGE = patterned((2, 3), 2)


# ---- the same work by hand, through the low-level module -------------------

def composite_by_hand(frame, image, dest=(0, 0), source=(0, 0), mask=None):
    """alpha_composite's bytes from alpha_blit_rgba_u8, on NumPy arrays."""
    height, width = image.shape[:2]
    box = source if len(source) == 4 else (*source, width, height)
    rectangle = clip_to_frame(frame.shape[1], frame.shape[0], box, dest)
    if rectangle is None:
        return
    channels = 1 if mask is None or mask.ndim == 2 else mask.shape[2]
    native.alpha_blit_rgba_u8(frame.reshape(-1), frame.shape[1], image.reshape(-1), width,
                              None if mask is None else mask.reshape(-1), width, channels,
                              **rectangle)


def blend_by_hand(frame, mask, dest, colour, alpha=255):
    """blend_mask's bytes from blend_solid_mask_rgba_u8, given only the part
    of the mask that lands on the frame."""
    height, width = mask.shape
    rectangle = clip_to_frame(frame.shape[1], frame.shape[0], (0, 0, width, height), dest)
    if rectangle is None:
        return
    x0, y0 = rectangle["source_x0"], rectangle["source_y0"]
    copy_width, copy_height = rectangle["copy_width"], rectangle["copy_height"]
    visible = np.ascontiguousarray(mask[y0:y0 + copy_height, x0:x0 + copy_width])
    native.blend_solid_mask_rgba_u8(frame.reshape(-1), frame.shape[1], frame.shape[0],
                                    visible.reshape(-1), copy_width, copy_height,
                                    rectangle["destination_x0"], rectangle["destination_y0"],
                                    *colour, alpha)


# ---- what the calls are given ------------------------------------------------

def as_buffer(array, writable):
    """The array's bytes behind a plain memoryview of its shape, which no
    NumPy code exports."""
    data = bytearray(array.tobytes()) if writable else array.tobytes()
    return memoryview(data).cast("B", array.shape)


def arrays(shape):
    return byte_strings(int(np.prod(shape))).map(
        lambda data: np.frombuffer(data, np.uint8).reshape(shape).copy())


# Beyond every frame: past 32 bits, past the positions kept exactly (2^40),
# and past 64 bits.
FAR = [-2**31 - 1, -2**31, 2**31 - 1, 2**31, -2**40 - 1, 2**40 + 1, -2**63, 2**64, -10**30]


def coordinate(image_extent, frame_extent):
    """On and around the frame, where the image straddles every edge, or far."""
    return mostly(st.integers(-image_extent - 2, frame_extent + 2), st.sampled_from(FAR))


@st.composite
def source_regions(draw, width, height):
    """None for the default, a corner or a box inside the image."""
    left, top = draw(st.integers(0, width)), draw(st.integers(0, height))
    return draw(st.sampled_from([
        None, (left, top),
        (left, top, draw(st.integers(left, width)), draw(st.integers(top, height)))]))


KINDS = ["numpy", "buffer"]


def draw_placement(data, kind):
    """A frame, the height and width of an image or mask, and where it goes."""
    # A memoryview cannot take a shape with a zero in it.
    extents = st.integers(1 if kind == "buffer" else 0, 9)
    frame_height, frame_width, height, width = (data.draw(extents) for _ in range(4))
    frame = data.draw(arrays((frame_height, frame_width, 4)))
    dest = (data.draw(coordinate(width, frame_width)),
            data.draw(coordinate(height, frame_height)))
    return frame, height, width, dest


def call_as(kind, call, frame, *read):
    """call(frame, *read) on the NumPy arrays, those read made read-only, or
    on plain memoryviews of their bytes; the frame's bytes after."""
    if kind == "numpy":
        for array in read:
            if array is not None:
                array.flags.writeable = False
        call(frame, *read)
        return frame.tobytes()
    given_frame = as_buffer(frame, writable=True)
    call(given_frame, *(None if array is None else as_buffer(array, writable=False)
                        for array in read))
    return given_frame.tobytes()


@pytest.mark.parametrize("kind", KINDS)
@given(data=st.data())
def test_composite_is_the_blit_of_the_clipped_rectangle(kind, data):
    frame, height, width, dest = draw_placement(data, kind)
    image = data.draw(arrays((height, width, 4)))
    channels = data.draw(st.sampled_from([None, 0, 1, 3, 4]))  # 0: (height, width)
    mask = None if channels is None else data.draw(
        arrays((height, width, channels) if channels else (height, width)))
    source = data.draw(source_regions(width, height))
    keywords = {} if source is None else {"source": source}

    expected = frame.copy()
    composite_by_hand(expected, image, dest, source or (0, 0), mask)
    assert call_as(kind, lambda frame, image, mask: alpha_composite(
        frame, image, dest, **keywords, mask=mask), frame, image, mask) == expected.tobytes()


@pytest.mark.parametrize("kind", KINDS)
@given(data=st.data())
def test_blend_mask_is_the_blend_of_the_visible_part(kind, data):
    frame, height, width, dest = draw_placement(data, kind)
    mask = data.draw(arrays((height, width)))
    byte = mostly(st.sampled_from([0, 255]), st.integers(0, 255))
    colour = (data.draw(byte), data.draw(byte), data.draw(byte))
    alpha = data.draw(byte)

    expected = frame.copy()
    blend_by_hand(expected, mask, dest, colour, alpha)
    assert call_as(kind, lambda frame, mask: blend_mask(frame, mask, dest, colour, alpha),
                   frame, mask) == expected.tobytes()


# A 3 x 2 image and mask at every position from wholly outside the left and
# top edges of a 5 x 4 frame to wholly outside its right and bottom ones.
EDGE_CALLS = {
    "composite": (lambda frame, dest: alpha_composite(frame, IMAGE, dest),
                  lambda frame, dest: composite_by_hand(frame, IMAGE, dest)),
    "masked composite": (lambda frame, dest: alpha_composite(frame, IMAGE, dest, mask=COVERAGE),
                         lambda frame, dest: composite_by_hand(frame, IMAGE, dest, mask=COVERAGE)),
    "blend": (lambda frame, dest: blend_mask(frame, COVERAGE, dest, (9, 99, 199), 140),
              lambda frame, dest: blend_by_hand(frame, COVERAGE, dest, (9, 99, 199), 140)),
}


@pytest.mark.parametrize("call, by_hand", EDGE_CALLS.values(), ids=EDGE_CALLS)
def test_every_position_on_and_off_each_edge(call, by_hand):
    for x in range(-4, 7):
        for y in range(-3, 6):
            frame, expected = patterned((4, 5, 4)), patterned((4, 5, 4))
            call(frame, (x, y))
            by_hand(expected, (x, y))
            assert np.array_equal(frame, expected), (x, y)


def test_a_box_takes_its_part_and_a_corner_the_rest():
    image = patterned((4, 5, 4), 3)
    for source, box in [((1, 2), (1, 2, 5, 4)), ((0, 0, 5, 4), (0, 0, 5, 4)),
                        ((2, 1, 4, 3), (2, 1, 4, 3)), ((5, 4), (5, 4, 5, 4)),
                        ((1, 1, 1, 3), (1, 1, 1, 3))]:
        frame, expected = patterned((6, 6, 4)), patterned((6, 6, 4))
        alpha_composite(frame, image, (1, 0), source)
        part = np.ascontiguousarray(image[box[1]:box[3], box[0]:box[2]])
        composite_by_hand(expected, part, (1, 0))
        assert np.array_equal(frame, expected), source


# ---- argument forms ------------------------------------------------------------

class Index:
    """An integer only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("call, same_as", [
    pytest.param(lambda f, i, c: alpha_composite(f, i, [1, 0], [0, 1, 2, 2], mask=None),
                 lambda f, i, c: alpha_composite(f, i, (1, 0), (0, 1, 2, 2)), id="lists"),
    pytest.param(lambda f, i, c: alpha_composite(f, i, (np.int64(2), np.int8(-1)), (Index(1), 0)),
                 lambda f, i, c: alpha_composite(f, i, (2, -1), (1, 0)), id="NumPy and __index__"),
    pytest.param(lambda f, i, c: alpha_composite(frame=f, image=i, source=(0, 1), dest=(1, 1)),
                 lambda f, i, c: alpha_composite(f, i, (1, 1), (0, 1)), id="keywords"),
    pytest.param(lambda f, i, c: alpha_composite(f, i, mask=c[..., None]),
                 lambda f, i, c: alpha_composite(f, i, mask=c), id="mask of one channel"),
    pytest.param(lambda f, i, c: blend_mask(f, c, [1, 0], np.array([7, 8, 9]), np.uint8(200)),
                 lambda f, i, c: blend_mask(f, c, (1, 0), (7, 8, 9), 200), id="blend forms"),
    pytest.param(lambda f, i, c: blend_mask(alpha=255, colour=(7, 8, 9), dest=(0, 1), mask=c, frame=f),
                 lambda f, i, c: blend_mask(f, c, (0, 1), (7, 8, 9)), id="blend keywords"),
])
def test_argument_forms_give_the_bytes_of_plain_tuples(call, same_as):
    frame, expected = patterned((3, 4, 4)), patterned((3, 4, 4))
    call(frame, IMAGE, COVERAGE)
    same_as(expected, IMAGE, COVERAGE)
    assert np.array_equal(frame, expected)
    assert not np.array_equal(frame, patterned((3, 4, 4)))


# ---- refusals ------------------------------------------------------------------


def composite_with_frame(frame):
    alpha_composite(frame, IMAGE, (0, 0))


def blend_with_frame(frame):
    blend_mask(frame, COVERAGE, (0, 0), (1, 2, 3))


CALLS_WITH_FRAME = [pytest.param(composite_with_frame, id="alpha_composite"),
                    pytest.param(blend_with_frame, id="blend_mask")]


def expect_refusal(call, argument, error, message):
    """call(argument) raises error with exactly message, and the argument,
    when it holds bytes, keeps them."""
    held = hasattr(argument, "__buffer__")
    before = np.array(memoryview(argument)) if held else None
    with pytest.raises(error) as raised:
        call(argument)
    assert str(raised.value) == message
    if held:
        assert np.array_equal(np.array(memoryview(argument)), before)
    return raised


@pytest.mark.parametrize("call", CALLS_WITH_FRAME)
@pytest.mark.parametrize("make, error, message", BAD_RGBA_BUFFERS)
def test_bad_frame_is_refused_naming_it(call, make, error, message):
    expect_refusal(call, make(), error, message.format("frame"))


@pytest.mark.parametrize("make, error, message", BAD_RGBA_BUFFERS)
def test_bad_image_is_refused_naming_it(make, error, message):
    frame = patterned((2, 3, 4))
    expect_refusal(lambda image: alpha_composite(frame, image), make(), error,
                   message.format("image"))
    assert np.array_equal(frame, patterned((2, 3, 4)))


@pytest.mark.parametrize("call", CALLS_WITH_FRAME)
@pytest.mark.parametrize("make", READ_ONLY_FRAMES)
def test_read_only_frame_is_refused_not_copied(call, make):
    expect_refusal(call, make(), ValueError, READ_ONLY_MESSAGE)


def test_read_only_image_and_mask_are_read():
    coverage = COVERAGE.copy()
    coverage.flags.writeable = False
    image = as_buffer(IMAGE, writable=False)
    frame, expected = patterned((2, 3, 4)), patterned((2, 3, 4))
    alpha_composite(frame, image, mask=coverage)
    composite_by_hand(expected, IMAGE, mask=COVERAGE)
    blend_mask(frame, coverage, (1, 0), (5, 6, 7))
    blend_by_hand(expected, COVERAGE, (1, 0), (5, 6, 7))
    assert np.array_equal(frame, expected)


# Each row: a call on a good 2 x 3 frame (IMAGE and COVERAGE are 3 x 2
# too), the exception and its message.
ARGUMENT_REFUSALS = [
    # dest
    (lambda f: alpha_composite(f, IMAGE, (1.5, 0)), TypeError,
     "dest: x must be an integer, not float"),
    (lambda f: blend_mask(f, COVERAGE, (0, 2.0), (1, 2, 3)), TypeError,
     "dest: y must be an integer, not float"),
    (lambda f: alpha_composite(f, IMAGE, (0, 0, 1)), TypeError,
     "dest: expected an (x, y) pair of integers, got 3 items"),
    (lambda f: blend_mask(f, COVERAGE, 5, (1, 2, 3)), TypeError,
     "dest: expected an (x, y) pair of integers, got int"),
    (lambda f: alpha_composite(f, IMAGE, "xy"), TypeError,
     "dest: expected an (x, y) pair of integers, got str"),
    (lambda f: alpha_composite(f, IMAGE, None), TypeError,
     "dest: expected an (x, y) pair of integers, got NoneType"),
    # source
    (lambda f: alpha_composite(f, IMAGE, (0, 0), (0, 0, 4, 1)), ValueError,
     "source: the box (0, 0, 4, 1) reaches outside the 3 x 2 image"),
    (lambda f: alpha_composite(f, IMAGE, (0, 0), (-1, 0, 2, 2)), ValueError,
     "source: the box (-1, 0, 2, 2) reaches outside the 3 x 2 image"),
    (lambda f: alpha_composite(f, IMAGE, (0, 0), (2, 0, 1, 2)), ValueError,
     "source: the box (2, 0, 1, 2) reaches outside the 3 x 2 image"),
    (lambda f: alpha_composite(f, IMAGE, source=(0, 3)), ValueError,
     "source: the corner (0, 3) lies outside the 3 x 2 image"),
    (lambda f: alpha_composite(f, IMAGE, source=(-1, 0)), ValueError,
     "source: the corner (-1, 0) lies outside the 3 x 2 image"),
    (lambda f: alpha_composite(f, IMAGE, source=(0, 0, 1)), TypeError,
     "source: expected a (left, top) corner or a (left, top, right, bottom) box, got 3 items"),
    (lambda f: alpha_composite(f, IMAGE, source=(0.5, 0)), TypeError,
     "source: left must be an integer, not float"),
    # mask
    (lambda f: alpha_composite(f, IMAGE, mask=patterned((3, 3))), ValueError,
     "mask: its 3 x 3 pixels are not the image's 3 x 2"),
    (lambda f: alpha_composite(f, IMAGE, mask=patterned((2, 2, 4))), ValueError,
     "mask: its 2 x 2 pixels are not the image's 3 x 2"),
    (lambda f: alpha_composite(f, IMAGE, mask=patterned((6,))), ValueError,
     "mask: expected shape (height, width) or (height, width, channels), got (6,)"),
    (lambda f: alpha_composite(f, IMAGE, mask=np.zeros((2, 3, 0), np.uint8)), ValueError,
     "mask: expected shape (height, width) or (height, width, channels), got (2, 3, 0)"),
    (lambda f: alpha_composite(f, IMAGE, mask=[[0] * 3] * 2), TypeError,
     "mask: expected a buffer of shape (height, width) or (height, width, channels), "
     "such as a NumPy uint8 array, got list"),
    (lambda f: blend_mask(f, patterned((2, 3, 1)), (0, 0), (1, 2, 3)), ValueError,
     "mask: expected shape (height, width), got (2, 3, 1)"),
    (lambda f: blend_mask(f, COVERAGE.astype(np.float64), (0, 0), (1, 2, 3)), ValueError,
     "mask: expected uint8 items, got format 'd'"),
    (lambda f: blend_mask(f, patterned((2, 6))[:, ::2], (0, 0), (1, 2, 3)), ValueError,
     "mask: not C-contiguous (strides (6, 2)); its rows must lie one after another with no gap"),
    (lambda f: alpha_composite(f, IMAGE, mask=patterned((2, 3, 2))[..., :1]), ValueError,
     "mask: not C-contiguous (strides (6, 2, 1)); its rows must lie one after another with no gap"),
    # colour and alpha
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (300, 0, 0)), ValueError,
     "colour: expected (red, green, blue), each 0..255, got (300, 0, 0)"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), [0, -1, 0]), ValueError,
     "colour: expected (red, green, blue), each 0..255, got [0, -1, 0]"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (0, 0, 2**70)), ValueError,
     "colour: expected (red, green, blue), each 0..255, got (0, 0, 1180591620717411303424)"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2)), TypeError,
     "colour: expected (red, green, blue), each 0..255, got 2 items"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3.0)), TypeError,
     "colour: blue must be an integer, not float"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), "rgb"), TypeError,
     "colour: expected (red, green, blue), each 0..255, got str"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3), 256), ValueError,
     "alpha: expected an integer 0..255, got 256"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3), -1), ValueError,
     "alpha: expected an integer 0..255, got -1"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3), 0.5), TypeError,
     "alpha: alpha must be an integer, not float"),
    # binding
    (lambda f: alpha_composite(f), TypeError,
     "alpha_composite() missing required argument 'image' (pos 2)"),
    (lambda f: alpha_composite(f, IMAGE, (0, 0), (0, 0), COVERAGE), TypeError,
     "alpha_composite() takes at most 4 positional arguments (5 given)"),
    (lambda f: alpha_composite(f, IMAGE, colour=(1, 2, 3)), TypeError,
     "alpha_composite() got an unexpected keyword argument 'colour'"),
    (lambda f: alpha_composite(f, IMAGE, frame=f), TypeError,
     "alpha_composite() got multiple values for keyword argument 'frame'"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0)), TypeError,
     "blend_mask() missing required argument 'colour' (pos 4)"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3), 255, None), TypeError,
     "blend_mask() takes at most 5 positional arguments (6 given)"),
    (lambda f: blend_mask(f, COVERAGE, (0, 0), (1, 2, 3), opacity=9), TypeError,
     "blend_mask() got an unexpected keyword argument 'opacity'"),
]


@pytest.mark.parametrize("call, error, message", ARGUMENT_REFUSALS,
                         ids=[row[2] for row in ARGUMENT_REFUSALS])
def test_argument_refusal_is_one_line_naming_the_parameter(call, error, message):
    expect_refusal(call, patterned((2, 3, 4)), error, message)


@pytest.mark.parametrize("call, name", [(composite_with_frame, "alpha_composite"),
                                        (blend_with_frame, "blend_mask")])
def test_a_refusal_gains_one_traceback_entry_naming_the_function(call, name):
    raised = expect_refusal(call, patterned((2, 3, 3)), ValueError,
                            "frame: expected shape (height, width, 4), got (2, 3, 3)")
    names = [entry.name for entry in traceback.extract_tb(raised.tb)]
    assert names[-1] == f"tessmora_core._frames.{name}"
    assert sum(name.startswith("tessmora_core.") for name in names) == 1


class ShapedExporter:
    """A PEP 688 exporter of a shaped uint8 block that counts its exports."""

    def __init__(self, shape, seed=0):
        self.data = bytearray(patterned_bytes(int(np.prod(shape)), seed))
        self.shape = shape
        self.exports = self.releases = 0

    def __buffer__(self, flags):
        self.exports += 1
        return memoryview(self.data).cast("B", self.shape)

    def __release_buffer__(self, view):
        self.releases += 1
        view.release()


@pytest.mark.parametrize("mask_shape, source", [
    ((2, 3), (0, 0)),     # painted
    ((3, 3), (0, 0)),     # mask refused after every export
    ((2, 3), (0, 0, 9, 9)),  # box refused after every export
])
def test_every_export_is_released(mask_shape, source):
    frame, image, mask = (ShapedExporter((2, 3, 4)), ShapedExporter((2, 3, 4), 1),
                          ShapedExporter(mask_shape, 2))
    try:
        alpha_composite(frame, image, (1, 0), source, mask=mask)
    except ValueError:
        pass
    for exporter in (frame, image, mask):
        assert exporter.exports == exporter.releases == 1
