"""Calls both module functions with arbitrary argument tuples.

Arguments are drawn wild: integers of every size, floats, strings, None,
objects whose __int__ returns odd things, raises or re-enters the module,
and buffers of every kind (bytearray, bytes, memoryviews cast and sliced,
arrays, NumPy arrays, ctypes arrays, mmap, PEP 688 classes and, when the
test helper is built, RogueBuffer records), passed by position, by keyword
or in shapes the binding must refuse.  Every call must

- return None or raise an ordinary exception (a SystemError, or any type
  the module has no business raising, is a failure; a crash kills this
  process, which is why it runs in one of its own);
- when refused, leave every byte of every buffer as it was, and name the
  function in a traceback entry of the exception;
- when it succeeds, change no buffer but the destination's;
- leave no buffer export behind.

usage: python -P call_fuzzer.py [--examples N] [--seed S] [--trace FILE]

--trace names a file that holds the call under way, so that a crash can be
traced to its arguments.  TESSMORA_TEST_HELPERS, as tools/test sets it,
makes RogueBuffer available.
"""

import array
import ctypes
import mmap
import pathlib
import random
import sys
import warnings

import numpy as np
from hypothesis import strategies as st

import tessmora_core._accel_native as native

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fuzz_run import (  # noqa: E402  (found beside this file)
    CountingExporter, RogueBuffer, exports_left, run, traceback_names)

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
BLIT = ("destination", "destination_width", "source", "source_width", "mask",
        "mask_width", "mask_channels", "destination_x0", "destination_y0",
        "source_x0", "source_y0", "copy_width", "copy_height")
BLEND = ("destination", "frame_width", "frame_height", "mask", "mask_width",
         "mask_height", "x", "y", "red", "green", "blue", "alpha")
BUFFER_PARAMETERS = {"destination", "source", "mask"}
FUNCTIONS = {"alpha_blit_rgba_u8": (native.alpha_blit_rgba_u8, BLIT),
             "blend_solid_mask_rgba_u8": (native.blend_solid_mask_rgba_u8, BLEND)}
# Most pixel work a drawn call may ask for: a destination_width and
# source_width of 0 let a tall rectangle pass the bounds rule over one row.
MAX_WORK = 1 << 22


class Refused(Exception):
    """What the odd arguments raise; it must reach the caller unchanged."""


class Interrupt(BaseException):
    """Likewise, from outside the Exception hierarchy."""


EXPECTED = (TypeError, ValueError, OverflowError, BufferError, DeprecationWarning,
            Refused, Interrupt)


# ---- arguments -------------------------------------------------------------------

class Arg:
    """One drawn argument: the object passed, what the module will see as
    its integer value (None when the conversion fails or it is no integer),
    the storages whose bytes it exposes, and a short description."""

    def __init__(self, value, text, integer=None, storages=(), exporters=()):
        self.value = value
        self.text = text
        self.integer = integer
        self.storages = list(storages)
        self.exporters = list(exporters)


class IntReturns:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class IntSubclass(int):
    def __int__(self):  # never called: an int is used as it is
        raise AssertionError("__int__ of an int subclass was called")


class IndexOnly:
    def __index__(self):
        return 1


class IntRaises:
    def __init__(self, exception_type):
        self.exception_type = exception_type

    def __int__(self):
        raise self.exception_type("no int")


class IntReenters:
    """Calls the module from inside the conversion, on a buffer of its own."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        native.blend_solid_mask_rgba_u8(bytearray(4), 1, 1, b"\x80", 1, 1, 0, 0,
                                        1, 2, 3, 200)
        return self.value


class Resizes:
    """Grows or shrinks a bytearray of the same call, before any view of it
    exists; the bytes after the resize are the ones a refusal must keep."""

    def __init__(self, value, target, by, before):
        self.value, self.target, self.by, self.before = value, target, by, before

    def __int__(self):
        if self.by > 0:
            self.target.extend(bytes(self.by))
        else:
            del self.target[:-self.by]
        self.before[id(self.target)] = bytes(self.target)
        return self.value


class IntSubclassResult(int):
    pass


def in_range(value):
    return value if INT32_MIN <= value <= INT32_MAX else None


def float_integer(value):
    if value != value or abs(value) == float("inf"):
        return None
    return in_range(int(value))


PLAUSIBLE = st.integers(-3, 40)
WIDE = st.one_of(st.integers(INT32_MIN, INT32_MAX),
                 st.sampled_from([INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1,
                                  INT32_MAX, 2**31, -2**31 - 1, 2**32, 2**63 - 1, 2**63,
                                  -2**63 - 1, 2**64, 10**30, -10**30]))
# Anything in place of an integer.
WILD_INTEGERS = st.one_of(
    WIDE.map(lambda v: Arg(v, repr(v), in_range(v))),
    st.booleans().map(lambda v: Arg(v, repr(v), int(v))),
    st.floats(allow_nan=True, allow_infinity=True).map(
        lambda v: Arg(v, repr(v), float_integer(v))),
    st.one_of(st.text(max_size=3), st.binary(max_size=3), st.none(),
              st.just([1])).map(lambda v: Arg(v, repr(v))),
    PLAUSIBLE.map(lambda v: Arg(IntReturns(v), f"__int__ -> {v}", v)),
    WIDE.map(lambda v: Arg(IntReturns(v), f"__int__ -> {v}", in_range(v))),
    PLAUSIBLE.map(lambda v: Arg(IntSubclass(v), f"int subclass {v}", v)),
    PLAUSIBLE.map(lambda v: Arg(IntReturns(IntSubclassResult(v)),
                                f"__int__ -> int subclass {v}", v)),
    st.sampled_from(["1", 1.5, None, b"1", [1]]).map(
        lambda v: Arg(IntReturns(v), f"__int__ -> {v!r}")),
    st.builds(lambda: Arg(IndexOnly(), "__index__ only")),
    st.sampled_from([Refused, Interrupt, ValueError]).map(
        lambda e: Arg(IntRaises(e), f"__int__ raises {e.__name__}")),
    PLAUSIBLE.map(lambda v: Arg(IntReenters(v), f"__int__ re-enters -> {v}", v)),
)


class TwoDimensionalExporter(CountingExporter):
    def view(self):
        return memoryview(self.data).cast("B", (1, len(self.data)))


class RaisingExporter:
    def __buffer__(self, flags):
        raise Refused("no buffer")


class WrongExporter:
    def __buffer__(self, flags):
        return b"not a memoryview"


class ReleaseRaises(CountingExporter):
    def __release_buffer__(self, view):
        super().__release_buffer__(view)
        raise Refused("release refused")


# Each kind makes a buffer argument over the bytes `data`: a plain one that
# the module accepts (odd=False), or one of its odd variants.

def bytearray_kind(draw, data, odd):
    return Arg(data, f"bytearray of {len(data)}", storages=[data])


def bytes_kind(draw, data, odd):
    return Arg(bytes(data), f"bytes of {len(data)}")


MEMORYVIEW_FORMS = st.sampled_from(["readonly", "slice", "step", "b", "c", "2d", "H",
                                    "released"])
CUT = st.integers(0, 4096)


def memoryview_kind(draw, data, odd):
    view = memoryview(data)
    form = draw(MEMORYVIEW_FORMS) if odd else "plain"
    if form == "readonly":
        view = view.toreadonly()
    elif form == "slice":
        start = draw(CUT) % (len(data) + 1)
        view = view[start:start + draw(CUT) % (len(data) - start + 1)]
    elif form == "step":
        view = view[::2 + draw(CUT) % 4]
    elif form in ("b", "c"):
        view = view.cast(form)
    elif form == "2d" and data and len(data) % 4 == 0:
        view = view.cast("B", (4, len(data) // 4))
    elif form == "H" and len(data) % 2 == 0:
        view = view.cast("H")
    elif form == "released":
        view.release()
    return Arg(view, f"memoryview {form} of {len(data)}", storages=[data],
               exporters=[view])


TYPECODES = st.sampled_from("bBhHiIqdf")


def array_kind(draw, data, odd):
    code = draw(TYPECODES) if odd else "B"
    usable = len(data) - len(data) % array.array(code).itemsize
    values = array.array(code, bytes(data[:usable]))
    return Arg(values, f"array {code!r} of {len(values)}", storages=[values])


NUMPY_FORMS = st.sampled_from(["int8", "uint16", "2d", "fortran", "stride", "readonly",
                               "empty"])


def numpy_kind(draw, data, odd):
    values = np.frombuffer(bytes(data), np.uint8).copy()
    form = draw(NUMPY_FORMS) if odd else "plain"
    if form == "int8":
        values = values.view(np.int8)
    elif form == "uint16" and len(values) % 2 == 0:
        values = values.view(np.uint16)
    elif form in ("2d", "fortran") and len(values) and len(values) % 4 == 0:
        values = values.reshape(4, -1, order="F" if form == "fortran" else "C")
    elif form == "stride":
        values = values[::2]
    elif form == "readonly":
        values.setflags(write=False)
    elif form == "empty":
        values = values[:0]
    return Arg(values, f"numpy {form} of {values.size}", storages=[values])


CTYPES_ITEMS = st.sampled_from([ctypes.c_char, ctypes.c_byte, ctypes.c_uint16])


def ctypes_kind(draw, data, odd):
    item = draw(CTYPES_ITEMS) if odd else ctypes.c_ubyte
    count = len(data) // ctypes.sizeof(item)
    values = (item * count).from_buffer_copy(bytes(data[: count * ctypes.sizeof(item)]))
    return Arg(values, f"ctypes {item.__name__} * {count}", storages=[values])


def mmap_kind(draw, data, odd):
    mapping = mmap.mmap(-1, max(len(data), 1))
    mapping[: len(data)] = bytes(data)
    return Arg(mapping, f"mmap of {len(mapping)}", storages=[mapping],
               exporters=[mapping])


EXPORTER_CLASSES = st.sampled_from([TwoDimensionalExporter, RaisingExporter,
                                    WrongExporter, ReleaseRaises, CountingExporter])
BOOLEANS = st.booleans()


def pep688_kind(draw, data, odd):
    cls = draw(EXPORTER_CLASSES) if odd else CountingExporter
    if cls in (RaisingExporter, WrongExporter):
        return Arg(cls(), cls.__name__)
    readonly = odd and draw(BOOLEANS)
    exporter = cls(bytes(data) if readonly else data)
    return Arg(exporter, f"{cls.__name__} of {len(data)}{' read-only' * readonly}",
               storages=[] if readonly else [data], exporters=[exporter])


ROGUE_FORMATS = st.sampled_from([b"B", b"<B", b"?", b"c", b"b", b">B", None, b"",
                                 b"Bx", b"2B", b"T{B}", b"xB"])
ROGUE_ITEM_SIZES = st.sampled_from([1, 1, 2, 0])
ROGUE_DIMENSIONS = st.sampled_from([1, 1, 0, 2])
ROGUE_STRIDES = st.sampled_from([(1,), (2,), (-1,), None])
ROGUE_SUBOFFSETS = st.sampled_from([None, None, (-1,), (0,)])


def rogue_kind(draw, data, odd):
    """A RogueBuffer whose record is odd in any way but one: its extents
    cover exactly the bytes it holds (an exporter that lies about where its
    memory ends is beyond any consumer's defence)."""
    if RogueBuffer is None:
        return bytearray_kind(draw, data, odd)
    if not odd:
        rogue = RogueBuffer(bytes(data))
        return Arg(rogue, f"RogueBuffer of {len(data)}", storages=[rogue],
                   exporters=[rogue])
    itemsize, ndim = draw(ROGUE_ITEM_SIZES), draw(ROGUE_DIMENSIONS)
    items = len(data) // itemsize if itemsize else len(data)
    record = {"format": draw(ROGUE_FORMATS), "itemsize": itemsize, "ndim": ndim,
              "suboffsets": draw(ROGUE_SUBOFFSETS), "readonly": draw(BOOLEANS),
              "refuse": draw(BOOLEANS) and draw(BOOLEANS)}
    if ndim == 2 and items % 2 == 0:
        record["shape"] = (2, items // 2)
        record["strides"] = (items // 2 * itemsize, itemsize)
    elif ndim == 1:
        record["shape"] = (items,) if draw(BOOLEANS) else None
        record["strides"] = draw(ROGUE_STRIDES)
    content = bytes(data[: items * itemsize]) if itemsize else bytes(data)
    rogue = RogueBuffer(content, **record)
    return Arg(rogue, f"RogueBuffer of {len(content)} {record}", storages=[rogue],
               exporters=[rogue])


KINDS = st.sampled_from([bytearray_kind] * 4 + [
    bytes_kind, memoryview_kind, array_kind, numpy_kind, ctypes_kind, mmap_kind,
    pep688_kind, rogue_kind, rogue_kind])
NOT_BUFFERS = st.sampled_from([None, object, 7, "text", [1]]).map(
    lambda v: Arg(v() if v is object else v, repr(v)))
CONTENT = st.binary(min_size=1, max_size=64)
SIZES = st.one_of(st.integers(0, 80), st.integers(0, 4096))


def buffer_argument(draw, size, wild):
    """A buffer of about `size` bytes, or with `wild` anything at all."""
    if wild:
        if draw(st.integers(0, 9)) == 0:
            return draw(NOT_BUFFERS)
        size = draw(SIZES)
    content = draw(CONTENT)
    data = bytearray((content * (size // len(content) + 1))[:size])
    return draw(KINDS)(draw, data, wild and draw(BOOLEANS))


# ---- geometry: plausible integers and the buffer sizes they need, give or
# take a few bytes, so that calls pass and fail the bounds rule alike ---------

SMALL = st.integers(-2, 10)
WIDTHS = st.integers(0, 12)
CHANNELS = st.sampled_from([1, 1, 1, 4, 2, 0, -1])
JITTER = st.integers(-8, 8)
COLOURS = st.one_of(st.integers(0, 255), st.integers(-300, 600))


def blit_geometry(draw):
    g = {"destination_width": draw(WIDTHS), "source_width": draw(WIDTHS),
         "mask_width": draw(WIDTHS), "mask_channels": draw(CHANNELS),
         "destination_x0": draw(SMALL), "destination_y0": draw(SMALL),
         "source_x0": draw(SMALL), "source_y0": draw(SMALL),
         "copy_width": draw(st.integers(-1, 10)), "copy_height": draw(st.integers(-1, 10))}
    sizes = {
        "destination": (g["destination_y0"] + g["copy_height"]) * g["destination_width"] * 4,
        "source": (g["source_y0"] + g["copy_height"]) * g["source_width"] * 4,
        "mask": (g["source_y0"] + g["copy_height"]) * g["mask_width"]
                * max(g["mask_channels"], 1),
    }
    return g, {b: max(0, n + draw(JITTER)) for b, n in sizes.items()}


def blend_geometry(draw):
    g = {"frame_width": draw(st.integers(0, 16)), "frame_height": draw(st.integers(0, 16)),
         "mask_width": draw(WIDTHS), "mask_height": draw(WIDTHS),
         "x": draw(st.integers(-12, 16)), "y": draw(st.integers(-12, 16)),
         "red": draw(COLOURS), "green": draw(COLOURS), "blue": draw(COLOURS),
         "alpha": draw(COLOURS)}
    sizes = {"destination": g["frame_width"] * g["frame_height"] * 4,
             "mask": g["mask_width"] * g["mask_height"]}
    return g, {b: max(0, n + draw(JITTER)) for b, n in sizes.items()}


# ---- storages and exports -----------------------------------------------------------

def snapshot(storage):
    if isinstance(storage, np.ndarray) or (
            RogueBuffer is not None and isinstance(storage, RogueBuffer)):
        return storage.tobytes()
    if isinstance(storage, mmap.mmap):
        return storage[:]
    return memoryview(storage).tobytes()


def resizable(data):
    try:
        data.append(0)
    except BufferError:
        return False
    data.pop()
    return True


# ---- calls ------------------------------------------------------------------------------

class NameSubclass(str):
    pass


class NameRaises(str):
    def __eq__(self, other):
        raise Refused("no comparison")

    __hash__ = str.__hash__


WILDNESS = st.sampled_from([0, 0, 0, 5, 15, 50, 100])  # percent of arguments
PERCENT = st.integers(0, 99)
CALL_SHAPES = st.sampled_from(["positional"] * 6 + [
    "keywords", "mixed", "unexpected", "missing", "twice", "too-many", "non-string-key",
    "name-subclass", "name-raises"])
WARNINGS_ACTIONS = st.sampled_from(["ignore", "error", "always"])


@st.composite
def calls(draw, before):
    name = draw(st.sampled_from(sorted(FUNCTIONS)))
    _, parameters = FUNCTIONS[name]
    geometry, sizes = (blit_geometry if name == "alpha_blit_rgba_u8"
                       else blend_geometry)(draw)
    wildness = draw(WILDNESS)
    args = {}
    for parameter in parameters:
        wild = draw(PERCENT) < wildness
        if parameter == "mask" and name == "alpha_blit_rgba_u8" and not wild and \
                draw(PERCENT) < 30:
            args[parameter] = Arg(None, "None")
        elif parameter in BUFFER_PARAMETERS:
            args[parameter] = buffer_argument(draw, sizes[parameter], wild)
        elif wild:
            args[parameter] = draw(WILD_INTEGERS)
        else:
            value = geometry[parameter]
            args[parameter] = Arg(value, repr(value), value)
    # Now and then an __int__ that resizes one of the call's bytearrays.
    targets = [s for a in args.values() for s in a.storages if isinstance(s, bytearray)]
    if targets and draw(PERCENT) < 10:
        parameter = draw(st.sampled_from([p for p in parameters
                                          if p not in BUFFER_PARAMETERS]))
        value = draw(SMALL)
        target = draw(st.sampled_from(targets))
        by = draw(st.integers(-len(target), 64))
        args[parameter] = Arg(Resizes(value, target, by, before),
                              f"__int__ resizes by {by} -> {value}", value)
    if name == "alpha_blit_rgba_u8":
        work = [args[p].integer for p in ("copy_width", "copy_height")]
        if None not in work and work[0] > 0 and work[1] > 0 and work[0] * work[1] > MAX_WORK:
            args["copy_height"] = Arg(1, "1 (instead of a huge height)", 1)
    return name, args, draw(CALL_SHAPES), draw(WARNINGS_ACTIONS)


def call_form(name, args, shape, order):
    """Positional arguments and keyword arguments for a call shape."""
    _, parameters = FUNCTIONS[name]
    values = [args[p].value for p in parameters]
    split = order.randrange(len(parameters) + 1)
    if shape == "positional":
        return values, {}
    if shape == "keywords":
        names = list(parameters)
        order.shuffle(names)
        return [], {n: args[n].value for n in names}
    if shape == "mixed":
        return values[:split], {n: args[n].value for n in parameters[split:]}
    if shape == "unexpected":
        return values, {"colour": 1}
    if shape == "missing":
        kept = {n: args[n].value for n in parameters[split:]}
        kept.pop(order.choice(parameters[split:] or parameters), None)
        return values[:split], kept
    if shape == "twice":
        return values, {parameters[split % len(parameters)]: values[0]}
    if shape == "too-many":
        return values + [0], {}
    if shape == "non-string-key":
        return values[:split], {**{n: args[n].value for n in parameters[split:]}, 1: 2}
    last = parameters[-1]
    kind = NameSubclass if shape == "name-subclass" else NameRaises
    return values[:-1], {kind(last): values[-1]}


def check_call(name, args, shape, warnings_action, before, order, trace, outcomes):
    function, parameters = FUNCTIONS[name]
    storages = {id(s): s for a in args.values() for s in a.storages}
    before.clear()
    before.update({key: snapshot(s) for key, s in storages.items()})
    positional, keywords = call_form(name, args, shape, order)
    if trace:
        with open(trace, "w") as out:
            out.write(f"{name} {shape} warnings={warnings_action}\n")
            for parameter in parameters:
                out.write(f"  {parameter} = {args[parameter].text}\n")
    unraisable = []
    old_hook, sys.unraisablehook = sys.unraisablehook, unraisable.append
    try:
        # "always" with the warnings recorded, not printed.
        with warnings.catch_warnings(record=warnings_action == "always"):
            warnings.simplefilter(warnings_action)
            try:
                result = function(*positional, **keywords)
                failure = None
            except EXPECTED as raised:
                failure = raised
    finally:
        sys.unraisablehook = old_hook

    if failure is None:
        assert result is None
        outcomes["succeeded"] += 1
        # Whatever the call's shape, a call that binds has its destination.
        changeable = {id(s) for s in args["destination"].storages}
    else:
        outcomes[type(failure).__name__] += 1
        changeable = set()
        # Refused by the interpreter before the call: no entry of ours.
        if shape != "non-string-key":
            assert f"tessmora_core._accel_native.{name}" in traceback_names(failure)
    for key, storage in storages.items():
        if key not in changeable:
            assert snapshot(storage) == before[key], (
                f"{type(storage).__name__} changed by a call that "
                f"{'failed' if failure else 'succeeded'}: {failure!r}")
    for arg in args.values():
        for exporter in arg.exporters:
            assert not exports_left(exporter), f"export left on {arg.text}"
    for storage in storages.values():
        if isinstance(storage, bytearray):
            assert resizable(storage), "bytearray still exported"
    releases_raise = any(isinstance(e, ReleaseRaises) for a in args.values()
                         for e in a.exporters)
    assert not unraisable or releases_raise, [u.exc_value for u in unraisable]


def main():
    before = {}

    def check(data, trace, outcomes):
        name, args, shape, action = data.draw(calls(before))
        check_call(name, args, shape, action, before,
                   random.Random(data.draw(st.integers(0, 2**32))), trace, outcomes)

    run("call fuzzer", __doc__.split("\n\n")[0], st.data(), check)


if __name__ == "__main__":
    main()
