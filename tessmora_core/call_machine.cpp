// The call sequence shared by every module function, and the making of its
// function objects.  The order of the steps is what callers observe: all
// integers are converted before any view is acquired, so a bad integer is
// reported even when a buffer is also wrong, and the views are acquired and
// released destination first.
#include "call_machine.h"

#include <frameobject.h>

#include <cstdint>

namespace tessmora {

namespace {

using enum ParameterKind;

void
release_views(PixelView *views, Py_ssize_t count)
{
    for (Py_ssize_t i = 0; i < count; ++i) {
        release_pixel_view(&views[i]);
    }
}

// An exact int of one digit, as nearly every argument is, converted here
// without a call; convert_to_int32 gives it the same value, and takes
// everything else.
inline int
convert_argument(PyObject *object, std::int32_t *value)
{
    if (PyLong_CheckExact(object)) {
        const auto *integer = reinterpret_cast<PyLongObject *>(object);
        if (PyUnstable_Long_IsCompact(integer)) {
            const Py_ssize_t compact = PyUnstable_Long_CompactValue(integer);
            if (compact >= INT32_MIN && compact <= INT32_MAX) {
                *value = static_cast<std::int32_t>(compact);
                return 0;
            }
        }
    }
    return convert_to_int32(object, value);
}

// Converts the integer arguments in parameter order; -1 at the first
// failure.
int
convert_integers(const Signature &signature, CallValues &values)
{
    Py_ssize_t converted = 0;
    for (Py_ssize_t p = 0; p < signature.count; ++p) {
        if (signature.parameters[p].kind == int32 &&
            convert_argument(values.arguments[p],
                             &values.integers[converted++]) < 0) {
            return -1;
        }
    }
    return 0;
}

// Acquires one view per buffer parameter, in parameter order, and counts
// them in *acquired.  On a failure the views already held are released, in
// the same order, and -1 is returned.
int
acquire_views(const Signature &signature, CallValues &values,
              Py_ssize_t *acquired)
{
    Py_ssize_t view_count = 0;
    for (Py_ssize_t p = 0; p < signature.count; ++p) {
        const ParameterKind kind = signature.parameters[p].kind;
        if (!is_buffer(kind)) {
            continue;
        }
        PixelView &next = values.views[view_count++];
        PyObject *object = values.arguments[p];
        if (kind == optional_read_only_pixels && object == Py_None) {
            next = PixelView{};
            continue;
        }
        const PixelAccess access = kind == writable_pixels
                                       ? PixelAccess::writable
                                       : PixelAccess::read_only;
        if (acquire_pixel_view(object, access, &next) < 0) {
            release_views(values.views, view_count - 1);
            return -1;
        }
    }
    *acquired = view_count;
    return 0;
}

// Adds a frame of the function's own code object to the pending
// exception's traceback, right below the caller's frame.  A frame that
// cannot be made costs the entry, never the exception.
void
add_traceback_entry(const ModuleFunction &function, PyObject *module)
{
    PyObject *pending = PyErr_GetRaisedException();
    PyFrameObject *frame =
        PyFrame_New(PyThreadState_Get(), function.traceback_code,
                    PyModule_GetDict(module), nullptr);
    if (frame == nullptr) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
    if (frame != nullptr) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

// The code object of the function's traceback entries.
PyCodeObject *
make_traceback_code(const ModuleFunction &function, PyObject *owner_name,
                    const char *source_path)
{
    PyObject *qualified_name = PyUnicode_FromFormat(
        "%U.%s", owner_name, function.signature.function_name);
    if (qualified_name == nullptr) {
        return nullptr;
    }
    const char *text = PyUnicode_AsUTF8(qualified_name);
    PyCodeObject *code =
        text == nullptr
            ? nullptr
            : PyCode_NewEmpty(source_path, text, function.traceback_line);
    Py_DECREF(qualified_name);
    return code;
}

// Made the first time the function is readied; kept for the process.
int
ensure_traceback_code(ModuleFunction &function, PyObject *owner_name,
                      const char *source_path)
{
    if (function.traceback_code == nullptr) {
        function.traceback_code =
            make_traceback_code(function, owner_name, source_path);
        if (function.traceback_code == nullptr) {
            return -1;
        }
    }
    return 0;
}

// Binds, runs the body over the receiver and the bound slots, drops the
// slots; a failure gains the traceback entry, in `module`'s namespace.
PyObject *
call_function(const ModuleFunction &function, PyObject **slots,
              PyObject *receiver, PyObject *module, PyObject *const *args,
              size_t nargsf, PyObject *kwnames)
{
    int result = bind_arguments(function.signature, args,
                                PyVectorcall_NARGS(nargsf), kwnames, slots);
    if (result == 0) {
        result = function.body(function.signature, receiver, slots);
    }
    for (Py_ssize_t i = 0; i < function.signature.count; ++i) {
        Py_XDECREF(slots[i]);
    }
    if (result < 0) {
        add_traceback_entry(function, module);
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace

// Everything after binding: the integers, then the views, then the kernel
// step; the views are released in acquisition order afterwards.
int
run_low_level_call(const Signature &signature, CallValues values,
                   KernelStep kernel_step)
{
    Py_ssize_t view_count;
    if (convert_integers(signature, values) < 0 ||
        acquire_views(signature, values, &view_count) < 0) {
        return -1;
    }
    const int result = kernel_step(values);
    release_views(values.views, view_count);
    return result;
}

PyObject *
call_module_function(const ModuleFunction &function, PyObject **slots,
                     PyObject *module, PyObject *const *args, size_t nargsf,
                     PyObject *kwnames)
{
    return call_function(function, slots, module, module, args, nargsf,
                         kwnames);
}

PyObject *
call_method_function(const ModuleFunction &function, PyObject **slots,
                     PyObject *self, PyTypeObject *defining_class,
                     PyObject *const *args, size_t nargsf, PyObject *kwnames)
{
    PyObject *module = PyType_GetModule(defining_class);
    if (module == nullptr) {
        return nullptr;
    }
    return call_function(function, slots, self, module, args, nargsf, kwnames);
}

int
prepare_method_function(ModuleFunction &function, PyObject *owner_name,
                        const char *source_path)
{
    if (intern_parameter_names(function.signature) < 0) {
        return -1;
    }
    return ensure_traceback_code(function, owner_name, source_path);
}

int
add_module_function(PyObject *module, ModuleFunction &function,
                    PyObject *module_name, const char *source_path)
{
    if (ensure_traceback_code(function, module_name, source_path) < 0) {
        return -1;
    }
    PyObject *callable =
        PyCMethod_New(function.method, module, module_name, nullptr);
    if (callable == nullptr) {
        return -1;
    }
    return PyModule_Add(module, function.method->ml_name, callable);
}

}  // namespace tessmora
