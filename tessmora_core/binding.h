// Keyword binding and integer conversion for the module's functions.
//
// One table per function drives the binder: every parameter is
// positional-or-keyword and required, so a call fills exactly one slot per
// parameter.  Slots hold strong references; the caller drops them, on
// success and on failure alike.  The tables are constant expressions, so
// the room a call's values take is checked against them when the program
// is compiled (call_machine.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace tessmora {

enum class ParameterKind : std::uint8_t {
    int32,
    writable_pixels,
    read_only_pixels,
    optional_read_only_pixels,  // None means "absent", not an empty view
};

constexpr bool
is_buffer(ParameterKind kind)
{
    return kind != ParameterKind::int32;
}

// A parameter's position in its function's call order, from the function's
// own enum of parameters, which lists them in that order.
template <typename Id>
    requires std::is_enum_v<Id>
constexpr std::size_t
position_of(Id id)
{
    return static_cast<std::size_t>(id);
}

// One row of a function's parameter table.  A row is made from the
// parameter's enum value, so that a table can be checked to follow its
// enum (rows_follow_their_ids).
struct Parameter {
    template <typename Id>
    constexpr Parameter(Id id, const char *name, ParameterKind kind)
        : position(position_of(id)), name(name), kind(kind)
    {
    }

    std::size_t position;
    const char *name;
    ParameterKind kind;
};

using ParameterTable = std::span<const Parameter>;

// True when every row stands at the position its enum value names.
constexpr bool
rows_follow_their_ids(ParameterTable table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].position != i) {
            return false;
        }
    }
    return true;
}

// How many of the parameters before position `end` are integers (or
// buffers): a parameter's index among its call's converted integers (or
// views) and, with `end` the table's size, how many of them a call has.
constexpr std::size_t
count_integers(ParameterTable table, std::size_t end)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < end; ++i) {
        count += !is_buffer(table[i].kind);
    }
    return count;
}

constexpr std::size_t
count_buffers(ParameterTable table, std::size_t end)
{
    return end - count_integers(table, end);
}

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
