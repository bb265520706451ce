"""The call fuzzer (tests/fuzz/call_fuzzer.py) over both low-level
functions, and the batch fuzzer (tests/fuzz/batch_fuzzer.py) over the
batched public calls, each in a process of its own so that a crash fails
its test instead of ending the test run.  TESSMORA_FUZZ_EXAMPLES sets each
fuzzer's number of examples (default 2000; tools/fuzz --long runs
100000)."""

import os
import subprocess
import sys

import pytest

from conftest import PROJECT_ROOT

FUZZERS = PROJECT_ROOT / "tests" / "fuzz"
EXAMPLES = int(os.environ.get("TESSMORA_FUZZ_EXAMPLES", 2000))


@pytest.mark.parametrize("fuzzer", ["call_fuzzer.py", "batch_fuzzer.py"])
def test_every_call_returns_none_or_raises_and_a_refusal_changes_no_byte(fuzzer, tmp_path):
    trace = tmp_path / "call-under-way.txt"
    result = subprocess.run(
        [sys.executable, "-P", str(FUZZERS / fuzzer), "--examples", str(EXAMPLES),
         "--trace", str(trace)],
        capture_output=True, text=True)
    print(result.stdout)
    if result.returncode != 0:
        last_call = trace.read_text() if trace.exists() else "(none)"
        raise AssertionError(
            f"{fuzzer} exited with {result.returncode}\n{result.stdout}\n"
            f"{result.stderr}\nlast call under way:\n{last_call}")
