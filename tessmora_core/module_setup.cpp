// The create and exec steps both extension modules share.
//
// Kept on purpose.  Each of these steps looks removable and is not; the
// tests named (tests/pytest/test_module.py unless told) fail without it.
//
// - Refusing a second interpreter (create).  The process-wide state, the
//   interned names and the traceback code objects belong to the interpreter
//   that made them, and a module without a Py_mod_multiple_interpreters
//   slot is still let into an interpreter that shares the main one's lock.
//   test_second_interpreter_is_refused.
// - Returning the same module on a second create, and an exec on it that
//   changes nothing.  With no per-module state, a second module object
//   would be a second set of function objects over the same statics;
//   handing back the first keeps an import after `del sys.modules[...]`,
//   and a reload, giving callers the very functions they hold.
//   test_import_again_returns_the_same_module_and_functions,
//   test_reload_changes_nothing.
// - Copying the import's module attributes (create).  A module made by the
//   loader's create_module alone, outside importlib's module_from_spec,
//   still says where it came from; importlib fills only what is missing,
//   so the two agree.  test_create_copies_the_spec_attributes.
// - `__builtins__` and `__test__` (exec).  The traceback entries' frames
//   take their builtins from the module's namespace; doctest's finder reads
//   a module's `__test__`, and an empty one says there is nothing to find.
//   Both are in the namespace the stubs declare.
//   test_namespace_holds_the_functions_builtins_and_an_empty_test_dict.
// - The qualified name in sys.modules (exec).  The function objects give it
//   as __module__ whatever name the module was loaded under, and pickle and
//   inspect look them up there.
//   test_loaded_under_another_name_still_registers_the_qualified_name.  It
//   is taken out again when a later step of exec fails, which only running
//   out of memory does; no test reaches that.
// - The synthetic traceback frame (call_machine.cpp, from the code object
//   that exec makes).  A builtin's exception otherwise shows no entry of
//   its own; this one names the function and points at its body in the
//   module's source file.  tests/pytest/test_binding.py::
//   test_every_error_gains_one_traceback_entry_naming_the_function.
#include "module_setup.h"

#include <cstring>

namespace tessmora {

namespace {

// Copies spec.<from> into the namespace as <to>; a missing attribute is
// skipped, and with `skip_none` so is None.
int
copy_spec_attribute(PyObject *spec, PyObject *module_dict, const char *from,
                    const char *to, bool skip_none)
{
    PyObject *value;
    const int found = PyObject_GetOptionalAttrString(spec, from, &value);
    if (found <= 0) {
        return found;
    }
    int result = 0;
    if (!(skip_none && value == Py_None)) {
        result = PyDict_SetItemString(module_dict, to, value);
    }
    Py_DECREF(value);
    return result;
}

// Copies the import's loader, origin and parent (the attributes of the
// object importlib passes to create) into the module's namespace as
// __loader__, __file__ and __package__ (None included), then its
// submodule_search_locations as __path__ unless None; an attribute it
// lacks is skipped.
int
copy_spec_attributes(PyObject *spec, PyObject *module)
{
    PyObject *dict = PyModule_GetDict(module);
    if (copy_spec_attribute(spec, dict, "loader", "__loader__", false) < 0 ||
        copy_spec_attribute(spec, dict, "origin", "__file__", false) < 0 ||
        copy_spec_attribute(spec, dict, "parent", "__package__", false) < 0 ||
        copy_spec_attribute(spec, dict, "submodule_search_locations",
                            "__path__", true) < 0) {
        return -1;
    }
    return 0;
}

// Warns, with the interpreter's RuntimeWarning, when the running
// interpreter's major or minor version is not the one the module was built
// for: a warning, not an error, since a module built for another minor
// version may still work, and the caller's warning filters decide.
int
warn_on_version_mismatch(const char *qualified_module_name)
{
    const int runtime_major = static_cast<int>((Py_Version >> 24) & 0xFF);
    const int runtime_minor = static_cast<int>((Py_Version >> 16) & 0xFF);
    if (runtime_major == PY_MAJOR_VERSION &&
        runtime_minor == PY_MINOR_VERSION) {
        return 0;
    }
    char message[200];
    PyOS_snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s "
                  "runtime version %d.%d",
                  PY_MAJOR_VERSION, PY_MINOR_VERSION, qualified_module_name,
                  "does not match", runtime_major, runtime_minor);
    return PyErr_WarnEx(nullptr, message, 1);
}

// Adds the module to sys.modules under `name` when no entry has that name;
// *added tells whether it did.
int
add_to_sys_modules(PyObject *module, const char *name, bool *added)
{
    PyObject *modules = PyImport_GetModuleDict();
    const int present = PyDict_ContainsString(modules, name);
    if (present != 0) {
        return present < 0 ? -1 : 0;
    }
    *added = true;
    return PyDict_SetItemString(modules, name, module);
}

// Removes the entry `name` from sys.modules, keeping the exception that is
// propagating.
void
remove_from_sys_modules(const char *name)
{
    PyObject *pending = PyErr_GetRaisedException();
    if (PyDict_DelItemString(PyImport_GetModuleDict(), name) < 0) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

int
fill_namespace(ProcessModule &process_module, PyObject *module,
               int (*add_more)(PyObject *module))
{
    if (PyModule_Add(module, "__builtins__",
                     PyImport_ImportModule("builtins")) < 0 ||
        warn_on_version_mismatch(process_module.qualified_name) < 0) {
        return -1;
    }
    for (ModuleFunction *function : process_module.functions) {
        if (intern_parameter_names(function->signature) < 0) {
            return -1;
        }
    }
    bool registered = false;
    if (add_to_sys_modules(module, process_module.qualified_name,
                           &registered) < 0) {
        return -1;
    }
    PyObject *module_name =
        PyUnicode_FromString(process_module.qualified_name);
    int result = module_name == nullptr ? -1 : 0;
    for (ModuleFunction *function : process_module.functions) {
        if (result == 0) {
            result = add_module_function(module, *function, module_name,
                                         process_module.source_path);
        }
    }
    Py_XDECREF(module_name);
    if (result == 0) {
        result = PyModule_Add(module, "__test__", PyDict_New());
    }
    if (result == 0 && add_more != nullptr) {
        result = add_more(module);
    }
    if (result < 0 && registered) {
        // Leave no half-made module behind under the qualified name.
        remove_from_sys_modules(process_module.qualified_name);
    }
    return result;
}

}  // namespace

PyObject *
create_process_module(ProcessModule &process_module, PyObject *spec)
{
    const std::int64_t interpreter_id = PyInterpreterState_GetID(
        PyThreadState_GetInterpreter(PyThreadState_Get()));
    if (interpreter_id == -1) {
        return nullptr;
    }
    if (process_module.main_interpreter_id == -1) {
        process_module.main_interpreter_id = interpreter_id;
    }
    else if (process_module.main_interpreter_id != interpreter_id) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only "
                        "be loaded into one interpreter per process.");
        return nullptr;
    }
    if (process_module.module != nullptr) {
        return Py_NewRef(process_module.module);
    }
    PyObject *name = PyObject_GetAttrString(spec, "name");
    if (name == nullptr) {
        return nullptr;
    }
    PyObject *module = PyModule_NewObject(name);
    Py_DECREF(name);
    if (module == nullptr) {
        return nullptr;
    }
    if (copy_spec_attributes(spec, module) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

int
exec_process_module(ProcessModule &process_module, PyObject *module,
                    int (*add_more)(PyObject *module))
{
    if (process_module.module != nullptr) {
        if (process_module.module == module) {
            return 0;  // executed again, as a reload does: nothing changes
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. "
                     "Re-initialisation is not supported.",
                     std::strrchr(process_module.qualified_name, '.') + 1);
        return -1;
    }
    process_module.module = Py_NewRef(module);
    if (fill_namespace(process_module, module, add_more) < 0) {
        Py_CLEAR(process_module.module);
        return -1;
    }
    // Settle the kernel variant now, under the interpreter lock, rather
    // than in the first call.
    compositing::choose_kernel_variant();
    return 0;
}

}  // namespace tessmora
