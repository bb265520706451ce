// The call machine: the one sequence every module function of both
// extension modules runs, from a vectorcall to its kernel and back, driven
// by the function's parameter table (binding.h).
//
// A call binds its arguments, runs the function's body over them and drops
// its argument references; the exception that leaves a failed call gains
// one traceback entry naming the function.  A method runs the same
// sequence, its instance the body's receiver where a module function's is
// its module.  The low-level module's bodies
// are one sequence (run_low_level_call): convert the integers in parameter
// order, acquire one view per buffer parameter in parameter order
// (pixel_view.h), run the function's kernel step, release the views in
// acquisition order.  Every failure unwinds what is held so far, before any
// byte is written.  A call's values live in automatic storage; nothing is
// allocated on the heap.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "binding.h"
#include "compositing/compositing.h"
#include "pixel_view.h"

namespace tessmora {

// ---- one call's values -----------------------------------------------------

// What one call of the low-level module brings to its kernel: the argument
// objects, the converted integers and one view per buffer parameter, each
// in parameter order, and each read by parameter name through argument(),
// integer() and view().  The call's frame holds them, in room sized from
// the function's table (run_low_level).
struct CallValues {
    PyObject *const *arguments;
    std::int32_t *integers;
    PixelView *views;
};

// Where an integer parameter's value sits in CallValues::integers, counted
// from its table when the program is compiled.  Made from the parameter's
// enum value, whose table `parameters_of(id)` gives (found beside the enum);
// an enum value that names a buffer does not compile.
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

inline std::int32_t
integer(const CallValues &values, IntegerSlot slot)
{
    return values.integers[slot.index];
}

inline const PixelView &
view(const CallValues &values, ViewSlot slot)
{
    return values.views[slot.index];
}

// A view's bytes as a kernel call takes them, for the pixel views here and
// the public calls' image views (image_view.h) alike.
template <typename View>
compositing::WritableBytes
writable_bytes(const View &view)
{
    return {view.data, view.length};
}

template <typename View>
compositing::ReadOnlyBytes
read_only_bytes(const View &view)
{
    return {view.data, view.length};
}

// ---- the kernel step -------------------------------------------------------

// Builds the function's kernel call from converted values and runs it
// through run_kernel_unlocked; -1 with an exception set if the call is
// refused first.
using KernelStep = int (*)(const CallValues &values);

// The body of a low-level function: its integers, its views, its kernel
// step, its views released; `values` has room for the function's table.
int
run_low_level_call(const Signature &signature, CallValues values,
                   KernelStep kernel_step);

// The same as a function body, with room for exactly what `table` holds.
template <const auto &table, KernelStep kernel_step>
int
run_low_level(const Signature &signature, PyObject *,
              PyObject *const *arguments)
{
    constexpr std::size_t integers = count_integers(table, std::size(table));
    constexpr std::size_t views = count_buffers(table, std::size(table));
    std::int32_t integer_room[std::max<std::size_t>(integers, 1)];
    PixelView view_room[std::max<std::size_t>(views, 1)];
    return run_low_level_call(signature, {arguments, integer_room, view_room},
                              kernel_step);
}

// Checks the call's byte extents, then runs its kernel with the interpreter
// lock released: with run_kernels_unlocked, the one place the lock is let
// go, and it is let go even when the kernel has nothing to do.
template <typename Call>
int
run_kernel_unlocked(const Call &call,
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

// A batch's call_of as the batch kernels take it.
template <typename Call, typename CallOf>
bool
make_batch_call(const void *context, std::int64_t i, Call *call)
{
    return (*static_cast<const CallOf *>(context))(i, call);
}

// The same for a batch of `count` calls: every call's byte extents are
// checked first, a refusal naming its item ("<item_word> 12: ..."), then
// every kernel runs, in item order, within one release of the lock and one
// entry into the kernels' floating-point environment (batch_kernel).
// call_of(i, &call) builds item i's call and is false for an item that
// draws nothing; it runs with the lock released too, so it may read only
// memory the batch owns or holds exported.
template <typename Call, typename CallOf>
int
run_kernels_unlocked(Py_ssize_t count, const CallOf &call_of,
                     bool (*check_bounds)(const Call &,
                                          compositing::BoundsViolation *),
                     void (*batch_kernel)(std::int64_t,
                                          compositing::CallMaker<Call>,
                                          const void *),
                     const char *item_word)
{
    Call call{};
    compositing::BoundsViolation violation;
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (call_of(i, &call) && !check_bounds(call, &violation)) {
            char text[256];
            compositing::describe_bounds_violation(violation, text,
                                                   sizeof text);
            PyErr_Format(PyExc_ValueError, "%s %zd: %s", item_word, i, text);
            return -1;
        }
    }
    PyThreadState *thread = PyEval_SaveThread();
    batch_kernel(count, make_batch_call<Call, CallOf>, &call_of);
    PyEval_RestoreThread(thread);
    return 0;
}

// ---- the function --------------------------------------------------------

// Runs a bound call: the argument slots in parameter order, a defaulted
// parameter's null when the call left it out; `receiver` is the module of
// a module function, the instance of a method.  0, or -1 with an
// exception set.
using FunctionBody = int (*)(const Signature &signature, PyObject *receiver,
                             PyObject *const *arguments);

// A bound argument by its parameter's enum value.
template <typename Id>
PyObject *
given(PyObject *const *arguments, Id id)
{
    return arguments[position_of(id)];
}

struct ModuleFunction {
    Signature signature;
    PyMethodDef *method;
    FunctionBody body;
    // The line the function's traceback entries give: its kernel step's.
    int traceback_line;
    // Names the function in the traceback entry of every exception that
    // leaves a call; made once per process by add_module_function, or for
    // a method by prepare_method_function.
    PyCodeObject *traceback_code;
};

// Room for a text signature; make_text_signature stops the build when a
// function's does not fit.
using TextSignature = std::array<char, 2048>;

// "name($module, a, b=(0, 0), *, c=None)\n--\n\n": the form the
// interpreter reads a builtin's __text_signature__ from, which gives
// inspect.signature the parameters and leaves __doc__ None when it is all
// of ml_doc, and the documentation after it otherwise.  `self` names the
// first parameter: "$module" for a module function, "$self" for a method,
// null for none, as a type's own documentation has it.
consteval TextSignature
make_text_signature(const char *function_name, ParameterTable table,
                    const char *documentation = "",
                    const char *self = "$module")
{
    TextSignature text = {};
    std::size_t used = 0;
    const auto append = [&](const char *part) {
        for (; *part != '\0'; ++part) {
            if (used + 1 >= text.size()) {
                throw "the text signature does not fit its room";
            }
            text[used++] = *part;
        }
    };
    append(function_name);
    append("(");
    const char *separator = "";
    if (self != nullptr) {
        append(self);
        separator = ", ";
    }
    bool keyword_only = false;
    for (const Parameter &parameter : table) {
        if (parameter.passing == Passing::keyword_only && !keyword_only) {
            keyword_only = true;
            append(separator);
            append("*");
            separator = ", ";
        }
        append(separator);
        separator = ", ";
        append(parameter.name);
        if (parameter.presence == Presence::defaulted) {
            append("=");
            append(default_text(parameter.kind));
        }
    }
    append(")\n--\n\n");
    append(documentation);
    return text;
}

// The vectorcall of every module function: binds, converts and views the
// arguments, runs the kernel step and returns None, or returns null with an
// exception set that gains the function's traceback entry.
// `slots` has room for every parameter of the function, all null.
PyObject *
call_module_function(const ModuleFunction &function, PyObject **slots,
                     PyObject *module, PyObject *const *args, size_t nargsf,
                     PyObject *kwnames);

// The same for a METH_METHOD | METH_FASTCALL | METH_KEYWORDS method of a
// type made from a module (PyType_FromModuleAndSpec): `self` is the body's
// receiver, and the traceback entry's frame takes its globals from the
// defining class's module.
PyObject *
call_method_function(const ModuleFunction &function, PyObject **slots,
                     PyObject *self, PyTypeObject *defining_class,
                     PyObject *const *args, size_t nargsf, PyObject *kwnames);

// Adds the function object to `module` under the method's name, with
// `module_name` as its __module__.  The first time, it also makes the code
// object of the function's traceback entries, called
// "<module_name>.<function name>" and placed at `source_path`, line
// function.traceback_line.  -1 with an exception set on failure.
int
add_module_function(PyObject *module, ModuleFunction &function,
                    PyObject *module_name, const char *source_path);

// Readies a function that is not a module's attribute, such as a method:
// its parameter names interned and, the first time, the code object of
// its traceback entries, called "<owner_name>.<function name>"
// ("tessmora_core._frames.GlyphAtlas.blend").  -1 with an exception set
// on failure.
int
prepare_method_function(ModuleFunction &function, PyObject *owner_name,
                        const char *source_path);

// ---- a function written in one place ---------------------------------------

// A function as its module's file writes it: its name, parameter table,
// documentation ("" leaves __doc__ None), body and the line its traceback
// entries give.
struct FunctionDefinition {
    const char *name;
    ParameterTable parameters;
    const char *documentation;
    FunctionBody body;
    int traceback_line;
};

inline constexpr char module_self[] = "$module";
inline constexpr char method_self[] = "$self";

// What the interpreter needs of a defined function, all made from its
// definition: the text signature, the interned names, the method record
// with its entry point, and the record the call machine runs.  `self` as
// make_text_signature takes it: module_self for a module function,
// method_self for a method, null for a type's own call.
template <const FunctionDefinition &definition, const char *self>
struct FunctionRecords {
    // A call's argument slots, in its frame.
    static constexpr std::size_t slot_room =
        std::max<std::size_t>(definition.parameters.size(), 1);

    static constexpr TextSignature text =
        make_text_signature(definition.name, definition.parameters,
                            definition.documentation, self);
    static inline PyObject *interned[definition.parameters.size()] = {};

    static PyObject *
    module_entry(PyObject *module, PyObject *const *args, size_t nargsf,
                 PyObject *kwnames)
    {
        PyObject *slots[slot_room] = {};
        return call_module_function(function, slots, module, args, nargsf,
                                    kwnames);
    }

    static PyObject *
    method_entry(PyObject *receiver, PyTypeObject *defining_class,
                 PyObject *const *args, size_t nargsf, PyObject *kwnames)
    {
        PyObject *slots[slot_room] = {};
        return call_method_function(function, slots, receiver, defining_class,
                                    args, nargsf, kwnames);
    }

    static inline PyMethodDef method =
        self == module_self
            ? PyMethodDef{definition.name, _PyCFunction_CAST(module_entry),
                          METH_FASTCALL | METH_KEYWORDS, text.data()}
            : PyMethodDef{definition.name, _PyCFunction_CAST(method_entry),
                          METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
                          text.data()};

    static inline ModuleFunction function = {
        .signature =
            make_signature(definition.name, definition.parameters, interned),
        .method = self == nullptr ? nullptr : &method,
        .body = definition.body,
        .traceback_line = definition.traceback_line,
        .traceback_code = nullptr,
    };
};

// The record the call machine runs for a module function, and its method.
template <const FunctionDefinition &definition>
inline constexpr ModuleFunction *module_function =
    &FunctionRecords<definition, module_self>::function;

template <const FunctionDefinition &definition>
inline constexpr ModuleFunction *method_function =
    &FunctionRecords<definition, method_self>::function;

// The record of a type's own call, which has no method record.
template <const FunctionDefinition &definition>
inline constexpr ModuleFunction *type_call_function =
    &FunctionRecords<definition, nullptr>::function;

}  // namespace tessmora
