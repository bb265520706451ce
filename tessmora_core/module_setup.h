// The create and exec steps of both extension modules, each module a
// process-wide one: one module object in one interpreter per process, kept
// until the process ends, with no per-module state and so no traverse,
// clear or free.  Why each step is there is told beside
// create_process_module and exec_process_module (module_setup.cpp).  Each
// returns -1 with an exception set on failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>

#include "call_machine.h"

namespace tessmora {

// One module's hold on the process.
struct ProcessModule {
    const char *qualified_name;  // "tessmora_core._accel_native"
    const char *source_path;     // where its traceback entries point
    std::span<ModuleFunction *const> functions;
    // The interpreter that first created the module; -1 until then, never
    // reset.
    std::int64_t main_interpreter_id;
    // The module on which exec started; strong, dropped again if exec fails.
    PyObject *module;
};

// The create slot's work: the module object, or the one made before.
PyObject *
create_process_module(ProcessModule &process_module, PyObject *spec);

// The exec slot's work: the namespace filled with `__builtins__`, the
// functions and `__test__`, then whatever `add_more` adds; nothing when the
// module was executed before.
int
exec_process_module(ProcessModule &process_module, PyObject *module,
                    int (*add_more)(PyObject *module));

}  // namespace tessmora
