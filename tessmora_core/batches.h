// Reading the batches of the public calls: a sequence of (buffer, (x, y))
// items, or of buffers alone, read once into storage the call owns, with
// each buffer object exported once however often it recurs.
//
// A batch is read before any byte changes, and whatever it reads stays as
// read: the sequence is taken as a tuple first (a snapshot that Python code
// run during an export, such as a __buffer__ method, cannot change), its
// items must be tuples, and every buffer is exported for the whole call.
// Item i's errors name it ("item 7: mask: ..."), as the single call's
// errors name the parameter.  Storage comes from PyMem_Malloc, its size
// checked against overflow; running out is a MemoryError.  Everything is
// released with the interpreter lock held, exports in the order they were
// made.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "argument_errors.h"
#include "argument_values.h"
#include "image_view.h"

namespace tessmora {

// Room for `count` items of T from PyMem_Malloc, or null with MemoryError
// set when the size overflows or the allocator fails.
template <typename T>
T *
allocate_array(Py_ssize_t count)
{
    if (count < 0 ||
        static_cast<std::size_t>(count) > PY_SSIZE_T_MAX / sizeof(T)) {
        PyErr_NoMemory();
        return nullptr;
    }
    void *room = PyMem_Malloc(static_cast<std::size_t>(count) * sizeof(T));
    if (room == nullptr) {
        PyErr_NoMemory();
    }
    return static_cast<T *>(room);
}

// The items of `sequence` as a new tuple: the tuple itself, a copy of a
// list, or whatever iterating the object gives (a generator included).
// Null with TypeError naming `subject` and `expected` when the object is
// not iterable; an iteration's own exception passes unchanged.
PyObject *
snapshot_sequence(PyObject *sequence, const Subject &subject,
                  const char *expected);

// The read-only views of one call's buffers, by object identity: an
// open-addressing table from object to view, and the views themselves in
// blocks that never move, since an exporter's record may point into itself.
// The objects are borrowed: the caller keeps them alive while the table
// lives (a snapshot does).
class SharedExports {
public:
    SharedExports() = default;
    SharedExports(const SharedExports &) = delete;
    SharedExports &
    operator=(const SharedExports &) = delete;
    ~SharedExports()
    {
        release();
    }

    // The view of `object`, exported and checked as acquire_image_view
    // does the first time the object is asked for, with `subject` in its
    // errors; its index counts the objects in the order first exported.
    // Null with an exception set when refused.
    const ImageView *
    view_of(PyObject *object, ImageShape shape, const Subject &subject,
            Py_ssize_t *index);

    // How many objects are exported, and the view of each by index.
    Py_ssize_t
    count() const
    {
        return count_;
    }

    const ImageView &
    operator[](Py_ssize_t index) const;

    // Every view released, in the order exported, and the storage freed;
    // a second call does nothing.
    void
    release();

private:
    struct Slot {
        PyObject *object;  // null: free
        const ImageView *view;
        Py_ssize_t index;
    };

    static constexpr int max_blocks = 48;
    static constexpr Py_ssize_t first_block_size = 16;

    Slot *
    find(PyObject *object) const;
    ImageView &
    view_at(Py_ssize_t index) const;
    int
    make_room();
    ImageView *
    next_view();

    Slot *slots_ = nullptr;
    std::size_t slot_mask_ = 0;  // the table's size less one
    ImageView *blocks_[max_blocks] = {};
    Py_ssize_t count_ = 0;
};

// What a batch's items hold: "(mask, (x, y))" pairs of coverage masks,
// "(image, (x, y))" pairs of RGBA images, or buffers alone.
struct BatchForm {
    ImageShape shape;
    const char *buffer;    // "mask": the buffer's name in an item's errors
    const char *pair;      // "a (mask, (x, y)) pair"; null for buffers alone
    const char *sequence;  // "a sequence of (mask, (x, y)) pairs"
};

// What a sequence read once holds: its snapshot, one Item per item, and
// the exports the items share.  Releases it all when it goes out of scope,
// exports first.
template <typename Item>
struct ReadSequence {
    PyObject *snapshot = nullptr;
    Item *items = nullptr;
    Py_ssize_t count = 0;
    SharedExports exports;

    ReadSequence() = default;
    ReadSequence(const ReadSequence &) = delete;
    ReadSequence &
    operator=(const ReadSequence &) = delete;
    ~ReadSequence()
    {
        exports.release();
        PyMem_Free(items);
        Py_XDECREF(snapshot);
    }
};

// One item of a batch as read: its buffer's view, shared with every item
// that names the same object, and its position.
struct PlacedBuffer {
    const ImageView *view;
    Position at;
};

using Batch = ReadSequence<PlacedBuffer>;

// A sequence of buffers alone: item i's view is exports[items[i]].
using BufferList = ReadSequence<Py_ssize_t>;

// Reads every buffer of `buffers` in order, exported (or found exported)
// and checked.  0, or -1 with an exception set at the first that fails,
// naming its item ("item 3: mask: ...").
int
read_buffers(PyObject *buffers, const Subject &subject, const BatchForm &form,
             BufferList *list);

// Reads every item of `items` in order: a tuple of two, its buffer
// exported (or found exported) and checked, its position converted as the
// single call's `dest` is.  0, or -1 with an exception set at the first
// item that fails, naming it.
int
read_batch(PyObject *items, const Subject &subject, const BatchForm &form,
           Batch *batch);

}  // namespace tessmora
