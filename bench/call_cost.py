"""What one call costs when there is almost nothing to composite.

Times a 1 x 1 blit and a 1 x 1 blend against a pure-Python function that
takes the same 13 arguments and does nothing, and against the smallest
calls of cairo and Pillow, all with positional arguments.  Then the
package's alpha_composite and blend_mask at 1 x 1, on NumPy arrays and on
bytearrays seen through memoryview.cast as (height, width[, 4]), beside the
low-level calls on the same bytes (a bytearray frame with bytes images and
masks, and 1-D NumPy views made once by reshape(-1)), so that what the
public call adds over the raw one reads off per kind of buffer.  Prints the
median of interleaved timeit runs, in nanoseconds per call.

Run: python bench/call_cost.py [--quick]
"""

import argparse
import statistics
import sys
import timeit

import cairo
import numpy as np
from PIL import Image

from common import print_package_host
from tessmora_core import alpha_composite, blend_mask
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds")
    args = parser.parse_args(argv)
    destination = bytearray([10, 20, 30, 128])
    source = bytes([200, 100, 50, 128])
    mask = bytes([51])
    frame_array = np.array([[[10, 20, 30, 128]]], np.uint8)
    image_array = np.array([[[200, 100, 50, 128]]], np.uint8)
    mask_array = np.array([[51]], np.uint8)
    target = cairo.ImageSurface(cairo.FORMAT_ARGB32, 1, 1)
    context = cairo.Context(target)
    small = Image.new("RGBA", (1, 1), (10, 20, 30, 128))
    small_source = Image.new("RGBA", (1, 1), (200, 100, 50, 128))
    namespace = dict(globals(), destination=destination, source=source, mask=mask,
                     context=context, small=small, small_source=small_source,
                     frame_array=frame_array, image_array=image_array, mask_array=mask_array,
                     flat_frame=frame_array.reshape(-1), flat_image=image_array.reshape(-1),
                     flat_mask=mask_array.reshape(-1),
                     frame_view=memoryview(bytearray(destination)).cast("B", (1, 1, 4)),
                     image_view=memoryview(bytearray(source)).cast("B", (1, 1, 4)),
                     mask_view=memoryview(bytearray(mask)).cast("B", (1, 1)))
    blit = "alpha_blit_rgba_u8, 1 x 1"
    blend = "blend_solid_mask_rgba_u8, 1 x 1"
    blit_views = f"{blit}, 1-D NumPy views"
    blend_views = f"{blend}, 1-D NumPy views"
    composite_arrays = "alpha_composite, 1 x 1, NumPy arrays"
    composite_casts = "alpha_composite, 1 x 1, memoryview casts of bytearrays"
    blend_mask_arrays = "blend_mask, 1 x 1, NumPy arrays"
    blend_mask_casts = "blend_mask, 1 x 1, memoryview casts of bytearrays"
    rows = [
        ("pure-Python function, 13 parameters",
         "thirteen(destination, 1, source, 1, None, 0, 0, 0, 0, 0, 0, 1, 1)"),
        (blit, "alpha_blit_rgba_u8(destination, 1, source, 1, None, 0, 0, 0, 0, 0, 0, 1, 1)"),
        ("alpha_blit_rgba_u8, 1 x 1 masked",
         "alpha_blit_rgba_u8(destination, 1, source, 1, mask, 1, 1, 0, 0, 0, 0, 1, 1)"),
        (blend, "blend_solid_mask_rgba_u8(destination, 1, 1, mask, 1, 1, 0, 0, 0, 0, 255, 200)"),
        (blit_views,
         "alpha_blit_rgba_u8(flat_frame, 1, flat_image, 1, None, 0, 0, 0, 0, 0, 0, 1, 1)"),
        (blend_views,
         "blend_solid_mask_rgba_u8(flat_frame, 1, 1, flat_mask, 1, 1, 0, 0, 0, 0, 255, 200)"),
        (composite_arrays, "alpha_composite(frame_array, image_array, (0, 0))"),
        (composite_casts, "alpha_composite(frame_view, image_view, (0, 0))"),
        (blend_mask_arrays, "blend_mask(frame_array, mask_array, (0, 0), (0, 0, 255), 200)"),
        (blend_mask_casts, "blend_mask(frame_view, mask_view, (0, 0), (0, 0, 255), 200)"),
        ("cairo: set_source_rgba + paint, 1 x 1",
         "context.set_source_rgba(0, 0, 1, 0.5); context.paint()"),
        ("Pillow: alpha_composite, 1 x 1",
         "Image.alpha_composite(small, small_source)"),
    ]
    # Each public call beside the raw call on the same bytes: the casts'
    # bytearrays are the raw rows' bytearray frame and its bytes images.
    pairs = [(composite_arrays, blit_views), (composite_casts, blit),
             (blend_mask_arrays, blend_views), (blend_mask_casts, blend)]
    quick = {"number": 20_000, "rounds": 5} if args.quick else {}
    costs = nanoseconds(rows, namespace, **quick)
    print_package_host()
    baseline = costs[rows[0][0]]
    print(f"{'call':<56} {'ns':>8} {'x pure Python':>14}")
    for label, cost in costs.items():
        print(f"{label:<56} {cost:>8.0f} {cost / baseline:>14.2f}")
    print()
    print("what the public call adds over the raw call on the same bytes, ns")
    print(f"{'public call':<56} {'public':>8} {'raw':>8} {'added':>8}")
    for public, raw in pairs:
        print(f"{public:<56} {costs[public]:>8.0f} {costs[raw]:>8.0f} "
              f"{costs[public] - costs[raw]:>8.0f}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
