"""The package tessmora_core as users import it: its calls are the native
module's own function objects, no wrapper between; it imports without NumPy
or Pillow; and Python started in a source checkout, which finds the package
without its built module, is told how to build it."""

import importlib.metadata
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import tessmora_core
import tessmora_core._frames as frames
NATIVE_NAMES = ("GlyphAtlas", "alpha_composite", "alpha_composite_many", "blend_mask",
                "blend_masks", "kernel_variant")
KERNEL_VARIANTS = {"avx512", "avx2", "avx2_lane_stores", "neon", "scalar"}


def test_public_names_are_the_native_objects_themselves():
    assert sorted(tessmora_core.__all__) == sorted(NATIVE_NAMES + ("from_pil", "to_pil"))
    for name in NATIVE_NAMES:
        assert getattr(tessmora_core, name) is getattr(frames, name), name


def test_version_is_the_installed_distribution_s():
    assert tessmora_core.__version__ == importlib.metadata.version("tessmora-core")


def test_kernel_variant_is_a_known_name():
    assert tessmora_core.kernel_variant() in KERNEL_VARIANTS


def run_python(*arguments, cwd=None):
    """This interpreter with `arguments`, in `cwd`, with no search path from
    the environment."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("PYTHONSAFEPATH", "PYTHONPATH")}
    return subprocess.run([sys.executable, *arguments], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=120)


def test_import_and_calls_need_neither_numpy_nor_pillow():
    result = run_python("-P", "-c", textwrap.dedent("""
        import sys

        class Absent:
            def find_spec(self, name, path=None, target=None):
                if name.partition(".")[0] in ("numpy", "PIL"):
                    raise ModuleNotFoundError(f"No module named {name!r}", name=name)

        sys.meta_path.insert(0, Absent())
        import tessmora_core
        frame = memoryview(bytearray(2 * 3 * 4)).cast("B", (2, 3, 4))
        sprite = memoryview(bytes([9, 8, 7, 255])).cast("B", (1, 1, 4))
        tessmora_core.alpha_composite(frame, sprite, (2, 1))
        print(list(frame.tobytes()[20:24]))                # row 1, column 2
        for call in (lambda: tessmora_core.to_pil(frame), lambda: tessmora_core.from_pil(None)):
            try:
                call()
            except ImportError as error:
                print(f"{type(error).__name__}: {error}")
        print(sorted(name for name in sys.modules if name.partition(".")[0] in ("numpy", "PIL")))
    """))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "[9, 8, 7, 255]",
        "ImportError: to_pil needs Pillow (pip install pillow)",
        "ImportError: from_pil needs NumPy, whose array it returns (pip install numpy)",
        "[]",
    ]


@pytest.fixture
def source_checkout(tmp_path):
    """A folder holding the package's Python files and stubs, as a checkout
    does before anything is built: no extension module."""
    package = tmp_path / "tessmora_core"
    package.mkdir()
    for path in os.scandir(os.path.dirname(tessmora_core.__file__)):
        if path.name.endswith((".py", ".pyi", ".typed")):
            shutil.copy(path.path, package)
    return tmp_path


NOT_BUILT = ("ImportError: tessmora_core: the native module tessmora_core._frames is "
             "not built in {}; build and install the package with `pip install .` "
             "(see the README's Set-up), then import it from outside the source tree "
             "or with `python -P`")


@pytest.mark.parametrize("arguments", [("-c", "import tessmora_core"),
                                       ("-m", "tessmora_core", "--version")],
                         ids=["import", "python -m tessmora_core"])
def test_a_source_checkout_without_the_built_module_says_how_to_build_it(
        source_checkout, arguments):
    result = run_python(*arguments, cwd=source_checkout)
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == NOT_BUILT.format(source_checkout / "tessmora_core")
    assert "ModuleNotFoundError" not in result.stderr


def test_another_missing_module_is_not_taken_for_the_unbuilt_one(source_checkout):
    # A module of that name that fails to import something else of its own.
    (source_checkout / "tessmora_core" / "_frames.py").write_text(
        "import a_dependency_of_the_frames\n")
    result = run_python("-c", "import tessmora_core", cwd=source_checkout)
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "ModuleNotFoundError: No module named 'a_dependency_of_the_frames'")
