"""The contenders of bench/scenes.py: each a way of drawing a scene, the
module's, cairo's and Pillow's, and the streaming passes that bound them.
"""

import ctypes
import os

import cairo
import numpy as np
from PIL import Image, ImageChops

from tessmora_core import _accel_native

import common
from scene_content import HEIGHT, TEXT_COLOUR, WIDTH, clipped, clipped_draws, draw_images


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


def module_contender(scene, module=_accel_native, frame=None):
    """The module's drawing of the scene and the frame it draws into; another
    build of the module may be given, and the frame to draw into, as
    bench/paired.py does."""
    alpha_blit_rgba_u8 = module.alpha_blit_rgba_u8
    blend_solid_mask_rgba_u8 = module.blend_solid_mask_rgba_u8
    frame = scene.canvas.copy() if frame is None else frame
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
