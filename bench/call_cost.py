"""What one call costs when there is almost nothing to composite.

Times a 1 x 1 blit and a 1 x 1 blend against a pure-Python function that
takes the same 13 arguments and does nothing, and against the smallest
calls of cairo and Pillow, all with positional arguments.  Prints the median
of interleaved timeit runs, in nanoseconds per call.

Run: python bench/call_cost.py
"""

import statistics
import sys
import timeit

import cairo
from PIL import Image

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8


def thirteen(destination, destination_width, source, source_width, mask, mask_width,
             mask_channels, destination_x0, destination_y0, source_x0, source_y0,
             copy_width, copy_height):
    return None


def nanoseconds(rows, namespace, number=100_000, rounds=15):
    """Median cost of each statement, the statements taking turns within
    every round so that a slow spell of a shared machine hits them alike."""
    timers = {label: timeit.Timer(statement, globals=namespace)
              for label, statement in rows}
    samples = {label: [] for label in timers}
    for _ in range(rounds):
        for label, timer in timers.items():
            samples[label].append(timer.timeit(number) / number * 1e9)
    return {label: statistics.median(values) for label, values in samples.items()}


def main():
    destination = bytearray([10, 20, 30, 128])
    source = bytes([200, 100, 50, 128])
    mask = bytes([51])
    target = cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1)
    context = cairo.Context(target)
    small = Image.new("RGBA", (1, 1), (10, 20, 30, 128))
    small_source = Image.new("RGBA", (1, 1), (200, 100, 50, 128))
    namespace = dict(globals(), destination=destination, source=source, mask=mask,
                     context=context, small=small, small_source=small_source)
    rows = [
        ("pure-Python function, 13 parameters",
         "thirteen(destination, 1, source, 1, None, 0, 0, 0, 0, 0, 0, 1, 1)"),
        ("alpha_blit_rgba_u8, 1 x 1",
         "alpha_blit_rgba_u8(destination, 1, source, 1, None, 0, 0, 0, 0, 0, 0, 1, 1)"),
        ("alpha_blit_rgba_u8, 1 x 1 masked",
         "alpha_blit_rgba_u8(destination, 1, source, 1, mask, 1, 1, 0, 0, 0, 0, 1, 1)"),
        ("blend_solid_mask_rgba_u8, 1 x 1",
         "blend_solid_mask_rgba_u8(destination, 1, 1, mask, 1, 1, 0, 0, 0, 0, 255, 200)"),
        ("cairo: set_source_rgba + paint, 1 x 1",
         "context.set_source_rgba(0, 0, 1, 0.5); context.paint()"),
        ("Pillow: alpha_composite, 1 x 1",
         "Image.alpha_composite(small, small_source)"),
    ]
    costs = nanoseconds(rows, namespace)
    baseline = costs[rows[0][0]]
    print(f"{'call':<42} {'ns':>8} {'x pure Python':>14}")
    for label, cost in costs.items():
        print(f"{label:<42} {cost:>8.0f} {cost / baseline:>14.2f}")


if __name__ == "__main__":
    sys.exit(main())
