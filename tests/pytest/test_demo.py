"""The demonstration (python -m tessmora_core): its PNG writer, that a run
paints a deterministic scene through every kind of call it reports, and
that the batched calls paint the bytes of one call a mask."""

import io
import math
import random
import struct
import subprocess
import sys
import zlib

import pytest

import tessmora_core
from tessmora_core.__main__ import Steps, compose, disc_mask, png_bytes, ring_mask, to_byte



def png_chunks(data):
    """(kind, payload) of each chunk, checking signature and CRCs."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, payload = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + payload), kind
        chunks.append((kind, payload))
        at += 12 + length
    return chunks


def decode(data):
    """(width, height, RGBA bytes) of a PNG as the demo writes them."""
    chunks = png_chunks(data)
    assert [kind for kind, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"]
    width, height, depth, colour, *methods = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, methods) == (8, 6, [0, 0, 0])
    raw = zlib.decompress(chunks[1][1])
    stride = 1 + width * 4
    assert len(raw) == height * stride
    assert all(raw[row * stride] == 0 for row in range(height))
    return width, height, b"".join(raw[row * stride + 1:(row + 1) * stride]
                                   for row in range(height))


@pytest.mark.parametrize("width, height", [(1, 1), (3, 2), (17, 5)])
def test_png_round_trip(width, height):
    pixels = random.Random(width * height).randbytes(width * height * 4)
    data = png_bytes(width, height, bytearray(pixels))
    assert decode(data) == (width, height, pixels)
    image_module = pytest.importorskip("PIL.Image")
    with image_module.open(io.BytesIO(data)) as image:
        assert (image.mode, image.size) == ("RGBA", (width, height))
        assert image.tobytes() == pixels


def brute_force_radial(size, profile):
    centre = size / 2.0
    return bytes(profile(math.hypot(i + 0.5 - centre, j + 0.5 - centre))
                 for j in range(size) for i in range(size))


# The masks fill their flat runs whole and work out only the rim pixel by
# pixel; every pixel must still come out as its profile says.
@pytest.mark.parametrize("radius", [0.3, 1.0, 2.5, 7.0, 12.75, 40.2])
def test_disc_mask_matches_its_profile(radius):
    size, mask = disc_mask(radius)
    assert mask == brute_force_radial(size, lambda d: to_byte(radius + 0.5 - d))


@pytest.mark.parametrize("radius, width", [(3.0, 2.0), (10.5, 4.0), (30.0, 12.5)])
def test_ring_mask_matches_its_profile(radius, width):
    def profile(d):
        t = 1.0 - abs(d - radius) / width
        return int(255 * t * t + 0.5) if t > 0.0 else 0
    size, mask = ring_mask(radius, width)
    assert mask == brute_force_radial(size, profile)


def run_demo(tmp_path, *args):
    return subprocess.run([sys.executable, "-P", "-m", "tessmora_core", *args],
                          cwd=tmp_path, capture_output=True, text=True, timeout=300)


@pytest.fixture(scope="module")
def small_scene(tmp_path_factory):
    folder = tmp_path_factory.mktemp("demo")
    result = run_demo(folder, "--size", "320x180", "--seed", "3",
                      "--output", "scene.png")
    assert result.returncode == 0, result.stderr
    return result.stdout, decode((folder / "scene.png").read_bytes())


def test_run_reports_every_kind_of_call_with_its_throughput(small_scene):
    out, _ = small_scene
    assert "Mpx/s" in out.splitlines()[1]
    rows = [line for line in out.splitlines()
            if line.startswith("  ") and " ms " in line]
    assert len(rows) >= 8
    for row in rows:
        assert float(row.split()[-1]) > 0
    for name in ("blend_mask", "alpha_composite +mask", "halftone band (4-byte mask)",
                 "plasma orb (1-byte mask)", "glass cards", "GlyphAtlas.blend", "blend_masks"):
        assert name in out
    assert "scene.png (320x180 RGBA" in out


def test_scene_is_opaque_varied_and_fixed_by_its_seed(tmp_path, small_scene):
    _, (width, height, pixels) = small_scene
    assert (width, height) == (320, 180)
    assert set(pixels[3::4]) == {255}
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 4)}
    assert len(colours) > 2000

    again = run_demo(tmp_path, "--size", "320x180", "--seed", "3",
                     "--output", "again.png")
    other = run_demo(tmp_path, "--size", "320x180", "--seed", "4",
                     "--output", "other.png")
    assert again.returncode == other.returncode == 0
    assert decode((tmp_path / "again.png").read_bytes())[2] == pixels
    assert decode((tmp_path / "other.png").read_bytes())[2] != pixels


@pytest.mark.parametrize("size", [(320, 180), (97, 301)])
def test_batched_calls_paint_the_scene_of_one_call_a_mask(size):
    batched = compose(*size, 5, Steps(), batched=True).pixels
    assert batched == compose(*size, 5, Steps(), batched=False).pixels


def test_default_output_is_demo_png_in_the_working_directory(tmp_path):
    result = run_demo(tmp_path, "--size", "64x64")
    assert result.returncode == 0, result.stderr
    assert decode((tmp_path / "demo.png").read_bytes())[:2] == (64, 64)


@pytest.mark.parametrize("size", ["1280", "12x", "0x100", "100x9000", "axb"])
def test_bad_size_is_a_usage_error(tmp_path, size):
    result = run_demo(tmp_path, "--size", size)
    assert result.returncode == 2
    assert "--size" in result.stderr
    assert not (tmp_path / "demo.png").exists()


@pytest.mark.parametrize("output", ["missing-folder/demo.png", "."])
def test_unwritable_output_is_a_one_line_usage_error(tmp_path, output):
    result = run_demo(tmp_path, "--size", "64x64", "--output", output)
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1, result.stderr
    assert result.stderr.startswith(f"python -m tessmora_core: error: cannot write {output}: ")
    assert result.stdout == ""


def test_version_names_the_package_version(tmp_path):
    from tessmora_core import __version__
    result = run_demo(tmp_path, "--version")
    assert (result.returncode, result.stdout) == (0, f"tessmora_core {__version__}\n")
