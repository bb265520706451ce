"""Calls the batched public calls with hostile batches: blend_masks,
alpha_composite_many, GlyphAtlas and GlyphAtlas.blend.

Each example draws a plan, plain data, from a random generator that
Hypothesis seeds (drawing every part through Hypothesis would cost more than
the calls), and builds its objects from it: a frame (NumPy, a memoryview, a
RogueBuffer with an exact or a short record, read-only, the wrong shape, no
buffer at all), a pool of buffers that the items name again and again (every
kind the calls take, and odd ones: the wrong shape, item format or layout,
exporters that raise or refuse, the frame's own memory as a mask or as an
image), the items (tuples, and ints, lists, tuples of the wrong length in
their place), their positions (on and off every edge, beyond 32 bits, lists,
floats, __index__ objects that raise, empty their own list or change the
items), the container (list, tuple, generator, a sequence type, a list that
an export or a position changes while it is read, no sequence), the paint,
and for the atlas its masks and draws (int32 rows naming glyphs inside and
outside it, other item formats and shapes, odd records). Every call must

- return None (an atlas, for the constructor) or raise an ordinary
  exception whose traceback holds the call's entry;
- when refused, leave every byte of every buffer as it was;
- when it succeeds, write the bytes that the same items drawn one call at
  a time (blend_mask, alpha_composite) write into a frame built again from
  the same plan, and change no other buffer;
- leave no export behind.

usage: python -P batch_fuzzer.py [--examples N] [--seed S] [--trace FILE]

--trace names a file that holds the plan under way, so that a crash can be
traced to it; a failed check prints its plan. TESSMORA_TEST_HELPERS, as
tools/test sets it, makes RogueBuffer available.
"""

import collections
import pathlib
import sys
import warnings

import numpy as np
from hypothesis import strategies as st

from tessmora_core import _frames

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fuzz_run import (  # noqa: E402  (found beside this file)
    CountingExporter, RogueBuffer, exports_left, run, traceback_names)


class Refused(Exception):
    """What the odd arguments raise; it must reach the caller unchanged."""


EXPECTED = (TypeError, ValueError, OverflowError, BufferError, Refused)


# ---- odd objects -------------------------------------------------------------------

class Exporter(CountingExporter):
    """A CountingExporter of a shaped view."""

    def __init__(self, data, shape):
        super().__init__(data)
        self.shape = shape

    def view(self):
        return memoryview(self.data).cast("B", self.shape)


class ChangesTheItems(Exporter):
    """An exporter whose every export replaces the items list's contents."""

    def __init__(self, data, shape, items):
        super().__init__(data, shape)
        self.items = items

    def __buffer__(self, flags):
        if isinstance(self.items, list):
            self.items[:] = [7, None, (self, (0, 0))]
        return super().__buffer__(flags)


class RaisingExporter:
    def __buffer__(self, flags):
        raise Refused("no buffer")


class IndexOf:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexRaises:
    def __index__(self):
        raise Refused("no index")


class EmptiesItsList:
    def __init__(self, value):
        self.value, self.holder = value, None

    def __index__(self):
        self.holder.clear()
        return self.value


class ChangesTheItemsWhenRead:
    def __init__(self, value, items):
        self.value, self.items = value, items

    def __index__(self):
        if isinstance(self.items, list):
            self.items.clear()
        return self.value


# ---- plans -------------------------------------------------------------------------

# Each part of a plan is drawn plain or, by the example's wildness (a
# percentage), odd; most examples are plain throughout, so that most calls
# succeed and their bytes are compared.  (plain choices, odd choices)
FRAME_KINDS = (["numpy"] * 4 + ["memoryview"] * 2 + ["rogue"],
               ["rogue-short", "read-only", "three-channels", "not-a-buffer"])
BUFFER_KINDS = (["numpy"] * 6 + ["memoryview", "read-only", "exporter", "rogue",
                                 "changes-items", "frame"],
                ["wrong-dtype", "wrong-rank", "strided", "raises", "refuses",
                 "not-a-buffer"])
POSITION_KINDS = (["tuple"] * 12 + ["list", "index", "emptied", "changes-items"],
                  ["float", "three", "index-raises"])
ITEM_KINDS = (["pair"], ["int", "list", "one", "three"])
CONTAINERS = (["list"] * 4 + ["tuple", "generator", "sequence"], ["not-a-sequence"])
ODD_COLOURS = [(256, 0, 0), (1, 2), (0.5, 0, 0), None]
ODD_ALPHAS = [-1, 256, 1.5, "x"]
DRAWS_FORMS = (["int32"] * 6 + ["memoryview", "rogue-<i"],
               ["int64", "two-columns", "fortran", "rogue->i", "rogue-q", "list"])
FAR = [-2**40 - 1, -2**31 - 1, -2**31, 2**31 - 1, 2**31, 2**40, 10**30]
INT32_FAR = [-2**31, 2**31 - 1]


def make_plan(rng):
    """A plan drawn from `rng`: plain data, printed when a check fails."""
    wildness = rng.choice([0, 0, 0, 2, 5, 15, 50])

    def part(choices):
        plain, odd = choices
        return rng.choice(odd if rng.randrange(100) < wildness else plain)

    def coordinate(frame_extent, low, far):
        return rng.choice(far) if rng.random() < 0.1 else rng.randint(low, frame_extent + 4)

    function = rng.choice(["blend_masks", "alpha_composite_many", "atlas"])
    height, width = rng.randint(0, 14), rng.randint(0, 14)
    frame = (part(FRAME_KINDS), height, width, rng.getrandbits(32))
    pool = [(part(BUFFER_KINDS), rng.randint(0, 8), rng.randint(0, 8), rng.getrandbits(32))
            for _ in range(rng.randint(1, 5))]
    items = [(part(ITEM_KINDS), rng.randrange(len(pool)),
              (part(POSITION_KINDS), coordinate(width, -20, FAR),
               coordinate(height, -20, FAR)))
             for _ in range(rng.randint(0, 16))]
    glyphs = max(len(items), 1) if function == "atlas" else len(pool)
    rows = [(rng.randrange(glyphs) if rng.randrange(100) >= wildness else
             rng.choice([-1, glyphs, glyphs + 5, -2**31, 2**31 - 1]),
             coordinate(width, -12, INT32_FAR), coordinate(height, -12, INT32_FAR))
            for _ in range(rng.randint(0, 16))]
    odd_paint = rng.randrange(100) < wildness
    colour = (rng.choice(ODD_COLOURS) if odd_paint and rng.random() < 0.5 else
              tuple(rng.randint(0, 255) for _ in range(3)))
    alpha = (rng.choice(ODD_ALPHAS) if odd_paint and rng.random() < 0.5 else
             rng.choice([None, rng.randint(0, 255)]))
    return {"function": function, "frame": frame, "pool": pool, "items": items,
            "container": part(CONTAINERS), "colour": colour, "alpha": alpha,
            "rows": rows, "draws_form": part(DRAWS_FORMS), "scribble": rng.random() < 0.5}


# ---- objects built from a plan ------------------------------------------------------

def content(length, seed):
    values = np.random.default_rng(seed).integers(0, 256, length, np.uint8)
    values[values < 43] = 0
    values[values > 212] = 255
    return values.tobytes()


class Built:
    """The objects of one plan, and what to check of them afterwards: the
    storages whose bytes a refusal must keep, the exporters that must be
    balanced, and which storage is the frame's."""

    def __init__(self, plan, function):
        self.storages, self.exporters = [], []
        self.frame_storage = None
        self.frame = self.build_frame(plan["frame"])
        self.pool = [self.build_buffer(entry, function) for entry in plan["pool"]]

    def keep(self, storage, exporter=None):
        self.storages.append(storage)
        if exporter is not None:
            self.exporters.append(exporter)
        return storage

    def build_frame(self, plan):
        kind, height, width, seed = plan
        data = bytearray(content(height * width * 4, seed))
        if kind in ("rogue", "rogue-short") and RogueBuffer is not None:
            short = 4 if kind == "rogue-short" and data else 0
            rogue = RogueBuffer(bytes(data[:len(data) - short]), ndim=3,
                                shape=(height, width, 4), strides=(width * 4, 4, 1))
            self.frame_storage = self.keep(rogue, rogue)
            return rogue
        self.frame_storage = self.keep(data)
        self.frame_data = data
        if kind == "memoryview" and data:  # a cast takes no extent of 0
            view = memoryview(data).cast("B", (height, width, 4))
            self.exporters.append(view)
            return view
        if kind == "read-only":
            return np.frombuffer(bytes(data), np.uint8).reshape(height, width, 4)
        if kind == "three-channels":
            return np.frombuffer(data, np.uint8)[:height * width * 3].reshape(
                height, width, 3)
        if kind == "not-a-buffer":
            return [data]
        return np.frombuffer(data, np.uint8).reshape(height, width, 4)

    def build_buffer(self, plan, function):
        kind, height, width, seed = plan
        channels = 4 if function == "alpha_composite_many" else None
        shape = (height, width) + ((channels,) if channels else ())
        data = bytearray(content(int(np.prod(shape)), seed))
        if not data and kind in ("memoryview", "exporter", "changes-items"):
            kind = "numpy"  # a cast takes no extent of 0
        if kind == "frame":
            # The frame's own memory: itself as an image, its rows as a mask.
            if channels or not isinstance(self.frame, np.ndarray) or \
                    self.frame.ndim != 3:
                return self.frame
            return self.frame.reshape(self.frame.shape[0], -1) if self.frame.size \
                else self.frame[:, :, 0]
        if kind == "memoryview":
            view = memoryview(self.keep(data)).cast("B", shape)
            self.exporters.append(view)
            return view
        if kind == "read-only":
            return np.frombuffer(bytes(data), np.uint8).reshape(shape)
        if kind in ("exporter", "changes-items"):
            exporter = (Exporter(self.keep(data), shape) if kind == "exporter" else
                        ChangesTheItems(self.keep(data), shape, None))
            self.exporters.append(exporter)
            return exporter
        if kind == "rogue" and RogueBuffer is not None:
            strides = tuple(int(np.prod(shape[d + 1:])) for d in range(len(shape)))
            rogue = RogueBuffer(bytes(data), ndim=len(shape), shape=shape, strides=strides)
            return self.keep(rogue, rogue)
        if kind == "refuses" and RogueBuffer is not None:
            rogue = RogueBuffer(bytes(data), refuse=True)
            self.exporters.append(rogue)
            return rogue
        if kind == "wrong-dtype":
            return np.frombuffer(bytes(data), np.int8).reshape(shape)
        if kind == "wrong-rank":
            return np.frombuffer(bytes(data), np.uint8).reshape(-1)
        if kind == "strided":
            return np.frombuffer(bytes(data) * 2, np.uint8).reshape(
                (height, 2 * width) + shape[2:])[:, ::2]
        if kind == "raises":
            return RaisingExporter()
        if kind == "not-a-buffer":
            return list(data[:2])
        return np.frombuffer(self.keep(data), np.uint8).reshape(shape)

    def position(self, plan, items):
        kind, x, y = plan
        if kind == "list":
            return [x, y]
        if kind == "index":
            return (IndexOf(x), IndexOf(y))
        if kind == "float":
            return (x + 0.5, y)
        if kind == "three":
            return (x, y, 0)
        if kind == "index-raises":
            return (x, IndexRaises())
        if kind == "emptied":
            first = EmptiesItsList(x)
            position = [first, y]
            first.holder = position
            return position
        if kind == "changes-items":
            return (ChangesTheItemsWhenRead(x, items), y)
        return (x, y)

    def items(self, plan):
        """The items as the batch gets them, and as a list for the calls
        made one at a time."""
        items = []
        for kind, chosen, position in plan["items"]:
            buffer = self.pool[chosen]
            if isinstance(buffer, ChangesTheItems):
                buffer.items = items
            if kind == "int":
                items.append(chosen)
            elif kind == "list":
                items.append([buffer, self.position(position, items)])
            elif kind == "one":
                items.append((buffer,))
            elif kind == "three":
                items.append((buffer, self.position(position, items), 0))
            else:
                items.append((buffer, self.position(position, items)))
        as_given = list(items)
        container = plan["container"]
        if container == "tuple":
            return tuple(items), as_given
        if container == "generator":
            return (item for item in list(items)), as_given
        if container == "sequence":
            return collections.UserList(items), as_given
        if container == "not-a-sequence":
            return 7, as_given
        return items, as_given

    def draws(self, plan):
        rows = np.array(plan["rows"], np.int64).reshape(-1, 3)
        form = plan["draws_form"]
        if form == "memoryview" and len(rows):  # a cast takes no extent of 0
            return memoryview(rows.astype(np.int32).tobytes()).cast("i", rows.shape)
        if form == "int64":
            return rows
        if form == "two-columns":
            return rows[:, :2].astype(np.int32)
        if form == "fortran":
            return np.asfortranarray(rows.astype(np.int32))
        if form.startswith("rogue-") and RogueBuffer is not None:
            letter = form[len("rogue-"):].encode()
            itemsize = 8 if letter == b"q" else 4
            packed = rows.astype("<i8" if itemsize == 8 else "<i4").tobytes()
            rogue = RogueBuffer(packed, format=letter, itemsize=itemsize, ndim=2,
                                shape=rows.shape, strides=(3 * itemsize, itemsize))
            self.exporters.append(rogue)
            return rogue
        if form == "list":
            return rows.tolist()
        return rows.astype(np.int32)


def paint_arguments(plan):
    return [plan["colour"]] + ([] if plan["alpha"] is None else [plan["alpha"]])


# ---- the calls ---------------------------------------------------------------------

def snapshot(storage):
    if RogueBuffer is not None and isinstance(storage, RogueBuffer):
        return storage.tobytes()
    return bytes(storage)


def call_batched(plan, built):
    """The plan's call on `built`; the atlas it made, if any."""
    function = plan["function"]
    if function == "atlas":
        masks = [built.pool[chosen] for _, chosen, _ in plan["items"]] or built.pool
        draws = built.draws(plan)  # made before the calls: its own errors are no call's
        atlas = _frames.GlyphAtlas(masks)
        if plan["scribble"]:
            for storage in built.storages:
                if isinstance(storage, bytearray) and storage is not built.frame_storage:
                    storage[:] = bytes(len(storage))
        atlas.blend(built.frame, draws, *paint_arguments(plan))
        return atlas
    items, _ = built.items(plan)
    if function == "blend_masks":
        _frames.blend_masks(built.frame, items, *paint_arguments(plan))
    else:
        _frames.alpha_composite_many(built.frame, items)
    return None


def run_one_by_one(plan, built):
    """The same work, built again from the plan, one call an item."""
    function = plan["function"]
    frame = built.frame
    if function == "atlas":
        # The masks as the atlas copied them, before any draw.
        masks = [np.array(memoryview(built.pool[chosen]))
                 for chosen in [chosen for _, chosen, _ in plan["items"]] or
                 range(len(built.pool))]
        for glyph, x, y in plan["rows"]:
            _frames.blend_mask(frame, masks[glyph], (x, y), *paint_arguments(plan))
        return
    _, items = built.items(plan)
    for buffer, position in items:
        if function == "blend_masks":
            _frames.blend_mask(frame, buffer, position, *paint_arguments(plan))
        else:
            _frames.alpha_composite(frame, buffer, position)


def check(plan, trace, outcomes):
    if trace:
        with open(trace, "w") as out:
            out.write(repr(plan) + "\n")
    built = Built(plan, plan["function"])
    before = [snapshot(storage) for storage in built.storages]
    unraisable = []
    old_hook, sys.unraisablehook = sys.unraisablehook, unraisable.append
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                call_batched(plan, built)
                failure = None
            except EXPECTED as raised:
                failure = raised
    finally:
        sys.unraisablehook = old_hook
    assert not unraisable, [u.exc_value for u in unraisable]

    if failure is None:
        outcomes["succeeded"] += 1
        again = Built(plan, plan["function"])
        run_one_by_one(plan, again)
        assert snapshot(built.frame_storage) == snapshot(again.frame_storage), (
            "the batch drew other bytes than the calls one at a time")
        changeable = {id(built.frame_storage)}
        if plan["function"] == "atlas" and plan["scribble"]:
            changeable.update(id(s) for s in built.storages if isinstance(s, bytearray))
    else:
        outcomes[type(failure).__name__] += 1
        names = traceback_names(failure)
        assert any(name.startswith("tessmora_core._frames.") for name in names), names
        changeable = set()
        if plan["function"] == "atlas" and plan["scribble"] and \
                "tessmora_core._frames.GlyphAtlas.blend" in names:
            changeable.update(id(s) for s in built.storages
                              if isinstance(s, bytearray) and s is not built.frame_storage)
    for storage, bytes_before in zip(built.storages, before):
        if id(storage) not in changeable:
            assert snapshot(storage) == bytes_before, (
                f"{type(storage).__name__} changed by a call that "
                f"{'failed' if failure else 'succeeded'}: {failure!r}")
    for exporter in built.exporters:
        assert not exports_left(exporter), f"export left on {type(exporter).__name__}"


def main():
    def check_plan(rng, trace, outcomes):
        plan = make_plan(rng)
        try:
            check(plan, trace, outcomes)
        except AssertionError as failure:
            failure.add_note(f"plan: {plan!r}")
            raise

    run("batch fuzzer", __doc__.split("\n\n")[0], st.randoms(use_true_random=True),
        check_plan)


if __name__ == "__main__":
    main()
