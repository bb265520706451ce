"""Both functions against the caller's floating-point environment: whatever
rounding mode, flush-to-zero or denormals-are-zero another library has left
in the thread, the bytes are the formula's, and after every call, one that
succeeds or one that raises, the environment is exactly as it was, its
exception flags included."""

import contextlib
import gc
import random

import pytest
from hypothesis import given, strategies as st

import tessmora_core._accel_native as native
from conftest import blend_args, blit_args, pixel_mismatches, rgba
from models import alpha_blit, blend_solid_mask

# (name, rounding mode, flush to zero, denormals are zero)
ENVIRONMENTS = [
    ("nearest", "FE_TONEAREST", False, False),
    ("upward", "FE_UPWARD", False, False),
    ("downward", "FE_DOWNWARD", False, False),
    ("toward zero", "FE_TOWARDZERO", False, False),
    ("flush to zero", "FE_TONEAREST", True, False),
    ("denormals are zero", "FE_TONEAREST", False, True),
    ("downward, flushing", "FE_DOWNWARD", True, True),
]


@pytest.fixture(scope="module")
def fenv():
    try:
        import _float_environment
    except ImportError:
        pytest.skip("test helper _float_environment is not built (run tools/test)")
    return _float_environment


@contextlib.contextmanager
def caller_environment(fenv, environment, flags=0):
    """The thread in `environment` with exactly `flags` raised, for the
    calls inside; the default environment again afterwards.  The garbage
    collector, which computes in floating point, is kept from running
    inside, where its flags would pass for the module's."""
    _, rounding, to_zero, denormals = environment
    collecting = gc.isenabled()
    gc.disable()
    fenv.set_rounding(getattr(fenv, rounding))
    fenv.set_flushing(to_zero, denormals)
    fenv.clear_flags()
    if flags:
        fenv.raise_flags(flags)
    try:
        yield
    finally:
        fenv.set_rounding(fenv.FE_TONEAREST)
        fenv.set_flushing(False, False)
        fenv.clear_flags()
        if collecting:
            gc.enable()


environments = pytest.mark.parametrize("environment", ENVIRONMENTS, ids=lambda e: e[0])


def expected_blend(args):
    destination = bytearray(args["destination"])
    blend_solid_mask(destination, args["mask"],
                     **{k: v for k, v in args.items() if k not in ("destination", "mask")})
    return destination


def expected_blit(args):
    destination = bytearray(args["destination"])
    alpha_blit(destination, args["source"], args["mask"],
               **{k: v for k, v in args.items()
                  if k not in ("destination", "source", "mask")})
    return destination


# A blue byte that the rounding of the operations before the last decides:
# 194.50000000000003 to nearest, exactly 194.5 rounding downward; and the
# same with paint out of range.
NEAR_HALF = [
    ((236, 110, 220, 118), 170, (147, 232, 106), 45, (216, 137, 195, 134)),
    ((158, 52, 33, 204), 102, (-253, 237, 592), 30, (134, 63, 66, 206)),
]


@environments
@pytest.mark.parametrize("count", [1, 37])
@pytest.mark.parametrize("before, coverage, colour, alpha, after", NEAR_HALF)
def test_blends_near_a_half_give_the_formulas_bytes(fenv, environment, count, before,
                                                     coverage, colour, alpha, after):
    frame = rgba(*[before] * count)
    red, green, blue = colour
    with caller_environment(fenv, environment):
        native.blend_solid_mask_rgba_u8(frame, count, 1, bytes([coverage]) * count, count, 1,
                                        0, 0, red, green, blue, alpha)
    assert frame == rgba(*[after] * count)


def scene(seed, width=41, height=4):
    """A blend and a masked and an unmasked blit over content of every kind,
    their argument dicts drawn from `seed`."""
    draw = random.Random(seed)

    def alpha():
        return draw.choice([0, 255, draw.randrange(1, 255)])

    def pixels(count):
        return bytearray(v for _ in range(count)
                         for v in (draw.randrange(256), draw.randrange(256),
                                   draw.randrange(256), alpha()))

    count = width * height
    coverage = bytes(alpha() for _ in range(count))
    in_range = draw.random() < 0.5
    colour = [draw.randrange(256) if in_range else draw.randrange(-300, 600)
              for _ in range(3)]
    blend = blend_args(pixels(count), coverage, frame_width=width, frame_height=height,
                       mask_width=width, mask_height=height, red=colour[0],
                       green=colour[1], blue=colour[2],
                       alpha=draw.randrange(1, 256) if in_range else draw.randrange(-300, 600))
    blit = blit_args(pixels(count), bytes(pixels(count)), destination_width=width,
                     source_width=width, copy_width=width, copy_height=height)
    masked = dict(blit, destination=pixels(count), mask=coverage, mask_width=width)
    return [(native.blend_solid_mask_rgba_u8, blend, expected_blend(blend)),
            (native.alpha_blit_rgba_u8, blit, expected_blit(blit)),
            (native.alpha_blit_rgba_u8, masked, expected_blit(masked))]


@given(environment=st.sampled_from(ENVIRONMENTS), seed=st.integers(0, 2**32 - 1))
def test_every_call_gives_the_models_bytes(fenv, environment, seed):
    for function, args, expected in scene(seed):
        with caller_environment(fenv, environment):
            function(**args)
        assert pixel_mismatches(args["destination"], expected) == []


def calls_that_raise():
    frame = bytearray(4)
    return [
        # the rectangle reaches past the source
        (native.alpha_blit_rgba_u8, blit_args(frame, bytes(4), copy_width=2)),
        (native.blend_solid_mask_rgba_u8, blend_args(frame, b"\x80", red="red")),
    ]


@environments
@pytest.mark.parametrize("raised", ["no flag", "every flag"])
@pytest.mark.parametrize("kind", ["blend", "blit", "masked blit", "raising"])
def test_the_environment_is_as_it_was(fenv, environment, raised, kind):
    # Content every path divides on, at least three pixels: the vector blit's
    # quotients would leave an inexact flag.
    blend, blit, masked = (args for _, args, _ in scene(seed=28))
    calls = {
        "blend": [(native.blend_solid_mask_rgba_u8, blend)],
        "blit": [(native.alpha_blit_rgba_u8, blit)],
        "masked blit": [(native.alpha_blit_rgba_u8, masked)],
        "raising": calls_that_raise(),
    }[kind]
    flags = fenv.FE_ALL_EXCEPT if raised == "every flag" else 0
    for function, args in calls:
        with caller_environment(fenv, environment, flags):
            before = fenv.registers(), fenv.rounding(), fenv.raised_flags()
            with contextlib.suppress(ValueError, TypeError):
                function(**args)
            after = fenv.registers(), fenv.rounding(), fenv.raised_flags()
        assert after == before
        assert before[2] == flags
