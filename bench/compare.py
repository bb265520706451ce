"""The module beside its peers on the same workloads, in one process.

Peers: pycairo/pixman (OVER with premultiplied ARGB32, an A8 mask for the
masked blit, mask_surface for the blend; not exact), Pillow
(alpha_composite; the masked blit as an alpha multiply then
alpha_composite; paste(colour, box, mask) for the blend), and NumPy
(bench/numpy_model.py: the exact blit formula, the blend's formula with its
fused steps rounded twice, as NumPy computes them).  Every job composites onto a destination restored before each run,
outside the timed region; "cold" runs also evict the caches first.  Prints
megapixels per second (median) and the module's ratio to each peer.

Run: python bench/compare.py [--quick]
"""

import argparse
import sys
import time

import cairo
import numpy as np
from PIL import Image, ImageChops

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8

import common
import numpy_model

COLOUR = (40, 160, 220)
ALPHA = 200


class Workload:
    def __init__(self, side, rng):
        self.side = side
        self.source = common.typical_pixels(rng, side)
        self.pristine = common.typical_pixels(rng, side)
        self.mask = common.typical_alpha(rng, (side, side))
        self.destination = self.pristine.copy()
        # cairo keeps premultiplied BGRA words: the same pixels, premultiplied.
        self.cairo_source_bytes = common.premultiplied_bgra(self.source)
        self.cairo_pristine = common.premultiplied_bgra(self.pristine)
        self.cairo_destination = self.cairo_pristine.copy()
        self.cairo_source = common.cairo_surface(self.cairo_source_bytes,
                                                 cairo.FORMAT_ARGB32)
        self.cairo_target = common.cairo_surface(self.cairo_destination,
                                                 cairo.FORMAT_ARGB32)
        self.cairo_mask, self.cairo_mask_bytes = common.a8_surface(self.mask)
        self.pil_source = Image.fromarray(self.source, "RGBA")
        self.pil_destination = Image.fromarray(self.pristine, "RGBA")
        self.pil_mask = Image.fromarray(self.mask, "L")

    def restore(self, peer):
        """Puts back the destination pixels that `peer` composites onto."""
        if peer == "cairo":
            np.copyto(self.cairo_destination, self.cairo_pristine)
            self.cairo_target.mark_dirty()
        elif peer == "Pillow":
            self.pil_destination = Image.fromarray(self.pristine, "RGBA")
        else:
            np.copyto(self.destination, self.pristine)


# ---- the module ------------------------------------------------------------

def module_blit(w):
    s = w.side
    alpha_blit_rgba_u8(w.destination.reshape(-1), s, w.source.reshape(-1), s,
                       None, 0, 0, 0, 0, 0, 0, s, s)


def module_masked_blit(w):
    s = w.side
    alpha_blit_rgba_u8(w.destination.reshape(-1), s, w.source.reshape(-1), s,
                       w.mask.reshape(-1), s, 1, 0, 0, 0, 0, s, s)


def module_blend(w):
    s = w.side
    blend_solid_mask_rgba_u8(w.destination.reshape(-1), s, s, w.mask.reshape(-1),
                             s, s, 0, 0, *COLOUR, ALPHA)


# ---- cairo -----------------------------------------------------------------

def cairo_blit(w):
    context = cairo.Context(w.cairo_target)
    context.set_source_surface(w.cairo_source, 0, 0)
    context.paint()
    w.cairo_target.flush()


def cairo_masked_blit(w):
    context = cairo.Context(w.cairo_target)
    context.set_source_surface(w.cairo_source, 0, 0)
    context.mask_surface(w.cairo_mask, 0, 0)
    w.cairo_target.flush()


def cairo_blend(w):
    context = cairo.Context(w.cairo_target)
    red, green, blue = COLOUR
    context.set_source_rgba(red / 255, green / 255, blue / 255, ALPHA / 255)
    context.mask_surface(w.cairo_mask, 0, 0)
    w.cairo_target.flush()


# ---- Pillow ----------------------------------------------------------------

def pillow_blit(w):
    Image.alpha_composite(w.pil_destination, w.pil_source)


def pillow_masked_blit(w):
    source = w.pil_source.copy()
    source.putalpha(ImageChops.multiply(w.pil_source.getchannel("A"), w.pil_mask))
    Image.alpha_composite(w.pil_destination, source)


def pillow_blend(w):
    w.pil_destination.paste(COLOUR + (ALPHA,), (0, 0, w.side, w.side), w.pil_mask)


# ---- NumPy -----------------------------------------------------------------

def numpy_blit(w):
    numpy_model.exact_blit(w.destination, w.source, w.source[..., 3].astype(np.uint32))


def numpy_masked_blit(w):
    numpy_model.exact_blit(w.destination, w.source,
                           numpy_model.masked_alpha(w.source[..., 3], w.mask))


def numpy_blend(w):
    numpy_model.exact_blend(w.destination, w.mask, COLOUR, ALPHA,
                            multiply_add=numpy_model.separately_rounded)


JOBS = {
    "blit": {"module": module_blit, "cairo": cairo_blit, "Pillow": pillow_blit,
             "NumPy": numpy_blit},
    "masked blit": {"module": module_masked_blit, "cairo": cairo_masked_blit,
                    "Pillow": pillow_masked_blit, "NumPy": numpy_masked_blit},
    "blend": {"module": module_blend, "cairo": cairo_blend, "Pillow": pillow_blend,
              "NumPy": numpy_blend},
}

PEERS = ("cairo", "Pillow", "NumPy")


def warm_up(w, seconds=1.0):
    """Runs every job untimed for a while: without it the first rows of the
    table catch the processor before it has raised its clock."""
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        for runners in JOBS.values():
            for name, run in runners.items():
                w.restore(name)
                run(w)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="fewer repetitions and no 4096 x 4096 runs")
    args = parser.parse_args(argv)
    rng = np.random.default_rng(common.SEED)
    sizes = [(256, False), (1024, False)] + ([] if args.quick else [(4096, True)])
    evict = common.Evictor() if not args.quick else None
    header = (f"{'job':<12} {'size':<11} {'module':>8}"
              + "".join(f" {p:>8}" for p in PEERS)
              + "".join(f" {'x' + p:>8}" for p in PEERS))
    common.print_host()
    print("Mpx/s, median; xPEER is the module's speed over the peer's, same run")
    print(header)
    print("-" * len(header))
    for side, cold in sizes:
        w = Workload(side, rng)
        if side == sizes[0][0]:
            warm_up(w)
        repeats = 5 if args.quick else (9 if cold else 41)
        for job, runners in JOBS.items():
            rates = {}
            for name, run in runners.items():
                def prepare(name=name):
                    w.restore(name)
                    if cold:
                        evict()
                slow = name in ("NumPy", "Pillow") and side >= 4096
                seconds = common.median_seconds(
                    lambda: run(w), prepare, repeats=3 if slow else repeats,
                    warmup=1 if slow else 5)
                rates[name] = side * side / seconds / 1e6
            label = f"{side}² {'cold' if cold else 'hot'}"
            line = f"{job:<12} {label:<11} {rates['module']:>8.0f}"
            line += "".join(f" {rates[p]:>8.0f}" for p in PEERS)
            line += "".join(f" {rates['module'] / rates[p]:>8.2f}" for p in PEERS)
            print(line, flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
