"""Thread scaling: one 4096 x 4096 frame composited as disjoint tiles,
shared out among 1, 2, 4 and 8 Python threads, for two tilings: 8 bands of
4096 x 512 (each tile one contiguous run of memory, one call per thread at
8 threads) and 64 squares of 512 x 512 (each tile row 2 KiB of a 16 KiB
frame row).

The module releases the interpreter lock around each kernel, so the tiles
run in parallel.  Prints the median wall time of the whole frame and the
speed-up over one thread, for the blit and the blend.

Run: python bench/threads.py
"""

import sys
import threading

import numpy as np

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8

import common

SIDE = 4096
SHAPES = {"bands": (4096, 512), "squares": (512, 512)}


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
    starting of threads."""

    def __init__(self, count):
        self.count = count
        self.start = threading.Barrier(count + 1)
        self.done = threading.Barrier(count + 1)
        self.job = None
        self.work = None
        self.threads = [threading.Thread(target=self.serve, args=(k,), daemon=True)
                        for k in range(count)]
        for thread in self.threads:
            thread.start()

    def serve(self, k):
        while True:
            self.start.wait()
            if self.job is None:
                return
            for tile in self.work[k::self.count]:
                self.job(tile)
            self.done.wait()

    def run(self, job, work):
        self.job, self.work = job, work
        self.start.wait()
        self.done.wait()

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
    print("4096 x 4096 frame; median of 9 runs")
    print(f"{'job':<6} {'tiles':<17} {'threads':>7} {'ms':>8} {'Mpx/s':>8} "
          f"{'speed-up':>9}")
    pools = {threads: Pool(threads) for threads in (1, 2, 4, 8)}
    for name, job in jobs.items():
        for shape, (width, height) in SHAPES.items():
            work = tiles(shape)
            single = None
            for threads, pool in pools.items():
                seconds = common.median_seconds(
                    lambda: pool.run(job, work),
                    lambda: np.copyto(destination, pristine), repeats=9)
                single = single or seconds
                label = f"{shape} {width}x{height}"
                print(f"{name:<6} {label:<17} {threads:>7} {seconds * 1e3:>8.1f} "
                      f"{SIDE * SIDE / seconds / 1e6:>8.0f} {single / seconds:>9.2f}")
    for pool in pools.values():
        pool.close()


if __name__ == "__main__":
    sys.exit(main())
