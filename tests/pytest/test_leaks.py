"""Every way a call can end leaves no reference and no buffer export behind.

Each case is one path through a function: each binding error, each integer
conversion error (at the first and the last integer parameter), each view
refusal at every buffer position (so that the views held before it must be
released on the way out), each bounds refusal, and successful calls with
every kind of exporter.  Each case is called over and over.  Under the debug
interpreter the total reference count must not move from one round of calls
to the next after warm-up, nor the count of allocated blocks grow in every
round.  Under any interpreter every exporter involved must end with as many
releases as successful requests: a bytearray can be resized, a memoryview
released, a PEP 688 exporter and a RogueBuffer count equal requests and
releases.

TESSMORA_LEAK_CALLS sets the calls per round (default 200 under the debug
interpreter, 5 otherwise, where only the exports are counted).
"""

import os
import sys
import warnings
from typing import Any, Callable, NamedTuple

import numpy as np
import pytest

import tessmora_core._accel_native as native
from conftest import (BLEND_PARAMETERS, BLIT_PARAMETERS, CountingExporter,
                      ShapedExporter, blend_args, blit_args)
from tessmora_core import _frames

DEBUG_INTERPRETER = hasattr(sys, "gettotalrefcount")
CALLS = int(os.environ.get("TESSMORA_LEAK_CALLS", 200 if DEBUG_INTERPRETER else 5))
WARM_UP_ROUNDS = 2
MEASURED_ROUNDS = 4

blit_function = native.alpha_blit_rgba_u8
blend_function = native.blend_solid_mask_rgba_u8


class Case(NamedTuple):
    function: Callable[..., Any]
    args: tuple
    kwargs: dict
    raises: type | None  # None: the call succeeds
    warnings_action: str = "ignore"


NOTHING = Case(lambda: None, (), {}, None)


def call_once(case):
    if case.raises is None:
        assert case.function(*case.args, **case.kwargs) is None
        return
    try:
        case.function(*case.args, **case.kwargs)
    except case.raises:
        pass
    else:
        raise AssertionError(f"expected {case.raises.__name__}")


def call_rounds(case, rounds):
    """Calls the case CALLS times per round; what each round added to the
    reference total and to the allocated blocks."""
    gains = []
    for _ in range(rounds):
        refs, blocks = reference_total(), sys.getallocatedblocks()
        for _ in range(CALLS):
            call_once(case)
        gains.append((reference_total() - refs, sys.getallocatedblocks() - blocks))
    return gains


def steady_gains(case):
    """Gains per round after warm-up, less those of the measuring loop
    itself (the integers it keeps), measured the same way."""
    call_rounds(case, WARM_UP_ROUNDS)
    gains = call_rounds(case, MEASURED_ROUNDS)
    call_rounds(NOTHING, WARM_UP_ROUNDS)
    noise = call_rounds(NOTHING, MEASURED_ROUNDS)
    return [(r - nr, b - nb) for (r, b), (nr, nb) in zip(gains, noise)]


def reference_total():
    return sys.gettotalrefcount() if DEBUG_INTERPRETER else 0


# ---- exporters and their outstanding exports ---------------------------------

class Refused(Exception):
    """Raised by the odd arguments below; must reach the caller unchanged."""


class RaisingExporter:
    """A PEP 688 exporter whose request fails."""

    def __buffer__(self, flags):
        raise Refused("no buffer today")


class TwoDimensionalExporter(CountingExporter):
    """A PEP 688 exporter whose buffer is refused after the request."""

    def __buffer__(self, flags):
        self.flags.append(flags)
        return memoryview(self.data).cast("B", (2, len(self.data) // 2))


def buffer_objects(case):
    """Every exporter among a case's arguments, and inside the tuples and
    lists among them (the vectorcall cases' arguments, a batch's items)."""
    values = []
    pending = list(case.args) + list(case.kwargs.values())
    while pending:
        value = pending.pop()
        values.append(value)
        if isinstance(value, (tuple, list)):
            pending.extend(value)
    return values


def outstanding_exports(value, rogue_type):
    """Exports of `value` still held, or None for a value that offers no
    way of counting them."""
    if isinstance(value, CountingExporter):
        return len(value.flags) - value.releases
    if rogue_type is not None and isinstance(value, rogue_type):
        return value.exports - value.releases
    if isinstance(value, memoryview):
        try:
            value.release()
        except BufferError:
            return 1
        return 0
    if isinstance(value, bytearray):
        try:
            value.append(0)
        except BufferError:
            return 1
        value.pop()
        return 0
    return None


def assert_no_outstanding_exports(case, kit):
    # Memoryviews first: releasing one frees its bytearray for resizing.
    values = sorted(buffer_objects(case), key=lambda v: not isinstance(v, memoryview))
    for value in values:
        assert outstanding_exports(value, kit.rogue_type) in (0, None), (
            f"{type(value).__name__} still exported")


# ---- the cases -----------------------------------------------------------------

class Kit:
    """Makes the arguments of one case.  RogueBuffer comes from a test
    helper that is built separately, so it is fetched only when a case uses
    it."""

    def __init__(self, request):
        self._request = request
        self.rogue_type = None

    def rogue(self, content, **record):
        if self.rogue_type is None:
            self.rogue_type = self._request.getfixturevalue("rogue")
        return self.rogue_type(bytes(content), **record)


SOURCE_PIXELS = bytes([200, 100, 50, 128, 9, 8, 7, 0, 1, 2, 3, 255, 40, 50, 60, 77])
MASK_BYTES = bytes([0, 51, 255, 128])


def blit_values(kit, **overrides):
    """A valid 2 x 2 blit: a RogueBuffer destination, a PEP 688 source and a
    bytearray mask, so that every kind of export is held when a later step
    fails."""
    values = blit_args(kit.rogue(bytes(range(16))), CountingExporter(SOURCE_PIXELS),
                       destination_width=2, source_width=2, mask=bytearray(MASK_BYTES),
                       mask_width=2, copy_width=2, copy_height=2)
    values.update(overrides)
    return values


def blend_values(kit, **overrides):
    """A valid blend of a 2 x 2 mask onto a 2 x 2 frame: a PEP 688
    destination and a RogueBuffer mask."""
    values = blend_args(CountingExporter(bytes(range(16))), kit.rogue(MASK_BYTES),
                        frame_width=2, frame_height=2, mask_width=2, mask_height=2,
                        red=10, green=200, blue=30, alpha=180)
    values.update(overrides)
    return values


FUNCTIONS = {
    "blit": (blit_function, blit_values, BLIT_PARAMETERS),
    "blend": (blend_function, blend_values, BLEND_PARAMETERS),
}


def positional(function, values, raises=None, **extra):
    return Case(function, tuple(values.values()), {}, raises, **extra)


class NameThatFailsToCompare(str):
    def __eq__(self, other):
        raise Refused("cannot compare")

    __hash__ = str.__hash__


class EqualName(str):
    __hash__ = str.__hash__


def binding_cases(name):
    function, make, parameters = FUNCTIONS[name]
    last = parameters[-1]

    def keywords(values, names):
        return {n: values[n] for n in names}

    def vectorcall(*args):
        # Keyword names that Python code cannot pass: only C can.
        return pytest.importorskip("_testcapi").pyobject_vectorcall(*args)

    shapes = {
        "too-few-positional": lambda v: Case(
            function, tuple(v.values())[:-1], {}, TypeError),
        "too-many-positional-and-a-keyword": lambda v: Case(
            function, tuple(v.values()) + (0,), {"foo": 1}, TypeError),
        "unexpected-keyword": lambda v: Case(
            function, tuple(v.values()), {"foo": 1}, TypeError),
        "multiple-values": lambda v: Case(
            function, tuple(v.values()), {"destination": bytearray(16)}, TypeError),
        "missing-parameter": lambda v: Case(
            function, tuple(v.values())[:2], keywords(v, parameters[2:-1]), TypeError),
        "keyword-dict-with-a-non-string-key": lambda v: Case(
            function, (), {**v, 1: 2}, TypeError),
        "non-string-keyword-name": lambda v: Case(
            vectorcall, (function, tuple(v.values()) + (0,), (7,)), {}, TypeError),
        "keyword-name-whose-comparison-raises": lambda v: Case(
            function, tuple(v.values())[:-1], {NameThatFailsToCompare(last): v[last]},
            Refused),
        "keyword-name-of-a-str-subclass": lambda v: Case(
            function, tuple(v.values())[:-1], {EqualName(last): v[last]}, None),
        "all-keywords-reversed": lambda v: Case(
            function, (), keywords(v, reversed(parameters)), None),
        # A name given twice rebinds its slot; the first value's reference
        # must be dropped.
        "keyword-name-repeated": lambda v: Case(
            vectorcall, (function, (v["destination"],) + tuple(v.values()),
                         ("destination",) + parameters), {}, None),
    }
    return {f"{name}-binding-{key}": (lambda kit, shape=shape: shape(make(kit)))
            for key, shape in shapes.items()}


class IndexOnly:
    def __index__(self):
        return 2


class IntRaises:
    def __int__(self):
        raise Refused("no int today")


class IntReturnsFloat:
    """Returns a new object each time, so that a reference kept to it
    shows (constants are immortal and never counted)."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value + 0.5


class IntSubclass(int):
    pass


class IntReturnsSubclass:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return IntSubclass(self.value)


class IntReturns:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


# kind: (argument made from the valid value, exception or None, warnings action)
CONVERSIONS = {
    "string": (lambda v: "2", TypeError, "ignore"),
    "index-only": (lambda v: IndexOnly(), TypeError, "ignore"),
    "int-raises": (lambda v: IntRaises(), Refused, "ignore"),
    "int-returns-a-float": (IntReturnsFloat, TypeError, "ignore"),
    "int-returns-an-int-subclass-warning-raised": (
        IntReturnsSubclass, DeprecationWarning, "error"),
    "int-returns-an-int-subclass": (IntReturnsSubclass, None, "ignore"),
    "int-returns-beyond-32-bits": (lambda v: IntReturns(2**40 + v), OverflowError, "ignore"),
    "int-returns-its-value": (IntReturns, None, "ignore"),
    "beyond-32-bits": (lambda v: 2**31 + v, OverflowError, "ignore"),
    "beyond-64-bits": (lambda v: 2**70 + v, OverflowError, "ignore"),
    "nan": (lambda v: float("nan"), ValueError, "ignore"),
    "infinity": (lambda v: float("inf"), OverflowError, "ignore"),
    "float": (lambda v: v + 0.75, None, "ignore"),
    "int-subclass": (IntSubclass, None, "ignore"),
}


def conversion_cases(name):
    function, make, parameters = FUNCTIONS[name]
    integers = [p for p in parameters if p not in ("destination", "source", "mask")]
    cases = {}
    for parameter in (integers[0], integers[-1]):
        for kind, (argument, raises, action) in CONVERSIONS.items():
            def build(kit, parameter=parameter, argument=argument, raises=raises,
                      action=action):
                values = make(kit)
                values[parameter] = argument(values[parameter])
                return positional(function, values, raises, warnings_action=action)
            cases[f"{name}-conversion-{parameter}-{kind}"] = build
    return cases


# kind: kit -> (argument, exception); each is offered at every buffer position.
VIEW_REFUSALS = {
    "not-a-buffer": lambda kit: (object(), TypeError),
    "request-raises": lambda kit: (RaisingExporter(), Refused),
    "exporter-refuses": lambda kit: (kit.rogue(bytes(16), refuse=True), BufferError),
    "two-dimensional-memoryview": lambda kit: (
        memoryview(bytearray(16)).cast("B", (4, 4)), ValueError),
    "two-dimensional-pep688": lambda kit: (TwoDimensionalExporter(bytes(16)), ValueError),
    "two-dimensional-array": lambda kit: (np.zeros((4, 4), np.uint8), ValueError),
    "signed-bytes": lambda kit: (memoryview(bytearray(16)).cast("b"), ValueError),
    "unsigned-shorts": lambda kit: (np.zeros(8, np.uint16), ValueError),
    "big-endian": lambda kit: (kit.rogue(bytes(16), format=b">B"), ValueError),
    "two-dimensional-record": lambda kit: (
        kit.rogue(bytes(16), ndim=2, shape=(4, 4), strides=(4, 1)), ValueError),
    "item-size-two": lambda kit: (
        kit.rogue(bytes(16), format=b"Bx", itemsize=2, shape=(8,), strides=(2,)),
        ValueError),
    "stride-two": lambda kit: (kit.rogue(bytes(16), shape=(8,), strides=(2,)), ValueError),
    "suboffsets-without-strides": lambda kit: (
        kit.rogue(bytes(16), strides=None, suboffsets=(-1,)), ValueError),
    "suboffset-zero": lambda kit: (kit.rogue(bytes(16), suboffsets=(0,)), ValueError),
}
# Accepted as read-only views, refused where a writable one is asked for.
DESTINATION_REFUSALS = {
    "read-only": lambda kit: (bytes(16), BufferError),
    "read-only-memoryview": lambda kit: (
        memoryview(bytearray(16)).toreadonly(), BufferError),
}


def view_cases(name):
    function, make, parameters = FUNCTIONS[name]
    cases = {}
    for parameter in (p for p in parameters if p in ("destination", "source", "mask")):
        refusals = dict(VIEW_REFUSALS)
        if parameter == "destination":
            refusals.update(DESTINATION_REFUSALS)
        for kind, refusal in refusals.items():
            def build(kit, parameter=parameter, refusal=refusal):
                values = make(kit)
                values[parameter], raises = refusal(kit)
                return positional(function, values, raises)
            cases[f"{name}-view-{parameter}-{kind}"] = build
    return cases


def bounds_cases():
    return {
        "blit-bounds-destination-too-small": lambda kit: positional(
            blit_function, blit_values(kit, destination=kit.rogue(bytes(15))), ValueError),
        "blit-bounds-destination-before-its-start": lambda kit: positional(
            blit_function, blit_values(kit, destination_x0=-1), ValueError),
        "blit-bounds-source-too-small": lambda kit: positional(
            blit_function, blit_values(kit, source=CountingExporter(bytes(15))), ValueError),
        "blit-bounds-mask-too-small": lambda kit: positional(
            blit_function, blit_values(kit, mask=bytearray(3)), ValueError),
        "blit-bounds-mask-channels": lambda kit: positional(
            blit_function, blit_values(kit, mask_channels=4), ValueError),
        "blend-bounds-destination-too-small": lambda kit: positional(
            blend_function, blend_values(kit, destination=CountingExporter(bytes(15))),
            ValueError),
        "blend-bounds-mask-too-small": lambda kit: positional(
            blend_function, blend_values(kit, mask=kit.rogue(bytes(3))), ValueError),
        "blend-bounds-none-mask": lambda kit: positional(
            blend_function, blend_values(kit, mask=None), ValueError),
    }


def success_cases():
    def blit_same_object_everywhere(kit):
        frame = bytearray(SOURCE_PIXELS)
        return positional(blit_function, blit_values(
            kit, destination=frame, source=frame, mask=frame))

    def blit_slices_of_one_memoryview(kit):
        view = memoryview(bytearray(64))
        return positional(blit_function, blit_values(
            kit, destination=view[:16], source=view[16:32].toreadonly(),
            mask=view[32:36]))

    def blend_same_object(kit):
        frame = bytearray(16)
        return positional(blend_function, blend_values(kit, destination=frame, mask=frame))

    return {
        "blit-success-unmasked": lambda kit: positional(
            blit_function, blit_values(kit, mask=None)),
        "blit-success-masked": lambda kit: positional(blit_function, blit_values(kit)),
        "blit-success-mask-of-four-channels": lambda kit: positional(
            blit_function, blit_values(kit, mask=bytearray(16), mask_channels=4)),
        "blit-success-bytearrays-and-bytes": lambda kit: positional(
            blit_function, blit_values(kit, destination=bytearray(16),
                                       source=SOURCE_PIXELS, mask=MASK_BYTES)),
        "blit-success-same-object-everywhere": blit_same_object_everywhere,
        "blit-success-slices-of-one-memoryview": blit_slices_of_one_memoryview,
        "blit-success-arrays": lambda kit: positional(blit_function, blit_values(
            kit, destination=np.zeros(16, np.uint8),
            source=np.frombuffer(SOURCE_PIXELS, np.uint8),
            mask=np.frombuffer(MASK_BYTES, np.uint8))),
        "blit-success-nothing-to-do-on-none": lambda kit: positional(
            blit_function, blit_values(kit, destination=None, source=None, mask=None,
                                       copy_width=0)),
        "blend-success": lambda kit: positional(blend_function, blend_values(kit)),
        "blend-success-bytearray-and-bytes": lambda kit: positional(
            blend_function, blend_values(kit, destination=bytearray(16), mask=MASK_BYTES)),
        "blend-success-arrays": lambda kit: positional(blend_function, blend_values(
            kit, destination=np.zeros(16, np.uint8),
            mask=np.frombuffer(MASK_BYTES, np.uint8))),
        "blend-success-same-object": blend_same_object,
        "blend-success-clipped-away-on-none": lambda kit: positional(
            blend_function, blend_values(kit, destination=None, mask=None, x=5)),
    }


# ---- the batched public calls ------------------------------------------------------

class IndexRaises:
    def __index__(self):
        raise Refused("no index today")


def batch_frame(kit):
    return ShapedExporter(bytes(range(64)), (4, 4, 4))


def batch_masks():
    """Two masks, one a PEP 688 exporter and one a memoryview, each named
    twice, so that every path holds shared exports when a later item fails."""
    return [ShapedExporter(MASK_BYTES, (2, 2), readonly=True),
            memoryview(bytearray(range(100, 106))).cast("B", (2, 3))]


def mask_items(*tail):
    first, second = batch_masks()
    return [(first, (0, 0)), (second, (1, -1)), (first, (3, 3)), (second, (-1, 2)),
            *tail]


def image_items(*tail):
    image = ShapedExporter(SOURCE_PIXELS, (2, 2, 4), readonly=True)
    return [(image, (1, 1)), (memoryview(bytearray(SOURCE_PIXELS)).cast("B", (1, 4, 4)),
                              (-1, 0)), (image, (2, 3)), *tail]


def draws(*rows):
    return memoryview(bytearray(b"".join(
        value.to_bytes(4, sys.byteorder, signed=True) for row in rows for value in row
    ))).cast("i", (len(rows), 3))


def made_and_dropped(*args, **kwargs):
    """An atlas made and let go again: the call the leak checks repeat."""
    _frames.GlyphAtlas(*args, **kwargs)


def raising_items():
    yield from mask_items()
    raise Refused("the items ran out")


def batch_cases():
    blend_masks, composite_many = _frames.blend_masks, _frames.alpha_composite_many
    atlas = _frames.GlyphAtlas(batch_masks())
    colour = (10, 200, 30)
    # kind: (an item after four valid ones, made afresh, its exception)
    bad_items = {
        "not-a-tuple": (lambda: 7, TypeError),
        "one-item": (lambda: (CountingExporter(),), TypeError),
        "not-a-buffer": (lambda: ([1], (0, 0)), TypeError),
        "exporter-raises": (lambda: (RaisingExporter(), (0, 0)), Refused),
        "three-dimensional": (
            lambda: (memoryview(bytearray(8)).cast("B", (2, 2, 2)), (0, 0)), ValueError),
        "bad-position": (
            lambda: (memoryview(bytearray(4)).cast("B", (2, 2)), (0, 1.5)), TypeError),
        "position-raises": (
            lambda: (memoryview(bytearray(4)).cast("B", (2, 2)), (IndexRaises(), 0)),
            Refused),
    }
    cases = {
        f"blend-masks-item-{kind}": lambda kit, bad=bad, raises=raises: Case(
            blend_masks, (batch_frame(kit), mask_items(bad()), colour), {}, raises)
        for kind, (bad, raises) in bad_items.items()}
    return {
        **cases,
        "blend-masks-success": lambda kit: Case(
            blend_masks, (batch_frame(kit), mask_items(), colour, 180), {}, None),
        "blend-masks-success-rogue-frame-and-mask": lambda kit: Case(
            blend_masks, (kit.rogue(bytes(64), ndim=3, shape=(4, 4, 4), strides=(16, 4, 1)),
                          mask_items((kit.rogue(MASK_BYTES, ndim=2, shape=(2, 2),
                                                strides=(2, 1)), (2, 2))), colour), {}, None),
        "blend-masks-success-keywords": lambda kit: Case(
            blend_masks, (), {"alpha": 9, "colour": colour, "items": mask_items(),
                              "frame": batch_frame(kit)}, None),
        "blend-masks-success-generator": lambda kit: Case(
            lambda frame: blend_masks(frame, (item for item in mask_items()), colour),
            (batch_frame(kit),), {}, None),
        "blend-masks-items-not-a-sequence": lambda kit: Case(
            blend_masks, (batch_frame(kit), 7, colour), {}, TypeError),
        "blend-masks-items-raise-midway": lambda kit: Case(
            lambda frame: blend_masks(frame, raising_items(), colour),
            (batch_frame(kit),), {}, Refused),
        "blend-masks-colour": lambda kit: Case(
            blend_masks, (batch_frame(kit), mask_items(), (300, 0, 0)), {}, ValueError),
        "blend-masks-alpha-raises": lambda kit: Case(
            blend_masks, (batch_frame(kit), mask_items(), colour, IndexRaises()), {},
            Refused),
        "blend-masks-read-only-frame": lambda kit: Case(
            blend_masks, (memoryview(bytes(64)).cast("B", (4, 4, 4)), mask_items(), colour),
            {}, ValueError),
        "blend-masks-bounds": lambda kit: Case(
            blend_masks, (kit.rogue(bytes(60), ndim=3, shape=(4, 4, 4), strides=(16, 4, 1)),
                          mask_items(), colour), {}, ValueError),
        "blend-masks-binding-unexpected-keyword": lambda kit: Case(
            blend_masks, (batch_frame(kit), mask_items(), colour), {"foo": 1}, TypeError),
        "composite-many-success": lambda kit: Case(
            composite_many, (batch_frame(kit), image_items()), {}, None),
        "composite-many-success-frame-as-image": lambda kit: Case(
            (lambda frame: composite_many(frame, [(frame, (1, 1)), (frame, (-1, 0))])),
            (batch_frame(kit),), {}, None),
        "composite-many-item-wrong-shape": lambda kit: Case(
            composite_many, (batch_frame(kit), image_items(
                (memoryview(bytearray(12)).cast("B", (2, 2, 3)), (0, 0)))), {}, ValueError),
        "composite-many-binding-too-many": lambda kit: Case(
            composite_many, (batch_frame(kit), image_items(), 1), {}, TypeError),
        "atlas-success": lambda kit: Case(
            made_and_dropped, (batch_masks() + batch_masks()[::-1],), {}, None),
        "atlas-success-rogue-masks": lambda kit: Case(
            made_and_dropped, ([kit.rogue(MASK_BYTES, ndim=2, shape=(2, 2), strides=(2, 1))]
                               * 3,), {}, None),
        "atlas-not-a-sequence": lambda kit: Case(made_and_dropped, (None,), {}, TypeError),
        "atlas-bad-mask": lambda kit: Case(
            made_and_dropped, (batch_masks() + [RaisingExporter()],), {}, Refused),
        "atlas-short-mask": lambda kit: Case(
            made_and_dropped, (batch_masks() + [kit.rogue(bytes(3), ndim=2, shape=(2, 2),
                                                          strides=(2, 1))],), {},
            ValueError),
        "atlas-binding-missing": lambda kit: Case(made_and_dropped, (), {}, TypeError),
        "atlas-blend-success": lambda kit: Case(
            atlas.blend, (batch_frame(kit), draws((0, 0, 0), (1, 2, -1), (0, 3, 3)),
                          colour, 99), {}, None),
        "atlas-blend-glyph-out-of-range": lambda kit: Case(
            atlas.blend, (batch_frame(kit), draws((0, 0, 0), (2, 0, 0)), colour), {},
            ValueError),
        "atlas-blend-bad-draws": lambda kit: Case(
            atlas.blend, (batch_frame(kit), memoryview(bytearray(24)).cast("i", (3, 2)),
                          colour), {}, ValueError),
        "atlas-blend-draws-refused": lambda kit: Case(
            atlas.blend, (batch_frame(kit), kit.rogue(bytes(12), refuse=True), colour), {},
            BufferError),
        "atlas-blend-colour": lambda kit: Case(
            atlas.blend, (batch_frame(kit), draws((0, 0, 0)), (1, 2)), {}, TypeError),
        "atlas-blend-binding-keyword-twice": lambda kit: Case(
            atlas.blend, (batch_frame(kit), draws((0, 0, 0)), colour), {"frame": 1},
            TypeError),
    }


CASES = {
    **binding_cases("blit"), **binding_cases("blend"),
    **conversion_cases("blit"), **conversion_cases("blend"),
    **view_cases("blit"), **view_cases("blend"),
    **bounds_cases(),
    **success_cases(),
    **batch_cases(),
}


# ---- the checks ----------------------------------------------------------------------

@pytest.fixture(params=list(CASES.values()), ids=list(CASES))
def case_and_kit(request):
    kit = Kit(request)
    return request.param(kit), kit


def test_every_export_is_released(case_and_kit):
    case, kit = case_and_kit
    with warnings.catch_warnings():
        warnings.simplefilter(case.warnings_action)
        call_rounds(case, 1)
    assert_no_outstanding_exports(case, kit)


@pytest.mark.skipif(not DEBUG_INTERPRETER, reason="reference totals need python3.14-dbg")
def test_no_reference_or_block_growth(case_and_kit):
    case, kit = case_and_kit
    if any(isinstance(value, np.ndarray) for value in buffer_objects(case)):
        pytest.skip("NumPy is built for the release interpreter, whose reference "
                    "counting the debug interpreter's totals do not see")
    with warnings.catch_warnings():
        warnings.simplefilter(case.warnings_action)
        gains = steady_gains(case)
    references = [r for r, _ in gains]
    blocks = [b for _, b in gains]
    assert references == [0] * MEASURED_ROUNDS
    # The interpreter's free lists take and give back a block now and then;
    # a leak gains blocks in every round.
    assert not all(b > 0 for b in blocks), blocks
    assert_no_outstanding_exports(case, kit)
