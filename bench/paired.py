"""Two builds of the module in one process, taking turns: the scenes of
bench/scenes.py, and blit rows held in cache, one kind of group each.

    python bench/paired.py MODULE_A MODULE_B [--repeats N] [--only WORD]

MODULE_A and MODULE_B are the built extension files of two builds
(build/commits/SHA/build/venv/lib/python3.14/site-packages/tessmora_core/
_accel_native*.so, as tools/bench-commits builds them); both are loaded
into this process, which needs some build of the package installed
(bench/scene_contenders.py imports it): a worktree's build/venv/bin/python
serves.

For each row the two draw into the same frame from the same sources in
turn, the first to go alternating from pair to pair, each from a restored
destination; the scenes also after a sweep of the core's private caches,
as bench/scenes.py runs them.  Buffers of their own would lie differently
against each other from process to process, and a load waits on an
earlier store whose address has the same low 12 bits: that moved a row by
up to a tenth.  Every frame the two draw is compared first, and a
difference ends the run.  Each row prints the median times and the median
of the pairs' ratios A ÷ B (above 1: B is faster), with its quartiles.  A
pair's two frames meet the same spell of a shared machine, so the ratio
moves far less than the times do, but the order of loading can still move
a row by a few per cent: run again with the two swapped
(`tools/bench-commits --paired` runs both orders).

The rows in cache are 32 rows of 1920 pixels with random colours, whose
alphas make every group of the blit one kind: transparent sources, opaque
ones, partial sources over a transparent destination, over an opaque one,
partial over partial (every group divides), and random alpha (the worst
case).  Then the four layers of the layers scene in 32-row bands, each band
blitted onto the canvas as the layers before it left it.  The kinds' costs
tell where a scene's time goes.
"""

import argparse
import gc
import importlib.util
import os
import statistics
import sys
import time

import numpy as np

import common
from scene_content import HEIGHT, WIDTH, layers, make_scenes
from scene_contenders import module_contender
from scenes import private_cache_sweep

BAND_ROWS = 32


def load(path, name):
    spec = importlib.util.spec_from_file_location(f"{name}._accel_native", path)
    if spec is None:
        sys.exit(f"{path}: not an extension module")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Pair:
    """One row: timed(k) draws with build k from a restored destination and
    returns the nanoseconds the drawing took; frame() is what was drawn."""

    def __init__(self, name, timed, frame):
        self.name = name
        self.timed = timed
        self.frame = frame


def timer(restore, run):
    def timed(k):
        restore(k)
        start = time.perf_counter_ns()
        run(k)
        return time.perf_counter_ns() - start
    return timed


def scene_pair(scene, modules, sweep):
    frame = scene.canvas.copy()
    drawn = [module_contender(scene, module, frame)[0] for module in modules]

    def restore(k):
        sweep()
        drawn[k].restore()

    return Pair(scene.name, timer(restore, lambda k: drawn[k].run()), lambda: frame)


def blit_pair(name, destination, source, modules):
    """The blit of `source` over a copy of `destination`, both (h, w, 4)."""
    height, width = destination.shape[:2]
    frame = destination.copy()
    flat = frame.reshape(-1)
    pixels = np.ascontiguousarray(source).reshape(-1)
    blits = [module.alpha_blit_rgba_u8 for module in modules]

    def run(k):
        blits[k](flat, width, pixels, width, None, 0, 0, 0, 0, 0, 0, width, height)

    return Pair(name, timer(lambda k: np.copyto(frame, destination), run), lambda: frame)


def band_pairs(modules):
    """Rows in cache whose alphas make every group one kind."""
    rng = np.random.default_rng(common.SEED)
    shape = (BAND_ROWS, WIDTH)

    def partial():
        return rng.integers(1, 255, shape, dtype=np.uint8)

    def constant(value):
        return np.full(shape, value, np.uint8)

    def random_alpha():
        return common.typical_alpha(rng, shape)

    kinds = [("in cache: transparent sources", constant(0), partial()),
             ("in cache: opaque sources", constant(255), partial()),
             ("in cache: partial over transparent", partial(), constant(0)),
             ("in cache: partial over opaque", partial(), constant(255)),
             ("in cache: partial over partial", partial(), partial()),
             ("in cache: random alpha", random_alpha(), partial())]
    pairs = []
    for name, source_alpha, destination_alpha in kinds:
        source = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
        destination = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
        source[..., 3] = source_alpha
        destination[..., 3] = destination_alpha
        pairs.append(blit_pair(name, destination, source, modules))
    return pairs


def layer_band_pair(modules):
    """The layers scene's four layers in bands of BAND_ROWS rows, a band at
    a time onto the canvas the layers before it left; each band is blitted
    once untimed and restored just before its timed blit, so that its
    bytes are in cache, and the row's time is the sum of the bands'."""
    images = layers(np.random.default_rng(common.SEED))
    canvas = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    bands = []
    for image in images:
        for y in range(0, HEIGHT - BAND_ROWS + 1, 4 * BAND_ROWS):
            bands.append(blit_pair("", canvas[y:y + BAND_ROWS].copy(),
                                   image[y:y + BAND_ROWS], modules))
        modules[0].alpha_blit_rgba_u8(canvas.reshape(-1), WIDTH, image.reshape(-1), WIDTH,
                                      None, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT)

    def frame():
        return np.concatenate([band.frame() for band in bands])

    def timed(k):
        total = 0
        for band in bands:
            band.timed(k)
            total += band.timed(k)
        return total

    return Pair("in cache: the layers in 32-row bands", timed, frame)


def paired_times(pair, repeats, warmup):
    """Each build's times and the pairs' ratios A ÷ B."""
    times = ([], [])
    gc.disable()
    try:
        for repetition in range(warmup + repeats):
            for k in ((0, 1) if repetition % 2 == 0 else (1, 0)):
                elapsed = pair.timed(k)
                if repetition >= warmup:
                    times[k].append(elapsed)
    finally:
        gc.enable()
    return times, [a / b for a, b in zip(*times)]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", nargs=2, metavar="MODULE")
    parser.add_argument("--repeats", type=int, default=100, help="pairs a row")
    parser.add_argument("--only", help="the rows whose name contains this")
    args = parser.parse_args(argv)
    modules = [load(path, name) for path, name in zip(args.modules, ("a", "b"))]
    print(f"CPU: {common.cpu_description()}")
    for name, path in zip("AB", args.modules):
        print(f"{name}: {os.path.realpath(path)}")
    sweep = private_cache_sweep()
    rows = [scene_pair(scene, modules, sweep)
            for scene in make_scenes(np.random.default_rng(common.SEED))]
    rows += band_pairs(modules) + [layer_band_pair(modules)]

    print(f"\nmedians of {args.repeats} pairs; A ÷ B: the pairs' time ratios, above 1: B is faster")
    print(f"| {'row':<44} | A ms | B ms | A ÷ B | quartiles |")
    print("|---|---|---|---|---|")
    for pair in rows:
        if args.only and args.only not in pair.name:
            continue
        drawn = []
        for k in (0, 1):
            pair.timed(k)
            drawn.append(pair.frame().copy())
        if not np.array_equal(*drawn):
            sys.exit(f"{pair.name}: the two builds' frames differ")
        times, ratios = paired_times(pair, args.repeats, 2)
        q1, _, q3 = statistics.quantiles(ratios)
        print(f"| {pair.name:<44} | {statistics.median(times[0]) / 1e6:.4g} "
              f"| {statistics.median(times[1]) / 1e6:.4g} | {statistics.median(ratios):.3f} "
              f"| {q1:.3f} to {q3:.3f} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
