// Keyword binding in the manner of the interpreter's own argument parser:
// keyword names are matched first by identity with the interned parameter
// names, which settles every ordinary call without reading characters; then
// exact strings by hash and content; then str subclasses by ==, which may
// run Python code and may raise.
#include "binding.h"

#include <climits>
#include <cstring>

namespace tessmora {

int
intern_parameter_names(const Signature &signature)
{
    for (Py_ssize_t i = 0; i < signature.count; ++i) {
        if (signature.interned_names[i] != nullptr) {
            continue;
        }
        PyObject *name =
            PyUnicode_InternFromString(signature.parameters[i].name);
        if (name == nullptr) {
            return -1;
        }
        signature.interned_names[i] = name;
    }
    return 0;
}

namespace {

constexpr Py_ssize_t no_match = -1;
constexpr Py_ssize_t comparison_failed = -2;

// Every parameter required and positional-or-keyword: the interpreter's
// fixed-arity parser, whose one message also stands for a missing argument.
bool
fixed_arity(const Signature &signature)
{
    return signature.positional == signature.count &&
           signature.required_positional == signature.count;
}

int
positional_count_error(const Signature &signature, Py_ssize_t count)
{
    const bool exactly = signature.positional == signature.required_positional;
    PyErr_Format(PyExc_TypeError,
                 "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 signature.function_name, exactly ? "exactly" : "at most",
                 signature.positional, signature.positional == 1 ? "" : "s",
                 count);
    return -1;
}

// Parameter p is required and the call did not give it.
int
missing_argument_error(const Signature &signature, Py_ssize_t p)
{
    if (fixed_arity(signature)) {
        return positional_count_error(signature, p);
    }
    const Parameter &parameter = signature.parameters[p];
    if (parameter.passing == Passing::keyword_only) {
        PyErr_Format(PyExc_TypeError,
                     "%.200s() missing required keyword-only argument '%s'",
                     signature.function_name, parameter.name);
    }
    else {
        PyErr_Format(PyExc_TypeError,
                     "%.200s() missing required argument '%s' (pos %zd)",
                     signature.function_name, parameter.name, p + 1);
    }
    return -1;
}

bool
same_text(PyObject *a, PyObject *b)
{
    return PyObject_Hash(a) == PyObject_Hash(b) &&
           PyUnicode_GET_LENGTH(a) == PyUnicode_GET_LENGTH(b) &&
           PyUnicode_KIND(a) == PyUnicode_KIND(b) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b),
                       PyUnicode_GET_LENGTH(a) * PyUnicode_KIND(a)) == 0;
}

// Position in [first, end) of the parameter called `name`, no_match, or
// comparison_failed with the exception of a str subclass's __eq__ set.
Py_ssize_t
find_parameter(const Signature &signature, PyObject *name, Py_ssize_t first,
               Py_ssize_t end)
{
    PyObject *const *names = signature.interned_names;
    for (Py_ssize_t p = first; p < end; ++p) {
        if (names[p] == name) {
            return p;
        }
    }
    if (PyUnicode_CheckExact(name)) {
        for (Py_ssize_t p = first; p < end; ++p) {
            if (same_text(name, names[p])) {
                return p;
            }
        }
    }
    else if (PyUnicode_Check(name)) {
        for (Py_ssize_t p = first; p < end; ++p) {
            const int equal = PyObject_RichCompareBool(name, names[p], Py_EQ);
            if (equal < 0) {
                return comparison_failed;
            }
            if (equal) {
                return p;
            }
        }
    }
    return no_match;
}

// Why keyword `name` could not be bound to a parameter from position nargs
// on.  Always returns -1 with an exception set.
int
keyword_error(const Signature &signature, PyObject *name, Py_ssize_t nargs)
{
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings",
                     signature.function_name);
        return -1;
    }
    const Py_ssize_t given = find_parameter(signature, name, 0, nargs);
    if (given == comparison_failed) {
        return -1;
    }
    if (given != no_match) {
        PyErr_Format(PyExc_TypeError,
                     "%s() got multiple values for keyword argument '%U'",
                     signature.function_name, name);
    }
    else {
        PyErr_Format(PyExc_TypeError,
                     "%s() got an unexpected keyword argument '%U'",
                     signature.function_name, name);
    }
    return -1;
}

}  // namespace

int
bind_arguments(const Signature &signature, PyObject *const *args,
               Py_ssize_t nargs, PyObject *kwnames, PyObject **slots)
{
    const Py_ssize_t keyword_count =
        kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    if (nargs > signature.positional) {
        return positional_count_error(signature, nargs);
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        slots[i] = Py_NewRef(args[i]);
    }
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, k);
        const Py_ssize_t p =
            find_parameter(signature, name, nargs, signature.count);
        if (p == comparison_failed) {
            return -1;
        }
        if (p == no_match) {
            return keyword_error(signature, name, nargs);
        }
        // A name repeated in kwnames (possible only from C) rebinds the
        // slot; the earlier value's reference is dropped, not leaked.
        Py_XSETREF(slots[p], Py_NewRef(args[nargs + k]));
    }
    for (Py_ssize_t i = nargs; i < signature.count; ++i) {
        if (slots[i] == nullptr &&
            signature.parameters[i].presence == Presence::required) {
            return missing_argument_error(signature, i);
        }
    }
    return 0;
}

namespace {

// The interpreter's own 64-bit conversion, with its own OverflowError for
// values beyond 64 bits.
long long
as_64_bit(PyObject *integer)
{
    if constexpr (sizeof(long) >= 8) {
        return PyLong_AsLong(integer);
    }
    else {
        return PyLong_AsLongLong(integer);
    }
}

}  // namespace

int
convert_to_int32(PyObject *object, std::int32_t *value)
{
    long long wide;
    if (PyLong_Check(object)) {
        // Most arguments are small ints stored in one digit: read it
        // directly, without the general conversion's loop.
        const auto *integer = reinterpret_cast<PyLongObject *>(object);
        wide = PyUnstable_Long_IsCompact(integer)
                   ? PyUnstable_Long_CompactValue(integer)
                   : as_64_bit(object);
    }
    else {
        PyNumberMethods *number = Py_TYPE(object)->tp_as_number;
        if (number == nullptr || number->nb_int == nullptr) {
            PyErr_SetString(PyExc_TypeError, "an integer is required");
            return -1;
        }
        PyObject *result = number->nb_int(object);
        if (result == nullptr) {
            return -1;
        }
        if (!PyLong_CheckExact(result)) {
            if (!PyLong_Check(result)) {
                PyErr_Format(PyExc_TypeError,
                             "__int__ returned non-int (type %.200s)",
                             Py_TYPE(result)->tp_name);
                Py_DECREF(result);
                return -1;
            }
            if (PyErr_WarnFormat(
                    PyExc_DeprecationWarning, 1,
                    "__int__ returned non-int (type %.200s).  The ability to "
                    "return an instance of a strict subclass of int is "
                    "deprecated, and may be removed in a future version of "
                    "Python.",
                    Py_TYPE(result)->tp_name) < 0) {
                Py_DECREF(result);
                return -1;
            }
        }
        wide = as_64_bit(result);
        Py_DECREF(result);
    }
    if (wide == -1 && PyErr_Occurred()) {
        return -1;
    }
    if (wide < INT32_MIN || wide > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError,
                        "value too large to convert to int");
        return -1;
    }
    *value = static_cast<std::int32_t>(wide);
    return 0;
}

}  // namespace tessmora
