"""Both functions called from many threads at once, on disjoint tiles of one
frame, give byte for byte what the same calls give made one after another,
and so do the batched public calls on disjoint bands, with one glyph atlas
shared by every thread; and other Python threads run while a kernel runs,
because the interpreter lock is released around it.

TESSMORA_STRESS_ROUNDS sets how many times the threaded run is repeated
(default 3); tools/stress runs this file under ThreadSanitizer.
"""

import os
import random
import sys
import threading

import numpy as np
import pytest

import tessmora_core._accel_native as native
from tessmora_core import _frames

FRAME = 1024  # pixels on a side
TILE = 64
THREADS = 8
ROUNDS = int(os.environ.get("TESSMORA_STRESS_ROUNDS", 3))


def rectangle_in(rng, tile_x, tile_y):
    """A rectangle that lies inside the tile at (tile_x, tile_y)."""
    width, height = rng.randint(1, TILE), rng.randint(1, TILE)
    return (tile_x + rng.randint(0, TILE - width), tile_y + rng.randint(0, TILE - height),
            width, height)


def tile_jobs(rng, tile_x, tile_y, source, masks):
    """The calls of one tile, in order: each writes only the tile's pixels
    (a blend may reach past the frame's edge, which clips it) and reads
    shared buffers, or the tile itself as its own source."""
    jobs = []
    for _ in range(rng.randint(3, 8)):
        x0, y0, width, height = rectangle_in(rng, tile_x, tile_y)
        kind = rng.choice(["blit", "masked-blit", "blit-from-itself", "blend"])
        if kind == "blend":
            mask_width, mask_height = width, height
            if tile_x == 0 and rng.random() < 0.5:
                x0 -= rng.randint(1, width)
            if tile_y + TILE == FRAME and rng.random() < 0.5:
                y0 += rng.randint(1, height)
            jobs.append(("blend", dict(
                frame_width=FRAME, frame_height=FRAME, mask=masks[1],
                mask_width=mask_width, mask_height=mask_height, x=x0, y=y0,
                red=rng.randint(0, 255), green=rng.randint(0, 255),
                blue=rng.randint(0, 255), alpha=rng.randint(0, 255))))
            continue
        channels = rng.choice([1, 4])
        from_itself = kind == "blit-from-itself"
        if from_itself:
            source_x0, source_y0, _, _ = rectangle_in(rng, tile_x, tile_y)
            width = min(width, tile_x + TILE - source_x0)
            height = min(height, tile_y + TILE - source_y0)
        else:
            source_x0 = rng.randint(0, FRAME - width)
            source_y0 = rng.randint(0, FRAME - height)
        jobs.append(("blit", dict(
            source=None if from_itself else source, source_width=FRAME,
            mask=masks[channels] if kind == "masked-blit" else None,
            mask_width=FRAME, mask_channels=channels, destination_width=FRAME,
            destination_x0=x0, destination_y0=y0, source_x0=source_x0,
            source_y0=source_y0, copy_width=width, copy_height=height)))
    return jobs


def run_jobs(frame, jobs):
    for function, arguments in jobs:
        if function == "blend":
            native.blend_solid_mask_rgba_u8(frame, **arguments)
        else:
            if arguments["source"] is None:
                arguments = dict(arguments, source=frame)
            native.alpha_blit_rgba_u8(frame, **arguments)


def run_threads(work, parts):
    """Runs work(part) for every part, THREADS threads each taking every
    THREADS-th part, all starting together; the failures they raised."""
    start = threading.Barrier(THREADS)
    failures = []

    def worker(first):
        try:
            start.wait()
            for part in parts[first::THREADS]:
                work(part)
        except BaseException as failure:  # reported below, not lost in the thread
            failures.append(failure)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


FRAME_KINDS = {
    "bytearray": lambda data: bytearray(data),
    "memoryview": lambda data: memoryview(bytearray(data)),
    "numpy": lambda data: np.frombuffer(data, np.uint8).copy(),
}


@pytest.mark.parametrize("frame_kind", FRAME_KINDS)
def test_threads_on_disjoint_tiles_write_what_serial_calls_write(frame_kind):
    rng = random.Random(f"stress-{frame_kind}")
    pixels = FRAME * FRAME
    content = rng.randbytes(pixels * 4)
    source = rng.randbytes(pixels * 4)
    masks = {1: rng.randbytes(pixels), 4: rng.randbytes(pixels * 4)}
    tiles = [tile_jobs(rng, x, y, source, masks)
             for y in range(0, FRAME, TILE) for x in range(0, FRAME, TILE)]

    serial = FRAME_KINDS[frame_kind](content)
    for jobs in tiles:
        run_jobs(serial, jobs)
    expected = bytes(serial)

    for _ in range(ROUNDS):
        shared = FRAME_KINDS[frame_kind](content)
        assert run_threads(lambda jobs: run_jobs(shared, jobs), tiles) == []
        assert bytes(shared) == expected


def band_batches(rng, top, masks, images, atlas_masks):
    """The batched calls of the band of rows [top, top + TILE), in order:
    every item lies inside the band's rows, reaching past the frame's left
    and right edges now and then, and one composite reads the band itself."""
    def x_for(width):
        return rng.randint(-width + 1, FRAME - 1)

    def placed(pool):
        return [(pool[k], (x_for(pool[k].shape[1]),
                           top + rng.randint(0, TILE - pool[k].shape[0])))
                for k in (rng.randrange(len(pool)) for _ in range(rng.randint(20, 60)))]

    rows = [(k, x_for(atlas_masks[k].shape[1]),
             top + rng.randint(0, TILE - atlas_masks[k].shape[0]))
            for k in (rng.randrange(len(atlas_masks)) for _ in range(rng.randint(20, 60)))]
    paint = lambda: ((rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)),
                     rng.randint(0, 255))
    return [("blend_masks", placed(masks), *paint()),
            ("atlas", np.array(rows, np.int32), *paint()),
            ("composite", placed(images) + [("band", (rng.randint(-8, 8), top))])]


def run_band(frame, band_of, atlas, batches):
    for kind, items, *paint in batches:
        if kind == "blend_masks":
            _frames.blend_masks(frame, items, *paint)
        elif kind == "atlas":
            atlas.blend(frame, items, *paint)
        else:
            top = items[-1][1][1]
            _frames.alpha_composite_many(
                frame, items[:-1] + [(band_of(top), items[-1][1])])


BATCH_FRAMES = {
    "numpy": lambda data: np.frombuffer(data, np.uint8).reshape(FRAME, FRAME, 4),
    "memoryview": lambda data: memoryview(data).cast("B", (FRAME, FRAME, 4)),
}


@pytest.mark.parametrize("frame_kind", BATCH_FRAMES)
def test_threads_on_disjoint_bands_write_what_serial_batches_write(frame_kind):
    rng = random.Random(f"batches-{frame_kind}")
    np_rng = np.random.default_rng(len(frame_kind))
    content = rng.randbytes(FRAME * FRAME * 4)
    masks = [np_rng.integers(0, 256, (rng.randint(1, 16), rng.randint(1, 16)), np.uint8)
             for _ in range(12)]
    images = [np_rng.integers(0, 256, (rng.randint(1, 24), rng.randint(1, 24), 4),
                              np.uint8) for _ in range(6)]
    atlas = _frames.GlyphAtlas(masks)
    bands = [(top, band_batches(rng, top, masks, images, masks))
             for top in range(0, FRAME, TILE)]

    def draw_all(data, run):
        frame = BATCH_FRAMES[frame_kind](data)
        band_of = lambda top: memoryview(data)[top * FRAME * 4:(top + TILE) * FRAME * 4] \
            .cast("B", (TILE, FRAME, 4))
        return run(lambda band: run_band(frame, band_of, atlas, band[1]))

    serial = bytearray(content)
    draw_all(serial, lambda work: [work(band) for band in bands])
    for _ in range(ROUNDS):
        shared = bytearray(content)
        assert draw_all(shared, lambda work: run_threads(work, bands)) == []
        assert shared == serial


def test_other_threads_run_while_a_kernel_runs():
    # With a switch interval far longer than the test, a thread that waits
    # for the interpreter lock gets it only when its holder lets it go of
    # its own accord.  The main thread holds it throughout, but for the
    # module's kernel, so the watcher can only run while the kernel does:
    # it then sees the call under way, before and after a piece of work.
    # The coverage of each row is the first quarter of the row's own bytes:
    # views that overlap keep the kernel on its scalar loop, tens of
    # milliseconds, long against the few a scheduler may take to run the
    # woken watcher.
    frame = bytearray(b"\x10\x20\x30\x80") * (1024 * 1024)
    state = {"inside": False}
    seen = []
    go = threading.Event()

    def watcher():
        go.wait()
        before = state["inside"]
        work = sum(range(20000))
        seen.append((before, work, state["inside"]))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        # The watcher may wake too late for one kernel; some other will do.
        for _ in range(20):
            seen.clear()
            go.clear()
            thread = threading.Thread(target=watcher)
            thread.start()
            state["inside"] = True
            go.set()
            native.blend_solid_mask_rgba_u8(frame, 1024, 1024, frame, 4 * 1024, 1024,
                                            0, 0, 10, 20, 30, 255)
            state["inside"] = False
            thread.join()
            if seen[0][0]:
                break
    finally:
        sys.setswitchinterval(interval)
    assert seen == [(True, sum(range(20000)), True)]
