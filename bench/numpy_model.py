"""The two kernels' arithmetic in NumPy, on whole arrays: the one model the
benchmarks check the module's frames against (bench/scenes.py) and time as
NumPy's contender (bench/compare.py).

The blit is integers only, so NumPy computes it exactly.  The blend's steps
are doubles with fused multiply-adds, which NumPy lacks: `fused_multiply_add`
emulates them exactly, and `check_fused_multiply_add` compares the emulation
with math.fma before anything trusts it.  A caller that wants the cost of
the blend as a NumPy user writes it, rather than its exact bytes, passes
`separately_rounded` as the multiply-add.
"""

import math
import sys

import numpy as np


def rounded_bytes(values):
    # np.rint rounds half to even, as the blend's byte rounding does.
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)


# ---- the blit ----------------------------------------------------------------

def masked_alpha(alpha, mask):
    """The effective alpha of a masked blit: the source's alpha times the
    mask's byte, rounded (uint32)."""
    return (alpha.astype(np.uint32) * mask + 127) // 255


def exact_blit(destination, source, ea):
    """The blit's integer formula on whole arrays: composites `source` (RGBA
    rows) with effective alphas `ea` (uint32) onto `destination` in place.
    The arrays may be views of a frame's region; they must not overlap."""
    sc = source[..., :3].astype(np.uint32)
    dc = destination[..., :3].astype(np.uint32)
    da = destination[..., 3].astype(np.uint32)
    w = (255 - ea) * da
    oa = ea + (w + 127) // 255
    q = np.maximum(oa * 255, 1)
    v = (ea[..., None] * 255 * sc + w[..., None] * dc + (q // 2)[..., None]) // q[..., None]
    touched = ea != 0
    destination[..., :3] = np.where(touched[..., None], np.minimum(v, 255), dc)
    destination[..., 3] = np.where(touched, oa, da)


# ---- fused multiply-add ------------------------------------------------------

SPLITTER = 134217729.0  # 2^27 + 1: splits a double into two 26-bit halves


def two_product(a, b):
    """p, e with p = a * b rounded and p + e = a * b exactly (Dekker)."""
    p = a * b
    t = SPLITTER * a
    a_high = t - (t - a)
    a_low = a - a_high
    t = SPLITTER * b
    b_high = t - (t - b)
    b_low = b - b_high
    e = ((a_high * b_high - p) + a_high * b_low + a_low * b_high) + a_low * b_low
    return p, e


def two_sum(a, b):
    """s, e with s = a + b rounded and s + e = a + b exactly (Knuth)."""
    s = a + b
    b_virtual = s - a
    e = (a - (s - b_virtual)) + (b - b_virtual)
    return s, e


def add_rounded_to_odd(a, b):
    """a + b rounded to the neighbour with an odd last bit when inexact."""
    s, e = two_sum(a, b)
    even = (s.view(np.int64) & 1) == 0
    return np.where((e != 0) & even, np.nextafter(s, np.where(e > 0, np.inf, -np.inf)), s)


def fused_multiply_add(a, b, c):
    """a * b + c rounded once, for arrays of doubles without overflow or
    underflow: the exact product, an exact sum with c, and its low part
    rounded to odd before the one rounding to nearest (Boldo and
    Melquiond's emulation of FMA).  NumPy has no fused multiply-add."""
    a, b, c = np.broadcast_arrays(*(np.asarray(x, np.float64) for x in (a, b, c)))
    product_high, product_low = two_product(a, b)
    sum_high, sum_low = two_sum(c, product_high)
    return sum_high + add_rounded_to_odd(sum_low, product_low)


def separately_rounded(a, b, c):
    """a * b + c with the product rounded first: not the kernel's bytes
    near a tie, but what NumPy computes as written."""
    return a * b + c


def check_fused_multiply_add(rng, alphas):
    """Compares the emulation with math.fma: on every (destination alpha,
    coverage) pair of the output alpha at each alpha, and on a sample of the
    colour steps and of arbitrary doubles."""
    cases = []
    for alpha in alphas:
        destination_alpha = np.repeat(np.arange(256) / 255.0, 255)
        source_alpha = (alpha / 255.0) * (np.tile(np.arange(1, 256), 256) / 255.0)
        cases.append((destination_alpha, 1.0 - source_alpha, source_alpha))
        dc = rng.integers(0, 256, 100_000)
        da = rng.integers(0, 256, 100_000) / 255.0
        sa = (alpha / 255.0) * (rng.integers(1, 256, 100_000) / 255.0)
        colour = rng.integers(0, 256, 100_000).astype(np.float64)
        cases.append((colour, sa, (1.0 - sa) * (da * dc)))
    cases.append(tuple(rng.uniform(-1, 1, 100_000) * 2.0 ** rng.integers(-60, 60, 100_000)
                       for _ in range(3)))
    for a, b, c in cases:
        emulated = fused_multiply_add(a, b, c)
        for i in range(len(a)):
            if emulated[i] != math.fma(a[i], b[i], c[i]):
                sys.exit(f"fused multiply-add emulation differs from math.fma at "
                         f"({a[i]!r}, {b[i]!r}, {c[i]!r})")


# ---- the blend ---------------------------------------------------------------

def exact_blend(region, coverage, colour, alpha, multiply_add=fused_multiply_add):
    """The blend's double-precision steps for the pixels of `region` (a view
    of the frame, or a whole frame) under `coverage`, in place."""
    covered = coverage != 0
    pixels = region[covered].astype(np.float64)
    destination_alpha = pixels[:, 3] / 255.0
    source_alpha = (alpha / 255.0) * (coverage[covered] / 255.0)
    one_minus_source_alpha = 1.0 - source_alpha
    output_alpha = multiply_add(destination_alpha, one_minus_source_alpha, source_alpha)
    safe_alpha = np.where(output_alpha > 1e-6, output_alpha, 1.0)
    result = np.empty((len(pixels), 4), np.uint8)
    for channel in range(3):
        faded = one_minus_source_alpha * (destination_alpha * pixels[:, channel])
        output = multiply_add(float(colour[channel]), source_alpha, faded) / safe_alpha
        result[:, channel] = rounded_bytes(output)
    result[:, 3] = rounded_bytes(output_alpha * 255.0)
    region[covered] = result
