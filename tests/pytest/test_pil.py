"""to_pil and from_pil: a Pillow image that shares a frame's memory and a
new frame from an image of any mode, their round trips, and the frames
to_pil refuses, with the calls' own messages."""

import numpy as np
import pytest

from image_refusals import BAD_RGBA_BUFFERS, READ_ONLY_FRAMES
from tessmora_core import alpha_composite, blend_mask, from_pil, to_pil

Image = pytest.importorskip("PIL.Image", reason="to_pil and from_pil need Pillow")


def patterned_frame(height=3, width=5):
    return np.arange(height * width * 4, dtype=np.uint8).reshape(height, width, 4)


@pytest.mark.parametrize("make", [
    pytest.param(patterned_frame, id="numpy"),
    pytest.param(lambda: memoryview(bytearray(patterned_frame().tobytes())).cast("B", (3, 5, 4)),
                 id="memoryview"),
    *READ_ONLY_FRAMES,
])
def test_to_pil_shows_the_frame_and_what_is_painted_into_it_later(make):
    frame = make()
    height, width, _ = memoryview(frame).shape
    image = to_pil(frame)
    assert (image.mode, image.size) == ("RGBA", (width, height))
    assert image.tobytes() == bytes(memoryview(frame).cast("B"))
    if not memoryview(frame).readonly:
        blend_mask(frame, np.full((1, 2), 255, np.uint8), (3, 2), (250, 0, 9))
        assert image.getpixel((4, 2)) == (250, 0, 9, 255)     # (x, y)
        assert image.tobytes() == bytes(memoryview(frame).cast("B"))


def test_drawing_through_pillow_leaves_the_frame_as_it_was():
    frame = patterned_frame()
    image = to_pil(frame)
    image.paste((1, 2, 3, 4), (0, 0, 5, 3))
    assert image.getpixel((0, 0)) == (1, 2, 3, 4)
    assert np.array_equal(frame, patterned_frame())


def test_from_pil_makes_a_new_writable_frame_of_the_image_s_pixels():
    image = Image.frombytes("RGBA", (5, 3), patterned_frame().tobytes())
    frame = from_pil(image)
    assert (frame.shape, frame.dtype) == ((3, 5, 4), np.uint8)
    assert frame.flags.c_contiguous and frame.flags.writeable and frame.flags.owndata
    assert np.array_equal(frame, patterned_frame())
    alpha_composite(frame, np.full((1, 1, 4), 255, np.uint8), (4, 2))
    assert image.getpixel((4, 2)) == tuple(patterned_frame()[2, 4])


def test_round_trips():
    frame = patterned_frame()
    again = from_pil(to_pil(frame))
    assert np.array_equal(again, frame) and not np.shares_memory(again, frame)
    image = Image.frombytes("RGBA", (5, 3), bytes(range(60)))
    assert to_pil(from_pil(image)).tobytes() == image.tobytes()


def modes():
    rgba = Image.frombytes("RGBA", (5, 3), bytes((7 * i) % 256 for i in range(60)))
    palette = rgba.convert("RGB").quantize(8)
    palette.info["transparency"] = 2
    yield from [pytest.param(rgba.convert(mode), id=mode)
                for mode in ("1", "L", "LA", "RGB", "RGBX", "RGBa", "CMYK", "YCbCr", "I", "F")]
    yield pytest.param(palette, id="P with transparency")


@pytest.mark.parametrize("image", list(modes()))
def test_from_pil_converts_any_mode_as_convert_rgba_does(image):
    assert from_pil(image).tobytes() == image.convert("RGBA").tobytes()


def test_from_pil_loads_an_image_opened_from_a_file(tmp_path):
    Image.frombytes("RGBA", (5, 3), patterned_frame().tobytes()).save(tmp_path / "frame.png")
    with Image.open(tmp_path / "frame.png") as opened:
        assert np.array_equal(from_pil(opened), patterned_frame())


@pytest.mark.parametrize("size", [(0, 0), (0, 3), (5, 0)])
def test_empty_images(size):
    width, height = size
    frame = from_pil(Image.new("RGBA", size))
    assert frame.shape == (height, width, 4)
    assert to_pil(frame).size == size


@pytest.mark.parametrize("make, error, message", BAD_RGBA_BUFFERS)
def test_to_pil_refuses_what_the_calls_refuse_with_their_message(make, error, message):
    with pytest.raises(error) as raised:
        to_pil(make())
    assert str(raised.value) == message.format("frame")


@pytest.mark.parametrize("not_an_image", [patterned_frame(), b"\x89PNG", None])
def test_from_pil_refuses_what_is_not_a_pillow_image(not_an_image):
    with pytest.raises(TypeError) as raised:
        from_pil(not_an_image)
    assert str(raised.value) == (
        f"image: expected a Pillow image, got {type(not_an_image).__name__}")
