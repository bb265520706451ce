"""alpha_blit_rgba_u8 through the module: the integer arithmetic of one pixel,
how a rectangle addresses its three images (mask by source position, mask
pixels of any size, no clipping, overlapping views), the bounds rule, and
property tests against the pure-Python model."""

import random

import pytest
from hypothesis import event, given, strategies as st

import tessmora_core._accel_native as native
from conftest import (blit, blit_args, buffer_contents, buffer_lengths, expect_refusal,
                      pixel_mismatches, rgba)
from models import alpha_blit, blit_indices, blit_refusal
from refusals import blit_bounds_call
from strategies import byte_strings, mostly, slack

INT_MAX = 2**31 - 1
INT_MIN = -2**31
BUFFERS = ("destination", "source", "mask")


def geometry(args):
    """The ten integer arguments of a blit call, by name."""
    return {name: value for name, value in args.items() if name not in BUFFERS}


def model_result(args):
    """The destination bytes the model computes, on copies of the buffers."""
    destination, source, mask = buffer_contents(args)
    if destination is None:
        return None
    destination = bytearray(destination)
    alpha_blit(destination, source, mask, **geometry(args))
    return bytes(destination)


# ---- one pixel ---------------------------------------------------------------

# 1 x 1 images, all coordinates 0; a coverage means the masked form with one
# byte per mask pixel, None the unmasked form.
ONE_PIXEL = [
    pytest.param((9, 8, 7, 6), (200, 100, 50, 0), None, (9, 8, 7, 6),
                 id="source alpha 0 leaves the pixel"),
    pytest.param((9, 8, 7, 6), (200, 100, 50, 0), 255, (9, 8, 7, 6),
                 id="source alpha 0 under full coverage"),
    pytest.param((9, 8, 7, 6), (200, 100, 50, 255), 0, (9, 8, 7, 6),
                 id="coverage 0 leaves the pixel"),
    pytest.param((9, 8, 7, 6), (200, 100, 50, 127), 1, (9, 8, 7, 6),
                 id="effective alpha rounds down to 0"),
    pytest.param((9, 8, 7, 6), (200, 100, 50, 128), 1, (36, 21, 13, 7),
                 id="effective alpha 1 blends"),
    pytest.param((9, 8, 7, 0), (200, 100, 50, 128), 1, (200, 100, 50, 1),
                 id="transparent destination takes the colour, masked"),
    pytest.param((9, 9, 9, 0), (200, 100, 50, 128), None, (200, 100, 50, 128),
                 id="transparent destination takes the colour"),
    pytest.param((9, 9, 9, 77), (200, 100, 50, 255), None, (200, 100, 50, 255),
                 id="opaque source replaces the pixel"),
    pytest.param((10, 20, 30, 255), (200, 100, 50, 77), None, (67, 44, 36, 255),
                 id="opaque destination stays opaque"),
    pytest.param((10, 20, 30, 40), (200, 100, 50, 77), None, (149, 79, 45, 105),
                 id="unmasked"),
    pytest.param((10, 20, 30, 40), (200, 100, 50, 77), 255, (149, 79, 45, 105),
                 id="full coverage equals no mask"),
    pytest.param((255, 255, 255, 16), (255, 255, 255, 8), None, (255, 255, 255, 23),
                 id="v 261 is limited, not wrapped to 5"),
    pytest.param((255, 255, 255, 128), (255, 255, 255, 1), None, (255, 255, 255, 128),
                 id="v 256 is limited"),
    pytest.param((0, 0, 0, 128), (255, 255, 255, 1), None, (2, 2, 2, 128),
                 id="faint source over a dark destination"),
    pytest.param((0, 0, 0, 1), (255, 255, 255, 1), None, (128, 128, 128, 2),
                 id="mean 127.5 rounds up"),
    pytest.param((0, 0, 0, 19), (10, 10, 10, 1), None, (1, 1, 1, 20),
                 id="mean 0.5 rounds up"),
    pytest.param((255, 255, 255, 1), (0, 0, 0, 1), None, (127, 127, 127, 2),
                 id="two faint pixels"),
    pytest.param((10, 20, 30, 128), (200, 100, 50, 128), None, (137, 73, 43, 192),
                 id="worked example, unmasked"),
    pytest.param((10, 20, 30, 128), (200, 100, 50, 128), 200, (117, 65, 41, 178),
                 id="worked example, coverage 200"),
]


@pytest.mark.parametrize("destination, source, coverage, result", ONE_PIXEL)
def test_one_pixel(destination, source, coverage, result):
    args = blit_args(rgba(destination), rgba(source),
                     mask=None if coverage is None else bytes([coverage]),
                     mask_width=1)
    # The table pins the model too, so the property tests' oracle is sound.
    assert model_result(args) == bytes(result)
    blit(**args)
    assert tuple(args["destination"]) == result


# ---- several pixels ------------------------------------------------------------

OPAQUE_GREY = (100, 100, 100, 255)
CLEAR = (0, 0, 0, 0)
ONES = (1, 1, 1, 1)
OPAQUE = (200, 100, 50, 255)

# (destination, source, blit_args keywords, destination afterwards)
SEVERAL_PIXELS = [
    pytest.param(
        [CLEAR] * 2, [OPAQUE_GREY] * 9,
        dict(destination_width=2, source_width=3,
             mask=bytes([0, 0, 0, 0, 10, 20, 0, 30, 40]), mask_width=3,
             source_x0=1, source_y0=1, copy_width=2),
        [(100, 100, 100, 10), (100, 100, 100, 20)],
        id="mask addressed by source position with its own row length"),
    pytest.param(
        [CLEAR] * 2, [OPAQUE_GREY] * 4,
        dict(destination_width=2, source_width=2,
             mask=bytes([0, 1, 2, 3, 4, 5, 60, 7, 8, 90, 10, 11]), mask_width=2,
             mask_channels=3, source_y0=1, copy_width=2),
        [(100, 100, 100, 60), (100, 100, 100, 90)],
        id="mask_channels 3"),
    pytest.param(
        [(9, 8, 7, 6)] * 2, [OPAQUE] * 2,
        dict(destination_width=2, source_width=2,
             mask=bytes([0, 255, 255, 255, 255, 0, 0, 0]), mask_width=2,
             mask_channels=4, copy_width=2),
        [(9, 8, 7, 6), OPAQUE],
        id="mask_channels 4 reads the first byte, not the last"),
    pytest.param(
        [CLEAR] * 3, [OPAQUE_GREY] * 3,
        dict(destination_width=3, source_width=3, mask=bytes([51, 255, 255]),
             mask_width=3, mask_channels=0, copy_width=3),
        [(100, 100, 100, 51)] * 3,
        id="mask_channels 0 reads byte 0 for every pixel"),
    pytest.param(
        [ONES] * 4, [OPAQUE] * 2,
        dict(destination_width=2, source_width=2, destination_x0=1, copy_width=2),
        [ONES, OPAQUE, OPAQUE, ONES],
        id="no clipping: past the row's end lands in the next row"),
    pytest.param(
        [ONES] * 2, [OPAQUE],
        dict(destination_width=2, destination_x0=-1, destination_y0=1),
        [ONES, OPAQUE],
        id="negative destination column inside the view"),
    pytest.param(
        [ONES], [CLEAR, OPAQUE],
        dict(source_width=2, source_x0=-1, source_y0=1),
        [OPAQUE],
        id="negative source column inside the view"),
    pytest.param(
        [CLEAR], [CLEAR, OPAQUE],
        dict(source_width=2, source_x0=-1, source_y0=1, mask=bytes([0, 128]),
             mask_width=2),
        [(200, 100, 50, 128)],
        id="negative source column reads the mask at (-1, 1)"),
    pytest.param(
        [CLEAR] * 3, [(100, 100, 100, 128)] * 4,
        dict(source_width=2, copy_width=2, copy_height=2),
        [(100, 100, 100, 128), (100, 100, 100, 192), (100, 100, 100, 128)],
        id="the same destination pixel blended twice"),
    pytest.param(
        [CLEAR] * 2, [(10, 20, 30, 0), (40, 50, 60, 0)],
        dict(source_width=2, copy_width=2, mask=bytes([255, 255]), mask_width=2),
        [CLEAR] * 2,
        id="transparent source under full coverage writes nothing"),
]


@pytest.mark.parametrize("destination, source, keywords, result", SEVERAL_PIXELS)
def test_several_pixels(destination, source, keywords, result):
    args = blit_args(rgba(*destination), rgba(*source), **keywords)
    assert model_result(args) == rgba(*result)
    blit(**args)
    assert args["destination"] == rgba(*result)


# Views of one byte array: `memory` is the array's initial content, and each
# buffer named in `views` is the array itself (None) or
# memoryview(array)[start:].  Every read sees the writes made before it, so
# the result depends on the kernel's order.
OVERLAPS = [
    pytest.param(
        [200, 100, 50, 128], dict(destination=None, source=None), {},
        [200, 100, 50, 192],
        id="in place"),
    pytest.param(
        [0, 255, 0, 255, 255], dict(destination=1, source=None), {},
        [0, 0, 0, 0, 255],
        id="overlap by one byte: each channel reads the one written before"),
    # Pixel 0's coverage is its own red (read before its first write);
    # pixel 1's is pixel 0's green after pixel 0 has been written.
    pytest.param(
        [255, 0, 0, 0, 0, 0, 0, 0], dict(destination=None, mask=None),
        dict(source=rgba((10, 20, 30, 255), (40, 50, 60, 255)), destination_width=2,
             source_width=2, mask_width=2, copy_width=2),
        [10, 20, 30, 255, 40, 50, 60, 20],
        id="coverage read after the pixel before wrote it"),
    pytest.param(
        [255, 0, 0, 0, 0, 0, 0, 0], dict(destination=None, mask=None),
        dict(source=rgba((10, 20, 30, 255), (40, 50, 60, 255)), mask_width=1,
             copy_height=2),
        [10, 20, 30, 255, 40, 50, 60, 20],
        id="coverage read after the row above wrote it"),
]


def views_of(array, starts):
    return {role: array if start is None else memoryview(array)[start:]
            for role, start in starts.items()}


@pytest.mark.parametrize("memory, views, keywords, result", OVERLAPS)
def test_overlapping_views(memory, views, keywords, result):
    array = bytearray(memory)
    blit(**views_of(array, views), **keywords)
    assert list(array) == result

    copy = bytearray(memory)
    args = blit_args(**views_of(copy, views), **keywords)
    alpha_blit(args["destination"], args["source"], args["mask"], **geometry(args))
    assert list(copy) == result


@pytest.mark.parametrize("masked", [False, True], ids=["unmasked", "masked"])
def test_every_pair_of_alphas_matches_the_model(masked):
    # One 256 x 256 call: source alpha by column, destination alpha by row,
    # seeded random colours and coverage.  Rounding slips that only show for
    # a few remainders of the division by q turn up here.
    rng = random.Random(7 + masked)
    source = bytearray()
    destination = bytearray()
    for da in range(256):
        for sa in range(256):
            source += rng.randbytes(3) + bytes([sa])
            destination += rng.randbytes(3) + bytes([da])
    args = blit_args(destination, source, destination_width=256, source_width=256,
                     mask=rng.randbytes(256 * 256) if masked else None, mask_width=256,
                     copy_width=256, copy_height=256)
    expected = model_result(args)
    blit(**args)
    assert pixel_mismatches(destination, expected) == []


# ---- the bounds rule -------------------------------------------------------------

@pytest.mark.parametrize("keywords", [
    pytest.param(dict(copy_width=0), id="copy_width 0"),
    pytest.param(dict(copy_height=0), id="copy_height 0"),
    pytest.param(dict(copy_width=-1, copy_height=5), id="copy_width -1"),
    pytest.param(dict(copy_width=INT_MIN, copy_height=INT_MIN), id="both most negative"),
    pytest.param(dict(copy_width=INT_MAX, copy_height=0, destination_width=INT_MAX,
                      destination_x0=INT_MIN, source_y0=INT_MAX, source_width=INT_MIN,
                      mask_width=INT_MAX, mask_channels=INT_MIN),
                 id="absurd geometry, zero rows"),
])
@pytest.mark.parametrize("lengths", [
    pytest.param((None, None, None), id="None buffers"),
    pytest.param((0, 0, 0), id="empty buffers, masked"),
    pytest.param((4, 4, 1), id="one pixel each, masked"),
])
def test_empty_rectangle_succeeds_whatever_the_buffers(exporter, keywords, lengths):
    args = blit_bounds_call(exporter, lengths, keywords)
    before = buffer_contents(args)
    assert native.alpha_blit_rgba_u8(*args.values()) is None
    assert buffer_contents(args) == before


@pytest.mark.parametrize("transparent", [
    pytest.param(dict(source=rgba((1, 2, 3, 0))), id="source alpha 0"),
    pytest.param(dict(source=rgba(OPAQUE), mask=bytes([0]), mask_width=1),
                 id="coverage 0"),
])
def test_bounds_count_pixels_that_would_not_be_written(transparent):
    # The rule counts every pixel of the rectangle, also those the kernel
    # would pass over for their alpha or coverage.
    destination = bytearray(3)
    with pytest.raises(ValueError, match="^destination buffer too small"):
        blit(destination=destination, **transparent)
    assert destination == bytearray(3)


# Calls whose last byte of each buffer is the last byte the rectangle
# addresses: with exact-size exporters a sanitizer sees any byte past it.
EXACT_FITS = [
    pytest.param((4, 4, None), {}, id="one pixel"),
    pytest.param((20, 20, 5),
                 dict(destination_width=3, source_width=3, mask_width=3,
                      copy_width=2, copy_height=2),
                 id="rows after the rectangle's last pixel need not exist"),
    pytest.param((36, 36, 9),
                 dict(destination_width=3, source_width=3, mask_width=3,
                      destination_x0=1, destination_y0=1, source_x0=1, source_y0=1,
                      copy_width=2, copy_height=2),
                 id="rectangle at the images' far corner"),
    pytest.param((8, 8, 5),
                 dict(destination_width=2, source_width=2, mask_width=2,
                      mask_channels=4, copy_width=2),
                 id="only the first byte of the last 4-byte mask pixel"),
    pytest.param((24, 24, 1),
                 dict(destination_width=3, source_width=3, mask_width=3,
                      mask_channels=0, copy_width=3, copy_height=2),
                 id="mask_channels 0 needs one mask byte"),
    pytest.param((8, 8, 2),
                 dict(destination_width=2, destination_x0=-1, destination_y0=1,
                      source_width=2, source_x0=-1, source_y0=1, mask_width=2),
                 id="negative columns inside the views"),
    pytest.param((8, 12, 2),
                 dict(destination_width=2, source_width=2, source_x0=-1,
                      source_y0=1, mask_width=0, mask_channels=-1, copy_width=2),
                 id="negative mask_channels reads coverage right to left"),
    pytest.param((8, 8, None),
                 dict(destination_width=-1, destination_y0=-1, copy_height=2),
                 id="negative destination width walks rows upward"),
]


@pytest.mark.parametrize("lengths, keywords", EXACT_FITS)
def test_exact_fit_matches_the_model(exporter, lengths, keywords):
    args = blit_bounds_call(exporter, lengths, keywords)
    before = buffer_contents(args)
    expected = model_result(args)
    assert expected != before[0]
    blit(**args)
    assert buffer_contents(args) == [expected, *before[1:]]


# ---- property tests against the model ---------------------------------------------

@st.composite
def blit_geometries(draw):
    """The ten integers of a small call and whether it is masked: mostly
    ordinary rectangles (which may still run past a row's end), sometimes
    negative or zero sizes, widths and coordinates."""
    widths, coordinates, sizes = draw(mostly(
        st.just((st.integers(1, 5), st.integers(0, 4), st.integers(1, 4))),
        st.just((st.integers(-2, 5), st.integers(-3, 5), st.integers(-1, 4)))))
    return draw(st.booleans()), dict(
        destination_width=draw(widths),
        source_width=draw(widths),
        mask_width=draw(widths),
        mask_channels=draw(st.sampled_from([1, 4, 0, 3, 2, -1])),
        destination_x0=draw(coordinates),
        destination_y0=draw(coordinates),
        source_x0=draw(coordinates),
        source_y0=draw(coordinates),
        copy_width=draw(sizes),
        copy_height=draw(sizes),
    )


def needed_lengths(masked, geometry):
    """Bytes each buffer needs to hold every index of the call (0 if none)."""
    pixels = list(blit_indices(**geometry))
    if not pixels:
        return 0, 0, 0
    return (max(d for _, _, d, _, _ in pixels) + 4,
            max(s for _, _, _, s, _ in pixels) + 4,
            max(m for *_, m in pixels) + 1 if masked else 0)


@st.composite
def blit_calls(draw, exact_size_exporter):
    """A small call on separate buffers: bytearrays, exact-size exporters, or
    None where a buffer would hold no byte."""
    masked, geometry = draw(blit_geometries())
    buffers = {}
    for role, needed in zip(BUFFERS, needed_lengths(masked, geometry)):
        length = max(0, needed + draw(slack))
        if role == "mask" and not masked:
            buffers[role] = None
        elif length == 0 and role != "mask" and draw(st.booleans()):
            buffers[role] = None
        else:
            make = draw(st.sampled_from([bytearray, exact_size_exporter]))
            buffers[role] = make(draw(byte_strings(length)))
    return masked, blit_args(**buffers, **geometry)


@given(data=st.data())
def test_separate_buffers_match_the_model(rogue, data):
    masked, args = data.draw(blit_calls(rogue))
    before = buffer_contents(args)
    message = blit_refusal(*buffer_lengths(args), masked, **geometry(args))
    event("refused" if message else "blended" if any(blit_indices(**geometry(args)))
          else "empty")
    if message:
        expect_refusal(blit, args, message)
        assert buffer_contents(args) == before
        return
    expected = model_result(args)
    blit(**args)
    assert buffer_contents(args) == [expected, *before[1:]]


@st.composite
def shared_memory_blit_calls(draw):
    """A small call whose buffers are views [start:end] of one byte array."""
    masked, geometry = draw(blit_geometries())
    spans = {}
    for role, needed in zip(BUFFERS, needed_lengths(masked, geometry)):
        if role != "mask" or masked:
            start = draw(st.integers(0, 8))
            spans[role] = (start, start + max(0, needed + draw(slack)))
    size = max(end for _, end in spans.values()) + draw(st.integers(0, 2))
    return masked, geometry, draw(byte_strings(size)), spans


def views_of_spans(array, spans):
    return {"mask": None} | {role: memoryview(array)[start:end]
                             for role, (start, end) in spans.items()}


@given(shared_memory_blit_calls())
def test_views_of_one_array_match_the_model(call):
    masked, shape, memory, spans = call
    array = bytearray(memory)
    args = blit_args(**views_of_spans(array, spans), **shape)
    message = blit_refusal(*buffer_lengths(args), masked, **shape)
    event("refused" if message else "blended")
    if message:
        expect_refusal(blit, args, message)
        assert array == memory
        return
    # The model runs on a copy laid out the same way, so every overlap of
    # the real call recurs in it.
    copy = bytearray(memory)
    copies = views_of_spans(copy, spans)
    alpha_blit(copies["destination"], copies["source"], copies["mask"], **shape)
    blit(**args)
    assert array == copy
