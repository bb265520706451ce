"""What an item of a batch costs: the 3000 glyphs of bench/scenes.py's text
scene (96 masks set in lines over a 1920 x 1080 opaque frame) drawn as a
loop of blend_mask calls, as one blend_masks call over a list of
(mask, (x, y)) items, and as one GlyphAtlas.blend over an (N, 3) int32
array; then the same draws with every mask 1 x 1, where each item still
runs its bounds check and its kernel, for one pixel; then the glyphs moved
off the frame, where each call or item is bound, read and clipped away.
Prints the median of interleaved runs, per frame and per item.

Run: python bench/batch_cost.py
"""

import statistics
import sys
import time

import numpy as np

from common import SEED, cpu_description
from scene_content import HEIGHT, TEXT_COLOUR, glyph_masks, opaque_background, text_places
from tessmora_core import _frames

ALPHA = 160
OFF_THE_FRAME = 10**5


def forms(frame, masks, places):
    """The three ways of drawing `places`, each a function of no arguments."""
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
    }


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
    dots = [mask[:1, :1].copy() for mask in masks]
    away = [(index, x, y + OFF_THE_FRAME + HEIGHT) for index, x, y in places]
    print(f"CPU: {cpu_description()}; kernel variant {_frames.kernel_variant()}")
    print(f"{len(places)} glyphs of {len(masks)} masks, alpha {ALPHA}; "
          "ms a frame, ns a glyph")
    columns = {"glyphs": medians(forms(frame, masks, places)),
               "1 x 1 masks": medians(forms(frame, dots, places)),
               "off the frame": medians(forms(frame, masks, away))}
    print(f"{'form':<30}" + "".join(f"{name:>22}" for name in columns))
    for label in columns["glyphs"]:
        print(f"{label:<30}" + "".join(
            f"{times[label] * 1e3:>13.3f} {times[label] / len(places) * 1e9:>8.0f}"
            for times in columns.values()))


if __name__ == "__main__":
    sys.exit(main())
