"""A paragraph of text from Pillow's glyph masks, painted through a GlyphAtlas.

Pillow's ImageFont renders each character of the paragraph once, as an "L"
coverage mask; the atlas copies those masks once into a block of its own;
the layout is one (N, 3) int32 array of (glyph, x, y) rows; and two calls
paint the whole paragraph, a soft shadow first, then the letters.

    python examples/glyph_atlas_text.py [FOLDER]

writes paragraph.png into FOLDER (by default a new temporary folder).
"""

import pathlib
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from tessmora_core import GlyphAtlas, to_pil

WIDTH, HEIGHT, MARGIN = 480, 270, 24
PARAGRAPH = (
    "Compositing is the quiet half of every interface: glyphs, icons and "
    "shadows land on a frame thousands of times a second. Each glyph here "
    "was rendered once by Pillow and copied once into the atlas, and the "
    "whole paragraph was painted by two calls, its shadow and its letters.")


def load_font(size):
    """DejaVu Sans where the system has it, else Pillow's own font."""
    try:
        return ImageFont.truetype("DejaVuSans.ttf", size)
    except OSError:
        return ImageFont.load_default(size)


def glyph(font, character):
    """The character's coverage, cut to its box, and the box's offset from
    the pen position (the top of the line, at the left of the character)."""
    left, top, right, bottom = font.getbbox(character)
    image = Image.new("L", (right - left, bottom - top))
    ImageDraw.Draw(image).text((-left, -top), character, font=font, fill=255)
    return np.asarray(image), (left, top)


def wrap(font, text, width):
    """The text's words in lines no wider than `width` pixels."""
    lines, line = [], ""
    for word in text.split():
        candidate = f"{line} {word}".strip()
        if line and font.getlength(candidate) > width:
            lines.append(line)
            candidate = word
        line = candidate
    return lines + [line]


def main(folder):
    font = load_font(19)
    characters = sorted(set(PARAGRAPH) - {" "})
    glyphs = [glyph(font, character) for character in characters]
    atlas = GlyphAtlas([mask for mask, _ in glyphs])
    index = {character: n for n, character in enumerate(characters)}

    ascent, descent = font.getmetrics()
    rows = []
    for number, line in enumerate(wrap(font, PARAGRAPH, WIDTH - 2 * MARGIN)):
        y = MARGIN + number * (ascent + descent + 4)
        for at, character in enumerate(line):
            if character != " ":
                # The prefix's length keeps the font's kerning.
                x = MARGIN + round(font.getlength(line[:at]))
                left, top = glyphs[index[character]][1]
                rows.append((index[character], x + left, y + top))
    draws = np.array(rows, np.int32)
    shadow = draws.copy()
    shadow[:, 1:] += 2                        # two pixels right and down

    frame = np.empty((HEIGHT, WIDTH, 4), np.uint8)
    frame[...] = np.linspace((40, 48, 92, 255), (16, 18, 38, 255), HEIGHT)[:, None]
    atlas.blend(frame, shadow, (0, 0, 0), 140)
    atlas.blend(frame, draws, (250, 244, 228))

    path = folder / "paragraph.png"
    to_pil(frame).save(path)
    print(f"{len(atlas)} glyphs, {len(draws)} drawn twice; wrote {path}")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()))
