// Test-only extension: RogueBuffer exports exactly the buffer record it is
// told to, whether or not that honours the request, so that tests can reach
// every check of a pixel view.  Its storage is a heap block of exactly the
// requested size, so a sanitizer sees any access past its end.  It counts
// requests and releases, and records the flags of each request.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <cstring>

namespace {

// Bounds the three extent arrays inside each object; read_extents drops entries past the fourth.
constexpr int max_dimensions = 4;

// Instances start zero-filled by the type's allocator, and rogue_init relies on this when it frees
// data, replaces format and tests flags for null. The extent arrays live in the object because
// exported views point straight into them.
struct RogueBuffer {
    PyObject_HEAD char *data;
    Py_ssize_t size;
    PyObject *format;  // bytes, or None for a NULL format
    Py_ssize_t itemsize;
    int ndim;
    // A false value makes rogue_getbuffer export NULL for that array, whatever the array holds.
    bool has_shape, has_strides, has_suboffsets;
    Py_ssize_t shape[max_dimensions];
    Py_ssize_t strides[max_dimensions];
    Py_ssize_t suboffsets[max_dimensions];
    bool readonly;
    bool refuse;  // fail every request with BufferError
    // Counts only requests that succeeded, while the flags list also gains an entry for a refused
    // one.
    Py_ssize_t exports;
    Py_ssize_t releases;
    PyObject *flags;  // list of the flags of every request
};

// Reads up to max_dimensions extents.  An argument left out (nullptr) takes
// `fallback`; None means the exporter gives a NULL pointer.
int
read_extents(PyObject *sequence, Py_ssize_t fallback, Py_ssize_t *out,
             bool *present)
{
    *present = sequence != Py_None;
    // An omitted argument counts as present, with just the first extent filled in, which describes
    // a one-dimensional buffer.
    if (sequence == nullptr) {
        out[0] = fallback;
        return 0;
    }
    if (sequence == Py_None) {
        return 0;
    }
    PyObject *items = PySequence_Fast(sequence, "extents must be a sequence");
    if (items == nullptr) {
        return -1;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
    // Extents are stored unchecked, negative ones included, since bad records are the purpose. An
    // empty sequence writes nothing but still counts as present.
    for (Py_ssize_t i = 0; i < n && i < max_dimensions; ++i) {
        out[i] = PyLong_AsSsize_t(PySequence_Fast_GET_ITEM(items, i));
        // -1 is a legal extent, for example a reversed stride, so it is an error only with an
        // exception pending.
        if (out[i] == -1 && PyErr_Occurred()) {
            Py_DECREF(items);
            return -1;
        }
    }
    Py_DECREF(items);
    return 0;
}

// RogueBuffer(content, format=b"B", itemsize=1, ndim=1, shape=(len,),
//             strides=(itemsize,), suboffsets=None, readonly=False,
//             refuse=False); None for format, shape or strides exports NULL.
int
rogue_init(PyObject *self_object, PyObject *args, PyObject *kwargs)
{
    auto *self = reinterpret_cast<RogueBuffer *>(self_object);
    static const char *keywords[] = {
        "content", "format",     "itemsize", "ndim",   "shape",
        "strides", "suboffsets", "readonly", "refuse", nullptr};
    Py_buffer content;
    // The starting values matter: nullptr leads read_extents to its fallback, while suboffsets
    // starts as None and so exports NULL unless given.
    PyObject *format = nullptr, *shape = nullptr, *strides = nullptr,
             *suboffsets = Py_None;
    Py_ssize_t itemsize = 1;
    int ndim = 1, readonly = 0, refuse = 0;
    if (!PyArg_ParseTupleAndKeywords(
            args, kwargs, "y*|OniOOOpp", const_cast<char **>(keywords),
            &content, &format, &itemsize, &ndim, &shape, &strides, &suboffsets,
            &readonly, &refuse)) {
        return -1;
    }
    // On the first call this frees a null pointer, which does nothing; a repeated __init__ drops
    // the old block here.
    std::free(self->data);
    // The true length is kept, so empty content exports length 0 although the block below then has
    // one byte.
    self->size = content.len;
    // Exactly the content's size, so that a sanitizer sees any access past
    // the end.
    self->data =
        static_cast<char *>(std::malloc(content.len ? content.len : 1));
    std::memcpy(self->data, content.buf, content.len);
    // The bytes are copied by now, so the caller's buffer is let go before the checks below, whose
    // error returns need not release it.
    PyBuffer_Release(&content);
    // Each accepted case leaves an owned reference in format, which Py_XSETREF then hands to the
    // object. None is stored as itself and becomes NULL on export.
    if (format == nullptr) {
        format = PyBytes_FromString("B");
    }
    else if (format == Py_None || PyBytes_Check(format)) {
        Py_INCREF(format);
    }
    else {
        PyErr_SetString(PyExc_TypeError, "format must be bytes or None");
        return -1;
    }
    Py_XSETREF(self->format, format);
    self->itemsize = itemsize;
    self->ndim = ndim;
    self->readonly = readonly;
    self->refuse = refuse;
    // The default shape counts whole items: 12 bytes at itemsize 4 give 3, and 10 bytes give 2. An
    // itemsize of zero or less would break the division, so the byte count is used instead.
    const Py_ssize_t items = itemsize > 0 ? self->size / itemsize : self->size;
    if (read_extents(shape, items, self->shape, &self->has_shape) < 0 ||
        read_extents(strides, itemsize, self->strides, &self->has_strides) <
            0 ||
        read_extents(suboffsets, 0, self->suboffsets, &self->has_suboffsets) <
            0) {
        return -1;
    }
    // Created once, so a repeated __init__ keeps the flags already recorded, as it keeps both
    // counters.
    if (self->flags == nullptr) {
        self->flags = PyList_New(0);
        if (self->flags == nullptr) {
            return -1;
        }
    }
    return 0;
}

int
rogue_getbuffer(PyObject *self_object, Py_buffer *view, int flags)
{
    auto *self = reinterpret_cast<RogueBuffer *>(self_object);
    // Recorded before any refusal, so tests can also see the flags of requests that fail.
    PyObject *recorded = PyLong_FromLong(flags);
    if (recorded == nullptr || PyList_Append(self->flags, recorded) < 0) {
        Py_XDECREF(recorded);
        return -1;
    }
    // The list took its own reference in PyList_Append, so this one is dropped.
    Py_DECREF(recorded);
    if (self->refuse) {
        PyErr_SetString(PyExc_BufferError, "RogueBuffer refuses to export");
        return -1;
    }
    // Writability is the one part of the request that is honoured. The other flags are ignored, so
    // format, shape and strides are filled in even for a consumer that did not ask for them.
    if ((flags & PyBUF_WRITABLE) && self->readonly) {
        PyErr_SetString(PyExc_BufferError, "RogueBuffer is read-only");
        return -1;
    }
    // The view owns this reference until PyBuffer_Release, which keeps the object, and with it the
    // memory the pointers below refer to, alive.
    view->obj = Py_NewRef(self_object);
    view->buf = self->data;
    view->len = self->size;
    view->readonly = self->readonly;
    view->itemsize = self->itemsize;
    view->format =
        self->format == Py_None ? nullptr : PyBytes_AS_STRING(self->format);
    view->ndim = self->ndim;
    view->shape = self->has_shape ? self->shape : nullptr;
    view->strides = self->has_strides ? self->strides : nullptr;
    view->suboffsets = self->has_suboffsets ? self->suboffsets : nullptr;
    view->internal = nullptr;
    ++self->exports;
    return 0;
}

void
rogue_releasebuffer(PyObject *self_object, Py_buffer *)
{
    // Only counts: PyBuffer_Release itself drops the view's reference afterwards, and the storage
    // belongs to the object. Equal exports and releases mean that no view is outstanding.
    ++reinterpret_cast<RogueBuffer *>(self_object)->releases;
}

void
rogue_dealloc(PyObject *self_object)
{
    auto *self = reinterpret_cast<RogueBuffer *>(self_object);
    std::free(self->data);
    Py_XDECREF(self->format);
    Py_XDECREF(self->flags);
    // An instance of a heap type holds a reference to its type. The type is read before the
    // instance is freed, and its reference is dropped last because tp_free is reached through it.
    PyTypeObject *type = Py_TYPE(self_object);
    type->tp_free(self_object);
    Py_DECREF(type);
}

PyObject *
rogue_tobytes(PyObject *self_object, PyObject *)
{
    auto *self = reinterpret_cast<RogueBuffer *>(self_object);
    // Copies the storage as it is now, so writes made through a view show up in the result.
    return PyBytes_FromStringAndSize(self->data, self->size);
}

PyObject *
rogue_get_exports(PyObject *self, void *)
{
    return PyLong_FromSsize_t(reinterpret_cast<RogueBuffer *>(self)->exports);
}

PyObject *
rogue_get_releases(PyObject *self, void *)
{
    return PyLong_FromSsize_t(reinterpret_cast<RogueBuffer *>(self)->releases);
}

PyObject *
rogue_get_flags(PyObject *self, void *)
{
    // Returns a new list, so a caller cannot alter the record and later requests do not appear in
    // a list already fetched.
    return PySequence_List(reinterpret_cast<RogueBuffer *>(self)->flags);
}

PyMethodDef rogue_methods[] = {
    {"tobytes", rogue_tobytes, METH_NOARGS, "The exported bytes."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef rogue_getset[] = {
    {"exports", rogue_get_exports, nullptr, "Successful requests.", nullptr},
    {"releases", rogue_get_releases, nullptr, "Releases.", nullptr},
    {"flags", rogue_get_flags, nullptr, "Flags of every request.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot rogue_slots[] = {
    {Py_tp_init, reinterpret_cast<void *>(rogue_init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(rogue_dealloc)},
    {Py_tp_methods, rogue_methods},
    {Py_tp_getset, rogue_getset},
    {Py_bf_getbuffer, reinterpret_cast<void *>(rogue_getbuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void *>(rogue_releasebuffer)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the type cannot be subclassed from Python.
PyType_Spec rogue_spec = {
    "_rogue_exporter.RogueBuffer",
    sizeof(RogueBuffer),
    0,
    Py_TPFLAGS_DEFAULT,
    rogue_slots,
};

int
exporter_exec(PyObject *module)
{
    PyObject *type = PyType_FromModuleAndSpec(module, &rogue_spec, nullptr);
    // PyModule_Add takes over the reference to type even on failure, and passes on the pending
    // exception when type is null, so neither case needs handling here.
    return PyModule_Add(module, "RogueBuffer", type);
}

PyModuleDef_Slot exporter_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(exporter_exec)},
    {0, nullptr},
};

PyModuleDef exporter_module = {
    PyModuleDef_HEAD_INIT, "_rogue_exporter", nullptr, 0,       nullptr,
    exporter_slots,        nullptr,           nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC
PyInit__rogue_exporter()
{
    return PyModuleDef_Init(&exporter_module);
}
