/*
 * Formats the message text first, then raises it behind a prefix chosen from the subject, and
 * gives -1 for callers to return directly.
 */
#include "argument_errors.h"

#include <cstdarg>

namespace tessmora {

int
raise_about(PyObject *type, const Subject &subject, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PyObject *text = PyUnicode_FromFormatV(format, arguments);
    va_end(arguments);
    // Formatting failed and set its own exception, which stands in place of `type`.
    if (text == nullptr) {
        return -1;
    }
    if (subject.item >= 0 && subject.parameter == nullptr) {
        PyErr_Format(type, "item %zd: %U", subject.item, text);
    }
    else if (subject.item >= 0) {
        PyErr_Format(type, "item %zd: %s: %U", subject.item, subject.parameter,
                     text);
    }
    else {
        PyErr_Format(type, "%s: %U", subject.parameter, text);
    }
    Py_DECREF(text);
    return -1;
}

}  // namespace tessmora
