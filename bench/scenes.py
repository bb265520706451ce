"""Realistic 1920 x 1080 scenes: the module beside cairo, Pillow and each
scene's own streaming pass, in one interleaved run.

The scenes, drawn from a fixed seed:
- 60 sprites of 128 x 128 (anti-aliased discs with translucent detail), some
  hanging past the frame's edges, blitted over an opaque background;
- one full-frame overlay of alpha 96 blitted over that background;
- 3000 glyph-sized masks (12 x 18 to 24 x 32, anti-aliased strokes) set in
  lines of text that run past every edge, painted in one colour with
  blend_solid_mask_rgba_u8 at alpha 255, and the same at alpha 160;
- four full-frame layers of smoothly varying alpha blitted onto a
  transparent canvas;
- the 60 sprites through a soft 1-byte vignette mask (a masked blit).

Before any timing, the module's frame of every scene is compared byte for
byte with an independent NumPy model (bench/numpy_model.py: the blit's
integers; the blend's double-precision steps with each fused multiply-add
emulated exactly by error-free transformations, the emulation first checked
against math.fma).  Any difference ends the run.

Each peer gets the same pixels in its own format, prepared in advance, and
must honour every pixel's alpha and coverage: no shortcut that only holds
because an overlay's alpha happens to be constant.  Where a peer offers
several ways (cairo onto an ARGB32 or an RGB24 frame; Pillow's
alpha_composite in place or as a new image, paste onto an RGB frame) all of
them run and the fastest counts; its name is printed.  cairo and Pillow are
not exact; their largest difference from the exact frame, in premultiplied
bytes, is printed with the candidates.  The module's blit does not clip, so
the scene code clips each sprite in Python as a user would, inside the timed
region.  The streaming pass reads and writes the bytes of the scene's
calls, in their order, with a bitwise OR: the memory bound.  It runs as one
NumPy call a draw and as one call of bench/scene_stream.cpp for the whole
scene (tools/bench builds it), and the faster counts: for thousands of
small draws NumPy's cost of a call outweighs the memory traffic.

Every contender runs from a restored destination, after a sweep of the
core's private caches (both outside the timed region), the contenders take
turns within every repetition, and each time is the median over the
repetitions.

The scenes' content is in bench/scene_content.py, the contenders in
bench/scene_contenders.py and the exact model in bench/numpy_model.py; this
file checks, times and prints.

Run: python bench/scenes.py [--quick]
"""

import argparse
import gc
import math
import statistics
import sys
import time

import cairo
import numpy as np
import PIL

import common
import numpy_model
from scene_content import TEXT_COLOUR, clipped_draws, draw_images, make_scenes
from scene_contenders import (cairo_contenders, module_contender, pillow_contenders,
                              premultiplied_rgba, stream_contenders, stream_library)


# ---- the exact frame -----------------------------------------------------

def exact_frame(scene):
    frame = scene.canvas.copy()
    images = draw_images(scene)
    for index, (x0, y0, ix, iy, width, height) in clipped_draws(scene):
        region = frame[y0:y0 + height, x0:x0 + width]
        image = images[index][iy:iy + height, ix:ix + width]
        if scene.kind == "blend":
            numpy_model.exact_blend(region, image, TEXT_COLOUR, scene.alpha)
            continue
        ea = image[..., 3].astype(np.uint32)
        if scene.kind == "masked":
            ea = numpy_model.masked_alpha(ea, scene.mask[iy:iy + height, ix:ix + width])
        numpy_model.exact_blit(region, image, ea)
    return frame


# ---- timing ----------------------------------------------------------------

def private_cache_sweep():
    """Writes twice the size of the core's own caches (L2 where the kernel
    names one), so that every contender starts with none of its inputs
    there: without it, one that follows a contender reading the same
    sources, or the same frame, starts warm."""
    sizes = common.cache_bytes()
    return common.Evictor(2 * sizes.get(2, sizes.get(1, 1 << 20)))


def interleaved_medians(contenders, repeats, warmup, sweep):
    """Median milliseconds of each contender's run().  Every repetition runs
    each contender once, starting one further along the list each time, so
    that drift falls on all of them alike; before each run the private
    caches are swept and the destination restored, untimed."""
    samples = [[] for _ in contenders]
    gc.disable()
    try:
        for repetition in range(warmup + repeats):
            for k in range(len(contenders)):
                j = (repetition + k) % len(contenders)
                sweep()
                contenders[j].restore()
                start = time.perf_counter_ns()
                contenders[j].run()
                elapsed = time.perf_counter_ns() - start
                if repetition >= warmup:
                    samples[j].append(elapsed)
    finally:
        gc.enable()
    return [statistics.median(s) / 1e6 for s in samples]


def end_unless_same(frame, expected, differs):
    """Ends the run unless `frame` is `expected` byte for byte, saying
    `differs` and where."""
    differing = np.argwhere((frame != expected).any(axis=-1))
    if len(differing):
        y, x = differing[0]
        sys.exit(f"{differs} at {len(differing)} pixels; first at ({x}, {y}): "
                 f"{tuple(frame[y, x].tolist())} against {tuple(expected[y, x].tolist())}")


def check_module(scene, module, module_frame):
    """Ends the run unless the module's frame is the model's, byte for byte."""
    expected = exact_frame(scene)
    module.restore()
    module.run()
    end_unless_same(module_frame, expected,
                    f"{scene.name}: the module's frame differs from the exact model")
    changed = int((expected != scene.canvas).any(axis=-1).sum())
    return premultiplied_rgba(expected), changed


def repetitions(argv, description):
    """(repeats, warmup) of the interleaved runs: fewer with --quick."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = parser.parse_args(argv)
    return (3, 1) if args.quick else (25, 3)


def print_peer_versions():
    print(f"cairo {cairo.cairo_version_string()}, Pillow {PIL.__version__}, "
          f"NumPy {np.__version__}")


def main(argv):
    repeats, warmup = repetitions(argv, __doc__.splitlines()[0])
    rng = np.random.default_rng(common.SEED)
    common.print_host()
    print_peer_versions()
    scenes = make_scenes(rng)
    library = stream_library()
    sweep = private_cache_sweep()
    numpy_model.check_fused_multiply_add(rng, sorted({s.alpha for s in scenes if s.kind == "blend"}))

    rows = []
    details = []
    for scene in scenes:
        module, module_frame = module_contender(scene)
        exact, changed = check_module(scene, module, module_frame)
        whole = sum(1 for index, box in clipped_draws(scene)
                    if box[4:] == draw_images(scene)[index].shape[1::-1])
        print(f"exact: {scene.name}: {changed} pixels changed, "
              f"{len(scene.draws) - whole} of "
              f"{len(scene.draws)} draws cut by the frame's edges or outside it", flush=True)
        contenders = ([module] + cairo_contenders(scene) + pillow_contenders(scene)
                      + stream_contenders(scene, library))
        for contender in contenders:
            if contender.shown is not None and contender.peer != "module":
                contender.restore()
                contender.run()
                contender.error = int(np.abs(contender.shown().astype(np.int16)
                                             - exact).max())
        times = interleaved_medians(contenders, repeats, warmup, sweep)
        best = {}
        for contender, ms in zip(contenders, times):
            details.append((scene.name, contender, ms))
            if contender.peer not in best or ms < best[contender.peer][1]:
                best[contender.peer] = (contender, ms)
        rows.append((scene, best))

    print()
    print("ms, median of the interleaved repetitions; stream: a bitwise OR over the bytes "
          "each draw reads and writes")
    print("| scene | module ms | cairo ms | Pillow ms | stream ms "
          "| best peer ÷ module | stream ÷ module |")
    print("|---|---|---|---|---|---|---|")
    ratios = []
    for scene, best in rows:
        module_ms = best["module"][1]
        cairo_contender, cairo_ms = best["cairo"]
        pillow_contender, pillow_ms = best["Pillow"]
        stream_contender, stream_ms = best["stream"]
        ratio = min(cairo_ms, pillow_ms) / module_ms
        ratios.append(ratio)
        print(f"| {scene.name} | {module_ms:.2f} | {cairo_ms:.2f} ({cairo_contender.label}) "
              f"| {pillow_ms:.2f} ({pillow_contender.label}) "
              f"| {stream_ms:.2f} ({stream_contender.label}) "
              f"| **{ratio:.2f}** | {100 * stream_ms / module_ms:.0f} % |")
    geometric_mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"geometric mean of best peer ÷ module: {geometric_mean:.2f}")
    print()
    print("every candidate, with its largest difference from the exact frame in "
          "premultiplied bytes")
    for name, contender, ms in details:
        if contender.peer == "module":
            continue
        error = "" if contender.error is None else f"  max error {contender.error}"
        print(f"  {name:<44} {contender.peer:<7} {contender.label:<36} {ms:8.2f} ms{error}")


if __name__ == "__main__":
    main(sys.argv[1:])
