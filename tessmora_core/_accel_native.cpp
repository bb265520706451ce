// tessmora_core._accel_native: the interpreter's entry into the compositing
// kernels.
//
// Read in import order: the two functions' kernel steps, their function
// objects and entry points, the module's create and exec steps, its slots
// and its definition.  Their parameters are in function_parameters.h; the
// sequence a call runs is the call machine's (call_machine.h): binding and
// integer conversion, buffer views, then the kernel step, which checks the
// byte extents and only then releases the interpreter lock.
//
// The module is process-wide: one module object in one interpreter per
// process, kept until the process ends, with no per-module state and so no
// traverse, clear or free.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <iterator>

#include "call_machine.h"
#include "compositing/compositing.h"
#include "function_parameters.h"
#include "module_setup.h"

namespace tessmora {
namespace {

constexpr const char *qualified_module_name = "tessmora_core._accel_native";
constexpr const char *source_path = "tessmora_core/_accel_native.cpp";

// ---- process-wide state ----------------------------------------------------

// The interpreter that first created the module; -1 until then, never reset.
std::int64_t main_interpreter_id = -1;
// The module on which exec started; strong, dropped again if exec fails.
PyObject *module_reference = nullptr;

// ---- alpha_blit_rgba_u8 ----------------------------------------------------

constexpr const char *alpha_blit_name = "alpha_blit_rgba_u8";

constexpr int alpha_blit_line = __LINE__;
int
build_and_run_alpha_blit(const CallValues &values)
{
    const compositing::AlphaBlitCall call = {
        .destination = writable_bytes(view(values, AlphaBlit::destination)),
        .source = read_only_bytes(view(values, AlphaBlit::source)),
        .mask = read_only_bytes(view(values, AlphaBlit::mask)),
        .masked = argument(values, AlphaBlit::mask) != Py_None,
        .destination_width = integer(values, AlphaBlit::destination_width),
        .source_width = integer(values, AlphaBlit::source_width),
        .mask_width = integer(values, AlphaBlit::mask_width),
        .mask_channels = integer(values, AlphaBlit::mask_channels),
        .destination_x0 = integer(values, AlphaBlit::destination_x0),
        .destination_y0 = integer(values, AlphaBlit::destination_y0),
        .source_x0 = integer(values, AlphaBlit::source_x0),
        .source_y0 = integer(values, AlphaBlit::source_y0),
        .copy_width = integer(values, AlphaBlit::copy_width),
        .copy_height = integer(values, AlphaBlit::copy_height),
    };
    return run_kernel_unlocked(call, compositing::check_alpha_blit_bounds,
                               compositing::alpha_blit_rgba_u8);
}

// ---- blend_solid_mask_rgba_u8 ----------------------------------------------

constexpr const char *solid_mask_blend_name = "blend_solid_mask_rgba_u8";

constexpr int solid_mask_blend_line = __LINE__;
int
build_and_run_solid_mask_blend(const CallValues &values)
{
    const compositing::SolidMaskBlendCall call = {
        .destination =
            writable_bytes(view(values, SolidMaskBlend::destination)),
        .mask = read_only_bytes(view(values, SolidMaskBlend::mask)),
        .frame_width = integer(values, SolidMaskBlend::frame_width),
        .frame_height = integer(values, SolidMaskBlend::frame_height),
        .mask_width = integer(values, SolidMaskBlend::mask_width),
        .mask_height = integer(values, SolidMaskBlend::mask_height),
        .x = integer(values, SolidMaskBlend::x),
        .y = integer(values, SolidMaskBlend::y),
        .red = integer(values, SolidMaskBlend::red),
        .green = integer(values, SolidMaskBlend::green),
        .blue = integer(values, SolidMaskBlend::blue),
        .alpha = integer(values, SolidMaskBlend::alpha),
    };
    return run_kernel_unlocked(call,
                               compositing::check_solid_mask_blend_bounds,
                               compositing::blend_solid_mask_rgba_u8);
}

// ---- function objects and entry points -------------------------------------

PyObject *
alpha_blit_entry(PyObject *, PyObject *const *, size_t, PyObject *);
PyObject *
solid_mask_blend_entry(PyObject *, PyObject *const *, size_t, PyObject *);

// ml_doc is the text signature alone: inspect.signature reads the
// parameters from it, and __doc__ stays None.
constexpr TextSignature alpha_blit_text_signature =
    make_text_signature(alpha_blit_name, alpha_blit_parameters);
constexpr TextSignature solid_mask_blend_text_signature =
    make_text_signature(solid_mask_blend_name, solid_mask_blend_parameters);

PyMethodDef alpha_blit_method = {
    alpha_blit_name, _PyCFunction_CAST(alpha_blit_entry),
    METH_FASTCALL | METH_KEYWORDS, alpha_blit_text_signature.data()};
PyMethodDef solid_mask_blend_method = {
    solid_mask_blend_name, _PyCFunction_CAST(solid_mask_blend_entry),
    METH_FASTCALL | METH_KEYWORDS, solid_mask_blend_text_signature.data()};

PyObject *alpha_blit_interned[std::size(alpha_blit_parameters)];
PyObject *solid_mask_blend_interned[std::size(solid_mask_blend_parameters)];

ModuleFunction alpha_blit_function = {
    .signature = make_signature(alpha_blit_name, alpha_blit_parameters,
                                alpha_blit_interned),
    .method = &alpha_blit_method,
    .body = run_low_level<build_and_run_alpha_blit>,
    .traceback_line = alpha_blit_line,
    .traceback_code = nullptr,
};

ModuleFunction solid_mask_blend_function = {
    .signature = make_signature(solid_mask_blend_name,
                                solid_mask_blend_parameters,
                                solid_mask_blend_interned),
    .method = &solid_mask_blend_method,
    .body = run_low_level<build_and_run_solid_mask_blend>,
    .traceback_line = solid_mask_blend_line,
    .traceback_code = nullptr,
};

ModuleFunction *const module_functions[] = {&alpha_blit_function,
                                            &solid_mask_blend_function};

PyObject *
alpha_blit_entry(PyObject *module, PyObject *const *args, size_t nargsf,
                 PyObject *kwnames)
{
    return call_module_function(alpha_blit_function, module, args, nargsf,
                                kwnames);
}

PyObject *
solid_mask_blend_entry(PyObject *module, PyObject *const *args, size_t nargsf,
                       PyObject *kwnames)
{
    return call_module_function(solid_mask_blend_function, module, args,
                                nargsf, kwnames);
}

// ---- module create and exec ------------------------------------------------
//
// Kept on purpose.  Each of these steps looks removable and is not; the
// tests named (tests/test_module.py unless told) fail without it.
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
//   Both are in the namespace the stub declares.
//   test_namespace_holds_the_functions_builtins_and_an_empty_test_dict.
// - The qualified name in sys.modules (exec).  The function objects give it
//   as __module__ whatever name the module was loaded under, and pickle and
//   inspect look them up there.
//   test_loaded_under_another_name_still_registers_the_qualified_name.  It
//   is taken out again when a later step of exec fails, which only running
//   out of memory does; no test reaches that.
// - The synthetic traceback frame (call_machine.cpp, from the code object
//   that exec makes).  A builtin's exception otherwise shows no entry of
//   its own; this one names the function and points at its kernel step in
//   this file.  tests/test_binding.py::
//   test_every_error_gains_one_traceback_entry_naming_the_function.

PyObject *
create_module(PyObject *spec, PyModuleDef *)
{
    const std::int64_t interpreter_id = PyInterpreterState_GetID(
        PyThreadState_GetInterpreter(PyThreadState_Get()));
    if (interpreter_id == -1) {
        return nullptr;
    }
    if (main_interpreter_id == -1) {
        main_interpreter_id = interpreter_id;
    }
    else if (main_interpreter_id != interpreter_id) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only "
                        "be loaded into one interpreter per process.");
        return nullptr;
    }
    if (module_reference != nullptr) {
        return Py_NewRef(module_reference);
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
fill_namespace(PyObject *module)
{
    if (PyModule_Add(module, "__builtins__",
                     PyImport_ImportModule("builtins")) < 0 ||
        warn_on_version_mismatch(qualified_module_name) < 0) {
        return -1;
    }
    for (ModuleFunction *function : module_functions) {
        if (intern_parameter_names(function->signature) < 0) {
            return -1;
        }
    }
    bool registered = false;
    if (add_to_sys_modules(module, qualified_module_name, &registered) < 0) {
        return -1;
    }
    PyObject *module_name = PyUnicode_FromString(qualified_module_name);
    int result = module_name == nullptr ? -1 : 0;
    for (ModuleFunction *function : module_functions) {
        if (result == 0) {
            result = add_module_function(module, *function, module_name,
                                         source_path);
        }
    }
    Py_XDECREF(module_name);
    if (result == 0) {
        result = PyModule_Add(module, "__test__", PyDict_New());
    }
    if (result < 0 && registered) {
        // Leave no half-made module behind under the qualified name.
        remove_from_sys_modules(qualified_module_name);
    }
    return result;
}

int
exec_module(PyObject *module)
{
    if (module_reference != nullptr) {
        if (module_reference == module) {
            return 0;  // executed again, as a reload does: nothing changes
        }
        PyErr_SetString(PyExc_RuntimeError,
                        "Module '_accel_native' has already been imported. "
                        "Re-initialisation is not supported.");
        return -1;
    }
    module_reference = Py_NewRef(module);
    if (fill_namespace(module) < 0) {
        Py_CLEAR(module_reference);
        return -1;
    }
    // Settle the kernel variant now, under the interpreter lock, rather
    // than in the first call.
    compositing::choose_kernel_variant();
    return 0;
}

// ---- slots and definition --------------------------------------------------

// No Py_mod_multiple_interpreters slot: the create step refuses other
// interpreters itself (above).  No Py_mod_gil slot either: a free-threaded
// interpreter then turns its lock back on, and the module has been neither
// built nor tested without it.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create_module)},
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

// The functions are added by exec, not from this table: the interpreter
// would add the table's functions anew on every create, to the module a
// second create hands back too, and with the name the module was loaded
// under as their __module__.
PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_accel_native",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = no_methods,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace tessmora

PyMODINIT_FUNC
PyInit__accel_native()
{
    return PyModuleDef_Init(&tessmora::module_definition);
}
