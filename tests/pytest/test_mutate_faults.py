"""tools/mutate's list of faults against today's code: every entry's snippet
occurs exactly once in its file, so that a list that drifts from the kernels
is seen on every test run, not only at the next mutation run."""


import pytest

from conftest import PROJECT_ROOT, load_tool

ROOT = PROJECT_ROOT
FAULTS = load_tool("mutate").load_faults()


@pytest.mark.parametrize("fault", FAULTS, ids=[fault["name"] for fault in FAULTS])
def test_the_fault_applies_to_todays_code(fault):
    source = (ROOT / fault["file"]).read_text()
    assert source.count(fault["find"]) == 1
    assert fault["replace"] != fault["find"]
