// Pixel buffer views: the module's hold, for one call, on a caller object's
// memory as a flat run of unsigned bytes.
//
// Ownership: a view made by a successful acquire_pixel_view holds one export
// of the caller's buffer and must be released exactly once, with the
// interpreter lock held, by release_pixel_view: after the kernel, or as soon
// as a later step of the call fails.  A failed acquisition holds nothing.
// A view made from None is empty (no bytes) and holds nothing either.
// Release never clears or replaces an exception that is propagating.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace tessmora {

enum class PixelAccess : std::uint8_t { writable, read_only };

struct PixelView {
    Py_buffer buffer;    // the exporter's record, valid while `held`
    std::uint8_t *data;  // byte 0; null for an empty view
    Py_ssize_t length;   // bytes
    bool held;
};

// 0 and a view (possibly empty), or -1 with an exception set and nothing
// held.
int
acquire_pixel_view(PyObject *object, PixelAccess access, PixelView *view);

void
release_pixel_view(PixelView *view);

// Hands a buffer back to its exporter, keeping the exception that is
// propagating, if any, and letting no other escape.
void
return_buffer(Py_buffer *buffer);

}  // namespace tessmora
