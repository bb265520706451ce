"""Shared pieces of the Python benchmarks: workloads and timing.

Content is random with about 30 % opaque, 30 % transparent and 40 % partial
alpha, for source, destination and mask alike, drawn from a fixed seed.
"""

import os
import statistics
import time

import numpy as np

SEED = 20261218


def typical_alpha(rng, shape):
    draw = rng.integers(0, 10, shape)
    partial = rng.integers(1, 255, shape)
    return np.where(draw < 3, 255, np.where(draw < 6, 0, partial)).astype(np.uint8)


def typical_pixels(rng, side):
    pixels = rng.integers(0, 256, (side, side, 4), dtype=np.uint8)
    pixels[..., 3] = typical_alpha(rng, (side, side))
    return pixels


def last_level_cache_bytes():
    """The largest cache the kernel reports for CPU 0, or 64 MiB."""
    sizes = []
    base = "/sys/devices/system/cpu/cpu0/cache"
    try:
        for entry in os.listdir(base):
            with open(os.path.join(base, entry, "size")) as f:
                text = f.read().strip()
            scale = {"K": 1 << 10, "M": 1 << 20}.get(text[-1], 1)
            sizes.append(int(text.rstrip("KM")) * scale)
    except OSError:
        pass
    return max(sizes, default=64 << 20)


class Evictor:
    """Writes a buffer twice the size of the last-level cache (at most
    1 GiB), so that whatever was cached before is gone."""

    def __init__(self):
        size = min(max(2 * last_level_cache_bytes(), 256 << 20), 1 << 30)
        self.buffer = np.zeros(size, np.uint8)
        self.value = 0

    def __call__(self):
        self.value ^= 1
        self.buffer.fill(self.value)


def median_seconds(run, prepare=None, repeats=15, warmup=2):
    """Median wall time of run() over `repeats` calls; prepare() runs before
    each call, outside the timed region."""
    times = []
    for i in range(warmup + repeats):
        if prepare is not None:
            prepare()
        start = time.perf_counter_ns()
        run()
        elapsed = time.perf_counter_ns() - start
        if i >= warmup:
            times.append(elapsed)
    return statistics.median(times) / 1e9
