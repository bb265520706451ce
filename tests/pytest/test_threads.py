"""The interpreter lock is released while a kernel runs, so other Python
threads make progress meanwhile."""

import sys
import threading
import time

import pytest

import tessmora_core._accel_native as native
from tessmora_core import _frames

SIZE = 2048

# Each call composites an image onto itself: views that overlap keep the
# kernel on its scalar loop, tens of milliseconds at this size, so that the
# middle third of the call stays long against the few milliseconds a
# scheduler may take to run a thread that the lock's release has woken.


def large_blit():
    image = bytearray(b"\x10\x20\x30\x80") * (SIZE * SIZE)
    mask = bytes(range(256)) * (SIZE * SIZE // 256)
    return lambda: native.alpha_blit_rgba_u8(
        image, SIZE, image, SIZE, mask, SIZE, 1, 0, 0, 0, 0, SIZE, SIZE)


def large_blend():
    # The coverage of each row is the first quarter of the row's own bytes.
    frame = bytearray(b"\x10\x20\x30\x80") * (SIZE * SIZE)
    return lambda: native.blend_solid_mask_rgba_u8(
        frame, SIZE, SIZE, frame, 4 * SIZE, SIZE, 0, 0, 10, 200, 30, 180)


def frame_view(frame):
    return memoryview(frame).cast("B", (SIZE, SIZE, 4))


def large_blend_batch():
    # Each item blends the frame through the first quarter of its own rows.
    frame = bytearray(b"\x10\x20\x30\x80") * (SIZE * SIZE)
    items = [(memoryview(frame).cast("B", (SIZE, 4 * SIZE)), (0, 0))] * 2
    return lambda: _frames.blend_masks(frame_view(frame), items, (10, 200, 30), 180)


def large_composite_batch():
    # Each item composites the frame onto itself, one pixel along.
    frame = bytearray(b"\x10\x20\x30\x80") * (SIZE * SIZE)
    view = frame_view(frame)
    return lambda: _frames.alpha_composite_many(view, [(view, (1, 0)), (view, (0, 1))])


def large_atlas_batch():
    # Distinct memory: the vector rows, each glyph a whole frame, many of them.
    frame = bytearray(b"\x10\x20\x30\x80") * (SIZE * SIZE)
    atlas = _frames.GlyphAtlas([memoryview(bytes(range(256)) * (SIZE * SIZE // 256))
                                .cast("B", (SIZE, SIZE))])
    draws = memoryview(bytes(12 * 16)).cast("i", (16, 3))
    return lambda: atlas.blend(frame_view(frame), draws, (10, 200, 30), 180)


@pytest.fixture
def short_switch_interval():
    # A short switch interval keeps the time another thread may hold the
    # lock just before or after the kernel small against the kernel's time.
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    yield
    sys.setswitchinterval(previous)


def stamps_in_the_middle_of_a_call(call):
    """Times the main thread managed to record while `call` ran in another
    thread, in the middle third of the call: a thread that won the lock just
    before the kernel or just after it cannot account for those."""
    window = []

    def worker():
        window.append(time.perf_counter())
        call()
        window.append(time.perf_counter())

    stamps = []
    thread = threading.Thread(target=worker)
    thread.start()
    while thread.is_alive():
        stamps.append(time.perf_counter())
    thread.join()
    start, end = window
    third = (end - start) / 3
    return [t for t in stamps if start + third < t < end - third]


# A loaded machine may leave the main thread without a core for a whole
# call, so a call counts as a failure only when every attempt shows no
# progress; a kernel that kept the lock would show none in any attempt.
ATTEMPTS = 5


@pytest.mark.parametrize("make_call", [large_blit, large_blend, large_blend_batch,
                                       large_composite_batch, large_atlas_batch])
def test_other_threads_run_while_the_kernel_runs(make_call, short_switch_interval):
    call = make_call()
    assert any(stamps_in_the_middle_of_a_call(call) for _ in range(ATTEMPTS)), \
        "no other thread ran while the kernel ran"
