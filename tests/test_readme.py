"""Every Python example in README.md, CONTRIBUTING.md and bench/README.md
runs as written.

A block is skipped only when the line before its fence says
<!-- illustrative -->; blocks that need NumPy or Pillow are skipped without
them."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
DOCUMENTS = [README, ROOT / "CONTRIBUTING.md", ROOT / "bench" / "README.md"]
FENCE = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def python_blocks(document):
    name = document.relative_to(ROOT).as_posix()
    text = document.read_text(encoding="utf-8")
    for found in FENCE.finditer(text):
        line = text.count("\n", 0, found.start()) + 1
        before = text[:found.start()].rstrip("\n").rsplit("\n", 1)[-1]
        if before.strip() != "<!-- illustrative -->":
            # Padding the code to its line keeps tracebacks pointing into the
            # document.
            yield pytest.param(name, "\n" * line + found.group(1), id=f"{name}:{line}")


BLOCKS = [block for document in DOCUMENTS for block in python_blocks(document)]


def test_readme_has_examples():
    assert sum(block.values[0] == "README.md" for block in BLOCKS) >= 5


@pytest.mark.parametrize("document, code", BLOCKS)
def test_example_runs(document, code, tmp_path, monkeypatch):
    for module, package in (("numpy", "numpy"), ("PIL", "Pillow")):
        if re.search(rf"^\s*(import|from) {module}\b", code, re.MULTILINE):
            pytest.importorskip(module, reason=f"the example needs {package}")
    monkeypatch.chdir(tmp_path)               # examples may write files
    exec(compile(code, document, "exec"), {"__name__": "__readme__"})
