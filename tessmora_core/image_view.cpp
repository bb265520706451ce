// Acquiring an image view asks the exporter for its strides and format, and
// checks, in this order, the number of dimensions, the shape, the item
// format and size, the row-major layout and the size limit; the first that
// fails is reported.  A frame is asked for writable; an exporter that
// refuses that but would lend its bytes read-only is reported as read-only.
#include "image_view.h"

#include <climits>
#include <cstdio>

#include "buffer_format.h"

namespace tessmora {

namespace {

constexpr int writable_request = PyBUF_RECORDS;  // strides, format, writable
constexpr int read_only_request = PyBUF_RECORDS_RO;  // strides, format

const char *
expected_shape(ImageShape shape)
{
    switch (shape) {
    case ImageShape::rgba: return "(height, width, 4)";
    case ImageShape::coverage: return "(height, width)";
    case ImageShape::mask:
        return "(height, width) or (height, width, channels)";
    }
    return "";
}

// "(1080, 1920, 3)", cut to the room.
void
format_extents(const Py_ssize_t *extents, int count, char (&text)[96])
{
    int used = std::snprintf(text, sizeof text, "(");
    for (int d = 0; d < count && used < static_cast<int>(sizeof text); ++d) {
        used += std::snprintf(text + used, sizeof text - used,
                              d == 0 ? "%zd" : ", %zd", extents[d]);
    }
    if (count == 1 && used < static_cast<int>(sizeof text)) {
        used += std::snprintf(text + used, sizeof text - used, ",");
    }
    if (used < static_cast<int>(sizeof text)) {
        std::snprintf(text + used, sizeof text - used, ")");
    }
}

bool
shape_fits(const Py_buffer &buffer, ImageShape shape)
{
    switch (shape) {
    case ImageShape::rgba: return buffer.ndim == 3 && buffer.shape[2] == 4;
    case ImageShape::coverage: return buffer.ndim == 2;
    case ImageShape::mask:
        return buffer.ndim == 2 || (buffer.ndim == 3 && buffer.shape[2] >= 1);
    }
    return false;
}

// Row-major with no gap: each extent's stride the product of the extents
// after it.  An extent of 1 may carry any stride, as NumPy lets it.
bool
row_major(const Py_buffer &buffer)
{
    if (buffer.strides == nullptr) {
        return true;
    }
    Py_ssize_t step = buffer.itemsize;
    for (int d = buffer.ndim - 1; d >= 0; --d) {
        if (buffer.shape[d] == 0) {
            return true;
        }
        if (buffer.shape[d] > 1 && buffer.strides[d] != step) {
            return false;
        }
        step *= buffer.shape[d];
    }
    return true;
}

// The checks after a successful request; -1 with ValueError set.
int
check_image_buffer(const Py_buffer &buffer, ImageShape shape,
                   const Subject &subject)
{
    if (buffer.shape == nullptr || !shape_fits(buffer, shape)) {
        char got[96];
        describe_shape(buffer, got);
        return raise_about(PyExc_ValueError, subject,
                           "expected shape %s, got %s", expected_shape(shape),
                           got);
    }
    FormatError format_error;
    if (buffer.itemsize != 1 ||
        !check_buffer_format(buffer.format, "unsigned char", &format_error)) {
        return raise_about(PyExc_ValueError, subject,
                           "expected uint8 items, got format '%s'",
                           buffer.format == nullptr ? "B" : buffer.format);
    }
    if (check_row_major(buffer, subject) < 0) {
        return -1;
    }
    if (buffer.shape[0] > INT32_MAX || buffer.shape[1] > INT32_MAX ||
        (buffer.ndim == 3 && buffer.shape[2] > INT32_MAX)) {
        return raise_about(PyExc_ValueError, subject,
                           "%zd x %zd pixels is more than the kernels address",
                           buffer.shape[1], buffer.shape[0]);
    }
    return 0;
}

// The exporter refused a writable request: tell a read-only buffer apart
// from any other refusal, which reaches the caller as the exporter raised it.
int
refused_writable(PyObject *object, const Subject &subject)
{
    if (!PyErr_ExceptionMatches(PyExc_BufferError) &&
        !PyErr_ExceptionMatches(PyExc_ValueError) &&
        !PyErr_ExceptionMatches(PyExc_TypeError)) {
        return -1;
    }
    PyObject *refusal = PyErr_GetRaisedException();
    Py_buffer probe;
    if (PyObject_GetBuffer(object, &probe, read_only_request) < 0) {
        PyErr_Clear();
        PyErr_SetRaisedException(refusal);
        return -1;
    }
    const bool read_only = probe.readonly != 0;
    return_buffer(&probe);
    if (!read_only) {
        PyErr_SetRaisedException(refusal);
        return -1;
    }
    Py_DECREF(refusal);
    return raise_about(PyExc_ValueError, subject,
                       "read-only, but the call changes it in place");
}

}  // namespace

void
describe_shape(const Py_buffer &buffer, char (&text)[96])
{
    if (buffer.shape != nullptr) {
        format_extents(buffer.shape, buffer.ndim, text);
    }
    else {
        std::snprintf(text, sizeof text,
                      "a buffer of %zd bytes without a shape", buffer.len);
    }
}

int
check_row_major(const Py_buffer &buffer, const Subject &subject)
{
    if (buffer.suboffsets == nullptr && row_major(buffer)) {
        return 0;
    }
    char strides[96] = "(?)";
    if (buffer.strides != nullptr) {
        format_extents(buffer.strides, buffer.ndim, strides);
    }
    return raise_about(PyExc_ValueError, subject,
                       "not C-contiguous (strides %s); its rows must lie one "
                       "after another with no gap",
                       buffer.suboffsets != nullptr ? "with suboffsets"
                                                    : strides);
}

int
acquire_image_view(PyObject *object, ImageShape shape, PixelAccess access,
                   const Subject &subject, ImageView *view)
{
    *view = ImageView{};
    if (!PyObject_CheckBuffer(object)) {
        return raise_about(PyExc_TypeError, subject,
                           "expected a buffer of shape %s, such as a NumPy "
                           "uint8 array, got %T",
                           expected_shape(shape), object);
    }
    const bool writable = access == PixelAccess::writable;
    if (PyObject_GetBuffer(object, &view->buffer,
                           writable ? writable_request : read_only_request) <
        0) {
        return writable ? refused_writable(object, subject) : -1;
    }
    if (check_image_buffer(view->buffer, shape, subject) < 0) {
        return_buffer(&view->buffer);
        return -1;
    }
    const Py_buffer &buffer = view->buffer;
    view->held = true;
    view->data = static_cast<std::uint8_t *>(buffer.buf);
    view->height = static_cast<std::int32_t>(buffer.shape[0]);
    view->width = static_cast<std::int32_t>(buffer.shape[1]);
    view->channels =
        buffer.ndim == 3 ? static_cast<std::int32_t>(buffer.shape[2]) : 1;
    view->length = static_cast<std::int64_t>(buffer.shape[0]) *
                   buffer.shape[1] * view->channels;
    if (view->length > buffer.len) {
        view->length = buffer.len;  // claims no byte the exporter leaves out
    }
    return 0;
}

void
release_image_view(ImageView *view)
{
    if (!view->held) {
        return;
    }
    view->held = false;
    return_buffer(&view->buffer);
}

}  // namespace tessmora
