"""The contenders of bench/scenes.py and bench/public_scenes.py: each a way
of drawing a scene, the module's (its low-level calls and the package's
public calls), cairo's and Pillow's, and the streaming passes that bound
them.
"""

import ctypes
import os

import cairo
import numpy as np
from PIL import Image, ImageChops, ImageDraw

import tessmora_core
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


def public_contenders(scene):
    """The package's calls drawing the scene, each into a frame of its own:
    a blend as GlyphAtlas.blend over int32 rows made once, the same over
    rows converted from the draws every frame, and blend_masks over
    (mask, (x, y)) items built every frame; a blit as alpha_composite_many
    over (image, (x, y)) items built every frame and as a loop of
    alpha_composite.  (contender, frame) each; the frames are what the
    low-level calls' must equal."""
    images = draw_images(scene)
    draws = scene.draws
    pairs = []

    def add(label, draw):
        frame = scene.canvas.copy()
        pairs.append((Contender("public", label, lambda: np.copyto(frame, scene.canvas),
                                lambda: draw(frame), lambda: premultiplied_rgba(frame)),
                      frame))

    if scene.kind == "blend":
        atlas = tessmora_core.GlyphAtlas(images)
        rows = np.array(draws, np.int32)
        colour, alpha = TEXT_COLOUR, scene.alpha
        blend_masks = tessmora_core.blend_masks
        add("GlyphAtlas.blend, int32 rows made once",
            lambda frame: atlas.blend(frame, rows, colour, alpha))
        add("GlyphAtlas.blend, rows from the draws each frame",
            lambda frame: atlas.blend(frame, np.array(draws, np.int32), colour, alpha))
        add("blend_masks, items built each frame",
            lambda frame: blend_masks(frame, [(images[i], (x, y)) for i, x, y in draws],
                                      colour, alpha))
    elif scene.kind == "blit":
        alpha_composite = tessmora_core.alpha_composite
        alpha_composite_many = tessmora_core.alpha_composite_many

        def loop(frame):
            for i, x, y in draws:
                alpha_composite(frame, images[i], (x, y))

        add("alpha_composite_many, items built each frame",
            lambda frame: alpha_composite_many(frame,
                                               [(images[i], (x, y)) for i, x, y in draws]))
        add("loop of alpha_composite", loop)
    else:
        raise ValueError(f"{scene.name}: the public calls have no {scene.kind} batch")
    return pairs


def cairo_frames(scene):
    """cairo's frames for the scene: ARGB32, and RGB24 where the frame is
    opaque (pixman has paths of its own for a destination without alpha);
    (format name, surface, restore, shown, pixels) each."""
    formats = [("ARGB32", cairo.FORMAT_ARGB32)]
    if scene.opaque:
        formats.append(("RGB24", cairo.FORMAT_RGB24))
    frames = []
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

        frames.append((format_name, target, restore, shown, pixels))
    return frames


def cairo_contenders(scene, blit_methods=("paint",)):
    """cairo onto each of cairo_frames: a blend by mask_surface, a masked
    blit by set_source_surface and mask_surface, a blit by set_source_surface
    and each of `blit_methods`: "paint", or "rectangle + fill" of the
    sprite's rectangle."""
    keep = []  # the arrays behind the surfaces
    sources = []
    for image in scene.sources:
        premultiplied = common.premultiplied_bgra(image)
        keep.append(premultiplied)
        sources.append(common.cairo_surface(premultiplied, cairo.FORMAT_ARGB32))
    shapes = [image.shape[:2] for image in scene.sources]
    masks = []
    for coverage in scene.masks + ([scene.mask] if scene.mask is not None else []):
        surface, padded = common.a8_surface(coverage)
        keep.append(padded)
        masks.append(surface)

    def blend(context):
        red, green, blue = TEXT_COLOUR
        context.set_source_rgba(red / 255, green / 255, blue / 255, scene.alpha / 255)
        for index, x, y in scene.draws:
            context.mask_surface(masks[index], x, y)

    def masked(context):
        vignette_surface = masks[-1]
        for index, x, y in scene.draws:
            context.set_source_surface(sources[index], x, y)
            context.mask_surface(vignette_surface, x, y)

    def paint(context):
        for index, x, y in scene.draws:
            context.set_source_surface(sources[index], x, y)
            context.paint()

    def fill(context):
        for index, x, y in scene.draws:
            height, width = shapes[index]
            context.set_source_surface(sources[index], x, y)
            context.rectangle(x, y, width, height)
            context.fill()

    if scene.kind == "blend":
        methods = [("mask_surface", blend)]
    elif scene.kind == "masked":
        methods = [("mask_surface", masked)]
    else:
        blits = {"paint": paint, "rectangle + fill": fill}
        methods = [(name, blits[name]) for name in blit_methods]
    contenders = []
    for format_name, target, restore, shown, pixels in cairo_frames(scene):
        for method, draw in methods:
            def run(target=target, draw=draw):
                draw(cairo.Context(target))
                target.flush()
            contenders.append(Contender("cairo", f"{format_name} {method}", restore, run,
                                        shown, keep=(keep, pixels, target)))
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


def text_contenders(scene, paragraph, cairo_family):
    """Pillow's and cairo's own text drawing of the paragraph, from their
    own glyph rasterizers: Pillow's ImageDraw.text, a call a line, onto an
    RGBA image; cairo's show_text a line, and show_glyphs of the whole
    paragraph laid out once by text_to_glyphs, in the font family
    `cairo_family` at the same size, each line's baseline the font's ascent
    below its top; on each of cairo_frames."""
    font = paragraph.font
    fill = TEXT_COLOUR + (255,)
    canvas = Image.fromarray(scene.canvas, "RGBA")
    state = {}

    def restore():
        state["frame"] = canvas.copy()

    def draw_text():
        draw = ImageDraw.Draw(state["frame"])
        for text, x, y in paragraph.lines:
            draw.text((x, y), text, font=font, fill=fill)

    contenders = [Contender("Pillow", "ImageDraw.text per line on RGBA", restore, draw_text,
                            lambda: premultiplied_rgba(np.asarray(state["frame"])))]
    face = cairo.ToyFontFace(cairo_family)
    red, green, blue = (channel / 255 for channel in TEXT_COLOUR)
    for format_name, target, restore_target, shown, pixels in cairo_frames(scene):
        def context_for(target=target):
            context = cairo.Context(target)
            context.set_font_face(face)
            context.set_font_size(font.size)
            context.set_source_rgb(red, green, blue)
            return context

        glyphs = []
        scaled_font = context_for().get_scaled_font()
        for text, x, y in paragraph.lines:
            glyphs += scaled_font.text_to_glyphs(x, y + paragraph.ascent, text, False)

        def show_text(target=target, context_for=context_for):
            context = context_for()
            for text, x, y in paragraph.lines:
                context.move_to(x, y + paragraph.ascent)
                context.show_text(text)
            target.flush()

        def show_glyphs(target=target, context_for=context_for, glyphs=glyphs):
            context_for().show_glyphs(glyphs)
            target.flush()

        for method, run in (("show_text per line", show_text),
                            ("show_glyphs, laid out once", show_glyphs)):
            contenders.append(Contender("cairo", f"{format_name} {method}", restore_target,
                                        run, shown, keep=(pixels, target)))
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
