"""Sprites and particles over a NumPy frame: a short animation.

Soft-edged sprites, taken one cell at a time from a sprite sheet, drift
across a dusk sky and past its edges, and a fountain of sparks is painted
through small disc masks.  Every call clips what falls outside the frame,
so neither the sprites nor the sparks need cutting by hand.

    python examples/sprites_and_particles.py [FOLDER]

writes the last frame as sprites.png into FOLDER (by default a new
temporary folder).
"""

import pathlib
import sys
import tempfile

import numpy as np

from tessmora_core import alpha_composite, blend_mask, kernel_variant, to_pil

WIDTH, HEIGHT, FRAMES = 320, 180, 48
CELL = 24


def disc(radius, size):
    """An anti-aliased disc of coverage, size x size, centred."""
    yy, xx = np.mgrid[0:size, 0:size] + 0.5
    distance = np.hypot(xx - size / 2, yy - size / 2)
    return (np.clip(radius + 0.5 - distance, 0, 1) * 255).round().astype(np.uint8)


def sprite_sheet(colours):
    """One CELL x CELL orb a cell, side by side: (CELL, CELL * n, 4), its
    alpha the disc's coverage, a lighter core towards the upper left."""
    sheet = np.zeros((CELL, CELL * len(colours), 4), np.uint8)
    shape = disc(CELL / 2 - 1, CELL)
    glint = disc(CELL / 5, CELL)
    glint = np.roll(glint, (-CELL // 6, -CELL // 6), (0, 1)) / 255.0
    for n, colour in enumerate(colours):
        cell = sheet[:, n * CELL:(n + 1) * CELL]
        cell[..., :3] = np.asarray(colour) * (1 - glint[..., None]) + 255 * glint[..., None]
        cell[..., 3] = shape * 0.9
    return sheet


def sky():
    """An opaque dusk gradient, top to bottom."""
    rows = np.linspace((20, 16, 60, 255), (230, 120, 110, 255), HEIGHT)
    return np.repeat(rows[:, None].astype(np.uint8), WIDTH, axis=1)


def main(folder):
    rng = np.random.default_rng(7)
    sheet = sprite_sheet([(120, 210, 255), (255, 160, 90), (190, 255, 150)])
    background = sky()
    spark = disc(1.6, 5)
    # Sprites: a cell, a start and a velocity each, some starting off screen.
    sprites = [(n % 3, rng.uniform(-40, WIDTH), rng.uniform(-20, HEIGHT), rng.uniform(-3, 3),
                rng.uniform(-1, 1)) for n in range(9)]
    # Sparks thrown up from the bottom centre, falling back under gravity.
    positions = np.zeros((0, 2))
    velocities = np.zeros((0, 2))
    frame = np.empty_like(background)
    calls = 0
    for tick in range(FRAMES):
        frame[...] = background
        for cell, x, y, dx, dy in sprites:
            alpha_composite(frame, sheet, (int(x + dx * tick), int(y + dy * tick)),
                            (cell * CELL, 0, (cell + 1) * CELL, CELL))
        born = rng.normal((0, -5.5), (1.2, 0.8), (12, 2))
        positions = np.vstack([positions, np.tile((WIDTH / 2, HEIGHT - 4), (12, 1))])
        velocities = np.vstack([velocities, born])
        velocities[:, 1] += 0.18
        positions += velocities
        for x, y in positions.astype(int).tolist():
            blend_mask(frame, spark, (x - 2, y - 2), (255, 236, 170), 200)
        calls += len(sprites) + len(positions)

    path = folder / "sprites.png"
    to_pil(frame).save(path)
    print(f"{FRAMES} frames of {WIDTH}x{HEIGHT}, {calls} calls with the "
          f"{kernel_variant()} kernels; wrote {path}")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()))
