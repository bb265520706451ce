"""The bounds rule's refusals of both functions as tables, and the calls
they describe: each row is (buffer lengths, keywords, message), and the
message names the first buffer that the call's pixels overrun."""

import pytest

from conftest import blend_args, blit_args, patterned_bytes

INT_MAX = 2**31 - 1
INT_MIN = -2**31


# ---- alpha_blit_rgba_u8 ----------------------------------------------------------

def blit_bounds_call(make, lengths, keywords):
    """blit_args with patterned buffers of the given lengths (None: None)."""
    destination, source, mask = [None if length is None else make(patterned_bytes(length, seed))
                                 for seed, length in enumerate(lengths)]
    return blit_args(destination, source, mask=mask, **keywords)


BLIT_REFUSALS = [
    # (destination, source, mask lengths; None: no buffer, and unmasked for
    # the mask), blit_args keywords, message
    pytest.param((3, 4, None), {},
                 "destination buffer too small: the rectangle reaches byte 3 but it holds 3 bytes",
                 id="destination one byte short"),
    pytest.param((1, 4, None), {},
                 "destination buffer too small: the rectangle reaches byte 3 but it holds 1 byte",
                 id="destination of one byte"),
    pytest.param((None, 4, None), {},
                 "destination buffer too small: the rectangle reaches byte 3 but it holds 0 bytes",
                 id="destination None"),
    pytest.param((8, 7, None), dict(destination_width=2, source_width=2, copy_width=2),
                 "source buffer too small: the rectangle reaches byte 7 but it holds 7 bytes",
                 id="source one byte short"),
    pytest.param((4, None, None), {},
                 "source buffer too small: the rectangle reaches byte 3 but it holds 0 bytes",
                 id="source None"),
    pytest.param((16, 16, 3),
                 dict(destination_width=2, source_width=2, mask_width=2,
                      copy_width=2, copy_height=2),
                 "mask buffer too small: the rectangle reaches byte 3 but it holds 3 bytes",
                 id="mask one byte short"),
    pytest.param((4, 4, 0), {},
                 "mask buffer too small: the rectangle reaches byte 0 but it holds 0 bytes",
                 id="empty mask"),
    pytest.param((8, 8, 4),
                 dict(destination_width=2, source_width=2, mask_width=2,
                      mask_channels=4, copy_width=2),
                 "mask buffer too small: the rectangle reaches byte 4 but it holds 4 bytes",
                 id="first byte of the last 4-byte mask pixel missing"),
    pytest.param((8, 4, None), dict(destination_width=2, destination_x0=-1),
                 "destination buffer out of range: the rectangle reaches byte -4, before its first byte",
                 id="negative destination column"),
    pytest.param((8, 8, None), dict(destination_width=-1, copy_height=2),
                 "destination buffer out of range: the rectangle reaches byte -4, before its first byte",
                 id="negative destination width"),
    pytest.param((8, 8, None),
                 dict(destination_width=INT_MIN, copy_height=2),
                 "destination buffer out of range: the rectangle reaches byte -8589934592, "
                 "before its first byte",
                 id="most negative destination width"),
    pytest.param((4, 16, None), dict(source_width=2, source_y0=-1),
                 "source buffer out of range: the rectangle reaches byte -8, before its first byte",
                 id="negative source row"),
    pytest.param((4, 8, 4), dict(source_width=2, source_x0=-1, source_y0=1, mask_width=0),
                 "mask buffer out of range: the rectangle reaches byte -1, before its first byte",
                 id="negative mask index with the source inside"),
    pytest.param((8, 8, 4),
                 dict(destination_width=2, source_width=2, mask_width=2,
                      mask_channels=-1, copy_width=2),
                 "mask buffer out of range: the rectangle reaches byte -1, before its first byte",
                 id="negative mask_channels"),
    pytest.param((4, 4, None), dict(copy_width=INT_MAX),
                 "destination buffer too small: the rectangle reaches byte 8589934587 "
                 "but it holds 4 bytes",
                 id="huge copy_width"),
    pytest.param((4, 4, None),
                 dict(destination_width=INT_MAX, copy_height=INT_MAX),
                 "destination buffer too small: the rectangle reaches byte "
                 "18446744047939747851 but it holds 4 bytes",
                 id="huge copy_height times width passes 64 bits"),
    pytest.param((4, 4, None),
                 dict(destination_width=INT_MAX, destination_x0=INT_MAX,
                      destination_y0=INT_MAX, copy_width=INT_MAX, copy_height=INT_MAX),
                 "destination buffer too small: the rectangle reaches byte "
                 "36893488121649299459 but it holds 4 bytes",
                 id="every term at its largest"),
    pytest.param((4, 4, None),
                 dict(destination_width=INT_MAX, destination_x0=INT_MIN,
                      destination_y0=INT_MIN),
                 "destination buffer out of range: the rectangle reaches byte "
                 "-18446744073709551616, before its first byte",
                 id="destination index that wraps to byte 0 in 64 bits"),
    pytest.param((4, 4, 4),
                 dict(source_width=-1, source_x0=INT_MIN, source_y0=INT_MIN,
                      mask_width=INT_MAX, mask_channels=4),
                 "mask buffer out of range: the rectangle reaches byte "
                 "-18446744073709551616, before its first byte",
                 id="mask index that wraps to byte 0 in 64 bits"),
    pytest.param((4, 4, 1),
                 dict(source_width=0, source_y0=INT_MAX, mask_width=INT_MAX,
                      mask_channels=INT_MAX),
                 f"mask buffer too small: the rectangle reaches byte {INT_MAX**3} "
                 "but it holds 1 byte",
                 id="mask index near 2**93"),
    pytest.param((3, 3, 0), {},
                 "destination buffer too small: the rectangle reaches byte 3 but it holds 3 bytes",
                 id="destination is checked first"),
    pytest.param((4, 3, 0), {},
                 "source buffer too small: the rectangle reaches byte 3 but it holds 3 bytes",
                 id="source is checked before the mask"),
]


# ---- blend_solid_mask_rgba_u8 ----------------------------------------------------

def blend_bounds_call(make, lengths, keywords):
    """blend_args with patterned buffers of the given lengths (None: None),
    painting opaque (200, 100, 50) unless told otherwise."""
    destination, mask = [None if length is None else make(patterned_bytes(length, seed))
                         for seed, length in enumerate(lengths)]
    return blend_args(destination, mask, **{"red": 200, "green": 100, "blue": 50,
                                            **keywords})


BLEND_REFUSALS = [
    # (destination, mask lengths; None: the buffer is None), blend_args
    # keywords, message
    pytest.param((3, 1), {},
                 "destination buffer too small: the clipped mask reaches byte 3 but it holds 3 bytes",
                 id="destination one byte short"),
    pytest.param((1, 1), {},
                 "destination buffer too small: the clipped mask reaches byte 3 but it holds 1 byte",
                 id="destination of one byte"),
    pytest.param((None, 1), {},
                 "destination buffer too small: the clipped mask reaches byte 3 but it holds 0 bytes",
                 id="destination None"),
    pytest.param((15, 1), dict(frame_width=2, frame_height=2, x=1, y=1),
                 "destination buffer too small: the clipped mask reaches byte 15 but it holds 15 bytes",
                 id="last frame pixel one byte short"),
    pytest.param((4, None), {},
                 "mask buffer too small: the clipped mask reaches byte 0 but it holds 0 bytes",
                 id="mask None"),
    pytest.param((4, 0), {},
                 "mask buffer too small: the clipped mask reaches byte 0 but it holds 0 bytes",
                 id="empty mask"),
    pytest.param((16, 3), dict(frame_width=2, frame_height=2, mask_width=2, mask_height=2),
                 "mask buffer too small: the clipped mask reaches byte 3 but it holds 3 bytes",
                 id="mask one byte short"),
    pytest.param((16, 4), dict(frame_width=2, frame_height=2, mask_width=3, mask_height=3),
                 "mask buffer too small: the clipped mask reaches byte 4 but it holds 4 bytes",
                 id="mask clipped right and below needs bytes up to 4"),
    pytest.param((16, 8),
                 dict(frame_width=2, frame_height=2, mask_width=3, mask_height=3, x=-1, y=-1),
                 "mask buffer too small: the clipped mask reaches byte 8 but it holds 8 bytes",
                 id="mask clipped left and above needs bytes up to 8"),
    pytest.param((8, 4),
                 dict(frame_width=2, frame_height=100, mask_width=2, mask_height=2, y=98),
                 "destination buffer too small: the clipped mask reaches byte 799 but it holds 8 bytes",
                 id="frame taller than its buffer"),
    pytest.param((4, 1), dict(frame_width=INT_MAX, x=INT_MAX - 1),
                 "destination buffer too small: the clipped mask reaches byte 8589934587 "
                 "but it holds 4 bytes",
                 id="last column of the widest frame"),
    pytest.param((4, 1),
                 dict(frame_width=INT_MAX, frame_height=INT_MAX, x=INT_MAX - 1, y=INT_MAX - 1),
                 "destination buffer too small: the clipped mask reaches byte "
                 "18446744056529682435 but it holds 4 bytes",
                 id="last pixel of the largest frame passes 64 bits"),
    pytest.param((4, 4), dict(mask_width=INT_MAX, mask_height=2, x=-(INT_MAX - 1), y=-1),
                 "mask buffer too small: the clipped mask reaches byte 4294967293 "
                 "but it holds 4 bytes",
                 id="mask index past 32 bits"),
    pytest.param((3, 0), {},
                 "destination buffer too small: the clipped mask reaches byte 3 but it holds 3 bytes",
                 id="destination is checked first"),
]
