"""Shared pieces of the Python benchmarks: workloads, pixel formats of the
peers, the host's description and timing (the kernels' model in NumPy is
bench/numpy_model.py).

Random content has about 30 % opaque, 30 % transparent and 40 % partial
alpha, for source, destination and mask alike, drawn from a fixed seed.
"""

import glob
import os
import platform
import statistics
import subprocess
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


def cache_bytes():
    """{level: size in bytes} of CPU 0's data and unified caches as the
    kernel reports them; empty where it reports none."""
    sizes = {}
    base = "/sys/devices/system/cpu/cpu0/cache"
    try:
        for entry in os.listdir(base):
            if not entry.startswith("index"):
                continue
            with open(os.path.join(base, entry, "type")) as f:
                if f.read().strip() == "Instruction":
                    continue
            with open(os.path.join(base, entry, "level")) as f:
                level = int(f.read())
            with open(os.path.join(base, entry, "size")) as f:
                text = f.read().strip()
            scale = {"K": 1 << 10, "M": 1 << 20}.get(text[-1], 1)
            sizes[level] = int(text.rstrip("KM")) * scale
    except (OSError, ValueError):
        pass
    return sizes


def last_level_cache_bytes():
    """The largest cache the kernel reports for CPU 0, or 64 MiB."""
    return max(cache_bytes().values(), default=64 << 20)


class Evictor:
    """Writes a buffer of `size` bytes, by default twice the size of the
    last-level cache (at most 1 GiB), so that whatever was cached before is
    gone."""

    def __init__(self, size=None):
        if size is None:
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


def premultiplied_bgra(rgba):
    """Straight RGBA pixels as cairo's ARGB32 words on a little-endian host:
    blue, green, red, alpha bytes, the colours premultiplied and rounded."""
    alpha = rgba[..., 3].astype(np.uint32)
    out = np.empty_like(rgba)
    for target, channel in ((0, 2), (1, 1), (2, 0)):
        out[..., target] = (rgba[..., channel] * alpha + 127) // 255
    out[..., 3] = rgba[..., 3]
    return out


# ---- the host ----------------------------------------------------------------

# tools/bench builds the kernel benchmark, the kernel_variant program and the
# scenes' streaming pass here.
BENCH_BUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                           "build", "bench")
VARIANT_PROGRAM = os.path.join(BENCH_BUILD, "kernel_variant")


def cairo_surface(pixels, format):
    """A cairo image surface over `pixels` (rows of whole pixels, cairo's
    stride), sharing their bytes."""
    import cairo

    height, width = pixels.shape[:2]
    stride = cairo.ImageSurface.format_stride_for_width(format, width)
    assert stride == pixels.strides[0]
    return cairo.ImageSurface.create_for_data(memoryview(pixels.reshape(-1)), format,
                                              width, height, stride)


def a8_surface(coverage):
    """An A8 surface holding `coverage`, and the padded bytes behind it,
    which must outlive it."""
    import cairo

    height, width = coverage.shape
    stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_A8, width)
    padded = np.zeros((height, stride), np.uint8)
    padded[:, :width] = coverage
    return cairo.ImageSurface.create_for_data(memoryview(padded.reshape(-1)),
                                              cairo.FORMAT_A8, width, height, stride), padded


def cpu_description():
    """The processor as /proc/cpuinfo names it: model name, family and model
    on x86-64; implementer and part where there is no model name."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if not line.strip():
                    break  # the first processor is enough
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    if "model name" in fields:
        return (f"{fields['model name']} (family {fields.get('cpu family', '?')}, "
                f"model {fields.get('model', '?')})")
    if "CPU part" in fields:
        return (f"{platform.machine()} (implementer {fields.get('CPU implementer', '?')}, "
                f"part {fields['CPU part']})")
    return platform.processor() or platform.machine()


def cached_variants(build_directory):
    """The TESSMORA_VARIANTS list a CMake build directory was configured
    with, or None."""
    try:
        with open(os.path.join(build_directory, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("TESSMORA_VARIANTS:"):
                    return line.partition("=")[2].strip()
    except OSError:
        pass
    return None


# An ELF note: name size 4, description size 20, type 3 (NT_GNU_BUILD_ID),
# name "GNU"; the linker's build id follows.  It survives the strip that
# installing the package applies.
BUILD_ID_NOTE = b"\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0"


def build_id(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(BUILD_ID_NOTE)
    return None if at < 0 else data[at + len(BUILD_ID_NOTE):at + len(BUILD_ID_NOTE) + 20]


def installed_package_variants():
    """The TESSMORA_VARIANTS of the build directory under build/ whose
    extension is the one installed, or None when no build there has its
    build id."""
    from tessmora_core import _accel_native

    installed = build_id(_accel_native.__file__)
    if installed is None:
        return None
    for built in glob.glob(os.path.join(BENCH_BUILD, os.pardir, "*", "_accel_native*.so")):
        if build_id(built) == installed:
            return cached_variants(os.path.dirname(built))
    return None


def kernel_variant():
    """The variant the kernels run on this CPU, as the kernel_variant
    program of the same source tree reports it.  That program is built
    apart from the package: when the two were built with different
    TESSMORA_VARIANTS (tools/test with TESSMORA_VARIANTS=avx2 reinstalls
    the package, not the program), its answer is not the package's."""
    try:
        result = subprocess.run([VARIANT_PROGRAM], capture_output=True, text=True,
                                check=True)
    except (OSError, subprocess.CalledProcessError):
        return "unknown (tools/bench builds build/bench/kernel_variant to name it)"
    program_variants = cached_variants(BENCH_BUILD)
    package_variants = installed_package_variants()
    if package_variants is not None and program_variants != package_variants:
        return (f"unknown (build/bench has the variants {program_variants}, the "
                f"installed package {package_variants}: run tools/bench with the "
                "package's TESSMORA_VARIANTS)")
    return result.stdout.strip()


def print_host():
    print(f"CPU: {cpu_description()}")
    print(f"kernel variant: {kernel_variant()}")


def print_package_host():
    """The CPU, and the kernel variant as the installed package itself names
    it: the right name whatever build directory the package came from."""
    import tessmora_core

    print(f"CPU: {cpu_description()}; kernel variant {tessmora_core.kernel_variant()}")
