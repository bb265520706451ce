// The errors of the public calls: one line that names what was wrong, the
// parameter and, in a batch, the item, before any byte changes.
//
//   "frame: expected shape (height, width, 4), got (1080, 1920, 3)"
//   "item 50: mask: expected uint8 items, got format 'f'"
//   "item 7: expected a (mask, (x, y)) pair, got int"
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessmora {

// What an error is about: a parameter, a part of one item of a batch
// (counted from 0), or with no parameter the item as a whole.
struct Subject {
    const char *parameter;
    Py_ssize_t item = -1;
};

// Raises `type` with "<subject>: " and the PyUnicode_FromFormat text of
// `format`; always -1.
int
raise_about(PyObject *type, const Subject &subject, const char *format, ...);

}  // namespace tessmora
