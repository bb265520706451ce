"""The typed interface as a user's type checker sees it: the installed stub
matches the module, mypy --strict accepts ordinary calls with a bytearray, a
memoryview and a NumPy array, and rejects the usual mistakes."""

import ast
import inspect
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("mypy")
pytest.importorskip("numpy")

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


def test_example_passes_strict_checking_and_runs(tmp_path, mypy_cache):
    result = mypy_strict(tmp_path, mypy_cache, EXAMPLE)
    assert result.returncode == 0, result.stdout + result.stderr
    exec(compile(EXAMPLE, "example.py", "exec"), {})


@pytest.mark.parametrize("old, new, complaint",
                         [mistake[1:] for mistake in MISTAKES],
                         ids=[mistake[0] for mistake in MISTAKES])
def test_mistakes_fail_strict_checking(tmp_path, mypy_cache, old, new,
                                       complaint):
    assert EXAMPLE.count(old) == 1
    result = mypy_strict(tmp_path, mypy_cache, EXAMPLE.replace(old, new))
    assert result.returncode == 1, result.stdout + result.stderr
    assert complaint in result.stdout
