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

Run: python bench/scenes.py [--quick]
"""

import argparse
import ctypes
import gc
import math
import os
import statistics
import sys
import time

import cairo
import numpy as np
import PIL
from PIL import Image, ImageChops

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8

import common
import numpy_model
from numpy_model import rounded_bytes

WIDTH, HEIGHT = 1920, 1080
SPRITE_SIDE = 128
SPRITE_COUNT = 60
GLYPH_COUNT = 3000
TEXT_COLOUR = (236, 240, 228)


# ---- content ---------------------------------------------------------------

def unit_grid(height, width):
    """Row and column coordinates scaled to 0..1."""
    v, u = np.mgrid[0:height, 0:width].astype(np.float64)
    return v / (height - 1), u / (width - 1)


def opaque_background(rng):
    v, u = unit_grid(HEIGHT, WIDTH)
    pixels = np.empty((HEIGHT, WIDTH, 4), np.uint8)
    colour = np.stack([
        30 + 170 * u + 20 * np.sin(9 * v),
        60 + 120 * v + 25 * np.sin(7 * u + 2 * v),
        150 - 90 * u * v + 30 * np.cos(5 * u),
    ], axis=-1)
    pixels[..., :3] = rounded_bytes(colour + rng.normal(0, 4, colour.shape))
    pixels[..., 3] = 255
    return pixels


def sprite_images(rng, count=6):
    """Discs with an anti-aliased rim, a translucent ring and a translucent
    highlight; transparent outside."""
    centre = SPRITE_SIDE / 2
    v, u = np.mgrid[0:SPRITE_SIDE, 0:SPRITE_SIDE] + 0.5 - centre
    r = np.hypot(u, v)
    images = []
    for _ in range(count):
        radius = rng.uniform(56, 63)
        coverage = np.clip(radius - r + 0.5, 0, 1)
        opacity = np.ones_like(r)
        ring = np.abs(r - radius * rng.uniform(0.45, 0.65)) < rng.uniform(4, 8)
        opacity[ring] = rng.uniform(0.45, 0.8)
        hx, hy = rng.uniform(-24, -12, 2)
        highlight = np.clip(1.2 - np.hypot(u - hx, v - hy) / 14, 0, 1)
        opacity *= 1 - 0.45 * highlight
        base = rng.uniform(40, 220, 3)
        shade = 1 - 0.35 * (u + v) / (2 * radius)
        colour = base * shade[..., None] + 255 * 0.8 * highlight[..., None]
        pixels = np.empty((SPRITE_SIDE, SPRITE_SIDE, 4), np.uint8)
        pixels[..., :3] = rounded_bytes(colour)
        pixels[..., 3] = rounded_bytes(255 * coverage * opacity)
        images.append(pixels)
    return images


def sprite_places(rng, images):
    """(image index, x, y) of every sprite; the ranges let some of them hang
    past each edge of the frame."""
    xs = rng.integers(-48, WIDTH - 80, SPRITE_COUNT)
    ys = rng.integers(-48, HEIGHT - 80, SPRITE_COUNT)
    kinds = rng.integers(0, len(images), SPRITE_COUNT)
    return [(int(k), int(x), int(y)) for k, x, y in zip(kinds, xs, ys)]


def vignette():
    centre = SPRITE_SIDE / 2
    v, u = np.mgrid[0:SPRITE_SIDE, 0:SPRITE_SIDE] + 0.5 - centre
    t = np.clip((np.hypot(u, v) / centre - 0.25) / 0.75, 0, 1)
    return rounded_bytes(255 * (1 - t * t * (3 - 2 * t)))


def overlay():
    v, u = unit_grid(HEIGHT, WIDTH)
    pixels = np.empty((HEIGHT, WIDTH, 4), np.uint8)
    pixels[..., :3] = rounded_bytes(np.stack([10 + 30 * u, 20 + 25 * v, 70 + 60 * (1 - u)], -1))
    pixels[..., 3] = 96
    return pixels


def layers(rng, count=4):
    """Full-frame layers whose alpha is a clipped wave: smooth, with wide
    stretches of 0 and of 255."""
    v, u = unit_grid(HEIGHT, WIDTH)
    result = []
    for _ in range(count):
        fx, fy = rng.uniform(0.5, 2.5, 2)
        phase = rng.uniform(0, 2 * math.pi)
        wave = 0.5 + 0.7 * np.sin(2 * math.pi * (fx * u + fy * v) + phase)
        a, b, c = rng.uniform(0, 255, 3)
        pixels = np.empty((HEIGHT, WIDTH, 4), np.uint8)
        pixels[..., :3] = rounded_bytes(np.stack([a + (255 - a) * u * 0.5, b * (1 - v * 0.5),
                                             c * (0.5 + 0.5 * u * v)], -1))
        pixels[..., 3] = rounded_bytes(255 * np.clip(wave, 0, 1))
        result.append(pixels)
    return result


def segment_distance(u, v, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = np.clip(((u - x0) * dx + (v - y0) * dy) / max(dx * dx + dy * dy, 1e-9), 0, 1)
    return np.hypot(u - x0 - t * dx, v - y0 - t * dy)


def glyph_masks(rng, count=96):
    """A font's worth of glyph coverage masks: two to four strokes each,
    1.6 to 2.6 pixels wide, anti-aliased."""
    masks = []
    for _ in range(count):
        width = int(rng.integers(12, 25))
        height = int(rng.integers(18, 33))
        v, u = np.mgrid[0:height, 0:width] + 0.5
        coverage = np.zeros((height, width))
        for _ in range(int(rng.integers(2, 5))):
            x0, x1 = rng.uniform(2, width - 2, 2)
            y0, y1 = rng.uniform(2, height - 2, 2)
            half = rng.uniform(0.8, 1.3)
            d = segment_distance(u, v, x0, y0, x1, y1)
            coverage = np.maximum(coverage, np.clip(half - d + 0.5, 0, 1))
        masks.append(rounded_bytes(255 * coverage))
    return masks


def text_places(rng, masks):
    """(mask index, x, y) of GLYPH_COUNT glyphs in lines of words that start
    left of the frame and run past its right edge; the first line hangs
    over the top and the last over the bottom."""
    glyphs_per_line = 0
    x = -10
    while x < WIDTH + 8:  # a typical line's length, to space the lines
        x += 21
        glyphs_per_line += 1
    lines = -(-GLYPH_COUNT // glyphs_per_line)
    pitch = (HEIGHT + 20) // lines
    places = []
    line = 0
    while len(places) < GLYPH_COUNT:
        x = -int(rng.integers(4, 14))
        y = -12 + line * pitch
        while x < WIDTH + 8 and len(places) < GLYPH_COUNT:
            index = int(rng.integers(0, len(masks)))
            places.append((index, x, y + int(rng.integers(0, 4))))
            x += masks[index].shape[1] + int(rng.integers(-2, 3))
            if rng.random() < 0.18:
                x += 9  # a space between words
        line += 1
    return places


# ---- scenes ----------------------------------------------------------------

class Scene:
    """What one frame draws.  kind is "blit", "masked" or "blend".  draws
    are (image index, x, y): sources[index] for blits, masks[index] for the
    blend; a masked blit reads `mask` under every source."""

    def __init__(self, name, kind, canvas, draws, sources=(), mask=None, masks=(),
                 alpha=255):
        self.name = name
        self.kind = kind
        self.canvas = canvas
        self.opaque = bool((canvas[..., 3] == 255).all())
        self.draws = draws
        self.sources = list(sources)
        self.mask = mask
        self.masks = list(masks)
        self.alpha = alpha


def make_scenes(rng):
    background = opaque_background(rng)
    sprites = sprite_images(rng)
    places = sprite_places(rng, sprites)
    glyphs = glyph_masks(rng)
    text = text_places(rng, glyphs)
    transparent = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    full_layers = layers(rng)
    return [
        Scene("60 sprites 128² over an opaque frame", "blit", background, places,
              sources=sprites),
        Scene("full-frame overlay, alpha 96, opaque frame", "blit", background,
              [(0, 0, 0)], sources=[overlay()]),
        Scene("3000 glyphs, alpha 255", "blend", background, text, masks=glyphs,
              alpha=255),
        Scene("3000 glyphs, alpha 160", "blend", background, text, masks=glyphs,
              alpha=160),
        Scene("4 layers onto a transparent canvas", "blit", transparent,
              [(k, 0, 0) for k in range(len(full_layers))], sources=full_layers),
        Scene("60 sprites through a vignette mask", "masked", background, places,
              sources=sprites, mask=vignette()),
    ]


def clipped(x, y, width, height):
    """The part of a width x height image at (x, y) inside the frame:
    (frame x, frame y, image x, image y, width, height), or None."""
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, WIDTH), min(y + height, HEIGHT)
    if x0 >= x1 or y0 >= y1:
        return None
    return x0, y0, x0 - x, y0 - y, x1 - x0, y1 - y0


def draw_images(scene):
    return scene.masks if scene.kind == "blend" else scene.sources


def clipped_draws(scene):
    """(image index, clipped rectangle) of every draw that reaches the frame."""
    images = draw_images(scene)
    result = []
    for index, x, y in scene.draws:
        height, width = images[index].shape[:2]
        box = clipped(x, y, width, height)
        if box is not None:
            result.append((index, box))
    return result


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


def premultiplied_rgba(rgba):
    """What a straight RGBA frame shows, as premultiplied RGBA bytes: the
    common ground on which the peers' frames are compared."""
    return common.premultiplied_bgra(rgba)[..., [2, 1, 0, 3]]


# ---- contenders ------------------------------------------------------------

class Contender:
    """One way of drawing a scene: restore() puts the destination back
    (untimed), run() draws the scene (timed), shown() gives the frame
    drawn, as premultiplied RGBA bytes (None for the streaming pass).
    `keep` holds whatever must outlive the closures' borrowed memory;
    `error` is filled in by main."""

    def __init__(self, peer, label, restore, run, shown, keep=()):
        self.peer = peer
        self.label = label
        self.restore = restore
        self.run = run
        self.shown = shown
        self.keep = keep
        self.error = None


def module_contender(scene):
    frame = scene.canvas.copy()
    flat = frame.reshape(-1)
    images = [image.reshape(-1) for image in draw_images(scene)]
    shapes = [image.shape[:2] for image in draw_images(scene)]
    draws = scene.draws
    mask = None if scene.kind != "masked" else scene.mask.reshape(-1)

    def blits():
        for index, x, y in draws:
            height, width = shapes[index]
            box = clipped(x, y, width, height)
            if box is not None:
                x0, y0, ix, iy, w, h = box
                alpha_blit_rgba_u8(flat, WIDTH, images[index], width, mask, width, 1,
                                   x0, y0, ix, iy, w, h)

    def blends():
        red, green, blue = TEXT_COLOUR
        alpha = scene.alpha
        for index, x, y in draws:
            height, width = shapes[index]
            blend_solid_mask_rgba_u8(flat, WIDTH, HEIGHT, images[index], width, height,
                                     x, y, red, green, blue, alpha)

    return Contender("module", "", lambda: np.copyto(frame, scene.canvas),
                     blends if scene.kind == "blend" else blits,
                     lambda: premultiplied_rgba(frame)), frame


def cairo_contenders(scene):
    """cairo onto an ARGB32 frame, and onto an RGB24 frame where the frame is
    opaque (pixman has paths of its own for a destination without alpha)."""
    keep = []  # the arrays behind the surfaces
    sources = []
    for image in scene.sources:
        premultiplied = common.premultiplied_bgra(image)
        keep.append(premultiplied)
        sources.append(common.cairo_surface(premultiplied, cairo.FORMAT_ARGB32))
    masks = []
    for coverage in scene.masks + ([scene.mask] if scene.mask is not None else []):
        surface, padded = common.a8_surface(coverage)
        keep.append(padded)
        masks.append(surface)
    formats = [("ARGB32", cairo.FORMAT_ARGB32)]
    if scene.opaque:
        formats.append(("RGB24", cairo.FORMAT_RGB24))
    contenders = []
    for format_name, format in formats:
        pristine = common.premultiplied_bgra(scene.canvas)
        pixels = pristine.copy()
        target = common.cairo_surface(pixels, format)

        def restore(pixels=pixels, pristine=pristine, target=target):
            np.copyto(pixels, pristine)
            target.mark_dirty()

        def shown(pixels=pixels, format=format):
            rgba = pixels[..., [2, 1, 0, 3]]
            if format == cairo.FORMAT_RGB24:
                rgba[..., 3] = 255
            return rgba

        if scene.kind == "blend":
            def run(target=target):
                context = cairo.Context(target)
                red, green, blue = TEXT_COLOUR
                context.set_source_rgba(red / 255, green / 255, blue / 255, scene.alpha / 255)
                for index, x, y in scene.draws:
                    context.mask_surface(masks[index], x, y)
                target.flush()
            method = "mask_surface"
        elif scene.kind == "masked":
            def run(target=target):
                context = cairo.Context(target)
                vignette_surface = masks[-1]
                for index, x, y in scene.draws:
                    context.set_source_surface(sources[index], x, y)
                    context.mask_surface(vignette_surface, x, y)
                target.flush()
            method = "mask_surface"
        else:
            def run(target=target):
                context = cairo.Context(target)
                for index, x, y in scene.draws:
                    context.set_source_surface(sources[index], x, y)
                    context.paint()
                target.flush()
            method = "paint"
        contenders.append(Contender("cairo", f"{format_name} {method}", restore, run, shown,
                                    keep=(keep, pixels, target)))
    return contenders


def pillow_contenders(scene):
    """Pillow's ways of drawing the scene: alpha_composite in place and as a
    new image; on an opaque frame also an RGB frame pasted onto through the
    alpha (paste with a mask weighs every channel, alpha included, so on a
    frame with alpha it is not source-over)."""
    rgba_canvas = Image.fromarray(scene.canvas, "RGBA")
    rgb_canvas = Image.fromarray(np.ascontiguousarray(scene.canvas[..., :3]), "RGB")
    state = {}
    contenders = []

    def add(label, canvas, run):
        def restore():
            state[label] = canvas.copy()

        def shown():
            pixels = np.asarray(state[label])
            if pixels.shape[2] == 3:
                pixels = np.dstack([pixels, np.full(pixels.shape[:2], 255, np.uint8)])
            return premultiplied_rgba(pixels)

        def timed():
            result = run(state[label])
            if result is not None:
                state[label] = result

        contenders.append(Contender("Pillow", label, restore, timed, shown))

    images = [Image.fromarray(image, "RGBA") for image in scene.sources]
    if scene.kind == "blend":
        masks = [Image.fromarray(coverage, "L") for coverage in scene.masks]
        red, green, blue = TEXT_COLOUR
        scale = [(c * scene.alpha + 127) // 255 for c in range(256)]

        def paint_glyphs(frame, colour):
            # Pillow's paste paints at full strength; a translucent colour
            # needs its coverage scaled, once per distinct glyph of the frame.
            scaled = {}
            for index, x, y in scene.draws:
                mask = masks[index]
                if scene.alpha != 255:
                    if index not in scaled:
                        scaled[index] = mask.point(scale)
                    mask = scaled[index]
                frame.paste(colour, (x, y, x + mask.width, y + mask.height), mask)

        add("paste(colour, box, mask) on RGBA", rgba_canvas,
            lambda frame: paint_glyphs(frame, (red, green, blue, 255)))
        add("paste(colour, box, mask) on RGB", rgb_canvas,
            lambda frame: paint_glyphs(frame, (red, green, blue)))
        return contenders

    shapes = [image.shape[:2] for image in scene.sources]
    if scene.kind == "masked":
        alphas = [image.getchannel("A") for image in images]
        vignette_image = Image.fromarray(scene.mask, "L")

    def composite_in_place(frame):
        for index, x, y in scene.draws:
            height, width = shapes[index]
            box = clipped(x, y, width, height)
            if box is None:
                continue
            x0, y0, ix, iy, w, h = box
            source = images[index]
            if scene.kind == "masked":
                source = source.copy()
                source.putalpha(ImageChops.multiply(alphas[index], vignette_image))
            frame.alpha_composite(source, (x0, y0), (ix, iy, ix + w, iy + h))

    def paste_through_alpha(frame):
        for index, x, y in scene.draws:
            mask = images[index]
            if scene.kind == "masked":
                mask = ImageChops.multiply(alphas[index], vignette_image)
            frame.paste(images[index], (x, y), mask)

    add("alpha_composite in place", rgba_canvas, composite_in_place)
    if all(place[1:] == (0, 0) for place in scene.draws) and scene.kind == "blit":
        def new_images(frame):
            for index, _, _ in scene.draws:
                frame = Image.alpha_composite(frame, images[index])
            return frame
        add("Image.alpha_composite, new image", rgba_canvas, new_images)
    if scene.opaque:
        add("paste(image, xy, alpha) on RGB", rgb_canvas, paste_through_alpha)
    return contenders


class StreamRectangle(ctypes.Structure):
    _fields_ = [("destination", ctypes.c_void_p), ("operand", ctypes.c_void_p),
                ("destination_stride", ctypes.c_int64), ("operand_stride", ctypes.c_int64),
                ("operand_bytes", ctypes.c_int32), ("width", ctypes.c_int32),
                ("height", ctypes.c_int32)]


def stream_library():
    """bench/scene_stream.cpp as built by tools/bench, or None."""
    try:
        library = ctypes.CDLL(os.path.join(common.BENCH_BUILD, "libscene_stream.so"))
    except OSError:
        return None
    library.stream_rectangles.argtypes = [ctypes.POINTER(StreamRectangle), ctypes.c_int64]
    library.stream_rectangles.restype = None
    return library


def stream_contenders(scene, library):
    """Bitwise OR over the bytes the scene's calls read and write: each
    draw's destination region with its source pixels or its coverage (and,
    masked, both), in the draws' order.  One NumPy call a region (for
    thousands of small draws that measures NumPy's cost of a call more than
    memory) and, with the library, the whole scene in one call of plain
    C++.  The faster of the two is the bound."""
    frame = scene.canvas.copy()
    words = frame.view(np.uint32).reshape(HEIGHT, WIDTH)
    images = draw_images(scene)
    passes = []
    for index, (x0, y0, ix, iy, width, height) in clipped_draws(scene):
        destination = words[y0:y0 + height, x0:x0 + width]
        image = images[index]
        if scene.kind == "blend":
            passes.append((destination, image[iy:iy + height, ix:ix + width]))
            continue
        source = image.view(np.uint32).reshape(image.shape[:2])
        passes.append((destination, source[iy:iy + height, ix:ix + width]))
        if scene.kind == "masked":
            passes.append((destination, scene.mask[iy:iy + height, ix:ix + width]))

    def restore():
        np.copyto(frame, scene.canvas)

    def per_draw():
        for destination, operand in passes:
            np.bitwise_or(destination, operand, out=destination)

    contenders = [Contender("stream", "NumPy", restore, per_draw, None)]
    if library is None:
        return contenders
    rectangles = (StreamRectangle * len(passes))(*[
        StreamRectangle(destination.ctypes.data, operand.ctypes.data,
                        destination.strides[0], operand.strides[0], operand.itemsize,
                        destination.shape[1], destination.shape[0])
        for destination, operand in passes])
    count = len(passes)
    contenders.append(Contender("stream", "C++", restore,
                                lambda: library.stream_rectangles(rectangles, count), None,
                                keep=(frame, passes)))
    return contenders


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


def check_module(scene, module, module_frame):
    """Ends the run unless the module's frame is the model's, byte for byte."""
    expected = exact_frame(scene)
    module.restore()
    module.run()
    differing = np.argwhere((module_frame != expected).any(axis=-1))
    if len(differing):
        y, x = differing[0]
        sys.exit(f"{scene.name}: the module's frame differs from the exact model at "
                 f"{len(differing)} pixels; first at ({x}, {y}): module "
                 f"{tuple(module_frame[y, x])}, model {tuple(expected[y, x])}")
    changed = int((expected != scene.canvas).any(axis=-1).sum())
    return premultiplied_rgba(expected), changed


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = parser.parse_args(argv)
    repeats, warmup = (3, 1) if args.quick else (25, 3)
    rng = np.random.default_rng(common.SEED)
    common.print_host()
    print(f"cairo {cairo.cairo_version_string()}, Pillow {PIL.__version__}, "
          f"NumPy {np.__version__}")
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
