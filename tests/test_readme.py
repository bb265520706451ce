"""Every Python example in README.md runs as written.

A block is skipped only when the line before its fence says
<!-- illustrative -->; blocks that need NumPy or Pillow are skipped without
them."""

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
FENCE = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def python_blocks():
    text = README.read_text(encoding="utf-8")
    for found in FENCE.finditer(text):
        line = text.count("\n", 0, found.start()) + 1
        before = text[:found.start()].rstrip("\n").rsplit("\n", 1)[-1]
        if before.strip() != "<!-- illustrative -->":
            # Padding the code to its line keeps tracebacks pointing into the
            # README.
            yield pytest.param("\n" * line + found.group(1), id=f"README.md:{line}")


BLOCKS = list(python_blocks())


def test_readme_has_examples():
    assert len(BLOCKS) >= 5


@pytest.mark.parametrize("code", BLOCKS)
def test_example_runs(code, tmp_path, monkeypatch):
    for module, package in (("numpy", "numpy"), ("PIL", "Pillow")):
        if re.search(rf"^\s*(import|from) {module}\b", code, re.MULTILINE):
            pytest.importorskip(module, reason=f"the example needs {package}")
    monkeypatch.chdir(tmp_path)               # examples may write files
    exec(compile(code, "README.md", "exec"), {"__name__": "__readme__"})
