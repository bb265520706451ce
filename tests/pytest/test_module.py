"""Loading the modules: namespace, function objects, re-import, other names,
other interpreters, the version check and failed initialisation, for the
low-level module and, where the two share their frame, for the module of
the public calls too."""

import importlib
import importlib.machinery
import inspect
import subprocess
import sys
import textwrap

import pytest

import tessmora_core._accel_native as native
import tessmora_core._frames as frames
from conftest import BLEND_PARAMETERS, BLIT_PARAMETERS

QUALIFIED_NAME = "tessmora_core._accel_native"
BOTH_MODULES = pytest.mark.parametrize("module", [native, frames],
                                       ids=lambda m: m.__name__.rpartition(".")[2])


def run_python(code):
    """Runs code in a fresh interpreter (the module not yet imported)."""
    result = subprocess.run([sys.executable, "-P", "-c", textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


@BOTH_MODULES
def test_extension_is_the_built_module(module):
    # A bare source checkout on sys.path would import something else.
    assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))


def test_namespace_holds_the_functions_builtins_and_an_empty_test_dict():
    public = {name for name in vars(native)
              if name not in ("__name__", "__doc__", "__loader__", "__file__",
                              "__package__", "__spec__")}
    assert public == {"alpha_blit_rgba_u8", "blend_solid_mask_rgba_u8",
                      "__builtins__", "__test__"}
    assert native.__builtins__ is __import__("builtins")
    assert native.__test__ == {}
    assert native.__doc__ is None
    assert native.__name__ == QUALIFIED_NAME
    assert native.__package__ == "tessmora_core"


@pytest.mark.parametrize("function, parameters", [
    (native.alpha_blit_rgba_u8, BLIT_PARAMETERS),
    (native.blend_solid_mask_rgba_u8, BLEND_PARAMETERS),
])
def test_function_attributes_and_signature(function, parameters):
    name = parameters and function.__name__
    assert function.__qualname__ == name
    assert function.__module__ == QUALIFIED_NAME
    assert function.__doc__ is None
    assert function.__self__ is native
    signature = inspect.signature(function)
    assert tuple(signature.parameters) == parameters
    for parameter in signature.parameters.values():
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert parameter.default is inspect.Parameter.empty
        assert parameter.annotation is inspect.Parameter.empty
    assert signature.return_annotation is inspect.Signature.empty


def test_function_names():
    assert native.alpha_blit_rgba_u8.__name__ == "alpha_blit_rgba_u8"
    assert native.blend_solid_mask_rgba_u8.__name__ == "blend_solid_mask_rgba_u8"


@BOTH_MODULES
def test_import_again_returns_the_same_module_and_functions(module):
    before = dict(vars(module))
    del sys.modules[module.__name__]
    try:
        again = importlib.import_module(module.__name__)
    finally:
        sys.modules[module.__name__] = module
    assert again is module
    assert dict(vars(again)) == before


@BOTH_MODULES
def test_reload_changes_nothing(module):
    before = dict(vars(module))
    assert importlib.reload(module) is module
    # The import machinery sets its own attributes anew; the module's are kept.
    for name, value in before.items():
        if not name.startswith("__") or name in ("__test__", "__builtins__"):
            assert vars(module)[name] is value, name


def test_create_copies_the_spec_attributes():
    # Before the first exec, each create step makes a new module from the
    # spec it is given: loader, origin and parent always (None included),
    # submodule_search_locations only when not None, missing ones skipped.
    out = run_python(f"""
        import importlib.util, types
        real = importlib.util.find_spec("{QUALIFIED_NAME}")
        marker = object()
        full = types.SimpleNamespace(name=real.name, origin=real.origin,
                                     loader=marker, parent=None,
                                     submodule_search_locations=["somewhere"])
        module = real.loader.create_module(full)
        print(module.__name__, module.__loader__ is marker,
              module.__file__ == real.origin, module.__package__,
              module.__path__)
        sparse = types.SimpleNamespace(name="elsewhere._accel_native",
                                       origin=real.origin,
                                       submodule_search_locations=None)
        module = real.loader.create_module(sparse)
        print(module.__name__, module.__loader__, module.__package__,
              hasattr(module, "__path__"))
    """)
    assert out.splitlines() == [
        f"{QUALIFIED_NAME} True True None ['somewhere']",
        "elsewhere._accel_native None None False",
    ]


@BOTH_MODULES
def test_loaded_under_another_name_still_registers_the_qualified_name(module):
    qualified = module.__name__
    other = "elsewhere." + qualified.rpartition(".")[2]
    # The file is found without importing the package, whose import would
    # load the module of the public calls under its own name first.
    out = run_python(f"""
        import importlib.machinery, importlib.util, sys
        package = importlib.util.find_spec("tessmora_core").submodule_search_locations
        origin = importlib.machinery.PathFinder.find_spec(
            "{qualified}".rpartition(".")[2], package).origin
        spec = importlib.util.spec_from_file_location("{other}", origin)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        print(module.__name__, sys.modules["{qualified}"] is module,
              *sorted({{f.__module__ for f in vars(module).values()
                       if callable(f) and not isinstance(f, type)}}))
    """)
    assert out.split() == [other, "True", qualified]


@BOTH_MODULES
def test_second_interpreter_is_refused(module):
    _interpreters = pytest.importorskip("_interpreters")
    interpreter = _interpreters.create(_interpreters.new_config("legacy"))
    try:
        # The new interpreter starts from its own sys.path; give it ours, so
        # that it finds the same installed package whatever runs the tests.
        failure = _interpreters.exec(
            interpreter, f"import sys; sys.path[:] = {sys.path!r}; "
                         f"import {module.__name__}")
    finally:
        _interpreters.destroy(interpreter)
    assert failure.type.__name__ == "ImportError"
    assert failure.msg == ("Interpreter change detected - this module can only "
                           "be loaded into one interpreter per process.")


# The running interpreter's version, as the module reads it, is the data
# symbol Py_Version; the subprocess makes its page writable and pretends to be
# 3.13 before the module's first import.  The package, which imports the
# public calls' module, is imported before, so that only this module meets
# the other version.
PRETEND_OTHER_VERSION = """
    import ctypes, sys, warnings
    import tessmora_core
    libc = ctypes.CDLL(None)
    libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    version = ctypes.c_ulong.in_dll(ctypes.pythonapi, "Py_Version")
    page = ctypes.addressof(version) & ~4095
    assert libc.mprotect(page, 8192, 3) == 0
    real_version = version.value
    version.value = 0x030D00F0
"""
MISMATCH = ("compile time Python version 3.14 of module "
            "'tessmora_core._accel_native' does not match runtime version 3.13")


def test_version_mismatch_warns_and_imports():
    out = run_python(PRETEND_OTHER_VERSION + """
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import tessmora_core._accel_native as m
    version.value = real_version
    print(len(caught), caught[0].category.__name__, "|", caught[0].message)
    print(callable(m.alpha_blit_rgba_u8))
    """)
    first, second = out.splitlines()
    assert first == f"1 RuntimeWarning | {MISMATCH}"
    assert second == "True"


def test_failed_initialisation_lets_a_later_import_start_afresh():
    # The mismatch warning, turned into an error, fails the exec step; the
    # module reference is dropped, so a later import creates a new module.
    out = run_python(PRETEND_OTHER_VERSION + """
    warnings.simplefilter("error")
    try:
        import tessmora_core._accel_native
    except RuntimeWarning as failure:
        print("failed |", failure)
    version.value = real_version
    assert "tessmora_core._accel_native" not in sys.modules
    import tessmora_core._accel_native as m
    destination = bytearray(4)
    m.alpha_blit_rgba_u8(destination, 1, bytes([1, 2, 3, 255]), 1, None, 0, 0,
                         0, 0, 0, 0, 1, 1)
    print(list(destination))
    """)
    first, second = out.splitlines()
    assert first == f"failed | {MISMATCH}"
    assert second == "[1, 2, 3, 255]"
