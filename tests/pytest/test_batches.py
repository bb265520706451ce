"""The batched public calls of tessmora_core._frames: blend_masks,
alpha_composite_many and GlyphAtlas.blend draw, byte for byte, what the
same work done call by call through blend_mask and alpha_composite draws;
every item is checked before any byte changes, an error names its item,
and every buffer a batch names is exported once and released once."""

import inspect
import sys

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

from conftest import ShapedExporter
from strategies import mostly
from tessmora_core import _frames

COLOUR = (10, 200, 30)
GlyphAtlas = _frames.GlyphAtlas


def pushed_to_the_ends(values):
    """Random bytes with 0 and 255 (no coverage, full coverage, clear and
    opaque pixels) each about one byte in six."""
    values[values < 43] = 0
    values[values > 212] = 255
    return values


def frame_of(height, width, seed=0):
    rng = np.random.default_rng(seed)
    return pushed_to_the_ends(rng.integers(0, 256, (height, width, 4), np.uint8))


def coverage(height, width, seed=0):
    rng = np.random.default_rng(seed)
    return pushed_to_the_ends(rng.integers(0, 256, (height, width), np.uint8))


def blend_one_by_one(frame, items, colour, alpha=255):
    for mask, dest in items:
        _frames.blend_mask(frame, mask, dest, colour, alpha)


def composite_one_by_one(frame, items):
    for image, dest in items:
        _frames.alpha_composite(frame, image, dest)


# ---- the same bytes as call by call ---------------------------------------------

FAR = [-2**40 - 1, -2**31 - 1, -2**31, 2**31 - 1, 2**31, 2**40, 10**30]


def coordinates(frame_extent, mask_extent, far=FAR):
    """Positions on and off every edge: the mask just outside, straddling,
    flush with and just inside each side, anywhere near the frame, and far
    beyond 32 bits."""
    edges = [-mask_extent - 1, -mask_extent, -mask_extent + 1, -1, 0, 1,
             frame_extent - mask_extent - 1, frame_extent - mask_extent,
             frame_extent - mask_extent + 1, frame_extent - 1, frame_extent,
             frame_extent + 1]
    return mostly(st.one_of(st.sampled_from(edges),
                            st.integers(-mask_extent - 2, frame_extent + 2)),
                  st.sampled_from(far))


@st.composite
def scenes(draw, far=FAR):
    """A frame's size, a pool of buffer shapes and the items that draw them:
    (pool index, x, y), pool index -1 standing for the frame itself."""
    height, width = draw(st.integers(0, 12)), draw(st.integers(0, 12))
    shapes = draw(st.lists(st.tuples(st.integers(0, 7), st.integers(0, 7)),
                           min_size=1, max_size=4))
    aliases = draw(st.sampled_from([False, False, False, True]))
    items = []
    for _ in range(draw(st.integers(0, 14))):
        chosen = draw(st.integers(-1 if aliases else 0, len(shapes) - 1))
        mask_height, mask_width = shapes[chosen] if chosen >= 0 else (height, width)
        items.append((chosen, draw(coordinates(width, mask_width, far)),
                      draw(coordinates(height, mask_height, far))))
    paint = (draw(st.tuples(*[st.integers(0, 255)] * 3)), draw(st.integers(0, 255)))
    return height, width, shapes, items, paint, draw(st.integers(0, 2**32 - 1))


def items_over(frame, pool, placements, frame_as):
    """The batch's items: each pool entry one object, recurring as often as
    the items name it; the frame's own memory where they say -1."""
    return [(pool[chosen] if chosen >= 0 else frame_as(frame), (x, y))
            for chosen, x, y in placements]


@given(scenes())
def test_blend_masks_draws_what_blend_mask_draws_item_by_item(scene):
    height, width, shapes, placements, (colour, alpha), seed = scene
    pool = [coverage(h, w, seed + k) for k, (h, w) in enumerate(shapes)]
    as_mask = lambda frame: frame.reshape(frame.shape[0], -1)  # same memory
    batched, expected = frame_of(height, width, seed), frame_of(height, width, seed)
    _frames.blend_masks(batched, items_over(batched, pool, placements, as_mask),
                        colour, alpha)
    blend_one_by_one(expected, items_over(expected, pool, placements, as_mask),
                     colour, alpha)
    assert batched.tobytes() == expected.tobytes()


@given(scenes())
def test_alpha_composite_many_draws_what_alpha_composite_draws_item_by_item(scene):
    height, width, shapes, placements, _, seed = scene
    pool = [frame_of(h, w, seed + k) for k, (h, w) in enumerate(shapes)]
    batched, expected = frame_of(height, width, seed), frame_of(height, width, seed)
    _frames.alpha_composite_many(
        batched, items_over(batched, pool, placements, lambda frame: frame))
    composite_one_by_one(
        expected, items_over(expected, pool, placements, lambda frame: frame))
    assert batched.tobytes() == expected.tobytes()


INT32_FAR = [-2**31, -2**31 + 1, 2**31 - 2, 2**31 - 1]


@given(scenes(far=INT32_FAR))
def test_atlas_blend_draws_what_blend_mask_draws_row_by_row(scene):
    height, width, shapes, placements, (colour, alpha), seed = scene
    pool = [coverage(h, w, seed + k) for k, (h, w) in enumerate(shapes)]
    # Glyph i + len(pool) is the same object as glyph i, which the atlas
    # stores once.
    atlas = GlyphAtlas(pool + pool)
    rows = [(chosen % len(pool) + len(pool) * (k % 2), x, y)
            for k, (chosen, x, y) in enumerate(placements)]
    draws = np.array(rows, np.int32).reshape(-1, 3)
    batched, expected = frame_of(height, width, seed), frame_of(height, width, seed)
    atlas.blend(batched, draws, colour, alpha)
    blend_one_by_one(expected, [(pool[g % len(pool)], (x, y)) for g, x, y in rows],
                     colour, alpha)
    assert batched.tobytes() == expected.tobytes()
    assert atlas.shapes == tuple(shapes) * 2 and len(atlas) == 2 * len(pool)


def test_the_atlas_keeps_its_own_copy_of_the_masks():
    mask = coverage(3, 3)
    atlas = GlyphAtlas([mask])
    mask[:] = 0
    frame, expected = frame_of(5, 5), frame_of(5, 5)
    atlas.blend(frame, np.array([[0, 1, 1]], np.int32), COLOUR)
    _frames.blend_mask(expected, coverage(3, 3), (1, 1), COLOUR)
    assert frame.tobytes() == expected.tobytes()


# ---- draws formats -------------------------------------------------------------

ROWS = [(0, 1, 1), (1, -1, 2), (0, 3, -1)]


def two_masks():
    return [coverage(2, 3, 1), coverage(3, 2, 2)]


def drawn_by_rows():
    frame = frame_of(4, 4)
    masks = two_masks()
    blend_one_by_one(frame, [(masks[g], (x, y)) for g, x, y in ROWS], COLOUR)
    return frame.tobytes()


@pytest.mark.skipif(sys.byteorder != "little", reason="'<' is this machine's order")
@pytest.mark.parametrize("format", [b"i", b"@i", b"=i", b"<i", b"=l", b"<l"])
def test_draws_take_four_byte_integers_in_this_machines_order(format, rogue):
    draws = rogue(np.array(ROWS, "<i4").tobytes(), format=format, itemsize=4, ndim=2,
                  shape=(3, 3), strides=(12, 4))
    frame = frame_of(4, 4)
    GlyphAtlas(two_masks()).blend(frame, draws, COLOUR)
    assert frame.tobytes() == drawn_by_rows()


@pytest.mark.parametrize("draws", [
    lambda: np.array(ROWS, np.int32),
    lambda: memoryview(np.array(ROWS, np.int32).tobytes()).cast("i", (3, 3)),
], ids=["numpy-int32", "memoryview-i"])
def test_draws_from_numpy_or_a_memoryview(draws):
    frame = frame_of(4, 4)
    GlyphAtlas(two_masks()).blend(frame, draws(), COLOUR)
    assert frame.tobytes() == drawn_by_rows()


# ---- refusals: named, and nothing changed ---------------------------------------

class Refused(Exception):
    """Raised by the odd arguments below; must reach the caller unchanged."""


class RaisingExporter:
    def __buffer__(self, flags):
        raise Refused("no buffer today")


class IndexRaises:
    def __index__(self):
        raise Refused("no index today")


def counted_mask(height=2, width=2, seed=0):
    return ShapedExporter(coverage(height, width, seed).tobytes(), (height, width),
                          readonly=True)


def counted_image(height=2, width=2, seed=0):
    return ShapedExporter(frame_of(height, width, seed).tobytes(), (height, width, 4),
                          readonly=True)


def raising_items():
    yield (counted_mask(), (0, 0))
    raise Refused("the items ran out")


# (items after two valid ones, or the call's other arguments) -> error.
MASK_ITEM_REFUSALS = {
    "not-a-tuple": (7, TypeError, "item 2: expected a (mask, (x, y)) pair, got int"),
    "a-list": ([coverage(2, 2), (0, 0)], TypeError,
               "item 2: expected a (mask, (x, y)) pair, got list"),
    "one-item": ((coverage(2, 2),), TypeError,
                 "item 2: expected a (mask, (x, y)) pair, got a tuple of 1 item"),
    "three-items": ((coverage(2, 2), (0, 0), 1), TypeError,
                    "item 2: expected a (mask, (x, y)) pair, got a tuple of 3 items"),
    "not-a-buffer": (([1, 2], (0, 0)), TypeError,
                     "item 2: mask: expected a buffer of shape (height, width), such "
                     "as a NumPy uint8 array, got list"),
    "wrong-shape": ((np.zeros((3, 3, 1), np.uint8), (0, 0)), ValueError,
                    "item 2: mask: expected shape (height, width), got (3, 3, 1)"),
    "wrong-dtype": ((np.zeros((2, 2), np.float32), (0, 0)), ValueError,
                    "item 2: mask: expected uint8 items, got format 'f'"),
    "not-c-contiguous": ((np.zeros((2, 4), np.uint8)[:, ::2], (0, 0)), ValueError,
                         "item 2: mask: not C-contiguous (strides (4, 2)); its rows "
                         "must lie one after another with no gap"),
    "exporter-raises": ((RaisingExporter(), (0, 0)), Refused, "no buffer today"),
    "float-position": ((coverage(2, 2), (0.5, 0)), TypeError,
                       "item 2: dest: x must be an integer, not float"),
    "long-position": ((coverage(2, 2), (1, 2, 3)), TypeError,
                      "item 2: dest: expected an (x, y) pair of integers, got 3 items"),
    "int-position": ((coverage(2, 2), 5), TypeError,
                     "item 2: dest: expected an (x, y) pair of integers, got int"),
    "index-raises": ((coverage(2, 2), (0, IndexRaises())), Refused, "no index today"),
}
IMAGE_ITEM_REFUSALS = {
    "not-a-tuple": (None, TypeError, "item 2: expected an (image, (x, y)) pair, got NoneType"),
    "one-item": ((frame_of(2, 2),), TypeError,
                 "item 2: expected an (image, (x, y)) pair, got a tuple of 1 item"),
    "wrong-shape": ((np.zeros((2, 2, 3), np.uint8), (0, 0)), ValueError,
                    "item 2: image: expected shape (height, width, 4), got (2, 2, 3)"),
    "not-a-buffer": (("image", (0, 0)), TypeError,
                     "item 2: image: expected a buffer of shape (height, width, 4), "
                     "such as a NumPy uint8 array, got str"),
    "wrong-dtype": ((np.zeros((2, 2, 4), np.int8), (0, 0)), ValueError,
                    "item 2: image: expected uint8 items, got format 'b'"),
    "float-position": ((frame_of(2, 2), (0, 1.5)), TypeError,
                       "item 2: dest: y must be an integer, not float"),
}


def check_refusal(call, frame, exporters, error, message):
    """call() raises `error` with `message`, leaves the frame's bytes as they
    were and every exporter released as often as it was exported, once at
    the most."""
    before = frame.tobytes()
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message
    assert frame.tobytes() == before
    for exporter in exporters:
        assert exporter.releases == len(exporter.flags) <= 1


@pytest.mark.parametrize("bad, error, message", MASK_ITEM_REFUSALS.values(),
                         ids=MASK_ITEM_REFUSALS.keys())
def test_a_bad_mask_item_is_named_and_changes_nothing(bad, error, message):
    valid = [counted_mask(seed=1), counted_mask(seed=2)]
    frame = frame_of(4, 4)
    items = [(valid[0], (0, 0)), (valid[1], (1, 1)), bad, (valid[0], (2, 2))]
    check_refusal(lambda: _frames.blend_masks(frame, items, COLOUR), frame, valid,
                  error, message)


@pytest.mark.parametrize("bad, error, message", IMAGE_ITEM_REFUSALS.values(),
                         ids=IMAGE_ITEM_REFUSALS.keys())
def test_a_bad_image_item_is_named_and_changes_nothing(bad, error, message):
    valid = [counted_image(seed=1), counted_image(seed=2)]
    frame = frame_of(4, 4)
    items = [(valid[0], (0, 0)), (valid[1], (1, 1)), bad]
    check_refusal(lambda: _frames.alpha_composite_many(frame, items), frame, valid,
                  error, message)


def read_only_frame():
    frame = frame_of(4, 4)
    frame.setflags(write=False)
    return frame


# (function, its arguments after the frame, with a counted mask M) -> error.
CALL_REFUSALS = {
    "blend-masks-colour": (
        _frames.blend_masks, lambda m: ([(m, (0, 0))], (300, 0, 0)), ValueError,
        "colour: expected (red, green, blue), each 0..255, got (300, 0, 0)"),
    "blend-masks-alpha": (
        _frames.blend_masks, lambda m: ([(m, (0, 0))], COLOUR, -1), ValueError,
        "alpha: expected an integer 0..255, got -1"),
    "blend-masks-items-not-a-sequence": (
        _frames.blend_masks, lambda m: (7, COLOUR), TypeError,
        "items: expected a sequence of (mask, (x, y)) pairs, got int"),
    "blend-masks-items-none": (
        _frames.blend_masks, lambda m: (None, COLOUR), TypeError,
        "items: expected a sequence of (mask, (x, y)) pairs, got NoneType"),
    "blend-masks-items-raise-midway": (
        _frames.blend_masks, lambda m: (raising_items(), COLOUR), Refused,
        "the items ran out"),
    "composite-many-items-not-a-sequence": (
        _frames.alpha_composite_many, lambda m: (1.5,), TypeError,
        "items: expected a sequence of (image, (x, y)) pairs, got float"),
}


@pytest.mark.parametrize("function, arguments, error, message", CALL_REFUSALS.values(),
                         ids=CALL_REFUSALS.keys())
def test_a_bad_argument_of_a_batch_is_named_and_changes_nothing(function, arguments,
                                                               error, message):
    mask = counted_mask()
    frame = frame_of(4, 4)
    check_refusal(lambda: function(frame, *arguments(mask)), frame, [mask], error,
                  message)


@pytest.mark.parametrize("call", [
    lambda frame: _frames.blend_masks(frame, [(coverage(2, 2), (0, 0))], COLOUR),
    lambda frame: _frames.alpha_composite_many(frame, [(frame_of(2, 2), (0, 0))]),
    lambda frame: GlyphAtlas([coverage(2, 2)]).blend(
        frame, np.zeros((1, 3), np.int32), COLOUR),
], ids=["blend_masks", "alpha_composite_many", "atlas.blend"])
def test_a_read_only_frame_is_refused(call):
    frame = read_only_frame()
    check_refusal(lambda: call(frame), frame, [], ValueError,
                  "frame: read-only, but the call changes it in place")


def test_a_bounds_refusal_names_its_item(rogue):
    # The frame's record claims 4 x 4 pixels over 60 bytes: item 0 lands
    # clear of the missing pixel, item 1 on it.
    frame = rogue(bytes(range(60)), ndim=3, shape=(4, 4, 4), strides=(16, 4, 1))
    mask = coverage(2, 2)
    with pytest.raises(ValueError) as raised:
        _frames.blend_masks(frame, [(mask, (0, 0)), (mask, (2, 2))], COLOUR)
    assert str(raised.value) == ("item 1: destination buffer too small: the clipped "
                                 "mask reaches byte 63 but it holds 60 bytes")
    assert frame.tobytes() == bytes(range(60))


def thirty_two_glyphs():
    return GlyphAtlas([coverage(1 + k % 3, 2, k) for k in range(32)])


def rows_with(row, at=12, count=14):
    rows = np.zeros((count, 3), np.int32)
    rows[:, 1:] = 1
    rows[at] = row
    return rows


DRAWS_REFUSALS = {
    "glyph-past-the-end": (thirty_two_glyphs, rows_with((40, 0, 0)), ValueError,
                           "draws row 12: glyph 40 is not in the atlas (32 glyphs)"),
    "glyph-just-past-the-end": (thirty_two_glyphs, rows_with((32, 0, 0), at=0),
                                ValueError,
                                "draws row 0: glyph 32 is not in the atlas (32 glyphs)"),
    "negative-glyph": (thirty_two_glyphs, rows_with((-1, 0, 0), at=13), ValueError,
                       "draws row 13: glyph -1 is not in the atlas (32 glyphs)"),
    "one-glyph": (lambda: GlyphAtlas([coverage(2, 2)]), rows_with((1, 0, 0), at=1),
                  ValueError, "draws row 1: glyph 1 is not in the atlas (1 glyph)"),
    "empty-atlas": (lambda: GlyphAtlas([]), rows_with((0, 0, 0), at=0), ValueError,
                    "draws row 0: glyph 0 is not in the atlas (0 glyphs)"),
    "two-columns": (thirty_two_glyphs, np.zeros((5, 2), np.int32), ValueError,
                    "draws: expected shape (count, 3) of int32 items, got (5, 2)"),
    "one-dimension": (thirty_two_glyphs, np.zeros(6, np.int32), ValueError,
                      "draws: expected shape (count, 3) of int32 items, got (6,)"),
    "eight-byte-integers": (thirty_two_glyphs,
                            memoryview(bytearray(72)).cast("q", (3, 3)), ValueError,
                            "draws: expected int32 items, got format 'q'"),
    "unsigned": (thirty_two_glyphs, np.zeros((3, 3), np.uint32), ValueError,
                 "draws: expected int32 items, got format 'I'"),
    "big-endian": (thirty_two_glyphs, np.zeros((3, 3), ">i4"), ValueError,
                   "draws: expected int32 items, got format '>i'"),
    "fortran-order": (thirty_two_glyphs, np.asfortranarray(np.zeros((3, 3), np.int32)),
                      ValueError, "draws: not C-contiguous (strides (4, 12)); its rows "
                                  "must lie one after another with no gap"),
    "every-other-row": (thirty_two_glyphs, np.zeros((6, 3), np.int32)[::2], ValueError,
                        "draws: not C-contiguous (strides (24, 4)); its rows must lie "
                        "one after another with no gap"),
    "a-list": (thirty_two_glyphs, [[0, 0, 0]], TypeError,
               "draws: expected a (count, 3) buffer of int32 rows (glyph, x, y), such "
               "as a NumPy int32 array, got list"),
}


@pytest.mark.parametrize("make_atlas, draws, error, message", DRAWS_REFUSALS.values(),
                         ids=DRAWS_REFUSALS.keys())
def test_bad_draws_are_named_and_change_nothing(make_atlas, draws, error, message):
    frame = frame_of(4, 4)
    check_refusal(lambda: make_atlas().blend(frame, draws, COLOUR), frame, [], error,
                  message)


@pytest.mark.parametrize("colour, alpha, error, message", [
    ((1, 2), 255, TypeError, "colour: expected (red, green, blue), each 0..255, got 2 items"),
    (COLOUR, 256, ValueError, "alpha: expected an integer 0..255, got 256"),
])
def test_bad_paint_of_an_atlas_blend_is_named_and_changes_nothing(colour, alpha, error,
                                                                  message):
    frame = frame_of(4, 4)
    check_refusal(lambda: thirty_two_glyphs().blend(frame, rows_with((1, 0, 0)), colour,
                                                    alpha), frame, [], error, message)


@pytest.mark.parametrize("masks, error, message", [
    (7, TypeError, "masks: expected a sequence of (height, width) uint8 coverage masks, "
                   "got int"),
    ([coverage(2, 2), np.zeros((2, 2, 1), np.uint8)], ValueError,
     "item 1: mask: expected shape (height, width), got (2, 2, 1)"),
    ([coverage(2, 2), (0, 0)], TypeError,
     "item 1: mask: expected a buffer of shape (height, width), such as a NumPy uint8 "
     "array, got tuple"),
])
def test_bad_masks_of_an_atlas_are_named(masks, error, message):
    with pytest.raises(error) as raised:
        GlyphAtlas(masks)
    assert str(raised.value) == message


def test_an_atlas_refuses_a_mask_whose_buffer_is_shorter_than_its_shape(rogue):
    short = rogue(bytes(5), ndim=2, shape=(2, 3), strides=(3, 1))
    with pytest.raises(ValueError) as raised:
        GlyphAtlas([coverage(1, 1), short])
    assert str(raised.value) == ("item 1: mask: its 3 x 2 pixels need 6 bytes, but "
                                 "its buffer holds 5")
    assert short.exports == short.releases == 1


# ---- exports -------------------------------------------------------------------

def test_a_recurring_buffer_is_exported_once_and_released_once():
    masks = [counted_mask(seed=k) for k in range(3)]
    images = [counted_image(seed=k) for k in range(3)]
    order = [0, 1, 0, 0, 2, 1, 0]
    frame = frame_of(5, 5)
    _frames.blend_masks(frame, [(masks[k], (k, i % 4)) for i, k in enumerate(order)],
                        COLOUR)
    _frames.alpha_composite_many(frame, [(images[k], (i, k)) for i, k in enumerate(order)])
    GlyphAtlas([masks[k] for k in order])
    for exporter in masks:
        assert len(exporter.flags) == exporter.releases == 2  # a batch, an atlas
    for exporter in images:
        assert len(exporter.flags) == exporter.releases == 1


def test_hundreds_of_distinct_buffers_are_each_exported_once():
    # Past the first blocks of views and several growths of the table.
    masks = [counted_mask(1 + k % 3, 1 + k % 4, k) for k in range(300)]
    order = list(range(300)) + list(range(299, -1, -7))
    items = [(masks[k], (k % 9 - 2, k % 7 - 2)) for k in order]
    frame, expected = frame_of(6, 6), frame_of(6, 6)
    _frames.blend_masks(frame, items, COLOUR, 120)
    assert all(len(mask.flags) == 1 and mask.releases == 1 for mask in masks)
    blend_one_by_one(expected, items, COLOUR, 120)
    assert frame.tobytes() == expected.tobytes()


def test_an_atlas_keeps_no_export():
    mask = bytearray(6)
    GlyphAtlas([memoryview(mask).cast("B", (2, 3))])
    mask.append(0)  # a bytearray still exported cannot be resized


# ---- sequences -----------------------------------------------------------------

class MutatesTheItems(ShapedExporter):
    """A mask whose export empties the items list and fills it with junk."""

    def __init__(self, items, height=2, width=2):
        super().__init__(coverage(height, width).tobytes(), (height, width), True)
        self.items = items

    def __buffer__(self, flags):
        self.items[:] = [7] * (len(self.items) + 5)
        return super().__buffer__(flags)


def test_items_changed_by_an_export_are_drawn_as_they_were_when_called():
    items = []
    items.extend([(coverage(2, 2, 1), (0, 0)), (MutatesTheItems(items), (1, 1)),
                  (coverage(3, 3, 2), (2, 1))])
    as_called = list(items)
    frame, expected = frame_of(5, 5), frame_of(5, 5)
    _frames.blend_masks(frame, items, COLOUR)
    assert items != as_called
    blend_one_by_one(expected, as_called, COLOUR)
    assert frame.tobytes() == expected.tobytes()


class Sequence:
    """A sequence that is neither a tuple nor a list, read through
    __getitem__ until IndexError, having no __iter__."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("wrap", [tuple, list, Sequence, lambda items: iter(items),
                                  lambda items: (item for item in items)],
                         ids=["tuple", "list", "sequence", "iterator", "generator"])
def test_items_may_be_any_sequence_or_iterable(wrap):
    items = [(coverage(2, 3, k), (k - 1, 2 - k)) for k in range(4)]
    frame, expected = frame_of(4, 4), frame_of(4, 4)
    _frames.blend_masks(frame, wrap(items), COLOUR, 99)
    blend_one_by_one(expected, items, COLOUR, 99)
    assert frame.tobytes() == expected.tobytes()
    atlas = GlyphAtlas(wrap([mask for mask, _ in items]))
    assert atlas.shapes == ((2, 3),) * 4


def test_empty_batches_draw_nothing():
    frame = frame_of(3, 3)
    before = frame.tobytes()
    _frames.blend_masks(frame, [], COLOUR)
    _frames.alpha_composite_many(frame, ())
    GlyphAtlas([]).blend(frame, np.zeros((0, 3), np.int32), COLOUR)
    assert frame.tobytes() == before


def repeated_state(step, state, count):
    """The state after `count` applications of `step`, by the cycle the
    states fall into: each step is a function of the state alone."""
    seen, states = {}, []
    while state not in seen:
        seen[state] = len(states)
        states.append(state)
        state = step(state)
    start = seen[state]
    if count < len(states):
        return states[count]
    return states[start + (count - start) % (len(states) - start)]


def one_pixel_after(call, pixel):
    frame = np.array(pixel, np.uint8).reshape(1, 1, 4)
    call(frame)
    return tuple(frame.reshape(-1).tolist())


COUNT = 10**6


@pytest.mark.parametrize("batched, single", [
    (lambda frame, mask, image: _frames.blend_masks(frame, ((mask, (0, 0)),) * COUNT,
                                                    COLOUR, 77),
     lambda frame, mask, image: _frames.blend_mask(frame, mask, (0, 0), COLOUR, 77)),
    (lambda frame, mask, image: _frames.alpha_composite_many(
        frame, ((image, (0, 0)),) * COUNT),
     lambda frame, mask, image: _frames.alpha_composite(frame, image)),
    (lambda frame, mask, image: GlyphAtlas([mask]).blend(
        frame, np.zeros((COUNT, 3), np.int32), COLOUR, 77),
     lambda frame, mask, image: _frames.blend_mask(frame, mask, (0, 0), COLOUR, 77)),
], ids=["blend_masks", "alpha_composite_many", "atlas.blend"])
def test_a_million_items_draw_what_a_million_calls_draw(batched, single):
    mask = np.array([[140]], np.uint8)
    image = np.array([[[250, 3, 90, 60]]], np.uint8)
    start = (20, 40, 60, 100)
    expected = repeated_state(
        lambda pixel: one_pixel_after(lambda f: single(f, mask, image), pixel),
        start, COUNT)
    assert one_pixel_after(lambda f: batched(f, mask, image), start) == expected


# ---- the frame as its own source ------------------------------------------------

def test_a_mask_or_image_that_is_the_frame_draws_what_calls_in_order_draw():
    def draw(frame):
        # A mask over the frame's first rows, and the frame as its own image.
        as_mask = frame.reshape(frame.shape[0], -1)[:3]
        _frames.blend_masks(frame, [(as_mask, (0, 0)), (as_mask, (-3, 2))], COLOUR, 200)
        _frames.alpha_composite_many(frame, [(frame, (1, 1)), (frame, (-2, 0))])

    def draw_one_by_one(frame):
        as_mask = frame.reshape(frame.shape[0], -1)[:3]
        blend_one_by_one(frame, [(as_mask, (0, 0)), (as_mask, (-3, 2))], COLOUR, 200)
        composite_one_by_one(frame, [(frame, (1, 1)), (frame, (-2, 0))])

    frame, expected = frame_of(6, 7, 5), frame_of(6, 7, 5)
    draw(frame)
    draw_one_by_one(expected)
    assert frame.tobytes() == expected.tobytes()


# ---- positions -------------------------------------------------------------------

def emptied_position():
    """[x, 2], x being 1 once its conversion has emptied the list."""
    position = []

    class EmptiesTheList:
        def __index__(self):
            position.clear()
            return 1

    position.extend([EmptiesTheList(), 2])
    return position


@pytest.mark.parametrize("draw", [
    lambda frame, mask, dest: _frames.blend_mask(frame, mask, dest, COLOUR),
    lambda frame, mask, dest: _frames.blend_masks(frame, [(mask, dest)], COLOUR),
], ids=["blend_mask", "blend_masks"])
def test_a_position_list_emptied_while_read_is_read_as_given(draw):
    mask = coverage(2, 2)
    frame, expected = frame_of(4, 4), frame_of(4, 4)
    _frames.blend_mask(expected, mask, (1, 2), COLOUR)
    draw(frame, mask, emptied_position())
    assert frame.tobytes() == expected.tobytes()


# ---- the module's face ---------------------------------------------------------

@pytest.mark.parametrize("function, parameters", [
    (_frames.blend_masks, "(frame, items, colour, alpha=255)"),
    (_frames.alpha_composite_many, "(frame, items)"),
    (GlyphAtlas, "(masks)"),
    (GlyphAtlas.blend, "(self, /, frame, draws, colour, alpha=255)"),
    (GlyphAtlas([]).blend, "(frame, draws, colour, alpha=255)"),
])
def test_signatures_and_documentation(function, parameters):
    assert str(inspect.signature(function)) == parameters
    # What help() shows.  (A bound METH_METHOD method's own __doc__ is None:
    # the interpreter's builtin_method type shadows it, for its own types'
    # methods too.)
    documentation = inspect.getdoc(function)
    assert documentation and not documentation.startswith(function.__name__)


def test_the_atlas_type():
    atlas = GlyphAtlas([coverage(2, 3), coverage(0, 1)])
    assert (GlyphAtlas.__module__, GlyphAtlas.__qualname__) == ("tessmora_core._frames",
                                                                "GlyphAtlas")
    assert repr(atlas) == "<tessmora_core._frames.GlyphAtlas of 2 glyphs>"
    assert len(atlas) == 2 and atlas.shapes == ((2, 3), (0, 1))
    assert type.__call__(GlyphAtlas, [coverage(1, 1)]).shapes == ((1, 1),)
    assert GlyphAtlas.__new__(GlyphAtlas, masks=[]).shapes == ()
    with pytest.raises(AttributeError):
        atlas.shapes = ()
    with pytest.raises(TypeError):
        type("Sub", (GlyphAtlas,), {})
    with pytest.raises(TypeError):
        GlyphAtlas.extra = 1


def traceback_codes(raised):
    return [entry.frame.code.raw for entry in raised.traceback
            if entry.frame.code.raw.co_name.startswith("tessmora_core.")]


@pytest.mark.parametrize("call, name, file", [
    (lambda: _frames.blend_masks(frame_of(1, 1), 7, COLOUR), "blend_masks", "_frames"),
    (lambda: _frames.alpha_composite_many(frame_of(1, 1), [7]), "alpha_composite_many",
     "_frames"),
    (lambda: _frames.blend_masks(frame_of(1, 1), [], COLOUR, foo=1), "blend_masks",
     "_frames"),
    (lambda: GlyphAtlas(7), "GlyphAtlas", "glyph_atlas"),
    (lambda: GlyphAtlas(), "GlyphAtlas", "glyph_atlas"),
    (lambda: GlyphAtlas([]).blend(frame_of(1, 1), [], COLOUR), "GlyphAtlas.blend",
     "glyph_atlas"),
    (lambda: GlyphAtlas([]).blend(frame_of(1, 1), 1, 2, 3, 4), "GlyphAtlas.blend",
     "glyph_atlas"),
])
def test_every_error_gains_one_traceback_entry_naming_the_call(call, name, file):
    with pytest.raises((TypeError, ValueError)) as raised:
        call()
    codes = traceback_codes(raised)
    assert [code.co_name for code in codes] == [f"tessmora_core._frames.{name}"]
    assert codes[0].co_filename == f"tessmora_core/{file}.cpp"


@pytest.mark.parametrize("call, message", [
    (lambda: _frames.blend_masks(frame_of(1, 1), []),
     "blend_masks() missing required argument 'colour' (pos 3)"),
    (lambda: _frames.alpha_composite_many(frame_of(1, 1), [], []),
     "alpha_composite_many() takes exactly 2 positional arguments (3 given)"),
    (lambda: GlyphAtlas([], []), "GlyphAtlas() takes exactly 1 positional argument (2 given)"),
    (lambda: GlyphAtlas(mask=[]), "GlyphAtlas() got an unexpected keyword argument 'mask'"),
    (lambda: GlyphAtlas([]).blend(frame_of(1, 1), [], COLOUR, 1, 2),
     "blend() takes at most 4 positional arguments (5 given)"),
    (lambda: GlyphAtlas([]).blend(frame_of(1, 1), [], COLOUR, colour=COLOUR),
     "blend() got multiple values for keyword argument 'colour'"),
])
def test_binding_errors_are_the_interpreters(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_keywords_bind_by_name():
    masks = [coverage(2, 2, 1), coverage(1, 3, 2)]
    items = [(masks[0], (1, 1)), (masks[1], (0, 2))]
    frame, expected = frame_of(4, 4), frame_of(4, 4)
    GlyphAtlas(masks=masks).blend(alpha=50, colour=COLOUR, frame=frame,
                                  draws=np.array([[0, 1, 1], [1, 0, 2]], np.int32))
    _frames.blend_masks(alpha=50, colour=COLOUR, items=items, frame=expected)
    assert frame.tobytes() == expected.tobytes()
    _frames.alpha_composite_many(items=[(frame_of(2, 2), (0, 0))], frame=frame)
