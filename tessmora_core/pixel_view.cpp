// Acquiring a view asks the exporter for a C-contiguous buffer with its
// format, then checks in a fixed order (dimensions, format, item size,
// strides, suboffsets) that it really is one dimension of one-byte unsigned
// items; the first failing check is the one reported.  Writability is asked
// for through the request flags and refused, if at all, by the exporter; the
// buffer's readonly field is never consulted.
#include "pixel_view.h"

#include "buffer_format.h"

namespace tessmora {

namespace {

constexpr int writable_request =
    PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | PyBUF_WRITABLE;
constexpr int read_only_request = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT;
static_assert(writable_request == 0x3D && read_only_request == 0x3C);

constexpr std::string_view
element_name(PixelAccess access)
{
    return access == PixelAccess::writable ? "unsigned char"
                                           : "const unsigned char";
}

int
value_error(const char *text)
{
    PyErr_SetString(PyExc_ValueError, text);
    return -1;
}

// The checks after a successful request; -1 with ValueError set.
int
check_pixel_buffer(const Py_buffer &buffer, PixelAccess access)
{
    if (buffer.ndim != 1) {
        PyErr_Format(PyExc_ValueError,
                     "Buffer has wrong number of dimensions (expected %d, "
                     "got %d)",
                     1, buffer.ndim);
        return -1;
    }
    FormatError format_error;
    if (!check_buffer_format(buffer.format, element_name(access),
                             &format_error)) {
        return value_error(format_error.text);
    }
    if (buffer.itemsize != 1) {
        PyErr_Format(PyExc_ValueError,
                     "Item size of buffer (%zu byte%s) does not match size of "
                     "'%s' (%zu byte%s)",
                     static_cast<std::size_t>(buffer.itemsize),
                     buffer.itemsize > 1 ? "s" : "",
                     element_name(access).data(), std::size_t{1}, "");
        return -1;
    }
    if (buffer.len > 0) {
        const Py_ssize_t extent =
            buffer.shape != nullptr ? buffer.shape[0] : buffer.len;
        if (extent >= 2) {
            if (buffer.strides != nullptr) {
                if (buffer.strides[0] != buffer.itemsize) {
                    return value_error("Buffer and memoryview are not "
                                       "contiguous in the same dimension.");
                }
            }
            else if (buffer.suboffsets != nullptr) {
                return value_error("Buffer exposes suboffsets but no strides");
            }
        }
        if (buffer.suboffsets != nullptr && buffer.suboffsets[0] >= 0) {
            PyErr_Format(PyExc_ValueError,
                         "Buffer not compatible with direct access in "
                         "dimension %d.",
                         0);
            return -1;
        }
    }
    return 0;
}

}  // namespace

// A Python exporter's __release_buffer__ runs here, so a pending exception
// is set aside first: Python code must not run with one set, and whatever
// the release leaves behind must not replace it.
void
return_buffer(Py_buffer *buffer)
{
    if (!PyErr_Occurred()) {
        PyBuffer_Release(buffer);
        // An exporter's failing release is reported as unraisable by the
        // interpreter; clear anything it left regardless.
        PyErr_Clear();
        return;
    }
    PyObject *pending = PyErr_GetRaisedException();
    PyBuffer_Release(buffer);
    PyErr_SetRaisedException(pending);
}

int
acquire_pixel_view(PyObject *object, PixelAccess access, PixelView *view)
{
    *view = PixelView{};
    if (object == Py_None) {
        return 0;
    }
    const int flags =
        access == PixelAccess::writable ? writable_request : read_only_request;
    if (PyObject_GetBuffer(object, &view->buffer, flags) < 0) {
        return -1;
    }
    if (check_pixel_buffer(view->buffer, access) < 0) {
        return_buffer(&view->buffer);
        return -1;
    }
    view->held = true;
    view->data = static_cast<std::uint8_t *>(view->buffer.buf);
    // With one-byte items the extent and the byte length agree for any
    // exporter that keeps the protocol; should they differ, the view claims
    // no byte that either of them leaves out.
    view->length = view->buffer.len;
    if (view->buffer.shape != nullptr &&
        view->buffer.shape[0] < view->length) {
        view->length = view->buffer.shape[0];
    }
    return 0;
}

void
release_pixel_view(PixelView *view)
{
    if (!view->held) {
        return;
    }
    view->held = false;
    return_buffer(&view->buffer);
}

}  // namespace tessmora
