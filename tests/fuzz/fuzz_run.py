"""What the Python-level fuzzers share: RogueBuffer, when the test helper
is built (TESSMORA_TEST_HELPERS names its directory, as tools/test sets
it), a PEP 688 exporter that keeps the views it hands out, the checks of
exports left behind and of traceback entries, and the run:
the command line (--examples N, --seed S, --trace FILE) and the seeded
Hypothesis loop around a fuzzer's check."""

import argparse
import collections
import mmap
import os
import random
import sys

from hypothesis import HealthCheck, given, seed, settings

try:
    sys.path.insert(0, os.environ.get("TESSMORA_TEST_HELPERS", ""))
    from _rogue_exporter import RogueBuffer
except ImportError:
    RogueBuffer = None


class CountingExporter:
    """A PEP 688 exporter.  A request can still fail after __buffer__ has
    returned (the interpreter refuses a read-only view where a writable one
    was asked for, and then owes no release), so the views handed out are
    kept: none may be exported still once the call is over."""

    def __init__(self, data):
        self.data = data
        self.views = []
        self.releases = 0

    def view(self):
        return memoryview(self.data)

    def __buffer__(self, flags):
        view = self.view()
        self.views.append(view)
        return view

    def __release_buffer__(self, view):
        self.releases += 1
        view.release()

    def balanced(self):
        if self.releases > len(self.views):
            return False
        try:
            for view in self.views:
                view.release()
        except BufferError:
            return False
        return True


def traceback_names(exception):
    """The function names of an exception's traceback entries.  An exception
    raised by an argument's own Python code has that code innermost, with
    the module's entry above it."""
    names = []
    entry = exception.__traceback__
    while entry is not None:
        names.append(entry.tb_frame.f_code.co_name)
        entry = entry.tb_next
    return names


def exports_left(exporter):
    """Releases the caller's own hold where there is one and tells whether
    the module left an export behind."""
    if isinstance(exporter, CountingExporter):
        return not exporter.balanced()
    if RogueBuffer is not None and isinstance(exporter, RogueBuffer):
        return exporter.exports != exporter.releases
    try:
        if isinstance(exporter, memoryview):
            exporter.release()
        elif isinstance(exporter, mmap.mmap):
            exporter.close()
    except BufferError:
        return True
    return False


def run(name, description, strategy, check):
    """Calls check(example, trace, outcomes) on each example `strategy`
    draws, `trace` the file the example under way is to be written to (or
    None), and prints the outcomes the checks counted."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--examples", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=random.randrange(2**32))
    parser.add_argument("--trace")
    options = parser.parse_args()
    print(f"{name}: {options.examples} examples, seed {options.seed}, "
          f"RogueBuffer {'on' if RogueBuffer else 'off'}", flush=True)
    outcomes = collections.Counter()

    @seed(options.seed)
    @settings(max_examples=options.examples, deadline=None, database=None,
              suppress_health_check=list(HealthCheck))
    @given(strategy)
    def fuzz(example):
        check(example, options.trace, outcomes)

    fuzz()
    print("outcomes:", dict(sorted(outcomes.items())))
