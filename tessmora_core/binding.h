// Keyword binding and integer conversion for the module functions of both
// extension modules.
//
// One table per function drives the binder.  A parameter is
// positional-or-keyword or keyword-only, and required or defaulted; a call
// fills one slot per parameter it is given, and leaves a defaulted
// parameter's slot null when it is not, for the function's own conversion
// to read as its default.  Slots hold strong references; the caller drops
// them, on success and on failure alike.  The tables are constant
// expressions, so the room a call's values take is checked against them
// when the program is compiled (call_machine.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace tessmora {

// What a parameter takes.  The first four are the low-level module's,
// which the call machine converts by kind; the public calls convert the
// others themselves (frame_arguments.h).
enum class ParameterKind : std::uint8_t {
    int32,
    writable_pixels,
    read_only_pixels,
    optional_read_only_pixels,  // None means "absent", not an empty view
    frame,                      // writable (height, width, 4) uint8
    image,                      // (height, width, 4) uint8
    coverage,                   // (height, width) uint8
    optional_mask,              // (height, width[, channels]) uint8, or None
    position,                   // (x, y)
    source_region,              // (left, top) or (left, top, right, bottom)
    colour,                     // (red, green, blue)
    alpha,                      // 0..255
    items,                      // a sequence of (buffer, (x, y))
    draws,                      // (count, 3) int32: glyph index, x, y
    masks,                      // a sequence of coverage masks
};

// A pixel buffer of the low-level module, which the call machine views.
constexpr bool
is_buffer(ParameterKind kind)
{
    return kind == ParameterKind::writable_pixels ||
           kind == ParameterKind::read_only_pixels ||
           kind == ParameterKind::optional_read_only_pixels;
}

// How a defaulted parameter of this kind reads in a text signature; its
// conversion gives the same value for a slot the call left null.  Null for
// a kind without a default.
constexpr const char *
default_text(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::position:
    case ParameterKind::source_region: return "(0, 0)";
    case ParameterKind::optional_mask: return "None";
    case ParameterKind::alpha: return "255";
    default: return nullptr;
    }
}

enum class Presence : std::uint8_t { required, defaulted };
enum class Passing : std::uint8_t { positional_or_keyword, keyword_only };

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
    consteval Parameter(Id id, const char *name, ParameterKind kind,
                        Presence presence = Presence::required,
                        Passing passing = Passing::positional_or_keyword)
        : position(position_of(id)), name(name), kind(kind),
          presence(presence), passing(passing)
    {
        if (presence == Presence::defaulted && default_text(kind) == nullptr) {
            throw "this kind of parameter has no default";
        }
    }

    std::size_t position;
    const char *name;
    ParameterKind kind;
    Presence presence;
    Passing passing;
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
    // The parameters that may be given by position, and how many of those
    // must be; with both equal to count the messages are those of the
    // interpreter's fixed-arity parser, else those of its keyword parser.
    Py_ssize_t positional;
    Py_ssize_t required_positional;
};

// The signature of a function from its table, keyword-only parameters
// last and no required positional parameter after a defaulted one.
consteval Signature
make_signature(const char *function_name, ParameterTable table,
               PyObject **interned_names)
{
    Py_ssize_t positional = 0;
    Py_ssize_t required_positional = 0;
    bool keyword_only_seen = false;
    for (const Parameter &parameter : table) {
        if (parameter.passing == Passing::keyword_only) {
            keyword_only_seen = true;
            continue;
        }
        if (keyword_only_seen) {
            throw "a positional parameter after a keyword-only one";
        }
        ++positional;
        if (parameter.presence == Presence::required) {
            if (required_positional != positional - 1) {
                throw "a required parameter after a defaulted one";
            }
            ++required_positional;
        }
    }
    return Signature{
        .function_name = function_name,
        .parameters = table.data(),
        .count = static_cast<Py_ssize_t>(table.size()),
        .interned_names = interned_names,
        .positional = positional,
        .required_positional = required_positional,
    };
}

// Makes signature.interned_names; does nothing when they exist.  -1 with an
// exception set on failure.
int
intern_parameter_names(const Signature &signature);

// Fills slots[0 .. count-1] from a vectorcall, leaving a defaulted
// parameter the call does not give null, or raises TypeError and returns
// -1.  Slots filled before a failure keep their references.
int
bind_arguments(const Signature &signature, PyObject *const *args,
               Py_ssize_t nargs, PyObject *kwnames, PyObject **slots);

// The argument's value as a signed 32-bit integer, through int itself or
// the type's __int__ slot (never __index__).  -1 with an exception set on
// failure; -1 is also an ordinary value, so test PyErr_Occurred.
int
convert_to_int32(PyObject *object, std::int32_t *value);

}  // namespace tessmora
