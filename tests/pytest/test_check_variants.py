"""tools/check-variants, which the cross stages use to require a variant's
tests to have run: a variant whose name it cannot read would pass unseen."""

import subprocess
import sys

import pytest

from conftest import PROJECT_ROOT

TOOL = PROJECT_ROOT / "tools" / "check-variants"


def results(tmp_path, cases):
    """A ctest JUnit file with one testcase per (name, status)."""
    rows = "".join(f'<testcase name="{name}" status="{status}"/>' for name, status in cases)
    path = tmp_path / "results.xml"
    path.write_text(f"<testsuite>{rows}</testsuite>")
    return path


CASES = [
    ("Vector/VariantTest.BlitRowShapes/avx2", "run"),
    ("Vector/BlitExhaustive.EveryAlphaAndChannelPair/avx2_shard12", "run"),
    ("Vector/VariantTest.BlitRowShapes/avx2_lane_stores", "run"),
    ("Vector/BlitExhaustive.EveryAlphaAndChannelPair/avx2_lane_stores_shard3", "run"),
    ("Vector/VariantTest.BlitRowShapes/avx512", "notrun"),
    ("Exactness.FloorQuotientAtEveryDivisorAndStep", "run"),
]


@pytest.mark.parametrize("required, status, reported", [
    (["avx2"], 0, "variant avx2: 2 of its 2 tests ran"),
    (["avx2_lane_stores"], 0, "variant avx2_lane_stores: 2 of its 2 tests ran"),
    (["avx512"], 1, "required variant avx512: 1 tests"),
    (["neon"], 1, "required variant neon: 0 tests"),
], ids=["plain name", "name with underscores", "skipped", "absent"])
def test_required_variants_must_have_run(tmp_path, required, status, reported):
    result = subprocess.run([sys.executable, "-P", str(TOOL), *required, "--",
                             str(results(tmp_path, CASES))],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == status, result.stdout + result.stderr
    assert reported in result.stdout
