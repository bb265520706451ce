// The steps of the module's create and exec that do not depend on its
// functions: the import's module attributes, the version check and the
// sys.modules entry.  Why the module takes each of them is told beside its
// create and exec steps (_accel_native.cpp).  Each returns -1 with an
// exception set on failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessmora {

// Copies the import's loader, origin and parent (the attributes of the
// object importlib passes to create) into the module's namespace as
// __loader__, __file__ and __package__ (None included), then its
// submodule_search_locations as __path__ unless None; an attribute it
// lacks is skipped.
int
copy_spec_attributes(PyObject *spec, PyObject *module);

// Warns, with the interpreter's RuntimeWarning, when the running
// interpreter's major or minor version is not the one the module was built
// for.  -1 only when the warning filters turn it into an error.
int
warn_on_version_mismatch(const char *qualified_module_name);

// Adds the module to sys.modules under `name` when no entry has that name;
// *added tells whether it did.
int
add_to_sys_modules(PyObject *module, const char *name, bool *added);

// Removes the entry `name` from sys.modules, keeping the exception that is
// propagating.
void
remove_from_sys_modules(const char *name);

}  // namespace tessmora
