// Keyword binding and integer conversion for the module's functions.
//
// One table per function drives the binder: every parameter is
// positional-or-keyword and required, so a call fills exactly one slot per
// parameter.  Slots hold strong references; the caller drops them, on
// success and on failure alike.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace tessmora {

enum class ParameterKind : std::uint8_t {
    int32,
    writable_pixels,
    read_only_pixels,
    optional_read_only_pixels,  // None means "absent", not an empty view
};

struct Parameter {
    const char *name;
    ParameterKind kind;
};

// The most parameters any module function has.
constexpr Py_ssize_t max_parameters = 13;

struct Signature {
    const char *function_name;
    const Parameter *parameters;
    Py_ssize_t count;
    // Interned names, one per parameter, made by intern_parameter_names.
    // Equal names share one string across functions, since interning
    // returns the same object for the same text.
    PyObject **interned_names;
};

// Makes signature.interned_names; does nothing when they exist.  -1 with an
// exception set on failure.
int
intern_parameter_names(const Signature &signature);

// Fills slots[0 .. count-1] from a vectorcall, or raises TypeError and
// returns -1.  Slots filled before a failure keep their references.
int
bind_arguments(const Signature &signature, PyObject *const *args,
               Py_ssize_t nargs, PyObject *kwnames, PyObject **slots);

// The argument's value as a signed 32-bit integer, through int itself or
// the type's __int__ slot (never __index__).  -1 with an exception set on
// failure; -1 is also an ordinary value, so test PyErr_Occurred.
int
convert_to_int32(PyObject *object, std::int32_t *value);

}  // namespace tessmora
