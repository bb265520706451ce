"""tools/sdist-files keeps untracked files out of the sdist and fails the
package check on a sdist that holds one: without it a release built from a
working copy would ship whatever an example or an editor left in the tree."""

import io
import shutil
import subprocess
import tarfile

import pytest

from conftest import load_tool

PYPROJECT = """\
[tool.scikit-build]
sdist.exclude = ["build", ".ci", "bench/results"]
"""
TRACKED = {
    "pyproject.toml": PYPROJECT,
    "README.md": "readme",
    "src/kernel.cpp": "int x;",
    ".ci/run": "ci",
    "bench/results/old.json": "{}",
    "bench/run.py": "pass",
}
SHIPPED = {"pyproject.toml", "README.md", "src/kernel.cpp", "bench/run.py", "PKG-INFO"}


@pytest.fixture(scope="module")
def tool():
    return load_tool("sdist-files")


@pytest.fixture
def checkout(tmp_path):
    """A git checkout of TRACKED with an untracked composited.png beside."""
    if shutil.which("git") is None:
        pytest.skip("needs git")
    root = tmp_path / "checkout"
    for name, text in TRACKED.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "."], check=True)
    (root / "composited.png").write_bytes(b"\x89PNG")
    return root


def sdist(path, names):
    with tarfile.open(path, "w:gz") as archive:
        for name in sorted(names):
            info = tarfile.TarInfo(f"tessmora_core-0.1.0/{name}")
            info.size = 1
            archive.addfile(info, io.BytesIO(b"x"))
    return path


def test_stage_copies_tracked_files_only(tool, checkout, tmp_path):
    staged = tmp_path / "staged"
    tool.stage(checkout, staged)
    assert {path.relative_to(staged).as_posix() for path in staged.rglob("*")
            if path.is_file()} == set(TRACKED)


@pytest.mark.parametrize("change, complaint", [
    (set(), None),
    ({"composited.png"}, "holds composited.png, which git does not track"),
    ({"build/lib/module.so"}, "holds build/lib/module.so"),
    ({"-src/kernel.cpp"}, "lacks the tracked src/kernel.cpp"),
    ({".ci/run"}, "holds .ci/run"),
], ids=["exact", "planted png", "planted build", "missing source", "excluded folder"])
def test_check_fails_on_a_stray_or_missing_file(tool, checkout, tmp_path, capsys,
                                                 change, complaint):
    names = SHIPPED - {name[1:] for name in change if name[0] == "-"}
    names |= {name for name in change if name[0] != "-"}
    status = tool.check(sdist(tmp_path / "package.tar.gz", names), checkout)
    assert status == (0 if complaint is None else 1)
    if complaint is not None:
        assert complaint in capsys.readouterr().err


@pytest.mark.parametrize("name, excluded", [
    ("build/x.so", True), ("tests/build/x.so", True), ("bench/results/a.json", True),
    ("bench/results.py", False), ("rebuild.txt", False), ("tests/bench/results/a", False),
])
def test_exclude_patterns_match_as_gitignore_does(tool, name, excluded):
    assert tool.excluded(name, ["build", ".ci", "bench/results"]) is excluded
