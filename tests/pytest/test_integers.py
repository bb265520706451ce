"""Integer arguments: what converts to a signed 32-bit value and how, what is
refused with which error, and the order in which they are converted."""

import sys
import warnings

import pytest

import tessmora_core._accel_native as native
from conftest import BLEND_PARAMETERS, BLIT_PARAMETERS, blend_args, blit_args


def painted_red(red):
    """Paints one opaque pixel with the given red argument; returns its byte."""
    frame = bytearray(4)
    native.blend_solid_mask_rgba_u8(frame, 1, 1, b"\xff", 1, 1, 0, 0, red, 0, 0, 255)
    return frame[0]


class IntOnly:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class IndexOnly:
    def __index__(self):
        return 7


class TruthyInt(int):
    """An int subclass: used by value, its own methods never called."""

    def __int__(self):
        raise AssertionError("__int__ of an int subclass must not be called")

    __index__ = __int__


@pytest.mark.parametrize("value, byte", [
    (7, 7),
    (-1, 0),              # -1 is a value, not an error mark
    (2147483647, 255),
    (-2147483648, 0),
    (2.9, 2),             # float through its own __int__: truncation
    (254.99, 254),
    (True, 1),
    (TruthyInt(9), 9),
    (IntOnly(200), 200),
])
def test_accepted_values(value, byte):
    assert painted_red(value) == byte


def test_extremes_reach_the_kernel_unchanged():
    # The rectangle's size is not compared with anything before the kernel:
    # the largest and smallest 32-bit values are accepted as values.
    for copy_width in (2147483647, -2147483648):
        native.alpha_blit_rgba_u8(None, 1, None, 1, None, 0, 0, 0, 0, 0, 0,
                                  copy_width, 0)


@pytest.mark.parametrize("value, error, message", [
    (2147483648, OverflowError, "value too large to convert to int"),
    (-2147483649, OverflowError, "value too large to convert to int"),
    (2**63, OverflowError, "Python int too large to convert to C long"),
    (-(2**70), OverflowError, "Python int too large to convert to C long"),
    ("3", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (IndexOnly(), TypeError, "an integer is required"),
    (3 + 0j, TypeError, "an integer is required"),
    (float("nan"), ValueError, "cannot convert float NaN to integer"),
    (float("inf"), OverflowError, "cannot convert float infinity to integer"),
    (IntOnly("x"), TypeError, "__int__ returned non-int (type str)"),
    (IntOnly(2.5), TypeError, "__int__ returned non-int (type float)"),
    (IntOnly(2**40), OverflowError, "value too large to convert to int"),
])
def test_refused_values(value, error, message):
    with pytest.raises(error) as caught:
        painted_red(value)
    assert str(caught.value) == message


def test_exception_from_int_propagates_unchanged():
    class Raises:
        def __int__(self):
            raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        painted_red(Raises())


DEPRECATION = ("__int__ returned non-int (type bool).  The ability to return an "
               "instance of a strict subclass of int is deprecated, and may be "
               "removed in a future version of Python.")


def test_int_subclass_from_int_warns_then_is_used():
    with pytest.warns(DeprecationWarning) as caught:
        assert painted_red(IntOnly(True)) == 1
    assert [str(w.message) for w in caught] == [DEPRECATION]


def test_int_subclass_from_int_fails_when_the_warning_is_an_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning) as caught:
            painted_red(IntOnly(True))
    assert str(caught.value) == DEPRECATION


def test_result_of_int_is_not_kept():
    big = 10**5 + 1  # not a cached small int
    holder = IntOnly(big)
    before = sys.getrefcount(big)
    for _ in range(100):
        painted_red(holder)
    assert sys.getrefcount(big) == before


class Recorder:
    """Records the order in which __int__ is called."""

    def __init__(self, log, name, value):
        self.log, self.name, self.value = log, name, value

    def __int__(self):
        self.log.append(self.name)
        return self.value


@pytest.mark.parametrize("function, make_args, parameters", [
    (native.alpha_blit_rgba_u8, lambda: blit_args(bytearray(4), bytes(4)),
     BLIT_PARAMETERS),
    (native.blend_solid_mask_rgba_u8, lambda: blend_args(bytearray(4), b"\0"),
     BLEND_PARAMETERS),
])
def test_integers_convert_in_parameter_order_before_any_buffer(
        function, make_args, parameters):
    log = []

    class Watched:
        def __buffer__(self, flags):
            log.append("buffer")
            return memoryview(bytearray(4))

    args = make_args()
    integers = [name for name in parameters if isinstance(args[name], int)]
    for name in integers:
        args[name] = Recorder(log, name, args[name])
    args["destination"] = Watched()
    function(**args)
    assert log == integers + ["buffer"]


def test_first_bad_integer_wins_even_over_a_bad_buffer():
    # Read-only destination and a string copy_height: the integer is reported.
    with pytest.raises(TypeError, match="^an integer is required$"):
        native.alpha_blit_rgba_u8(
            **blit_args(b"read-only", bytes(4), copy_height="2"))
    # Both destination_width and copy_height wrong: destination_width first.
    with pytest.raises(TypeError, match="^an integer is required$"):
        native.alpha_blit_rgba_u8(
            **blit_args(bytearray(4), bytes(4), destination_width="w",
                        copy_height=2**40))
