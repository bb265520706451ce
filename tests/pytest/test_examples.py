"""Every program of examples/ runs as a user would run it, writing its PNGs
into a folder given on its command line.  A program is skipped only when it
needs NumPy or Pillow and they are missing:
conftest.skip_without_what_code_needs."""

import pathlib
import re
import subprocess
import sys

import pytest

from conftest import PROJECT_ROOT, skip_without_what_code_needs

EXAMPLES = sorted((PROJECT_ROOT / "examples").glob("*.py"))


def test_there_are_examples():
    assert len(EXAMPLES) >= 3


@pytest.mark.parametrize("example", EXAMPLES, ids=[path.stem for path in EXAMPLES])
def test_example_runs_and_writes_its_pngs(example, tmp_path):
    skip_without_what_code_needs(example.read_text(encoding="utf-8"))
    result = subprocess.run([sys.executable, "-P", str(example), str(tmp_path)],
                            cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    written = re.findall(r"wrote (\S+\.png)", result.stdout)
    assert written, result.stdout
    for path in written:
        assert pathlib.Path(path).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
