"""The package's public calls on 1920 x 1080 scenes, beside the low-level
calls made one at a time, cairo and Pillow, in one interleaved run.

The scenes, drawn from a fixed seed (bench/scene_content.py):
- the 3000 glyphs of bench/scenes.py in lines of text, at alpha 255 and
  160;
- the same 96 glyph masks, 3000 of them scattered over the frame, their
  centres uniform over it, at alpha 255 and 160;
- 2000 particles, anti-aliased discs of 16 x 16 and 32 x 32 with
  translucent detail, scattered over the opaque frame and past its edges;
- a paragraph of text in DejaVu Sans: the module paints each character's
  coverage as Pillow's ImageFont rasterizes it, cut once per character
  (examples/glyph_atlas_text.py's way).

The package draws glyphs through GlyphAtlas.blend over an (N, 3) int32
array of rows made once (and, for comparison, the same rows converted from
the draws every frame) and through blend_masks over (mask, (x, y)) items
built by a list comprehension every frame, as a caller would; particles
through alpha_composite_many over items built every frame and through a
loop of alpha_composite.  Beside them, the same work through the low-level
module call by call (bench/scene_contenders.py's module contender, which
clips the blits in Python), cairo (mask_surface a glyph; a particle by
set_source_surface and paint, or rectangle and fill; onto ARGB32 and RGB24)
and, for the particles, Pillow (alpha_composite in place, paste through the
alpha onto RGB); the fastest of each peer's ways counts, named.  The
paragraph's peers draw text their own way: Pillow's ImageDraw.text, a call
a line, and cairo's show_text a line or show_glyphs laid out once, through
the font DejaVu Sans by name (pycairo offers a toy font face; fontconfig
finds the file, which is printed).

Before any timing, the low-level calls' frame of each scene is checked
against the NumPy model (bench/numpy_model.py, as bench/scenes.py checks
it), and every frame the public calls draw against the low-level calls'
frame, byte for byte; any difference ends the run.  The paragraph's peers
rasterize glyphs of their own, so that row compares time only, not bytes.

Timing as bench/scenes.py's: every contender from a restored frame after a
sweep of the core's private caches, the contenders taking turns within
each repetition, medians over the repetitions.

Run: python bench/public_scenes.py [--quick]
"""

import shutil
import subprocess
import sys

import numpy as np
from PIL import ImageFont

import common
import numpy_model
from scene_content import PARAGRAPH_FONT_SIZE, make_public_scenes
from scene_contenders import (cairo_contenders, module_contender, pillow_contenders,
                              premultiplied_rgba, public_contenders, text_contenders)
from scenes import (check_module, end_unless_same, interleaved_medians,
                    print_peer_versions, private_cache_sweep, repetitions)

FONT_FILE = "DejaVuSans.ttf"  # Pillow finds it among the system's fonts
CAIRO_FAMILY = "DejaVu Sans"


def fontconfig_file(family):
    """The font file fontconfig gives `family`, as cairo's toy face gets it,
    or None without fc-match."""
    if shutil.which("fc-match") is None:
        return None
    result = subprocess.run(["fc-match", "--format=%{file}", family], capture_output=True,
                            text=True)
    return result.stdout.strip() or None


def check_public(scene, pairs, expected):
    """Ends the run unless every public call's frame is `expected`, the
    low-level calls' frame, byte for byte."""
    for contender, frame in pairs:
        contender.restore()
        contender.run()
        end_unless_same(frame, expected,
                        f"{scene.name}: {contender.label} differs from the low-level calls")


def changed_pixels(shown, canvas_shown):
    return int((shown != canvas_shown).any(axis=-1).sum())


def peers_of(scene, paragraph, is_paragraph):
    if is_paragraph:
        return text_contenders(scene, paragraph, CAIRO_FAMILY)
    contenders = cairo_contenders(scene, blit_methods=("paint", "rectangle + fill"))
    if scene.kind == "blit":
        contenders += pillow_contenders(scene)
    return contenders


def fastest(timed, peer):
    candidates = [(ms, contender) for contender, ms in timed if contender.peer == peer]
    return min(candidates, key=lambda candidate: candidate[0], default=None)


def main(argv):
    repeats, warmup = repetitions(argv, __doc__.splitlines()[0])
    rng = np.random.default_rng(common.SEED)
    common.print_package_host()
    print_peer_versions()
    font = ImageFont.truetype(FONT_FILE, PARAGRAPH_FONT_SIZE)
    print(f"paragraph font: Pillow {font.path}; cairo toy face {CAIRO_FAMILY!r}, "
          f"fontconfig {fontconfig_file(CAIRO_FAMILY)}; {PARAGRAPH_FONT_SIZE} px")
    scenes, paragraph = make_public_scenes(rng, font)
    sweep = private_cache_sweep()
    numpy_model.check_fused_multiply_add(rng, sorted({s.alpha for s in scenes
                                                      if s.kind == "blend"}))

    summary = []
    for scene in scenes:
        is_paragraph = scene.draws is paragraph.draws
        low_level, low_level_frame = module_contender(scene)
        low_level.label = "low-level calls one at a time" + (
            ", clipped in Python" if scene.kind == "blit" else "")
        exact, changed = check_module(scene, low_level, low_level_frame)
        pairs = public_contenders(scene)
        check_public(scene, pairs, low_level_frame)
        peers = peers_of(scene, paragraph, is_paragraph)
        canvas_shown = premultiplied_rgba(scene.canvas)
        notes = {}
        for contender in peers:
            contender.restore()
            contender.run()
            shown = contender.shown()
            if is_paragraph:
                notes[contender] = (f"{changed_pixels(shown, canvas_shown)} pixels changed, "
                                    "its own glyphs")
            else:
                error = int(np.abs(shown.astype(np.int16) - exact).max())
                notes[contender] = f"max error {error}"
        print(f"exact: {scene.name}: {changed} pixels changed; the public calls' frames are "
              "the low-level calls' bytes", flush=True)
        contenders = [contender for contender, _ in pairs] + [low_level] + peers
        times = interleaved_medians(contenders, repeats, warmup, sweep)
        timed = list(zip(contenders, times))
        summary.append((scene, is_paragraph, timed, notes))

    print()
    print("ms, median of the interleaved repetitions; X ÷ it: the fastest of peer X's ways "
          "over the contender's time")
    for scene, is_paragraph, timed, notes in summary:
        best = {peer: fastest(timed, peer) for peer in ("cairo", "Pillow")}
        peers = [peer for peer in best if best[peer] is not None]
        print()
        print(f"### {scene.name}")
        if is_paragraph:
            print("A timing comparison only: Pillow and cairo rasterize their own glyphs, so "
                  "their frames are not the module's bytes.")
        print("| contender | ms | " + " | ".join(f"{peer} ÷ it" for peer in peers) + " |")
        print("|---|---|" + "---|" * len(peers))
        for contender, ms in timed:
            label = contender.label if contender.peer in ("public", "module") else (
                f"{contender.peer}: {contender.label} ({notes[contender]})")
            ratios = " | ".join(f"{best[peer][0] / ms:.2f}" for peer in peers)
            print(f"| {label} | {ms:.3f} | {ratios} |")

    print()
    print("the public calls against the fastest cairo")
    print("| scene | public call | ms | fastest cairo | cairo ms | cairo ÷ it |")
    print("|---|---|---|---|---|---|")
    for scene, _, timed, _ in summary:
        cairo_ms, cairo_contender = fastest(timed, "cairo")
        for contender, ms in timed:
            if contender.peer == "public":
                print(f"| {scene.name} | {contender.label} | {ms:.3f} | "
                      f"{cairo_contender.label} | {cairo_ms:.3f} | **{cairo_ms / ms:.2f}** |")


if __name__ == "__main__":
    main(sys.argv[1:])
