"""Layered PNGs composited into one frame and saved through Pillow.

The layers are PNG files, as an artist or another program leaves them.
Pillow reads and writes the files; the compositing happens in place in one
NumPy frame, which is never copied: from_pil copies each decoded layer's
pixels once into an array the calls can read, every layer lands in the
frame at its offset (hanging past its edges where it is larger), one of
them through an "L" mask, and after each layer the frame is saved straight
from its own memory (to_pil shares it).

    python examples/layered_png.py [FOLDER]

writes the layers and one PNG per stage into FOLDER (by default a new
temporary folder).
"""

import pathlib
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageOps

from tessmora_core import alpha_composite, from_pil, to_pil

WIDTH, HEIGHT = 400, 240


def draw_layers(folder):
    """Writes the layers as PNG files; returns (name, position) of each in
    compositing order, the background first."""
    gradient = Image.linear_gradient("L").resize((WIDTH, HEIGHT))
    ImageOps.colorize(gradient, (20, 16, 60), (230, 120, 110)).save(folder / "sky.png")

    sun = Image.new("RGBA", (120, 120))
    ImageDraw.Draw(sun).ellipse((20, 20, 99, 99), fill=(255, 200, 90, 255))
    sun.filter(ImageFilter.GaussianBlur(6)).save(folder / "sun.png")

    # Wider than the frame: it starts left of it and ends right of it.
    hills = Image.new("RGBA", (WIDTH + 120, 110))
    ImageDraw.Draw(hills).polygon(
        [(0, 110), (0, 60), (90, 20), (200, 70), (330, 10), (WIDTH + 120, 50),
         (WIDTH + 120, 110)], fill=(40, 90, 70, 235))
    hills.save(folder / "hills.png")

    # A texture and the "L" vignette it is revealed through.
    rng = np.random.default_rng(3)
    grain = rng.integers(0, 256, (HEIGHT, WIDTH, 3), np.uint8)
    Image.fromarray(np.dstack([grain, np.full((HEIGHT, WIDTH), 40, np.uint8)])).save(
        folder / "grain.png")
    vignette = Image.new("L", (WIDTH, HEIGHT), 255)
    ImageDraw.Draw(vignette).ellipse((-40, -60, WIDTH + 40, HEIGHT + 60), fill=0)
    vignette.filter(ImageFilter.GaussianBlur(30)).save(folder / "vignette.png")

    label = Image.new("RGBA", (180, 36))
    ImageDraw.Draw(label).rounded_rectangle((0, 0, 179, 35), 10, fill=(0, 0, 0, 150))
    ImageDraw.Draw(label).text((14, 10), "layers, composited", fill=(255, 255, 255, 255))
    label.save(folder / "label.png")
    return [("sky", (0, 0)), ("sun", (250, -30)), ("hills", (-60, HEIGHT - 110)),
            ("grain", (0, 0)), ("label", (16, HEIGHT - 50))]


def read(path):
    with Image.open(path) as image:
        return from_pil(image)


def main(folder):
    layers = draw_layers(folder)
    (first, _), *rest = layers
    frame = read(folder / f"{first}.png")
    vignette = np.asarray(Image.open(folder / "vignette.png"))   # (height, width)
    for stage, (name, position) in enumerate(rest, 1):
        alpha_composite(frame, read(folder / f"{name}.png"), position,
                        mask=vignette if name == "grain" else None)
        path = folder / f"stage-{stage}-{name}.png"
        to_pil(frame).save(path)
        print(f"wrote {path}")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()))
