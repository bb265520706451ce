"""python -m tessmora_core: composes a demonstration scene with the package's
calls, writes it as a PNG and reports each step's throughput.

It owns the scene (masks and sprites made here in plain Python, placed
relative to the frame so that any --size looks alike) and a minimal PNG
writer.  It needs nothing beyond the standard library and the package: the
frame is a bytearray seen as (height, width, 4) through a memoryview, and
the timings measure the package's calls alone, never the Python that builds
their inputs.  Where the native module has the batched calls, the titles go
through glyph atlases and each card's lines through one blend_masks call,
painting the same bytes as one call a mask.
"""

import argparse
import array
import math
import os
import random
import re
import struct
import sys
import time
import zlib

import tessmora_core
from tessmora_core import __version__, alpha_composite, blend_mask


# ---- recording the module's calls ------------------------------------------

class Steps:
    """Per step of the scene and function: calls made, pixels they covered,
    time spent."""

    def __init__(self):
        self.rows = {}

    def record(self, step, function, pixels, seconds):
        row = self.rows.setdefault((step, function), [0, 0, 0.0])
        row[0] += 1
        row[1] += pixels
        row[2] += seconds

    def report(self):
        lines = [f"  {'step':<30} {'function':<26} {'calls':>5} {'pixels':>10}"
                 f" {'time':>9} {'Mpx/s':>8}"]
        for (step, function), (calls, pixels, seconds) in self.rows.items():
            rate = pixels / seconds / 1e6 if seconds > 0 else float("inf")
            lines.append(f"  {step:<30} {function:<26} {calls:>5} {pixels:>10,}"
                         f" {seconds * 1e3:>6.2f} ms {rate:>8.1f}")
        return "\n".join(lines)


def shaped(data, height, width, channels=1):
    """The bytes seen as a (height, width) or (height, width, channels)
    block, the shape the package's calls take."""
    shape = (height, width) if channels == 1 else (height, width, channels)
    return memoryview(data).cast("B", shape)


class Frame:
    """An RGBA8 frame and the package's calls on it, timed per call.  The
    calls clip whatever hangs past the frame's edges."""

    def __init__(self, width, height, steps, batched):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)
        self.view = shaped(self.pixels, height, width, 4)
        self.steps = steps
        self.batched = batched

    def covered(self, x, y, width, height):
        """The pixels of a width x height block at (x, y) inside the frame."""
        return (max(0, min(x + width, self.width) - max(x, 0))
                * max(0, min(y + height, self.height) - max(y, 0)))

    def timed(self, step, function, covered, call, *arguments, **keywords):
        started = time.perf_counter()
        call(*arguments, **keywords)
        self.steps.record(step, function, covered, time.perf_counter() - started)

    def paint(self, step, mask, mask_width, mask_height, x, y, colour, alpha):
        """Paints colour through a coverage mask at (x, y)."""
        self.timed(step, "blend_mask", self.covered(x, y, mask_width, mask_height),
                   blend_mask, self.view, shaped(mask, mask_height, mask_width),
                   (x, y), colour, alpha)

    def paint_many(self, step, masks, colour, alpha):
        """Paints colour through each (mask, mask_width, mask_height, x, y)."""
        if not self.batched:
            for mask in masks:
                self.paint(step, *mask, colour, alpha)
            return
        items = [(shaped(mask, height, width), (x, y))
                 for mask, width, height, x, y in masks]
        covered = sum(self.covered(x, y, width, height)
                      for _, width, height, x, y in masks)
        self.timed(step, "blend_masks", covered, tessmora_core.blend_masks,
                   self.view, items, colour, alpha)

    def write(self, step, lettering, x, y, colour, alpha):
        """Paints a line of lettering with its top-left corner at (x, y):
        through its glyph atlas, or as one mask of the whole line."""
        if not self.batched:
            self.paint(step, lettering.line_mask(), lettering.width,
                       lettering.height, x, y, colour, alpha)
            return
        draws = lettering.draws(x, y)
        covered = sum(self.covered(gx, gy, lettering.glyph_width, lettering.height)
                      for _, gx, gy in draws)
        rows = memoryview(array.array("i", [v for draw in draws for v in draw]))
        self.timed(step, "GlyphAtlas.blend", covered, lettering.atlas().blend,
                   self.view, rows.cast("B").cast("i", (len(draws), 3)), colour, alpha)

    def blit(self, step, sprite, sprite_width, sprite_height, x, y,
             mask=None, mask_channels=1):
        """Composites a sprite at (x, y), through an optional mask aligned
        with it."""
        function = "alpha_composite" + (" +mask" if mask is not None else "")
        if mask is not None:
            mask = shaped(mask, sprite_height, sprite_width, mask_channels)
        self.timed(step, function, self.covered(x, y, sprite_width, sprite_height),
                   alpha_composite, self.view,
                   shaped(sprite, sprite_height, sprite_width, 4), (x, y), mask=mask)


# ---- masks -------------------------------------------------------------------

def to_byte(value):
    return 0 if value <= 0.0 else 255 if value >= 1.0 else int(value * 255.0 + 0.5)


def radial_mask(size, profile, flat_radius=0.0, flat_value=0, reach=None):
    """A size x size mask of profile(distance from the centre), in pixels.

    profile must equal flat_value for distances up to flat_radius and 0 past
    reach; those runs are filled whole, so only the rim costs per-pixel work.
    """
    centre = size / 2.0
    reach = centre * math.sqrt(2.0) if reach is None else reach
    empty = bytes(size)
    rows = []
    for j in range(size):
        dy = j + 0.5 - centre
        if abs(dy) >= reach:
            rows.append(empty)
            continue
        half = math.sqrt(reach * reach - dy * dy)
        left = max(0, math.floor(centre - half - 0.5))
        right = min(size, math.ceil(centre + half + 0.5))
        inner_left = inner_right = left
        if abs(dy) < flat_radius:
            inner_half = math.sqrt(flat_radius * flat_radius - dy * dy)
            inner_left = min(max(left, math.ceil(centre - inner_half - 0.5)), right)
            inner_right = max(min(right, math.floor(centre + inner_half - 0.5) + 1),
                              inner_left)
        dy2 = dy * dy
        rim = [profile(math.sqrt((i + 0.5 - centre) ** 2 + dy2))
               for i in (*range(left, inner_left), *range(inner_right, right))]
        split = inner_left - left
        rows.append(b"".join((bytes(left), bytes(rim[:split]),
                              bytes((flat_value,)) * (inner_right - inner_left),
                              bytes(rim[split:]), bytes(size - right))))
    return b"".join(rows)


def disc_mask(radius):
    """An anti-aliased disc: coverage is the share of each pixel inside it."""
    size = 2 * math.ceil(radius) + 2
    return size, radial_mask(size, lambda d: to_byte(radius + 0.5 - d),
                             radius - 0.5, 255, radius + 0.5)


def glow_mask(radius, peak=255):
    """A soft glow, brightest at the centre and fading out to radius."""
    size = 2 * math.ceil(radius) + 2

    def profile(d):
        t = 1.0 - d / radius
        return int(peak * t * t * t + 0.5) if t > 0.0 else 0
    return size, radial_mask(size, profile, 0.0, peak, radius)


def ring_mask(radius, width):
    """A soft ring: brightest on the circle of radius, fading over width."""
    size = 2 * math.ceil(radius + width) + 2

    def profile(d):
        t = 1.0 - abs(d - radius) / width
        return int(255 * t * t + 0.5) if t > 0.0 else 0
    return size, radial_mask(size, profile, radius - width, 0, radius + width)


def subtract_mask(mask, cutter):
    """mask x (1 - cutter), byte by byte: a crescent from two discs."""
    return bytes((m * (255 - c) + 127) // 255 for m, c in zip(mask, cutter))


def shifted(mask, size, dx, dy):
    """The size x size mask moved by (dx, dy) pixels, zeros coming in."""
    out = bytearray(size * size)
    for j in range(max(0, dy), min(size, size + dy)):
        source_row = (j - dy) * size
        left, right = max(0, dx), min(size, size + dx)
        out[j * size + left:j * size + right] = \
            mask[source_row + left - dx:source_row + right - dx]
    return bytes(out)


def sphere_shade(disc, size, radius):
    """The disc's share in shadow when lit from its upper left: none at the
    lit point, deepening towards the far rim."""
    lit_x, lit_y = 0.36 * size, 0.32 * size
    reach = 1.6 * radius
    out = bytearray(size * size)
    for j in range(size):
        dy2 = (j + 0.5 - lit_y) ** 2
        for i in range(size):
            at = j * size + i
            if disc[at]:
                t = min(1.0, math.sqrt((i + 0.5 - lit_x) ** 2 + dy2) / reach)
                out[at] = (disc[at] * int(255 * t ** 1.4) + 127) // 255
    return bytes(out)


def ramp_mask(width, height, curve):
    """Rows of constant coverage curve(row / (height - 1)), top to bottom."""
    return b"".join(bytes((to_byte(curve(j / max(height - 1, 1))),)) * width
                    for j in range(height))


# ---- text from strokes ------------------------------------------------------

# Glyphs on a 4 x 6 grid (y down) as polylines; round caps and joins come
# from painting the distance to each segment.
FONT = {
    "A": ["0,6 2,0 4,6", "0.7,4 3.3,4"],
    "B": ["0,3 3,3 4,4 4,5 3,6 0,6 0,0 3,0 4,1 4,2 3,3"],
    "C": ["4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5"],
    "D": ["0,0 0,6 2.5,6 4,4.5 4,1.5 2.5,0 0,0"],
    "E": ["4,0 0,0 0,6 4,6", "0,3 3,3"],
    "F": ["4,0 0,0 0,6", "0,3 3,3"],
    "G": ["4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.5 2.2,3.5"],
    "H": ["0,0 0,6", "4,0 4,6", "0,3 4,3"],
    "I": ["1,0 3,0", "2,0 2,6", "1,6 3,6"],
    "J": ["4,0 4,5 3,6 1,6 0,5"],
    "K": ["0,0 0,6", "4,0 0,3.8", "1.5,2.7 4,6"],
    "L": ["0,0 0,6 4,6"],
    "M": ["0,6 0,0 2,3.5 4,0 4,6"],
    "N": ["0,6 0,0 4,6 4,0"],
    "O": ["1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0"],
    "P": ["0,6 0,0 3,0 4,1 4,2 3,3 0,3"],
    "Q": ["1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0", "2.5,4.5 4,6"],
    "R": ["0,6 0,0 3,0 4,1 4,2 3,3 0,3", "2,3 4,6"],
    "S": ["4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5"],
    "T": ["0,0 4,0", "2,0 2,6"],
    "U": ["0,0 0,5 1,6 3,6 4,5 4,0"],
    "V": ["0,0 2,6 4,0"],
    "W": ["0,0 1,6 2,3 3,6 4,0"],
    "X": ["0,0 4,6", "4,0 0,6"],
    "Y": ["0,0 2,3 4,0", "2,3 2,6"],
    "Z": ["0,0 4,0 0,6 4,6"],
    "-": ["1,3 3,3"],
    ".": ["2,6 2,6"],
    "/": ["0,6 4,0"],
    " ": [],
}


def glyph_mask(letter, unit, half_width):
    """The glyph's coverage, (width, height, bytes), with a margin for the
    stroke's round ends."""
    margin = math.ceil(half_width + 0.5)
    width = int(4 * unit) + 2 * margin
    height = int(6 * unit) + 2 * margin
    coverage = bytearray(width * height)
    for polyline in FONT[letter]:
        points = [tuple(float(v) * unit + margin for v in point.split(","))
                  for point in polyline.split()]
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            paint_segment(coverage, width, height, ax, ay, bx, by, half_width)
    return width, height, coverage


def paint_segment(coverage, width, height, ax, ay, bx, by, half_width):
    """Raises coverage to the stroke's: 1 inside half_width of the segment,
    fading over one pixel at its edge."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-12
    reach = half_width + 1.0
    for j in range(max(0, int(min(ay, by) - reach)),
                   min(height, int(max(ay, by) + reach) + 1)):
        py = j + 0.5
        for i in range(max(0, int(min(ax, bx) - reach)),
                       min(width, int(max(ax, bx) + reach) + 1)):
            px = i + 0.5
            t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
            distance = math.hypot(px - ax - t * dx, py - ay - t * dy)
            value = to_byte(half_width + 0.5 - distance)
            if value > coverage[j * width + i]:
                coverage[j * width + i] = value


class Lettering:
    """A line of text: each letter's glyph made once, all of one size, side
    by side with `spacing` columns between them."""

    def __init__(self, text, unit, half_width, spacing):
        self.text = text
        self.letters = sorted(set(text))
        made = [glyph_mask(letter, unit, half_width) for letter in self.letters]
        self.glyph_width, self.height, _ = made[0]
        self.glyphs = [coverage for _, _, coverage in made]
        self.advance = self.glyph_width + spacing
        self.width = self.advance * len(text) - spacing
        self.glyph_atlas = None

    def line_mask(self):
        """One coverage mask of the whole line, width x height."""
        coverage = bytearray(self.width * self.height)
        for n, letter in enumerate(self.text):
            glyph = self.glyphs[self.letters.index(letter)]
            for j in range(self.height):
                start = j * self.width + n * self.advance
                coverage[start:start + self.glyph_width] = \
                    glyph[j * self.glyph_width:(j + 1) * self.glyph_width]
        return bytes(coverage)

    def atlas(self):
        """The glyphs in a GlyphAtlas, glyph i the i-th of self.letters."""
        if self.glyph_atlas is None:
            self.glyph_atlas = tessmora_core.GlyphAtlas(
                [shaped(glyph, self.height, self.glyph_width) for glyph in self.glyphs])
        return self.glyph_atlas

    def draws(self, x, y):
        """(glyph, x, y) of every letter but spaces, the line at (x, y)."""
        return [(self.letters.index(letter), x + n * self.advance, y)
                for n, letter in enumerate(self.text) if letter != " "]


def bar_mask(width, height):
    """A rounded bar, the stroke of a line of body text."""
    radius = height / 2.0
    rows = []
    for j in range(height):
        dy = abs(j + 0.5 - radius)
        row = bytearray(b"\xff" * width)
        for i in range(min(math.ceil(radius) + 1, width)):
            dx = max(0.0, radius - (i + 0.5))
            value = to_byte(radius + 0.5 - math.hypot(dx, dy))
            row[i] = min(row[i], value)
            row[width - 1 - i] = min(row[width - 1 - i], value)
        rows.append(bytes(row))
    return b"".join(rows)


# ---- sprites -----------------------------------------------------------------

def lerp_colour(a, b, t):
    return tuple(int(x + (y - x) * t + 0.5) for x, y in zip(a, b))


def glass_card(width, height, radius, top, bottom, fill_alpha, edge_alpha):
    """A translucent rounded card: a vertical tint from top to bottom colour,
    a brighter one-pixel edge, corners rounded with anti-aliased alpha."""
    rows = []
    for j in range(height):
        colour = lerp_colour(top, bottom, j / max(height - 1, 1))
        fill = bytes((*colour, fill_alpha))
        edge = bytes((*lerp_colour(colour, (255, 255, 255), 0.6), edge_alpha))
        if j == 0 or j == height - 1:
            row = bytearray(edge * width)
        else:
            row = bytearray(edge + fill * (width - 2) + edge)
        dy = max(0.0, radius - min(j + 0.5, height - j - 0.5))
        if dy > 0.0:
            for i in range(min(math.ceil(radius) + 1, width // 2)):
                dx = max(0.0, radius - (i + 0.5))
                distance = math.hypot(dx, dy)
                inside = radius + 0.5 - distance
                for at in (i, width - 1 - i):
                    pixel = edge if inside < 1.5 else fill
                    alpha = min(pixel[3], to_byte(inside) * pixel[3] // 255)
                    row[at * 4:at * 4 + 4] = bytes((*pixel[:3], alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def plasma(size, rng):
    """An opaque swirl of colour from summed sine waves: a texture for the
    orb, (size x size) RGBA."""
    palette = []
    for k in range(256):
        t = k / 256.0 * 2.0 * math.pi
        palette.append(bytes((int(150 + 105 * math.sin(t)),
                              int(90 + 80 * math.sin(t + 2.2)),
                              int(170 + 85 * math.sin(t + 4.1)), 255)))
    f1, f2, f3 = (rng.uniform(0.8, 1.6) * 2 * math.pi / size for _ in range(3))
    across = [int(64 * math.sin(i * f1)) for i in range(size)]
    down = [int(64 * math.sin(j * f2)) for j in range(size)]
    diagonal = [int(64 * math.sin(k * f3)) for k in range(2 * size)]
    rows = []
    for j in range(size):
        dj = down[j]
        rows.append(b"".join(palette[(across[i] + dj + diagonal[i + j]) & 255]
                             for i in range(size)))
    return b"".join(rows)


def halftone_stencil(width, height, cell):
    """A greyscale stencil stored as RGBA, coverage in byte 0: dots that grow
    from the top row to the bottom one.  Bytes 1 to 3 hold other data and are
    never read."""
    cell_rows = math.ceil(height / cell)
    centre = cell / 2.0
    rows = []
    for k in range(cell_rows):
        radius = cell * (0.05 + 0.47 * k / max(cell_rows - 1, 1))
        for j in range(cell):
            tile_row = bytes(to_byte(radius + 0.5 - math.hypot(i + 0.5 - centre,
                                                               j + 0.5 - centre))
                             for i in range(cell))
            rows.append((tile_row * math.ceil(width / cell))[:width])
    coverage = b"".join(rows[:height])
    stencil = bytearray(width * height * 4)
    stencil[0::4] = coverage
    stencil[1::4] = bytes(255 - v for v in coverage)
    stencil[3::4] = b"\xff" * (width * height)
    return bytes(stencil)


def horizontal_gradient(width, height, left, right):
    row = b"".join(bytes((*lerp_colour(left, right, i / max(width - 1, 1)), 255))
                   for i in range(width))
    return row * height


# ---- the scene -------------------------------------------------------------

SKY_TOP = (14, 12, 42)
WARM_BOKEH = [(255, 120, 200), (255, 210, 120)]
COOL_BOKEH = [(120, 220, 255), (190, 160, 255), (255, 255, 255)]


def compose(width, height, seed, steps, batched=True):
    """Paints the whole scene, through the batched calls where `batched`
    says so and one call a mask otherwise; returns the frame."""
    rng = random.Random(seed)
    frame = Frame(width, height, steps, batched)
    # Sizes follow the frame as if it were 1280x720 scaled to fit inside it;
    # positions follow the frame itself.
    unit = min(width / 1280.0, height / 720.0)
    frame.pixels[:] = bytes((*SKY_TOP, 255)) * (width * height)

    # Dusk: two ramps taller than the frame, so each starts above its top.
    overshoot = height // 4
    ramp = ramp_mask(width, height + overshoot, lambda t: t ** 1.8)
    frame.paint("sky ramps", ramp, width, height + overshoot, 0, -overshoot,
                (120, 40, 140), 230)
    low = ramp_mask(width, height // 2, lambda t: t * t)
    frame.paint("sky ramps", low, width, height // 2, 0, height - height // 2,
                (255, 130, 110), 200)

    # Bokeh: soft glows and crisp faint discs, some hanging past the edges.
    for n in range(int(34 * width * height / (1280 * 720)) + 6):
        radius = rng.uniform(10, 70) * unit
        colour = rng.choice(WARM_BOKEH + COOL_BOKEH)
        x = rng.uniform(-0.05, 1.05) * width
        y = rng.uniform(-0.05, 0.8) * height
        if n % 3 == 0:
            size, mask = glow_mask(radius * 2.0)
            alpha = rng.randint(70, 150)
        else:
            # Warm colours go muddy as large faint discs over the violet sky.
            colour = rng.choice(COOL_BOKEH)
            size, mask = disc_mask(radius)
            alpha = rng.randint(18, 48)
        frame.paint("bokeh glows and discs", mask, size, size,
                    int(x - size / 2), int(y - size / 2), colour, alpha)

    # A giant faint word running off the right edge.
    word = Lettering("RGBA", 40 * unit, 6 * unit, int(30 * unit))
    frame.write("giant faint word", word, width - int(0.55 * word.width),
                int(0.02 * height), (255, 255, 255), 24)

    # Halftone: a gradient revealed through an RGBA stencil (mask_channels 4)
    # along the bottom, its dots growing towards the bottom edge.
    band_width, band_height = int(0.62 * width), int(216 * unit)
    band = horizontal_gradient(band_width, band_height, (80, 220, 255),
                               (255, 90, 170))
    stencil = halftone_stencil(band_width, band_height, max(6, int(16 * unit)))
    frame.blit("halftone band (4-byte mask)", band, band_width, band_height,
               0, height - band_height, stencil, 4)

    # A planet rising past the bottom edge: body, halo, lit rim.
    radius = 446 * unit
    cx, cy = int(0.68 * width), int(height + 274 * unit)
    size, body = disc_mask(radius)
    frame.paint("planet body, halo, rim", body, size, size,
                cx - size // 2, cy - size // 2, (30, 20, 64), 255)
    # The halo straddles the rim, so its inner half lights the limb.
    halo_size, halo = ring_mask(radius, 60 * unit)
    frame.paint("planet body, halo, rim", halo, halo_size, halo_size,
                cx - halo_size // 2, cy - halo_size // 2, (120, 200, 255), 150)
    rim = subtract_mask(body, shifted(body, size, int(6 * unit), int(9 * unit)))
    frame.paint("planet body, halo, rim", rim, size, size,
                cx - size // 2, cy - size // 2, (170, 225, 255), 210)

    # Glass cards, one hanging past the left edge, each with lines of text.
    card_width, card_height = int(330 * unit), int(190 * unit)
    bar = max(4, int(9 * unit))
    for x, y, top, bottom in [
            (-0.04, 0.38, (90, 140, 255), (40, 60, 160)),
            (0.12, 0.50, (255, 150, 200), (120, 50, 140)),
            (0.27, 0.30, (130, 255, 220), (30, 120, 140))]:
        card = glass_card(card_width, card_height, 20 * unit, top, bottom,
                          rng.randint(95, 130), 210)
        left, top_y = int(x * width), int(y * height)
        frame.blit("glass cards", card, card_width, card_height, left, top_y)
        lines = []
        for line in range(4):
            length = int(card_width * (0.78 if line == 0 else rng.uniform(0.35, 0.7)))
            thickness = bar + (bar // 2 if line == 0 else 0)
            lines.append((bar_mask(length, thickness), length, thickness,
                          left + int(24 * unit), top_y + int((28 + 36 * line) * unit)))
        # A heading, then the body's lines of one alpha together.
        frame.paint("text lines on the cards", *lines[0], (255, 255, 255), 235)
        frame.paint_many("text lines on the cards", lines[1:], (255, 255, 255), 150)

    # The orb: plasma through a disc mask (mask_channels 1), then light and
    # shade painted over it.
    orb_radius = 137 * unit
    size, orb_mask = disc_mask(orb_radius)
    texture = plasma(size, rng)
    ox, oy = int(0.84 * width) - size // 2, int(0.45 * height) - size // 2
    frame.blit("plasma orb (1-byte mask)", texture, size, size, ox, oy, orb_mask, 1)
    shade = sphere_shade(orb_mask, size, orb_radius)
    frame.paint("orb light and shade", shade, size, size, ox, oy, (12, 4, 36), 250)
    glint_size, glint = glow_mask(0.5 * orb_radius, 230)
    frame.paint("orb light and shade", glint, glint_size, glint_size,
                ox + int(0.36 * size) - glint_size // 2,
                oy + int(0.32 * size) - glint_size // 2, (255, 255, 255), 190)

    # Titles: a dark copy a little down and right as the shadow, then the
    # strokes.
    margin = int(0.06 * width)
    for text, scale, half, y, alpha in [
            ("TESSMORA", 13 * unit, 4.2 * unit, 0.08, 255),
            ("EXACT RGBA COMPOSITING IN YOUR OWN BUFFERS", 3.4 * unit, 1.3 * unit,
             0.22, 215)]:
        title = Lettering(text, scale, half, max(1, int(scale * 1.6)))
        top_y = int(y * height)
        frame.write("title strokes", title, margin + max(1, int(0.3 * scale)),
                    top_y + max(1, int(0.4 * scale)), (0, 0, 20), 120)
        frame.write("title strokes", title, margin, top_y, (255, 250, 240), alpha)

    return frame


# ---- PNG ---------------------------------------------------------------------

def png_bytes(width, height, rgba):
    """An 8-bit RGBA PNG of the pixels (rows without filtering)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    stride = width * 4
    view = memoryview(rgba)
    raw = b"".join(b"\0" + view[y * stride:(y + 1) * stride]
                   for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# ---- command line ------------------------------------------------------------

def frame_size(text):
    found = re.fullmatch(r"(\d+)[xX](\d+)", text.strip())
    if not found:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT, got {text!r}")
    width, height = int(found[1]), int(found[2])
    if not (64 <= width <= 8192 and 64 <= height <= 8192):
        raise argparse.ArgumentTypeError("width and height must lie in 64..8192")
    return width, height


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m tessmora_core",
        description="Composes a demonstration scene with tessmora_core's "
                    "alpha_composite and blend_mask and their batched forms, "
                    "and writes it as a PNG.")
    parser.add_argument("--output", default="demo.png", metavar="PATH",
                        help="where to write the PNG (default: demo.png)")
    parser.add_argument("--size", type=frame_size, default=(1280, 720),
                        metavar="WxH", help="frame size in pixels (default: 1280x720)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed of the scene's random placement (default: 1)")
    parser.add_argument("--version", action="version",
                        version=f"tessmora_core {__version__}")
    arguments = parser.parse_args(argv)
    width, height = arguments.size
    # Opened before the scene is composed, so that a path that cannot be
    # written fails at once, as a usage error, not after the work.
    try:
        output = open(arguments.output, "wb")
    except OSError as error:
        parser.exit(2, f"{parser.prog}: error: cannot write {arguments.output}: "
                       f"{error.strerror or error}\n")

    print(f"tessmora_core {__version__}: composing a {width}x{height} scene "
          f"(seed {arguments.seed})")
    started = time.perf_counter()
    steps = Steps()
    frame = compose(width, height, arguments.seed, steps)
    composed = time.perf_counter() - started
    png = png_bytes(width, height, frame.pixels)
    with output:
        output.write(png)
    print(steps.report())
    calls = sum(row[0] for row in steps.rows.values())
    in_module = sum(row[2] for row in steps.rows.values())
    print(f"{calls} calls took {in_module * 1e3:.1f} ms in the module; building "
          f"masks and sprites in Python took {(composed - in_module) * 1e3:.0f} ms")
    print(f"wrote {os.path.abspath(arguments.output)} ({width}x{height} RGBA, "
          f"{len(png):,} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
