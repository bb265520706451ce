"""Pixel buffer views: request flags, the checks on what an exporter gives and
their messages, acquisition order, and one release per successful request on
every path."""

import array
import ctypes
import sys

import numpy as np
import pytest

import tessmora_core._accel_native as native
from conftest import CountingExporter, blend, blend_args, blit, blit_args

WRITABLE_FLAGS = 61   # C-contiguous | format | writable
READ_ONLY_FLAGS = 60  # C-contiguous | format

OPAQUE = bytes([1, 2, 3, 255])


def blit_one(destination, source=OPAQUE, mask=None, **kwargs):
    blit(destination=destination, source=source, mask=mask,
         mask_width=1 if mask is not None else 0, **kwargs)


@pytest.mark.parametrize("make_destination", [
    lambda: bytearray(4),
    lambda: memoryview(bytearray(4)),
    lambda: np.zeros(4, np.uint8),
    lambda: np.zeros((1, 1, 4), np.uint8).reshape(-1),
    lambda: array.array("B", bytes(4)),
    lambda: (ctypes.c_ubyte * 4)(),          # format "<B"
    lambda: memoryview(bytearray(4)).cast("c"),
    lambda: np.zeros(4, np.bool_),            # format "?"
], ids=["bytearray", "memoryview", "numpy", "numpy-flat", "array", "ctypes",
        "char", "bool"])
def test_common_exporters_are_accepted(make_destination):
    destination = make_destination()
    blit_one(destination, source=memoryview(OPAQUE), mask=np.full(1, 255, np.uint8))
    assert bytes(memoryview(destination).cast("B")) == OPAQUE


def test_request_flags_and_one_release_per_request():
    destination, source, mask = (CountingExporter(), CountingExporter(OPAQUE),
                                 CountingExporter(b"\xff"))
    blit_one(destination, source, mask)
    assert destination.flags == [WRITABLE_FLAGS]
    assert source.flags == mask.flags == [READ_ONLY_FLAGS]
    assert (destination.releases, source.releases, mask.releases) == (1, 1, 1)
    assert bytes(destination.data) == OPAQUE
    frame, coverage = CountingExporter(), CountingExporter(b"\xff")
    blend(destination=frame, mask=coverage)
    assert (frame.flags, coverage.flags) == ([WRITABLE_FLAGS], [READ_ONLY_FLAGS])
    assert (frame.releases, coverage.releases) == (1, 1)


def test_none_mask_of_the_blit_makes_no_request():
    destination, source = CountingExporter(), CountingExporter(OPAQUE)
    blit_one(destination, source, None)
    assert (destination.flags, source.flags) == ([WRITABLE_FLAGS], [READ_ONLY_FLAGS])
    assert bytes(destination.data) == OPAQUE


def test_none_mask_of_the_blend_is_an_empty_view():
    frame = bytearray(4)
    blend(destination=frame, mask=None, x=5)   # nothing inside the frame: fine
    with pytest.raises(ValueError, match="^mask buffer too small"):
        blend(destination=frame, mask=None)
    assert frame == bytearray(4)


def test_same_object_for_several_parameters_is_requested_each_time():
    shared = CountingExporter(OPAQUE)
    blit_one(shared, shared, shared)
    assert shared.flags == [WRITABLE_FLAGS, READ_ONLY_FLAGS, READ_ONLY_FLAGS]
    assert shared.releases == 3


def test_read_only_destination_is_refused_by_the_request():
    for read_only in (b"\0\0\0\0", memoryview(b"\0\0\0\0"),
                      CountingExporter(readonly=True)):
        with pytest.raises(BufferError):
            blit_one(read_only)
    # The same objects are fine where the function only reads.
    blit_one(bytearray(4), source=OPAQUE, mask=b"\xff")


def test_when_the_destination_fails_later_arguments_are_never_examined():
    source, mask = CountingExporter(OPAQUE), CountingExporter(b"\xff")
    with pytest.raises(BufferError):
        blit_one(b"read-only", source, mask)
    assert source.flags == mask.flags == []


@pytest.mark.parametrize("failing", ["source", "mask"])
def test_views_held_are_released_when_a_later_one_fails(failing):
    views = {"destination": CountingExporter(), "source": CountingExporter(OPAQUE),
             "mask": CountingExporter(b"\xff")}
    views[failing] = 42  # not a buffer at all
    with pytest.raises(TypeError, match="a bytes-like object is required, not 'int'"):
        blit_one(**views)
    order = list(views)
    for name, view in views.items():
        if isinstance(view, CountingExporter):
            acquired = order.index(name) < order.index(failing)
            assert view.releases == len(view.flags) == int(acquired)
    assert bytes(views["destination"].data) == bytes(4)


def test_a_view_is_released_when_its_own_check_fails():
    class SignedBytes(CountingExporter):
        def __buffer__(self, flags):
            self.flags.append(flags)
            return memoryview(self.data).cast("b")

    destination = SignedBytes()
    with pytest.raises(ValueError, match="got 'signed char'"):
        blit_one(destination)
    assert destination.releases == len(destination.flags) == 1


def test_views_are_released_when_the_bounds_check_refuses():
    destination, source = CountingExporter(b"\0" * 4), CountingExporter(OPAQUE)
    with pytest.raises(ValueError, match="too small"):
        blit_one(destination, source, copy_width=2)
    assert (destination.releases, source.releases) == (1, 1)
    bytearray_destination = bytearray(4)
    with pytest.raises(ValueError):
        blit_one(bytearray_destination, copy_width=2)
    bytearray_destination.extend(b"resizable: no export outstanding")


def test_exporter_errors_propagate_unchanged(rogue):
    class Refuses:
        def __buffer__(self, flags):
            raise LookupError("not today")

    with pytest.raises(LookupError, match="not today"):
        blit_one(Refuses())
    with pytest.raises(BufferError, match="RogueBuffer refuses to export"):
        blit_one(bytearray(4), rogue(OPAQUE, refuse=True))
    with pytest.raises(ValueError, match="ndarray is not C-contiguous"):
        blit_one(np.zeros(8, np.uint8)[::2])


class ReleaseFails(CountingExporter):
    def __release_buffer__(self, view):
        super().__release_buffer__(view)
        raise RuntimeError("from __release_buffer__")


def test_release_never_replaces_the_pending_exception(monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    destination = ReleaseFails()
    with pytest.raises(TypeError, match="a bytes-like object is required"):
        blit_one(destination, source=42)
    assert destination.releases == 1
    # On success the release's error is reported as unraisable, not raised.
    assert blit_one(ReleaseFails()) is None
    assert [str(u.exc_value) for u in unraisable] == ["from __release_buffer__"] * 2


def two_by_two():
    return np.zeros((2, 2), np.uint8)


@pytest.mark.parametrize("make, message", [
    (two_by_two, "Buffer has wrong number of dimensions (expected 1, got 2)"),
    (lambda: np.zeros((2, 2), np.int8),
     "Buffer has wrong number of dimensions (expected 1, got 2)"),
    (lambda: np.zeros(4, np.int8),
     "Buffer dtype mismatch, expected '{}' but got 'signed char'"),
    (lambda: np.zeros(4, np.uint16),
     "Buffer dtype mismatch, expected '{}' but got 'unsigned short'"),
    (lambda: memoryview(bytearray(8)).cast("d"),
     "Buffer dtype mismatch, expected '{}' but got 'double'"),
])
@pytest.mark.parametrize("role", ["destination", "source", "mask"])
def test_element_checks_name_the_element_of_the_role(make, message, role):
    element = "unsigned char" if role == "destination" else "const unsigned char"
    args = {"destination": bytearray(4), "source": OPAQUE, "mask": b"\xff"}
    args[role] = make()
    with pytest.raises(ValueError) as caught:
        blit_one(**args)
    assert str(caught.value) == message.format(element)


@pytest.mark.parametrize("fields, message", [
    # The format is checked before the item size.
    (dict(format=b"H", itemsize=2), "Buffer dtype mismatch, expected 'unsigned char' "
                                    "but got 'unsigned short'"),
    (dict(format=b"Bx", itemsize=2), "Item size of buffer (2 bytes) does not match "
                                     "size of 'unsigned char' (1 byte)"),
    (dict(itemsize=0), "Item size of buffer (0 byte) does not match size of "
                       "'unsigned char' (1 byte)"),
    (dict(format=b">B"), "Big-endian buffer not supported on little-endian compiler"),
    (dict(format=b"2B"), "Buffer dtype mismatch, expected end but got 'unsigned char'"),
    (dict(format=b""), "Buffer dtype mismatch, expected 'unsigned char' but got end"),
    (dict(format=b"xB"), "Buffer dtype mismatch; next field is at offset 1 but 0 expected"),
    (dict(format=b"T{B"), None),
    (dict(format=b"T{B:v:}"), None),
    (dict(format=None), None),       # a missing format reads as "B"
    (dict(shape=None), None),        # a missing shape: the length is the extent
    (dict(ndim=0), "Buffer has wrong number of dimensions (expected 1, got 0)"),
    (dict(strides=(2,)), "Buffer and memoryview are not contiguous in the same dimension."),
    (dict(strides=None, suboffsets=(-1,)), "Buffer exposes suboffsets but no strides"),
    (dict(suboffsets=(0,)), "Buffer not compatible with direct access in dimension 0."),
    (dict(suboffsets=(-1,)), None),
])
def test_what_the_exporter_gives_is_checked_in_order(rogue, fields, message):
    destination = rogue(bytes(8), **fields)
    if message is None:
        blit_one(destination, copy_width=2, source=OPAQUE * 2, source_width=2,
                 destination_width=2)
        assert destination.tobytes() == OPAQUE * 2
    else:
        with pytest.raises(ValueError) as caught:
            blit_one(destination)
        assert str(caught.value) == message
        assert destination.tobytes() == bytes(8)
    assert destination.exports == destination.releases == 1


@pytest.mark.parametrize("content, fields", [
    (b"", dict(strides=(5,), suboffsets=None)),   # empty: strides not looked at
    (b"", dict(strides=None, suboffsets=(0,))),   # nor suboffsets
    (b"\0", dict(strides=(7,))),                  # one byte: any stride
])
def test_stride_and_suboffset_checks_need_bytes_to_matter(rogue, content, fields):
    view = rogue(content, **fields)
    blit_one(view, copy_width=0)
    assert view.exports == view.releases == 1


def test_exporter_flags_seen_by_a_c_exporter(rogue):
    destination, source, mask = rogue(bytes(4)), rogue(OPAQUE), rogue(b"\xff")
    blit_one(destination, source, mask)
    assert (destination.flags, source.flags, mask.flags) == (
        [WRITABLE_FLAGS], [READ_ONLY_FLAGS], [READ_ONLY_FLAGS])
    assert destination.tobytes() == OPAQUE


def test_empty_writable_exporter_is_a_view_of_no_bytes(rogue):
    empty = rogue(b"")
    blend(destination=empty, mask=b"", mask_width=0)
    with pytest.raises(ValueError, match="^destination buffer too small: the clipped "
                                         "mask reaches byte 3 but it holds 0 bytes$"):
        blend(destination=empty, mask=b"\xff")
    assert empty.exports == empty.releases == 2


@pytest.mark.parametrize("shape, holds", [((100,), 8), ((3,), 3)])
def test_a_view_claims_no_byte_its_exporter_leaves_out(rogue, shape, holds):
    # An exporter whose shape and byte length disagree breaks the protocol;
    # the view takes the smaller, so the bounds rule guards the real memory.
    destination = rogue(bytes(8), shape=shape)
    with pytest.raises(ValueError) as caught:
        blit_one(destination, copy_width=5, source=OPAQUE * 5, source_width=5,
                 destination_width=5)
    assert str(caught.value) == ("destination buffer too small: the rectangle "
                                 f"reaches byte 19 but it holds {holds} bytes")
    assert destination.tobytes() == bytes(8)
