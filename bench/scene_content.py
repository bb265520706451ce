"""The content of bench/scenes.py, drawn from a fixed seed: a 1920 x 1080
opaque background, sprites, an overlay, glyph masks set in lines of text,
layers of smoothly varying alpha and a vignette mask; the scenes made of
them, and the clipping of each draw to the frame, which the module's blit
leaves to its caller.  bench/public_scenes.py adds the same glyphs
scattered over the frame, small particles, and a paragraph set from a
font's glyphs.
"""

import math
import os
import sys

import numpy as np

from numpy_model import rounded_bytes

WIDTH, HEIGHT = 1920, 1080
SPRITE_SIDE = 128
SPRITE_COUNT = 60
GLYPH_COUNT = 3000
TEXT_COLOUR = (236, 240, 228)
PARTICLE_COUNT = 2000
PARTICLE_SIDES = (16, 32)
PARAGRAPH = (
    "Compositing is the quiet half of every interface. Glyphs, icons, cursors "
    "and shadows land on a frame thousands of times a second, and each of them "
    "is a small rectangle of coverage or colour blended over what lies below. "
    "A text renderer rasterizes every glyph once, keeps its mask, and paints "
    "it again wherever the character recurs; what is left to do each frame is "
    "the blending, line after line, from the first word of the paragraph to "
    "its last full stop.")
PARAGRAPH_FONT_SIZE = 22
PARAGRAPH_WIDTH = 900  # pixels a line may take
PARAGRAPH_ORIGIN = (64, 96)  # the first line's left edge and top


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


def sprite_images(rng, count=6, side=SPRITE_SIDE):
    """Discs with an anti-aliased rim, a translucent ring and a translucent
    highlight; transparent outside.  Their proportions are those of a
    128-pixel sprite at any `side`."""
    centre = side / 2
    scale = side / SPRITE_SIDE  # 1.0 keeps the 128-pixel sprites' values
    v, u = np.mgrid[0:side, 0:side] + 0.5 - centre
    r = np.hypot(u, v)
    images = []
    for _ in range(count):
        radius = rng.uniform(56, 63) * scale
        coverage = np.clip(radius - r + 0.5, 0, 1)
        opacity = np.ones_like(r)
        ring = np.abs(r - radius * rng.uniform(0.45, 0.65)) < rng.uniform(4, 8) * scale
        opacity[ring] = rng.uniform(0.45, 0.8)
        hx, hy = rng.uniform(-24, -12, 2) * scale
        highlight = np.clip(1.2 - np.hypot(u - hx, v - hy) / (14 * scale), 0, 1)
        opacity *= 1 - 0.45 * highlight
        base = rng.uniform(40, 220, 3)
        shade = 1 - 0.35 * (u + v) / (2 * radius)
        colour = base * shade[..., None] + 255 * 0.8 * highlight[..., None]
        pixels = np.empty((side, side, 4), np.uint8)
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


def scattered_places(rng, masks):
    """(mask index, x, y) of GLYPH_COUNT glyphs whose centres are drawn
    uniformly over the frame: those near an edge hang past it."""
    kinds = rng.integers(0, len(masks), GLYPH_COUNT)
    centres_x = rng.integers(0, WIDTH, GLYPH_COUNT)
    centres_y = rng.integers(0, HEIGHT, GLYPH_COUNT)
    return [(int(k), int(x) - masks[k].shape[1] // 2, int(y) - masks[k].shape[0] // 2)
            for k, x, y in zip(kinds, centres_x, centres_y)]


def particle_images(rng, count=6):
    """`count` sprites of each side in PARTICLE_SIDES."""
    return [image for side in PARTICLE_SIDES for image in sprite_images(rng, count, side)]


def particle_places(rng, images):
    """(image index, x, y) of PARTICLE_COUNT particles whose centres are
    drawn uniformly from the frame widened by the largest side on every
    side: many hang past an edge, and a few lie wholly outside."""
    margin = max(PARTICLE_SIDES)
    kinds = rng.integers(0, len(images), PARTICLE_COUNT)
    centres_x = rng.integers(-margin, WIDTH + margin, PARTICLE_COUNT)
    centres_y = rng.integers(-margin, HEIGHT + margin, PARTICLE_COUNT)
    return [(int(k), int(x) - images[k].shape[1] // 2, int(y) - images[k].shape[0] // 2)
            for k, x, y in zip(kinds, centres_x, centres_y)]


class Paragraph:
    """PARAGRAPH set in `font` (a Pillow FreeTypeFont): `lines` are (text, x,
    y) with y the top of the line, as Pillow's ImageDraw.text places it;
    `masks` each character's coverage as Pillow rasterizes it, once per
    character; `draws` (mask index, x, y) of every glyph but the spaces."""

    def __init__(self, font):
        # The example's own glyph cutting and line wrapping.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                        os.pardir, "examples"))
        try:
            from glyph_atlas_text import glyph, wrap
        finally:
            del sys.path[0]
        self.font = font
        characters = sorted(set(PARAGRAPH) - {" "})
        glyphs = [glyph(font, character) for character in characters]
        self.masks = [np.ascontiguousarray(mask) for mask, _ in glyphs]
        index = {character: n for n, character in enumerate(characters)}
        ascent, descent = font.getmetrics()
        self.ascent = ascent
        left, top = PARAGRAPH_ORIGIN
        self.lines = []
        self.draws = []
        for number, text in enumerate(wrap(font, PARAGRAPH, PARAGRAPH_WIDTH)):
            y = top + number * (ascent + descent + 4)
            self.lines.append((text, left, y))
            for at, character in enumerate(text):
                if character != " ":
                    x = left + round(font.getlength(text[:at]))
                    offset_x, offset_y = glyphs[index[character]][1]
                    self.draws.append((index[character], x + offset_x, y + offset_y))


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


def make_public_scenes(rng, font):
    """bench/public_scenes.py's scenes: the glyph scenes of make_scenes (the
    same content, drawn first from the same generator), the same glyphs
    scattered over the frame at both alphas, the particles, and the
    paragraph set in `font`; with the paragraph's layout."""
    lines = [scene for scene in make_scenes(rng) if scene.kind == "blend"]
    background, glyphs = lines[0].canvas, lines[0].masks
    scattered = scattered_places(rng, glyphs)
    particles = particle_images(rng)
    paragraph = Paragraph(font)
    scenes = [Scene(f"{GLYPH_COUNT} glyphs in lines, alpha {scene.alpha}", "blend",
                    background, scene.draws, masks=glyphs, alpha=scene.alpha)
              for scene in lines]
    scenes += [Scene(f"{GLYPH_COUNT} glyphs scattered, alpha {alpha}", "blend", background,
                     scattered, masks=glyphs, alpha=alpha) for alpha in (255, 160)]
    sides = " and ".join(f"{side}²" for side in PARTICLE_SIDES)
    scenes.append(Scene(f"{PARTICLE_COUNT} particles {sides} over an opaque frame", "blit",
                        background, particle_places(rng, particles), sources=particles))
    scenes.append(Scene(f"a paragraph of {len(paragraph.draws)} glyphs, {len(paragraph.lines)} "
                        "lines", "blend", background, paragraph.draws, masks=paragraph.masks))
    return scenes, paragraph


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
