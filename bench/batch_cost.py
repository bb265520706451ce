"""What an item of a batch costs: the 3000 glyphs of bench/scenes.py's text
scene (96 masks set in lines over a 1920 x 1080 opaque frame) drawn as a
loop of blend_mask calls, as one blend_masks call over a list of
(mask, (x, y)) items, and as one GlyphAtlas.blend over an (N, 3) int32
array, beside the list comprehension that builds those items alone; then
the same glyphs scattered over the frame, their centres uniform over it;
then the same draws with every mask 1 x 1, where each item still runs its
bounds check and its kernel, for one pixel; then the glyphs moved off the
frame, where each call or item is bound, read and clipped away.

Then particles made as bench/public_scenes.py makes them (2000 discs of
16 x 16 and 32 x 32 scattered over the frame and past its edges) as a
loop of alpha_composite calls and as one alpha_composite_many over a list
of (image, (x, y)) items, beside the list comprehension that builds those
items alone; with every image 1 x 1, off the frame, made wholly
transparent (each row still walked, no pixel written), and on a 320 x 180
frame that stays in the core's own caches (the positions scaled down to
it, the sprites as they are).

Everything runs hot: the same frame drawn again and again, no cache sweep.
Prints the median of interleaved runs, per frame and per item.

Run: python bench/batch_cost.py
"""

import statistics
import sys
import time

import numpy as np

from common import SEED, print_package_host
from scene_content import (HEIGHT, TEXT_COLOUR, WIDTH, glyph_masks, opaque_background,
                           particle_images, particle_places, scattered_places, text_places)
from tessmora_core import _frames

ALPHA = 160
OFF_THE_FRAME = 10**5


def forms(frame, masks, places):
    """The three ways of drawing `places`, each a function of no arguments,
    and the building of blend_masks's items alone, which a caller that
    makes them every frame pays beside the call."""
    items = [(masks[index], (x, y)) for index, x, y in places]
    atlas = _frames.GlyphAtlas(masks)
    draws = np.array(places, np.int32)

    def loop():
        for mask, dest in items:
            _frames.blend_mask(frame, mask, dest, TEXT_COLOUR, ALPHA)

    return {
        "loop of blend_mask": loop,
        "blend_masks, list of items": lambda: _frames.blend_masks(
            frame, items, TEXT_COLOUR, ALPHA),
        "GlyphAtlas.blend, int32 rows": lambda: atlas.blend(
            frame, draws, TEXT_COLOUR, ALPHA),
        "building the list alone": lambda: [(masks[index], (x, y))
                                            for index, x, y in places],
    }


def particle_forms(frame, images, places):
    """The ways of drawing the particles at `places`, and of building their
    items alone."""
    items = [(images[index], (x, y)) for index, x, y in places]

    def loop():
        for image, dest in items:
            _frames.alpha_composite(frame, image, dest)

    return {
        "loop of alpha_composite": loop,
        "alpha_composite_many, list": lambda: _frames.alpha_composite_many(frame, items),
        "building the list alone": lambda: [(images[index], (x, y))
                                            for index, x, y in places],
    }


def print_table(columns, count, what):
    print(f"{'form':<30}" + "".join(f"{name:>22}" for name in columns))
    for label in next(iter(columns.values())):
        print(f"{label:<30}" + "".join(
            f"{times[label] * 1e3:>13.3f} {times[label] / count * 1e9:>8.0f}"
            for times in columns.values()))
    print(f"(ms a frame, ns {what})")


def medians(runs, rounds=31):
    """Median seconds of each run, the runs taking turns in every round so
    that a slow spell of a shared machine hits them alike."""
    samples = {label: [] for label in runs}
    for _ in range(rounds):
        for label, run in runs.items():
            start = time.perf_counter_ns()
            run()
            samples[label].append((time.perf_counter_ns() - start) / 1e9)
    return {label: statistics.median(values) for label, values in samples.items()}


def main():
    rng = np.random.default_rng(SEED)
    frame = opaque_background(rng)
    masks = glyph_masks(rng)
    places = text_places(rng, masks)
    scattered = scattered_places(rng, masks)
    dots = [mask[:1, :1].copy() for mask in masks]
    away = [(index, x, y + OFF_THE_FRAME + HEIGHT) for index, x, y in places]
    print_package_host()
    print(f"{len(places)} glyphs of {len(masks)} masks, alpha {ALPHA}")
    print_table({"glyphs": medians(forms(frame, masks, places)),
                 "scattered": medians(forms(frame, masks, scattered)),
                 "1 x 1 masks": medians(forms(frame, dots, places)),
                 "off the frame": medians(forms(frame, masks, away))},
                len(places), "a glyph")

    sprites = particle_images(rng)
    spots = particle_places(rng, sprites)
    clear = [np.dstack([sprite[..., :3], np.zeros(sprite.shape[:2], np.uint8)])
             for sprite in sprites]
    small_width, small_height = 320, 180
    small = np.ascontiguousarray(frame[:small_height, :small_width])
    shrunk = [(index, x * small_width // WIDTH, y * small_height // HEIGHT)
              for index, x, y in spots]
    print()
    print(f"{len(spots)} particles of {len(sprites)} images")
    print_table({"particles": medians(particle_forms(frame, sprites, spots)),
                 "1 x 1 images": medians(particle_forms(
                     frame, [sprite[:1, :1].copy() for sprite in sprites], spots)),
                 "off the frame": medians(particle_forms(
                     frame, sprites, [(index, x, y + OFF_THE_FRAME + HEIGHT)
                                      for index, x, y in spots])),
                 "transparent": medians(particle_forms(frame, clear, spots)),
                 f"{small_width} x {small_height} frame": medians(particle_forms(
                     small, sprites, shrunk))},
                len(spots), "a particle")


if __name__ == "__main__":
    sys.exit(main())
