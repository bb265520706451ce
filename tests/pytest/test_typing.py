"""The typed interface as a user's type checker sees it: the installed stubs
match the modules, the public stub's docstrings are the native functions'
own, mypy --strict accepts ordinary calls of the package and of the
low-level module with a bytearray, a memoryview and a NumPy array, and
rejects the usual mistakes."""

import ast
import inspect
import pathlib
import subprocess
import sys

import pytest

import tessmora_core._frames as frames
from conftest import skip_without_what_code_needs

pytest.importorskip("mypy")
pytest.importorskip("numpy")
pytest.importorskip("PIL")

EXAMPLE = """\
import numpy as np

from tessmora_core._accel_native import alpha_blit_rgba_u8, blend_solid_mask_rgba_u8

frame = bytearray(16 * 16 * 4)
sprite = np.full((4, 4, 4), 200, np.uint8)
coverage = memoryview(bytes(range(0, 256, 16)))

alpha_blit_rgba_u8(frame, 16, sprite.reshape(-1), 4, None, 0, 0, 2, 3, 0, 0, 4, 4)
alpha_blit_rgba_u8(
    destination=memoryview(frame), destination_width=16,
    source=sprite.reshape(-1), source_width=4,
    mask=coverage, mask_width=4, mask_channels=1,
    destination_x0=8, destination_y0=8, source_x0=0, source_y0=0,
    copy_width=4, copy_height=4,
)
blend_solid_mask_rgba_u8(frame, 16, 16, coverage, 4, 4, -2, 14, 255, 128, 0, 200)
"""

# (what the example gets wrong, the change that does it, what mypy says)
MISTAKES = [
    ("wrong keyword", "mask_channels=1", "mask_channel=1",
     'Unexpected keyword argument "mask_channel"'),
    ("str for an int", "-2, 14, 255", '"-2", 14, 255',
     'has incompatible type "str"'),
    ("list for a buffer", "frame, 16, 16, coverage", "frame, 16, 16, [0]",
     'has incompatible type "list[int]"'),
    ("None for the blend's mask", "frame, 16, 16, coverage", "frame, 16, 16, None",
     'has incompatible type "None"'),
    ("a parameter missing", "0, 0, 4, 4)\n", "0, 0, 4)\n",
     'Missing positional argument "copy_height"'),
]


PUBLIC_EXAMPLE = """\
import numpy as np
from PIL import Image

import tessmora_core
from tessmora_core import alpha_composite, blend_mask, from_pil, kernel_variant, to_pil

frame = np.zeros((16, 16, 4), np.uint8)
sprite = np.full((4, 4, 4), 200, np.uint8)
coverage = np.zeros((4, 4), np.uint8)
plain = memoryview(bytearray(16 * 16 * 4)).cast("B", (16, 16, 4))

alpha_composite(frame, sprite, (2, 3))
alpha_composite(plain, sprite, (-1, 14), (1, 1, 3, 3), mask=coverage)
alpha_composite(frame, image=sprite, source=(2, 2), dest=(0, 1))
blend_mask(frame, coverage, (np.int64(5), 6), (255, 128, 0), alpha=200)
image: Image.Image = to_pil(frame)
copy = from_pil(image)
copy[0, 0] = (1, 2, 3, 4)
variant: str = kernel_variant()
version: str = tessmora_core.__version__
"""

BATCHED_EXAMPLE = """\
import numpy as np

from tessmora_core import GlyphAtlas, alpha_composite_many, blend_masks

frame = np.zeros((16, 16, 4), np.uint8)
sprite = np.full((4, 4, 4), 200, np.uint8)
coverage = np.full((4, 4), 255, np.uint8)

blend_masks(frame, [(coverage, (0, 0)), (coverage, (np.int32(12), -2))], (255, 255, 255), 128)
alpha_composite_many(frame, [(sprite, (1, 1)), (sprite, (14, 14))])
atlas = GlyphAtlas([coverage, np.ones((2, 3), np.uint8)])
atlas.blend(frame, np.array([[0, 1, 2], [1, -1, 15]], np.int32), (0, 0, 0))
glyphs: int = len(atlas)
"""

PUBLIC_MISTAKES = [
    ("a float position", "(2, 3))", "(2.5, 3))",
     'Argument 3 to "alpha_composite" has incompatible type "tuple[float, int]"'),
    ("the mask by position", "mask=coverage", "coverage",
     'Too many positional arguments for "alpha_composite"'),
    ("a box of three", "(1, 1, 3, 3)", "(1, 1, 3)",
     'Argument 4 to "alpha_composite" has incompatible type "tuple[int, int, int]"'),
    ("a colour of four", "(255, 128, 0)", "(255, 128, 0, 9)",
     'has incompatible type "tuple[int, int, int, int]"'),
    ("a list for a frame", "alpha_composite(frame, sprite", "alpha_composite([0], sprite",
     'has incompatible type "list[int]"'),
    ("an array for a Pillow image", "from_pil(image)", "from_pil(frame)",
     'Argument 1 to "from_pil" has incompatible type "ndarray'),
    ("an unknown keyword", "alpha=200", "opacity=200",
     'Unexpected keyword argument "opacity" for "blend_mask"'),
]

BATCHED_MISTAKES = [
    ("one pair for the items", "[(sprite, (1, 1)), (sprite, (14, 14))]", "(sprite, (1, 1))",
     'Argument 2 to "alpha_composite_many" has incompatible type'),
    ("a mask for the masks", "GlyphAtlas([coverage, np.ones((2, 3), np.uint8)])",
     "GlyphAtlas(coverage)", 'Argument 1 to "GlyphAtlas" has incompatible type'),
]


def run_tool(tmp_path, *args):
    # The temporary folder as working directory keeps the source tree out of
    # the search path: the installed package, stub included, is checked.
    return subprocess.run([sys.executable, "-P", "-m", *args], cwd=tmp_path,
                          capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    # One cache for the module's runs: NumPy's stubs are read once.
    return tmp_path_factory.mktemp("mypy-cache")


def mypy_strict(tmp_path, cache, source):
    (tmp_path / "example.py").write_text(source)
    return run_tool(tmp_path, "mypy", "--strict", "--cache-dir", str(cache),
                    "example.py")


def test_stub_matches_the_module(tmp_path):
    result = run_tool(tmp_path, "mypy.stubtest", "tessmora_core._accel_native")
    assert result.returncode == 0, result.stdout + result.stderr


def test_package_and_public_stub_match_the_modules(tmp_path):
    result = run_tool(tmp_path, "mypy.stubtest", "tessmora_core")
    assert result.returncode == 0, result.stdout + result.stderr


def public_stub_functions():
    """(qualified name, docstring) of every function and class of the stub
    of tessmora_core._frames, methods included."""
    stub = pathlib.Path(frames.__file__).with_name("_frames.pyi")
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            yield node.name, ast.get_docstring(node)
        if isinstance(node, ast.ClassDef):
            for method in node.body:
                if isinstance(method, ast.FunctionDef) and ast.get_docstring(method):
                    yield f"{node.name}.{method.name}", ast.get_docstring(method)


@pytest.mark.parametrize("name, docstring", list(public_stub_functions()))
def test_public_stub_docstrings_are_the_native_documentation(name, docstring):
    owner, _, attribute = name.rpartition(".")
    native = getattr(getattr(frames, owner) if owner else frames, attribute)
    assert docstring == native.__doc__
    if not callable(native):
        return
    for parameter in inspect.signature(native).parameters.values():
        if parameter.name != "self" and parameter.kind not in (parameter.VAR_POSITIONAL,
                                                                parameter.VAR_KEYWORD):
            assert f"{parameter.name}:" in docstring, (name, parameter.name)


def test_stub_documents_every_parameter_while_the_functions_carry_no_doc():
    import tessmora_core._accel_native as native
    stub = pathlib.Path(native.__file__).with_name("_accel_native.pyi")
    functions = [node for node in ast.parse(stub.read_text()).body
                 if isinstance(node, ast.FunctionDef)]
    assert len(functions) == 2
    for function in functions:
        docstring = ast.get_docstring(function)
        assert docstring and "Raises" in docstring, function.name
        for parameter in inspect.signature(getattr(native, function.name)).parameters:
            assert parameter in docstring, (function.name, parameter)
        assert getattr(native, function.name).__doc__ is None


EXAMPLES = {"low-level": EXAMPLE, "public": PUBLIC_EXAMPLE, "batched": BATCHED_EXAMPLE}


@pytest.mark.parametrize("example", EXAMPLES.values(), ids=EXAMPLES)
def test_example_passes_strict_checking_and_runs(tmp_path, mypy_cache, example):
    result = mypy_strict(tmp_path, mypy_cache, example)
    assert result.returncode == 0, result.stdout + result.stderr
    skip_without_what_code_needs(example)
    exec(compile(example, "example.py", "exec"), {})


def mistakes(example, rows):
    return [pytest.param(example, *row[1:], id=row[0]) for row in rows]


@pytest.mark.parametrize("example, old, new, complaint",
                         mistakes(EXAMPLE, MISTAKES) + mistakes(PUBLIC_EXAMPLE, PUBLIC_MISTAKES)
                         + mistakes(BATCHED_EXAMPLE, BATCHED_MISTAKES))
def test_mistakes_fail_strict_checking(tmp_path, mypy_cache, example, old, new,
                                       complaint):
    assert example.count(old) == 1
    result = mypy_strict(tmp_path, mypy_cache, example.replace(old, new))
    assert result.returncode == 1, result.stdout + result.stderr
    assert complaint in result.stdout
