// The table of exports is keyed by the object's address, probed linearly
// and kept at most half full; its views sit in blocks of 16, 32, 64, ...
// views, so that an index finds its block by the bit width of
// index / 16 + 1 and no view ever moves.
#include "batches.h"

#include <bit>

namespace tessmora {

namespace {

// Addresses step by 16 at least; the multiplier spreads the rest.
std::size_t
address_hash(const PyObject *object)
{
    const auto address = reinterpret_cast<std::uintptr_t>(object) >> 4;
    const std::uint64_t mixed = address * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
}

constexpr std::size_t first_table_size = 32;

// Where view `index` sits: blocks of first_block_size, twice that, and so
// on.
struct BlockPlace {
    int block;
    Py_ssize_t offset;
};

constexpr BlockPlace
place_of(Py_ssize_t index, Py_ssize_t first_block_size)
{
    const auto rank = static_cast<std::size_t>(index / first_block_size) + 1;
    const int block = std::bit_width(rank) - 1;
    const Py_ssize_t start = first_block_size * ((Py_ssize_t{1} << block) - 1);
    return {block, index - start};
}

static_assert(place_of(15, 16).block == 0 && place_of(16, 16).block == 1 &&
              place_of(47, 16).offset == 31 && place_of(48, 16).block == 2);

}  // namespace

PyObject *
snapshot_sequence(PyObject *sequence, const Subject &subject,
                  const char *expected)
{
    if (PyTuple_CheckExact(sequence)) {
        return Py_NewRef(sequence);
    }
    if (Py_TYPE(sequence)->tp_iter == nullptr && !PySequence_Check(sequence)) {
        raise_about(PyExc_TypeError, subject, "expected %s, got %T", expected,
                    sequence);
        return nullptr;
    }
    return PySequence_Tuple(sequence);
}

SharedExports::Slot *
SharedExports::find(PyObject *object) const
{
    std::size_t at = address_hash(object) & slot_mask_;
    while (slots_[at].object != nullptr && slots_[at].object != object) {
        at = (at + 1) & slot_mask_;
    }
    return &slots_[at];
}

// Room in the table for one more object: doubled, and its objects placed
// again, once it would be more than half full.
int
SharedExports::make_room()
{
    const std::size_t size = slots_ == nullptr ? 0 : slot_mask_ + 1;
    if (static_cast<std::size_t>(count_ + 1) * 2 <= size) {
        return 0;
    }
    const std::size_t grown = size == 0 ? first_table_size : size * 2;
    Slot *old_slots = slots_;
    slots_ = allocate_array<Slot>(static_cast<Py_ssize_t>(grown));
    if (slots_ == nullptr) {
        slots_ = old_slots;
        return -1;
    }
    for (std::size_t i = 0; i < grown; ++i) {
        slots_[i] = Slot{nullptr, nullptr, 0};
    }
    slot_mask_ = grown - 1;
    for (std::size_t i = 0; i < size; ++i) {
        if (old_slots[i].object != nullptr) {
            *find(old_slots[i].object) = old_slots[i];
        }
    }
    PyMem_Free(old_slots);
    return 0;
}

// Where the next object's view goes; its block is allocated when it is the
// block's first.
ImageView *
SharedExports::next_view()
{
    const BlockPlace place = place_of(count_, first_block_size);
    if (place.block >= max_blocks) {
        PyErr_NoMemory();
        return nullptr;
    }
    if (blocks_[place.block] == nullptr) {
        blocks_[place.block] =
            allocate_array<ImageView>(first_block_size << place.block);
        if (blocks_[place.block] == nullptr) {
            return nullptr;
        }
    }
    return &blocks_[place.block][place.offset];
}

ImageView &
SharedExports::view_at(Py_ssize_t index) const
{
    const BlockPlace place = place_of(index, first_block_size);
    return blocks_[place.block][place.offset];
}

const ImageView &
SharedExports::operator[](Py_ssize_t index) const
{
    return view_at(index);
}

const ImageView *
SharedExports::view_of(PyObject *object, ImageShape shape,
                       const Subject &subject, Py_ssize_t *index)
{
    if (slots_ != nullptr) {
        const Slot *known = find(object);
        if (known->object != nullptr) {
            *index = known->index;
            return known->view;
        }
    }
    ImageView *view;
    if (make_room() < 0 || (view = next_view()) == nullptr ||
        acquire_image_view(object, shape, PixelAccess::read_only, subject,
                           view) < 0) {
        return nullptr;
    }
    // Found again: the export ran Python code, though none that reaches
    // this table.
    *find(object) = Slot{object, view, count_};
    *index = count_++;
    return view;
}

void
SharedExports::release()
{
    for (Py_ssize_t i = 0; i < count_; ++i) {
        release_image_view(&view_at(i));
    }
    count_ = 0;
    for (ImageView *&block : blocks_) {
        PyMem_Free(block);
        block = nullptr;
    }
    PyMem_Free(slots_);
    slots_ = nullptr;
    slot_mask_ = 0;
}

namespace {

// The snapshot of `sequence` and room for an Item per item; -1 with an
// exception set on failure.
template <typename Item>
int
start_reading(PyObject *sequence, const Subject &subject,
              const BatchForm &form, ReadSequence<Item> *read)
{
    read->snapshot = snapshot_sequence(sequence, subject, form.sequence);
    if (read->snapshot == nullptr) {
        return -1;
    }
    read->items = allocate_array<Item>(PyTuple_GET_SIZE(read->snapshot));
    return read->items == nullptr ? -1 : 0;
}

}  // namespace

int
read_batch(PyObject *items, const Subject &subject, const BatchForm &form,
           Batch *batch)
{
    if (start_reading(items, subject, form, batch) < 0) {
        return -1;
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(batch->snapshot);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *item = PyTuple_GET_ITEM(batch->snapshot, i);
        if (!PyTuple_Check(item)) {
            return raise_about(PyExc_TypeError, {nullptr, i},
                               "expected %s, got %T", form.pair, item);
        }
        const Py_ssize_t size = PyTuple_GET_SIZE(item);
        if (size != 2) {
            return raise_about(PyExc_TypeError, {nullptr, i},
                               "expected %s, got a tuple of %zd item%s",
                               form.pair, size, size == 1 ? "" : "s");
        }
        PlacedBuffer &placed = batch->items[i];
        Py_ssize_t index;
        placed.view = batch->exports.view_of(
            PyTuple_GET_ITEM(item, 0), form.shape, {form.buffer, i}, &index);
        if (placed.view == nullptr ||
            convert_position(PyTuple_GET_ITEM(item, 1), {"dest", i},
                             &placed.at) < 0) {
            return -1;
        }
    }
    batch->count = count;
    return 0;
}

int
read_buffers(PyObject *buffers, const Subject &subject, const BatchForm &form,
             BufferList *list)
{
    if (start_reading(buffers, subject, form, list) < 0) {
        return -1;
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(list->snapshot);
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (list->exports.view_of(PyTuple_GET_ITEM(list->snapshot, i),
                                  form.shape, {form.buffer, i},
                                  &list->items[i]) == nullptr) {
            return -1;
        }
    }
    list->count = count;
    return 0;
}

}  // namespace tessmora
