"""Every Python example in README.md, DESCRIPTION.md (the package index
page), CONTRIBUTING.md and bench/README.md runs as written, and the index
page links nowhere a package index cannot follow.

A block is skipped only when the line before its fence says
<!-- illustrative -->; blocks that need NumPy or Pillow are skipped without
them."""

import re

import pytest

from conftest import PROJECT_ROOT, skip_without_what_code_needs

ROOT = PROJECT_ROOT
README = ROOT / "README.md"
DESCRIPTION = ROOT / "DESCRIPTION.md"
DOCUMENTS = [README, DESCRIPTION, ROOT / "CONTRIBUTING.md", ROOT / "bench" / "README.md"]
FENCE = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)
# A Markdown link or image, or an HTML href or src: its target.
LINK_TARGET = re.compile(r"\]\(([^)\s]+)[^)]*\)|(?:href|src)=[\"']([^\"']+)")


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


def relative_links(text):
    targets = [first or second for first, second in LINK_TARGET.findall(text)]
    return [target for target in targets if not re.match(r"https?://", target)]


def test_relative_links_are_found():
    assert relative_links("[a](CONTRIBUTING.md#build) [b](https://x.org) "
                          '<img src="docs/a.png">') == ["CONTRIBUTING.md#build", "docs/a.png"]


def test_package_index_page_has_no_relative_links():
    # pyproject.toml names DESCRIPTION.md as the long description; a package
    # index renders it away from this repository, where no relative link resolves.
    assert 'readme = "DESCRIPTION.md"' in (ROOT / "pyproject.toml").read_text()
    assert relative_links(DESCRIPTION.read_text(encoding="utf-8")) == []


def test_readme_has_examples():
    assert sum(block.values[0] == "README.md" for block in BLOCKS) >= 5


@pytest.mark.parametrize("document, code", BLOCKS)
def test_example_runs(document, code, tmp_path, monkeypatch):
    skip_without_what_code_needs(code)
    monkeypatch.chdir(tmp_path)               # examples may write files
    exec(compile(code, document, "exec"), {"__name__": "__readme__"})


# ---- links between the repository's documents --------------------------------

def heading_anchors(text):
    """The anchors a Markdown renderer gives the document's headings: lower
    case, punctuation but hyphens and underscores dropped, spaces as hyphens,
    repeats numbered."""
    anchors, seen = set(), {}
    body = re.sub(r"^```.*?^```$", "", text, flags=re.MULTILINE | re.DOTALL)
    for heading in re.findall(r"^#{1,6} +(.+?) *$", body, re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def test_heading_anchors_follow_the_renderer():
    assert heading_anchors("# The low-level layer: `tessmora_core._accel_native`\n"
                           "## Set-up\n## Set-up\n") == {
        "the-low-level-layer-tessmora_core_accel_native", "set-up", "set-up-1"}


MARKDOWN = sorted(path for path in ROOT.rglob("*.md")
                  if not {"build", ".git"} & set(path.relative_to(ROOT).parts))


@pytest.mark.parametrize("document", MARKDOWN, ids=lambda p: p.relative_to(ROOT).as_posix())
def test_every_relative_link_reaches_its_file_and_heading(document):
    broken = []
    for target in relative_links(document.read_text(encoding="utf-8")):
        path, _, anchor = target.partition("#")
        if target.startswith("mailto:"):
            continue
        file = (document.parent / path).resolve() if path else document
        if not file.exists():
            broken.append(target)
        elif anchor and file.suffix == ".md" and \
                anchor not in heading_anchors(file.read_text(encoding="utf-8")):
            broken.append(target)
    assert broken == []
