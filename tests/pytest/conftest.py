"""Shared fixtures: the module under test, exporters, and argument builders.

The test files' own helpers (the pure-Python models, hypothesis strategies
and tables of refused calls) live in shared/, which is put on sys.path
here; the built test helper extensions are found where TESSMORA_TEST_HELPERS
says."""

import ast
import importlib.machinery
import importlib.util
import os
import pathlib
import sys

import pytest
from hypothesis import settings

import tessmora_core
import tessmora_core._accel_native as native

PROJECT_ROOT = pathlib.Path(__file__).resolve().parents[2]

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shared"))
_helpers = os.environ.get("TESSMORA_TEST_HELPERS")
if _helpers:
    sys.path.insert(0, _helpers)

# Property tests run a fixed, database-free sequence of examples, so that a
# failure on CI reproduces anywhere; --hypothesis-profile=thorough searches
# afresh with many more.
settings.register_profile("ci", max_examples=250, derandomize=True,
                          database=None, deadline=None, print_blob=False)
settings.register_profile("thorough", max_examples=20_000, database=None,
                          deadline=None)
# Under an emulator or valgrind every example costs tens of times more, and
# what those runs look for (another processor's kernels, a stray byte
# access) shows on every path the property tests take, not only in their
# rare draws: --hypothesis-profile=instrumented.
settings.register_profile("instrumented", parent=settings.get_profile("ci"),
                          max_examples=25)
settings.load_profile("ci")


def skip_without_what_code_needs(code):
    """Skips the running test unless what `code` imports is there: NumPy and
    Pillow, which to_pil and from_pil need too (from_pil's frame is a NumPy
    array)."""
    modules, public = set(), []
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Import):
            modules.update(alias.name.partition(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module:
            modules.add(node.module.partition(".")[0])
            if node.module == "tessmora_core":
                public += [alias.name for alias in node.names]
    needs = {"numpy": "numpy" in modules or "from_pil" in public,
             "PIL": "PIL" in modules or {"to_pil", "from_pil"} & set(public)}
    for module, package in (("numpy", "NumPy"), ("PIL", "Pillow")):
        if needs[module]:
            pytest.importorskip(module, reason=f"the code needs {package}")


def load_tool(name):
    """A script of tools/, which has no .py suffix, loaded as a module."""
    path = PROJECT_ROOT / "tools" / name
    module_name = name.replace("-", "_")
    loader = importlib.machinery.SourceFileLoader(module_name, str(path))
    module = importlib.util.module_from_spec(
        importlib.util.spec_from_loader(module_name, loader))
    loader.exec_module(module)
    return module

BLIT_PARAMETERS = (
    "destination", "destination_width", "source", "source_width", "mask",
    "mask_width", "mask_channels", "destination_x0", "destination_y0",
    "source_x0", "source_y0", "copy_width", "copy_height",
)
BLEND_PARAMETERS = (
    "destination", "frame_width", "frame_height", "mask", "mask_width",
    "mask_height", "x", "y", "red", "green", "blue", "alpha",
)


def blit_args(destination, source, *, destination_width=1, source_width=1,
              mask=None, mask_width=0, mask_channels=1, destination_x0=0,
              destination_y0=0, source_x0=0, source_y0=0, copy_width=1,
              copy_height=1):
    """The 13 arguments of alpha_blit_rgba_u8 as a dict, in parameter order."""
    values = dict(locals())
    return {name: values[name] for name in BLIT_PARAMETERS}


def blend_args(destination, mask, *, frame_width=1, frame_height=1,
               mask_width=1, mask_height=1, x=0, y=0, red=0, green=0, blue=0,
               alpha=255):
    """The 12 arguments of blend_solid_mask_rgba_u8 as a dict, in order."""
    values = dict(locals())
    return {name: values[name] for name in BLEND_PARAMETERS}


def blit(**kwargs):
    native.alpha_blit_rgba_u8(*blit_args(**kwargs).values())


def blend(**kwargs):
    native.blend_solid_mask_rgba_u8(*blend_args(**kwargs).values())


BUFFER_ROLES = ("destination", "source", "mask")


def buffer_contents(args):
    """The bytes of each buffer of a call's arguments, in parameter order
    (None for None)."""
    return [None if args[role] is None else bytes(args[role])
            for role in BUFFER_ROLES if role in args]


def buffer_lengths(args):
    """The byte length of each buffer of a call's arguments (0 for None)."""
    return [0 if args[role] is None else len(memoryview(args[role]))
            for role in BUFFER_ROLES if role in args]


def expect_refusal(function, args, message):
    """function(**args) raises ValueError with exactly `message`."""
    with pytest.raises(ValueError) as raised:
        function(**args)
    assert str(raised.value) == message


class CountingExporter:
    """A PEP 688 exporter that records each request's flags and each release."""

    def __init__(self, data=b"\0\0\0\0", readonly=False):
        self.data = bytes(data) if readonly else bytearray(data)
        self.flags = []
        self.releases = 0

    def __buffer__(self, flags):
        self.flags.append(flags)
        return memoryview(self.data)

    def __release_buffer__(self, view):
        self.releases += 1
        view.release()


class ShapedExporter(CountingExporter):
    """A CountingExporter whose view has a shape, such as (height, width, 4)
    for a frame or (height, width) for a mask."""

    def __init__(self, data, shape, readonly=False):
        super().__init__(data, readonly)
        self.shape = shape

    def __buffer__(self, flags):
        self.flags.append(flags)
        return memoryview(self.data).cast("B", self.shape)


@pytest.fixture(scope="session")
def rogue():
    """RogueBuffer: an exporter that exports exactly the record it is given."""
    try:
        from _rogue_exporter import RogueBuffer
    except ImportError:
        pytest.skip("test helper _rogue_exporter is not built (run tools/test)")
    return RogueBuffer


@pytest.fixture(params=["bytearray", "exact-size"])
def exporter(request):
    """Makes a writable buffer holding the given bytes: a bytearray, or a
    RogueBuffer whose heap block is exactly that long, so that a sanitizer run
    reports a read or write one byte past it."""
    if request.param == "bytearray":
        return bytearray
    return request.getfixturevalue("rogue")


def rgba(*pixels):
    """The bytes of RGBA8 pixels given as (red, green, blue, alpha) tuples."""
    return bytearray(value for pixel in pixels for value in pixel)


def patterned_bytes(length, seed=0):
    """Bytes 1 to 251 in a pattern: no alpha and no coverage is 0, so a
    kernel that runs on them writes."""
    return bytes((seed + 37 * i) % 251 + 1 for i in range(length))


def pixel_mismatches(actual, expected, limit=5):
    """The first pixels (index, actual, expected) where two RGBA8 buffers
    differ, for a readable failure on large images."""
    actual, expected = bytes(actual), bytes(expected)
    assert len(actual) == len(expected)
    found = []
    for start in range(0, len(actual), 4):
        if actual[start:start + 4] != expected[start:start + 4] and len(found) < limit:
            found.append((start // 4, tuple(actual[start:start + 4]),
                          tuple(expected[start:start + 4])))
    return found
