"""Buffers that the public calls refuse as an RGBA frame or image, each made
afresh by a row's first item, with its exception and its message, "{}"
standing for the parameter's name: one table for the frame and image of
alpha_composite, the frame of blend_mask and the frame of to_pil."""

import numpy as np
import pytest

NOT_A_BUFFER = ("{}: expected a buffer of shape (height, width, 4), such as a "
                "NumPy uint8 array, got ")
NOT_CONTIGUOUS = ("{{}}: not C-contiguous (strides {}); its rows must lie one "
                  "after another with no gap")


def rgba(shape=(2, 3, 4), dtype=np.uint8):
    return np.zeros(shape, dtype)


BAD_RGBA_BUFFERS = [
    pytest.param(lambda: [0] * 24, TypeError, NOT_A_BUFFER + "list", id="list"),
    pytest.param(lambda: 7, TypeError, NOT_A_BUFFER + "int", id="int"),
    pytest.param(lambda: None, TypeError, NOT_A_BUFFER + "NoneType", id="None"),
    pytest.param(lambda: rgba((2, 3, 3)), ValueError,
                 "{}: expected shape (height, width, 4), got (2, 3, 3)", id="RGB"),
    pytest.param(lambda: rgba((2, 12)), ValueError,
                 "{}: expected shape (height, width, 4), got (2, 12)", id="two dimensions"),
    pytest.param(lambda: bytearray(24), ValueError,
                 "{}: expected shape (height, width, 4), got (24,)", id="flat bytearray"),
    pytest.param(lambda: rgba((1, 2, 3, 4)), ValueError,
                 "{}: expected shape (height, width, 4), got (1, 2, 3, 4)", id="four dimensions"),
    pytest.param(lambda: rgba(dtype=np.float32), ValueError,
                 "{}: expected uint8 items, got format 'f'", id="float32"),
    pytest.param(lambda: rgba(dtype=np.int8), ValueError,
                 "{}: expected uint8 items, got format 'b'", id="int8"),
    pytest.param(lambda: rgba(dtype=np.uint16), ValueError,
                 "{}: expected uint8 items, got format 'H'", id="uint16"),
    pytest.param(lambda: rgba((2, 6, 4))[:, ::2], ValueError,
                 NOT_CONTIGUOUS.format((24, 8, 1)), id="every other column"),
    pytest.param(lambda: rgba((4, 3, 4))[::2], ValueError,
                 NOT_CONTIGUOUS.format((24, 4, 1)), id="every other row"),
    pytest.param(lambda: rgba()[::-1], ValueError,
                 NOT_CONTIGUOUS.format((-12, 4, 1)), id="rows reversed"),
    pytest.param(lambda: rgba((3, 2, 4)).transpose(1, 0, 2), ValueError,
                 NOT_CONTIGUOUS.format((4, 8, 1)), id="transposed"),
    pytest.param(lambda: np.asfortranarray(rgba()), ValueError,
                 NOT_CONTIGUOUS.format((1, 2, 6)), id="Fortran order"),
]


def read_only_array():
    array = rgba()
    array.flags.writeable = False
    return array


# Frames alone: an image or a mask is only read.
READ_ONLY_FRAMES = [
    pytest.param(read_only_array, id="read-only array"),
    pytest.param(lambda: memoryview(bytes(24)).cast("B", (2, 3, 4)), id="bytes"),
    pytest.param(lambda: memoryview(bytearray(24)).toreadonly().cast("B", (2, 3, 4)),
                 id="read-only memoryview"),
]
READ_ONLY_MESSAGE = "frame: read-only, but the call changes it in place"
