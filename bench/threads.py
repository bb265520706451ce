"""Thread scaling: one 4096 x 4096 frame composited as disjoint tiles,
shared out among 1, 2, 4 and 8 Python threads, for two tilings: 8 bands of
4096 x 512 (each tile one contiguous run of memory, one call per thread at
8 threads) and 64 squares of 512 x 512 (each tile row 2 KiB of a 16 KiB
frame row).

The module releases the interpreter lock around each kernel, so the tiles
run in parallel.  Prints the median wall time of the whole frame and the
speed-up over one thread, for the blit and the blend.  Beside them: how
long after the frame's start the last thread entered its first call (the
threads wake and take the interpreter lock one after another, so this grows
with their number), and the speed-up of the busiest thread's time inside
calls over one thread's, which is what the kernels themselves give.

Each case runs twice where the platform can pin threads: with the threads
left where the scheduler puts them ("free"), and with thread k pinned to
the k-th CPU the process may use ("pinned").  On Linux a thread woken by the lock hand-over is often
placed on the CPU of the thread that woke it, which is by then running its
kernel, and waits there until the load balancer moves it; pinning removes
that wait.

Run: python bench/threads.py
"""

import os
import statistics
import sys
import threading
import time

import numpy as np

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8

import common

SIDE = 4096
SHAPES = {"bands": (4096, 512), "squares": (512, 512)}
CAN_PIN = hasattr(os, "sched_setaffinity")


def tiles(shape):
    width, height = SHAPES[shape]
    return [(x, y, width, height)
            for y in range(0, SIDE, height) for x in range(0, SIDE, width)]


def blit_tile(destination, source, tile):
    x, y, width, height = tile
    alpha_blit_rgba_u8(destination, SIDE, source, SIDE, None, 0, 0, x, y, x, y,
                       width, height)


def blend_tile(destination, masks, tile):
    x, y, width, height = tile
    blend_solid_mask_rgba_u8(destination, SIDE, SIDE, masks[tile], width, height,
                             x, y, 40, 160, 220, 200)


class Pool:
    """`count` threads that stay alive between frames.  Thread k composites
    tiles k, k + count, k + 2 * count, ... of each frame; a barrier starts
    them together and another waits for the last, so a frame's time holds
    the compositing and the handing over of the interpreter lock, not the
    starting of threads.  Each frame's timings go to `frames`: when each
    thread entered its first call, and how long it spent inside calls."""

    def __init__(self, count, cpus=None):
        self.count = count
        self.cpus = cpus
        self.start = threading.Barrier(count + 1)
        self.done = threading.Barrier(count + 1)
        self.job = None
        self.work = None
        self.frame = None  # per thread: (first call's start, ns inside calls)
        self.frames = []
        self.threads = [threading.Thread(target=self.serve, args=(k,), daemon=True)
                        for k in range(count)]
        for thread in self.threads:
            thread.start()

    def serve(self, k):
        if self.cpus:
            os.sched_setaffinity(0, {self.cpus[k % len(self.cpus)]})
        while True:
            self.start.wait()
            if self.job is None:
                return
            first_entry, busy = None, 0
            for tile in self.work[k::self.count]:
                entered = time.perf_counter_ns()
                self.job(tile)
                busy += time.perf_counter_ns() - entered
                first_entry = first_entry or entered
            self.frame[k] = (first_entry, busy)
            self.done.wait()

    def run(self, job, work):
        self.job, self.work = job, work
        self.frame = [None] * self.count
        started = time.perf_counter_ns()
        self.start.wait()
        self.done.wait()
        self.frames.append((started, self.frame))

    def timings(self, count):
        """Medians over the last `count` frames: milliseconds from a frame's
        start to the last thread's first call, and the busiest thread's
        milliseconds inside calls."""
        last_entry, busiest = [], []
        for started, frame in self.frames[-count:]:
            last_entry.append(max(entry for entry, _ in frame) - started)
            busiest.append(max(busy for _, busy in frame))
        return statistics.median(last_entry) / 1e6, statistics.median(busiest) / 1e6

    def close(self):
        self.job = None
        self.start.wait()
        for thread in self.threads:
            thread.join()


def main():
    rng = np.random.default_rng(common.SEED)
    pristine = common.typical_pixels(rng, SIDE).reshape(-1)
    source = common.typical_pixels(rng, SIDE).reshape(-1)
    mask_image = common.typical_alpha(rng, (SIDE, SIDE))
    masks = {tile: np.ascontiguousarray(
                 mask_image[tile[1]:tile[1] + tile[3], tile[0]:tile[0] + tile[2]]
             ).reshape(-1)
             for shape in SHAPES for tile in tiles(shape)}
    destination = pristine.copy()
    jobs = {
        "blit": lambda tile: blit_tile(destination, source, tile),
        "blend": lambda tile: blend_tile(destination, masks, tile),
    }
    repeats = 9
    print(f"4096 x 4096 frame; median of {repeats} runs")
    print(f"{'job':<6} {'tiles':<17} {'threads':<10} {'ms':>8} {'Mpx/s':>8} "
          f"{'speed-up':>9} {'last in ms':>11} {'in calls':>9}")
    placements = {"free": None}
    if CAN_PIN:
        placements["pinned"] = sorted(os.sched_getaffinity(0))
    pools = {(placement, threads): Pool(threads, cpus)
             for placement, cpus in placements.items() for threads in (1, 2, 4, 8)}
    for name, job in jobs.items():
        for shape, (width, height) in SHAPES.items():
            work = tiles(shape)
            single = single_busy = None
            for (placement, threads), pool in pools.items():
                seconds = common.median_seconds(
                    lambda: pool.run(job, work),
                    lambda: np.copyto(destination, pristine), repeats=repeats)
                last_entry, busiest = pool.timings(repeats)
                single = single or seconds
                single_busy = single_busy or busiest
                label = f"{shape} {width}x{height}"
                print(f"{name:<6} {label:<17} {threads:>2} {placement:<7} "
                      f"{seconds * 1e3:>8.1f} "
                      f"{SIDE * SIDE / seconds / 1e6:>8.0f} {single / seconds:>9.2f} "
                      f"{last_entry:>11.2f} {single_busy / busiest:>9.2f}")
    for pool in pools.values():
        pool.close()


if __name__ == "__main__":
    sys.exit(main())
