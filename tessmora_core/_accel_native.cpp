// tessmora_core._accel_native: the interpreter's entry into the compositing
// kernels.
//
// This file owns the module's life (create and exec of multi-phase
// initialisation) and the two functions' call sequences.  A call is bound
// and its integers converted (binding.h), its buffers viewed (pixel_view.h),
// its byte extents checked (compositing/compositing.h), and only then is the
// interpreter lock released around the kernel.  Every failure unwinds what
// is held and leaves the caller's bytes untouched.
//
// The module is process-wide: one module object in one interpreter per
// process, kept until the process ends, with no per-module state and so no
// traverse, clear or free.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "binding.h"
#include "compositing/compositing.h"
#include "pixel_view.h"

namespace tessmora {
namespace {

constexpr const char *qualified_module_name = "tessmora_core._accel_native";
constexpr const char *source_path = "tessmora_core/_accel_native.cpp";

// ---- process-wide state ----------------------------------------------------

// The interpreter that first created the module; -1 until then, never reset.
std::int64_t main_interpreter_id = -1;
// The module on which exec started; strong, dropped again if exec fails.
PyObject *module_reference = nullptr;

// ---- the two functions' parameters -----------------------------------------

using enum ParameterKind;

// alpha_blit_rgba_u8's parameters in call order.  They order its table and
// name the values its kernel call is built from.
enum class AlphaBlit : std::uint8_t {
    destination,
    destination_width,
    source,
    source_width,
    mask,
    mask_width,
    mask_channels,
    destination_x0,
    destination_y0,
    source_x0,
    source_y0,
    copy_width,
    copy_height,
};

constexpr Parameter alpha_blit_parameters[] = {
    {AlphaBlit::destination, "destination", writable_pixels},
    {AlphaBlit::destination_width, "destination_width", int32},
    {AlphaBlit::source, "source", read_only_pixels},
    {AlphaBlit::source_width, "source_width", int32},
    {AlphaBlit::mask, "mask", optional_read_only_pixels},
    {AlphaBlit::mask_width, "mask_width", int32},
    {AlphaBlit::mask_channels, "mask_channels", int32},
    {AlphaBlit::destination_x0, "destination_x0", int32},
    {AlphaBlit::destination_y0, "destination_y0", int32},
    {AlphaBlit::source_x0, "source_x0", int32},
    {AlphaBlit::source_y0, "source_y0", int32},
    {AlphaBlit::copy_width, "copy_width", int32},
    {AlphaBlit::copy_height, "copy_height", int32},
};
static_assert(rows_follow_their_ids(alpha_blit_parameters));

// blend_solid_mask_rgba_u8's parameters in call order, likewise.
enum class SolidMaskBlend : std::uint8_t {
    destination,
    frame_width,
    frame_height,
    mask,
    mask_width,
    mask_height,
    x,
    y,
    red,
    green,
    blue,
    alpha,
};

constexpr Parameter solid_mask_blend_parameters[] = {
    {SolidMaskBlend::destination, "destination", writable_pixels},
    {SolidMaskBlend::frame_width, "frame_width", int32},
    {SolidMaskBlend::frame_height, "frame_height", int32},
    {SolidMaskBlend::mask, "mask", read_only_pixels},
    {SolidMaskBlend::mask_width, "mask_width", int32},
    {SolidMaskBlend::mask_height, "mask_height", int32},
    {SolidMaskBlend::x, "x", int32},
    {SolidMaskBlend::y, "y", int32},
    {SolidMaskBlend::red, "red", int32},
    {SolidMaskBlend::green, "green", int32},
    {SolidMaskBlend::blue, "blue", int32},
    {SolidMaskBlend::alpha, "alpha", int32},
};
static_assert(rows_follow_their_ids(solid_mask_blend_parameters));

// The table a parameter enum belongs to, for the slots below.
constexpr ParameterTable
parameters_of(AlphaBlit)
{
    return alpha_blit_parameters;
}

constexpr ParameterTable
parameters_of(SolidMaskBlend)
{
    return solid_mask_blend_parameters;
}

// ---- one call's values -----------------------------------------------------

constexpr ParameterTable parameter_tables[] = {alpha_blit_parameters,
                                               solid_mask_blend_parameters};

// The most that any one function's table holds of what `count` counts.
constexpr std::size_t
most_of_any_function(std::size_t (*count)(ParameterTable))
{
    std::size_t most = 0;
    for (const ParameterTable table : parameter_tables) {
        most = std::max(most, count(table));
    }
    return most;
}

constexpr std::size_t max_parameters =
    most_of_any_function([](ParameterTable table) { return table.size(); });
constexpr std::size_t max_integers = most_of_any_function(
    [](ParameterTable table) { return count_integers(table, table.size()); });
constexpr std::size_t max_views = most_of_any_function(
    [](ParameterTable table) { return count_buffers(table, table.size()); });

// What one call brings to its kernel: the argument objects, the converted
// integers and one view per buffer parameter, each in parameter order, and
// each read by parameter name through argument(), integer() and view().
struct CallValues {
    PyObject *arguments[max_parameters];
    std::int32_t integers[max_integers];
    PixelView views[max_views];
};

// Where an integer parameter's value sits in CallValues::integers, counted
// from its table when the program is compiled.  Made from the parameter's
// enum value; an enum value that names a buffer does not compile.
struct IntegerSlot {
    template <typename Id>
    consteval IntegerSlot(Id id)
        : index(count_integers(parameters_of(id), position_of(id)))
    {
        if (is_buffer(parameters_of(id)[position_of(id)].kind)) {
            throw "a buffer parameter has no integer value";
        }
    }

    std::size_t index;
};

// The same for a buffer parameter's view in CallValues::views.
struct ViewSlot {
    template <typename Id>
    consteval ViewSlot(Id id)
        : index(count_buffers(parameters_of(id), position_of(id)))
    {
        if (!is_buffer(parameters_of(id)[position_of(id)].kind)) {
            throw "an integer parameter has no view";
        }
    }

    std::size_t index;
};

template <typename Id>
PyObject *
argument(const CallValues &values, Id id)
{
    return values.arguments[position_of(id)];
}

std::int32_t
integer(const CallValues &values, IntegerSlot slot)
{
    return values.integers[slot.index];
}

const PixelView &
view(const CallValues &values, ViewSlot slot)
{
    return values.views[slot.index];
}

// Builds the function's kernel call from converted values and runs it,
// releasing the interpreter lock around the kernel; -1 with an exception set
// if the call is refused first.
using KernelStep = int (*)(const CallValues &values);

struct ModuleFunction {
    Signature signature;
    PyMethodDef *method;
    KernelStep kernel_step;
    // Names the function in the traceback entry of every exception that
    // leaves a call; made by exec, pointing at the function's kernel step.
    PyCodeObject *traceback_code;
    int traceback_line;
    char text_signature[400];
};

// ---- the call sequence shared by both functions ----------------------------

void
release_views(PixelView *views, Py_ssize_t count)
{
    for (Py_ssize_t i = 0; i < count; ++i) {
        release_pixel_view(&views[i]);
    }
}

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

// Converts the integer arguments in parameter order; -1 at the first
// failure.
int
convert_integers(const Signature &signature, CallValues &values)
{
    Py_ssize_t converted = 0;
    for (Py_ssize_t p = 0; p < signature.count; ++p) {
        if (signature.parameters[p].kind == int32 &&
            convert_to_int32(values.arguments[p],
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

// Everything after binding: the integers, then the views, then the kernel
// step; the views are released in acquisition order afterwards.
int
run_bound_call(const ModuleFunction &function, CallValues &values)
{
    Py_ssize_t view_count;
    if (convert_integers(function.signature, values) < 0 ||
        acquire_views(function.signature, values, &view_count) < 0) {
        return -1;
    }
    const int result = function.kernel_step(values);
    release_views(values.views, view_count);
    return result;
}

PyObject *
call_module_function(ModuleFunction &function, PyObject *module,
                     PyObject *const *args, size_t nargsf, PyObject *kwnames)
{
    CallValues values;
    for (PyObject *&slot : values.arguments) {
        slot = nullptr;
    }
    int result =
        bind_arguments(function.signature, args, PyVectorcall_NARGS(nargsf),
                       kwnames, values.arguments);
    if (result == 0) {
        result = run_bound_call(function, values);
    }
    for (PyObject *slot : values.arguments) {
        Py_XDECREF(slot);
    }
    if (result < 0) {
        add_traceback_entry(function, module);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Checks the call's byte extents, then runs its kernel with the interpreter
// lock released: the one place the lock is let go, and it is let go even
// when the kernel has nothing to do.
template <typename Call>
int
check_and_run(const Call &call,
              bool (*check_bounds)(const Call &,
                                   compositing::BoundsViolation *),
              void (*kernel)(const Call &))
{
    compositing::BoundsViolation violation;
    if (!check_bounds(call, &violation)) {
        char text[256];
        compositing::describe_bounds_violation(violation, text, sizeof text);
        PyErr_SetString(PyExc_ValueError, text);
        return -1;
    }
    PyThreadState *thread = PyEval_SaveThread();
    kernel(call);
    PyEval_RestoreThread(thread);
    return 0;
}

compositing::WritableBytes
writable_bytes(const PixelView &view)
{
    return {view.data, view.length};
}

compositing::ReadOnlyBytes
read_only_bytes(const PixelView &view)
{
    return {view.data, view.length};
}

// ---- alpha_blit_rgba_u8 ----------------------------------------------------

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
    return check_and_run(call, compositing::check_alpha_blit_bounds,
                         compositing::alpha_blit_rgba_u8);
}

// ---- blend_solid_mask_rgba_u8 ----------------------------------------------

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
    return check_and_run(call, compositing::check_solid_mask_blend_bounds,
                         compositing::blend_solid_mask_rgba_u8);
}

// ---- function objects ------------------------------------------------------

PyObject *alpha_blit_interned[std::size(alpha_blit_parameters)];
PyObject *solid_mask_blend_interned[std::size(solid_mask_blend_parameters)];

PyObject *
alpha_blit_entry(PyObject *, PyObject *const *, size_t, PyObject *);
PyObject *
solid_mask_blend_entry(PyObject *, PyObject *const *, size_t, PyObject *);

// ml_doc is filled in by exec with the text signature alone, which gives
// inspect.signature the parameters and leaves __doc__ None.
PyMethodDef alpha_blit_method = {"alpha_blit_rgba_u8",
                                 _PyCFunction_CAST(alpha_blit_entry),
                                 METH_FASTCALL | METH_KEYWORDS, nullptr};
PyMethodDef solid_mask_blend_method = {
    "blend_solid_mask_rgba_u8", _PyCFunction_CAST(solid_mask_blend_entry),
    METH_FASTCALL | METH_KEYWORDS, nullptr};

ModuleFunction alpha_blit_function = {
    .signature = {"alpha_blit_rgba_u8", alpha_blit_parameters,
                  std::size(alpha_blit_parameters), alpha_blit_interned},
    .method = &alpha_blit_method,
    .kernel_step = build_and_run_alpha_blit,
    .traceback_code = nullptr,
    .traceback_line = alpha_blit_line,
    .text_signature = {},
};

ModuleFunction solid_mask_blend_function = {
    .signature = {"blend_solid_mask_rgba_u8", solid_mask_blend_parameters,
                  std::size(solid_mask_blend_parameters),
                  solid_mask_blend_interned},
    .method = &solid_mask_blend_method,
    .kernel_step = build_and_run_solid_mask_blend,
    .traceback_code = nullptr,
    .traceback_line = solid_mask_blend_line,
    .text_signature = {},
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

// "name($module, a, b, ...)\n--\n\n": the form the interpreter reads a
// builtin's __text_signature__ from.
void
write_text_signature(ModuleFunction &function)
{
    char *out = function.text_signature;
    const std::size_t size = sizeof function.text_signature;
    int used = std::snprintf(out, size, "%s($module",
                             function.signature.function_name);
    for (Py_ssize_t p = 0; p < function.signature.count; ++p) {
        used += std::snprintf(out + used, size - used, ", %s",
                              function.signature.parameters[p].name);
    }
    std::snprintf(out + used, size - used, ")\n--\n\n");
    function.method->ml_doc = out;
}

// Signature text and traceback code object; made once per process.
int
make_function_metadata(ModuleFunction &function)
{
    if (function.traceback_code != nullptr) {
        return 0;
    }
    write_text_signature(function);
    char qualified_name[128];
    std::snprintf(qualified_name, sizeof qualified_name, "%s.%s",
                  qualified_module_name, function.signature.function_name);
    function.traceback_code =
        PyCode_NewEmpty(source_path, qualified_name, function.traceback_line);
    return function.traceback_code == nullptr ? -1 : 0;
}

int
add_function(PyObject *module, ModuleFunction &function, PyObject *module_name)
{
    PyObject *callable =
        PyCMethod_New(function.method, module, module_name, nullptr);
    if (callable == nullptr) {
        return -1;
    }
    return PyModule_Add(module, function.method->ml_name, callable);
}

// ---- module create and exec ------------------------------------------------

// Copies spec.<from> into the module namespace as <to>; a missing attribute
// is skipped, and with `skip_none` so is None.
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
    PyObject *module_dict = PyModule_GetDict(module);
    if (copy_spec_attribute(spec, module_dict, "loader", "__loader__", false) <
            0 ||
        copy_spec_attribute(spec, module_dict, "origin", "__file__", false) <
            0 ||
        copy_spec_attribute(spec, module_dict, "parent", "__package__",
                            false) < 0 ||
        copy_spec_attribute(spec, module_dict, "submodule_search_locations",
                            "__path__", true) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

// A warning, not an error: a module built for another minor version may
// still work, and the caller's warning filters decide.
int
warn_on_version_mismatch()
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

// Adds the module to sys.modules under its qualified name when it was
// loaded under another one.  *added tells whether it did.
int
register_qualified_name(PyObject *module, bool *added)
{
    PyObject *modules = PyImport_GetModuleDict();
    const int present = PyDict_ContainsString(modules, qualified_module_name);
    if (present != 0) {
        return present < 0 ? -1 : 0;
    }
    *added = true;
    return PyDict_SetItemString(modules, qualified_module_name, module);
}

int
fill_namespace(PyObject *module)
{
    if (PyModule_Add(module, "__builtins__",
                     PyImport_ImportModule("builtins")) < 0) {
        return -1;
    }
    if (warn_on_version_mismatch() < 0) {
        return -1;
    }
    for (ModuleFunction *function : module_functions) {
        if (intern_parameter_names(function->signature) < 0) {
            return -1;
        }
    }
    bool registered = false;
    if (register_qualified_name(module, &registered) < 0) {
        return -1;
    }
    PyObject *module_name = PyUnicode_FromString(qualified_module_name);
    int result = module_name == nullptr ? -1 : 0;
    for (ModuleFunction *function : module_functions) {
        if (result == 0) {
            result = make_function_metadata(*function);
        }
        if (result == 0) {
            result = add_function(module, *function, module_name);
        }
    }
    Py_XDECREF(module_name);
    if (result == 0) {
        result = PyModule_Add(module, "__test__", PyDict_New());
    }
    if (result < 0 && registered) {
        // Leave no half-made module behind under the qualified name.
        PyObject *pending = PyErr_GetRaisedException();
        if (PyDict_DelItemString(PyImport_GetModuleDict(),
                                 qualified_module_name) < 0) {
            PyErr_Clear();
        }
        PyErr_SetRaisedException(pending);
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

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create_module)},
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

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
