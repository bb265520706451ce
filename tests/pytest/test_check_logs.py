"""tools/check-logs fails a checking stage on the reports that count and
passes it on the interpreter's own: a checker that passed everything would
leave the sanitizer and valgrind stages green whatever they found."""

import pytest

from conftest import load_tool

OVERFLOW = """\
==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011
READ of size 1 at 0x602000000011 thread T0
    #0 0x7f12 in blit_row_avx2 tessmora_core/compositing/variants/avx2.cpp:40
"""
INTERPRETER_LEAK = """\
==7==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x7f12 in malloc
    #1 0x7f13 in PyMem_RawMalloc /usr/lib/x86_64-linux-gnu/libpython3.14.so

"""
MODULE_LEAK = INTERPRETER_LEAK + """\
Indirect leak of 32 byte(s) in 1 object(s) allocated from:
    #0 0x7f12 in malloc
    #1 0x7f14 in create_module tessmora_core/_accel_native.cpp:400

"""
TSAN_RACE = "WARNING: ThreadSanitizer: data race (pid=7)\n"
UBSAN = "avx2.cpp:12:5: runtime error: shift exponent 40 is too large\n"


def memcheck_log(*stacks):
    errors = "".join(
        f"<error><kind>InvalidRead</kind><what>Invalid read of size 32</what><stack>"
        + "".join(f"<frame><obj>{obj}</obj><fn>{fn}</fn></frame>" for obj, fn in stack)
        + "</stack></error>"
        for stack in stacks)
    return f'<?xml version="1.0"?>\n<valgrindoutput>{errors}</valgrindoutput>\n'


MODULE_FRAME = ("/venv/tessmora_core/_accel_native.cpython-314-x86_64-linux-gnu.so",
                "blit_row")
INTERPRETER_FRAME = ("/usr/bin/python3.14", "PyMem_Malloc")


@pytest.fixture(scope="module")
def check_logs():
    return load_tool("check-logs").main


@pytest.mark.parametrize("tool, logs, status", [
    pytest.param("sanitizer", {}, 0, id="no sanitizer logs"),
    pytest.param("sanitizer", {"asan.7": INTERPRETER_LEAK}, 0, id="interpreter leak"),
    pytest.param("sanitizer", {"asan.7": OVERFLOW}, 1, id="overflow"),
    pytest.param("sanitizer", {"asan.7": INTERPRETER_LEAK, "asan.8": MODULE_LEAK}, 1,
                 id="module leak"),
    pytest.param("sanitizer", {"tsan.7": TSAN_RACE}, 1, id="data race"),
    pytest.param("sanitizer", {"ubsan.7": UBSAN}, 1, id="undefined behaviour"),
    pytest.param("valgrind", {}, 0, id="no valgrind logs"),
    pytest.param("valgrind", {"7.xml": memcheck_log([INTERPRETER_FRAME])}, 0,
                 id="interpreter error"),
    pytest.param("valgrind", {"7.xml": memcheck_log([INTERPRETER_FRAME, MODULE_FRAME])}, 1,
                 id="module frame under the interpreter's"),
    pytest.param("valgrind", {"7.xml": memcheck_log([INTERPRETER_FRAME]),
                              "8.xml": memcheck_log([MODULE_FRAME])}, 1,
                 id="module error in a second process"),
    # A process that died under valgrind leaves its log unfinished.
    pytest.param("valgrind", {"7.xml": memcheck_log([MODULE_FRAME])[:60]}, 1,
                 id="unfinished log"),
])
def test_reports_that_count_fail_the_stage(check_logs, tmp_path, capsys, tool,
                                           logs, status):
    for name, text in logs.items():
        (tmp_path / name).write_text(text)
    assert check_logs([tool, str(tmp_path)]) == status
    assert f"{tool} logs: {len(logs)} " in capsys.readouterr().out
