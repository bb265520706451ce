#include "module_setup.h"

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

}  // namespace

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

// A warning, not an error: a module built for another minor version may
// still work, and the caller's warning filters decide.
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

void
remove_from_sys_modules(const char *name)
{
    PyObject *pending = PyErr_GetRaisedException();
    if (PyDict_DelItemString(PyImport_GetModuleDict(), name) < 0) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

}  // namespace tessmora
