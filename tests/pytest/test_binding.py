"""Binding a call's arguments to parameters: counts, keywords, the order in
which errors win, and the traceback entry every error gains."""

import random

import pytest

import tessmora_core._accel_native as native
from conftest import BLEND_PARAMETERS, BLIT_PARAMETERS, blend_args, blit_args

blit_fn = native.alpha_blit_rgba_u8
blend_fn = native.blend_solid_mask_rgba_u8


def worked_blit_args():
    """One masked pixel of the worked example: the result shows every value
    reached the right parameter."""
    return blit_args(bytearray([10, 20, 30, 128]), bytes([200, 100, 50, 128]),
                     mask=bytes([200]), mask_width=1)


WORKED_BLIT_RESULT = [117, 65, 41, 178]


def worked_blend_args():
    return blend_args(bytearray([200, 100, 50, 128]), bytes([51]), blue=255,
                      alpha=200)


WORKED_BLEND_RESULT = [146, 73, 105, 148]


def count_message(name, count):
    total = 13 if name == "alpha_blit_rgba_u8" else 12
    return (f"{name}() takes exactly {total} positional arguments "
            f"({count} given)")


@pytest.mark.parametrize("function, args, kwargs, count", [
    (blit_fn, 12, {}, 12),
    (blit_fn, 14, {}, 14),
    (blit_fn, 0, {}, 0),
    (blend_fn, 11, {}, 11),
    # With keywords, too many positionals are reported before any keyword is
    # looked at, even one that names no parameter.
    (blend_fn, 13, {"foo": 1}, 13),
    (blit_fn, 14, {"destination": 1}, 14),
])
def test_positional_count(function, args, kwargs, count):
    with pytest.raises(TypeError) as caught:
        function(*range(args), **kwargs)
    assert str(caught.value) == count_message(function.__name__, count)


@pytest.mark.parametrize("function, make_args, result", [
    (blit_fn, worked_blit_args, WORKED_BLIT_RESULT),
    (blend_fn, worked_blend_args, WORKED_BLEND_RESULT),
])
@pytest.mark.parametrize("split", [0, 1, 5, None])
def test_keywords_bind_like_positionals_in_any_order(function, make_args, result, split):
    args = make_args()
    names = list(args)
    if split is None:
        split = len(names)
    keywords = names[split:]
    random.Random(split).shuffle(keywords)
    positional = [args[name] for name in names[:split]]
    assert function(*positional, **{name: args[name] for name in keywords}) is None
    assert list(args["destination"]) == result


def test_multiple_values_for_a_positional():
    args = list(worked_blit_args().values())
    with pytest.raises(TypeError) as caught:
        blit_fn(*args, destination=bytearray(4))
    assert str(caught.value) == ("alpha_blit_rgba_u8() got multiple values for "
                                 "keyword argument 'destination'")
    with pytest.raises(TypeError) as caught:
        blit_fn(*args[:4], copy_width=1, destination=args[0])
    assert "got multiple values for keyword argument 'destination'" in str(caught.value)


def test_unexpected_keyword():
    with pytest.raises(TypeError) as caught:
        blit_fn(*worked_blit_args().values(), foo=1)
    assert str(caught.value) == ("alpha_blit_rgba_u8() got an unexpected keyword "
                                 "argument 'foo'")


def test_missing_parameter_counts_to_its_position():
    # Twelve values supplied, mask_channels (position 6) missing: the count
    # is the position of the first parameter without a value.
    args = worked_blit_args()
    del args["mask_channels"]
    names = list(args)
    positional = [args[name] for name in names[:4]]
    with pytest.raises(TypeError) as caught:
        blit_fn(*positional, **{name: args[name] for name in names[4:]})
    assert str(caught.value) == count_message("alpha_blit_rgba_u8", 6)


def test_unexpected_keyword_wins_over_a_missing_parameter():
    args = worked_blit_args()
    del args["copy_height"]
    with pytest.raises(TypeError, match="unexpected keyword argument 'foo'"):
        blit_fn(**args, foo=1)


@pytest.mark.parametrize("order, message", [
    (("foo", "destination"), "got an unexpected keyword argument 'foo'"),
    (("destination", "foo"), "got multiple values for keyword argument 'destination'"),
])
def test_first_failing_keyword_wins(order, message):
    args = list(worked_blit_args().values())
    with pytest.raises(TypeError) as caught:
        blit_fn(*args, **{name: 1 for name in order})
    assert str(caught.value) == f"alpha_blit_rgba_u8() {message}"


def test_dictionary_with_a_non_string_key():
    with pytest.raises(TypeError, match=r"^keywords must be strings$"):
        blit_fn(*range(12), **{1: 2})


def test_keyword_names_that_are_not_strings_from_c():
    _testcapi = pytest.importorskip("_testcapi")
    args = tuple(worked_blit_args().values())
    with pytest.raises(TypeError) as caught:
        _testcapi.pyobject_vectorcall(blit_fn, args[:12] + (1,), (1,))
    assert str(caught.value) == "alpha_blit_rgba_u8() keywords must be strings"


def test_a_name_repeated_in_keyword_names_rebinds_its_slot():
    # Only C callers can repeat a name; the later value wins and nothing leaks.
    _testcapi = pytest.importorskip("_testcapi")
    args = tuple(worked_blit_args().values())
    assert _testcapi.pyobject_vectorcall(
        blit_fn, args[:12] + (5, 1), ("copy_height", "copy_height")) is None
    assert list(args[0]) == WORKED_BLIT_RESULT


class Name(str):
    """A str subclass: matched by ==, never by identity or content alone."""


class EqualsEverything(str):
    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class EqualityFails(str):
    def __eq__(self, other):
        raise ZeroDivisionError("compared")

    __hash__ = str.__hash__


def test_keyword_names_match_by_content_and_by_equality():
    args = worked_blit_args()
    # A name built at run time is not the interned object.
    built = "".join(["copy_", "height"])
    kwargs = {Name("copy_width"): args.pop("copy_width"), built: args.pop("copy_height")}
    blit_fn(*args.values(), **kwargs)
    assert list(args["destination"]) == WORKED_BLIT_RESULT


def test_str_subclass_equality_decides_the_match():
    args = list(worked_blit_args().values())
    # Compared from position 12 on, it equals copy_height whatever its text.
    blit_fn(*args[:12], **{EqualsEverything("anything"): args[12]})
    assert list(args[0]) == WORKED_BLIT_RESULT
    with pytest.raises(ZeroDivisionError, match="compared"):
        blit_fn(*args[:12], **{EqualityFails("copy_height"): 1})


def test_str_subclass_names_a_parameter_given_by_position():
    args = list(worked_blit_args().values())
    with pytest.raises(TypeError) as caught:
        blit_fn(*args[:12], copy_height=1, **{Name("source"): 1})
    assert str(caught.value) == ("alpha_blit_rgba_u8() got multiple values for "
                                 "keyword argument 'source'")


def test_success_returns_none():
    assert blit_fn(*worked_blit_args().values()) is None
    assert blend_fn(*worked_blend_args().values()) is None


class IntFails:
    def __int__(self):
        raise ArithmeticError("from __int__")


class BufferFails:
    def __buffer__(self, flags):
        raise LookupError("from __buffer__")


@pytest.mark.parametrize("function, make_args, change, error", [
    (blit_fn, worked_blit_args, {"foo": 1}, TypeError),
    (blit_fn, worked_blit_args, {"copy_width": IntFails()}, ArithmeticError),
    (blit_fn, worked_blit_args, {"source": BufferFails()}, LookupError),
    (blit_fn, worked_blit_args, {"copy_width": 2}, ValueError),
    (blend_fn, worked_blend_args, {"mask": b"\x01\x02", "mask_width": "2"}, TypeError),
    (blend_fn, worked_blend_args, {"mask": BufferFails()}, LookupError),
    (blend_fn, worked_blend_args, {"frame_width": 2, "mask_width": 2}, ValueError),
])
def test_every_error_gains_one_traceback_entry_naming_the_function(
        function, make_args, change, error):
    args = make_args()
    args.update(change)
    with pytest.raises(error) as caught:
        function(**args)
    entries = [tb for tb in caught.traceback
               if tb.frame.code.raw.co_name.startswith("tessmora_core.")]
    assert len(entries) == 1
    code = entries[0].frame.code.raw
    assert code.co_name == f"tessmora_core._accel_native.{function.__name__}"
    assert code.co_filename.startswith("tessmora_core/_accel_native")
    # It sits right below the caller's frame, above any frame of Python code
    # (an __int__ or __buffer__) that raised inside the call.
    assert caught.traceback[1].frame.code.raw is code
