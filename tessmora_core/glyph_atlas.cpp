// GlyphAtlas: its record, its construction, atlas.blend, its slots and its
// type definition, in that order.
//
// The constructor and blend bind through the call machine like the module
// functions, each with its parameter table and one traceback entry
// ("tessmora_core._frames.GlyphAtlas.blend").  Calling the type runs its
// vectorcall, which makes an empty atlas and fills it as a method's body
// fills its receiver; tp_new, reached through type.__call__ or
// GlyphAtlas.__new__, hands its arguments to the same vectorcall.
//
// The atlas block holds one glyph record per mask given, then the pixels
// of every distinct mask object once: masks that recur share their bytes.
// Nothing in it changes after construction, so blend reads it with the
// interpreter lock released while other threads read it too.
#include "glyph_atlas.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "argument_values.h"
#include "batches.h"
#include "buffer_format.h"
#include "call_machine.h"
#include "compositing/compositing.h"
#include "frame_calls.h"
#include "image_view.h"

namespace tessmora {
namespace {

using enum ParameterKind;

// Given to prepare_method_function for both functions, alongside the line numbers in atlas_line
// and blend_line, so their traceback entries lead back here.
constexpr const char *source_path = "tessmora_core/glyph_atlas.cpp";

// One record per mask given. The pixel pointer leads into the same block that holds the record, so
// a record owns nothing and is not freed on its own.
struct Glyph {
    const std::uint8_t *pixels;  // height * width coverage bytes, row-major
    std::int32_t height;
    std::int32_t width;
};

// tp_alloc zeroes the object, so an atlas starts with count 0 and a null block. fill_atlas sets
// both fields together once the block is complete, and atlas_dealloc frees the block.
struct AtlasObject {
    PyObject_HEAD Py_ssize_t count;
    Glyph *glyphs;  // the atlas block, from PyMem_Malloc; null while empty
};

// The cast is unchecked, so the caller must pass a GlyphAtlas instance; it works because
// PyObject_HEAD comes first in the struct.
AtlasObject &
atlas_of(PyObject *object)
{
    return *reinterpret_cast<AtlasObject *>(object);
}

// ---- construction ----------------------------------------------------------

enum class AtlasParameter : std::uint8_t { masks };

constexpr Parameter atlas_parameters[] = {
    {AtlasParameter::masks, "masks", masks},
};
static_assert(rows_follow_their_ids(atlas_parameters));

constexpr const char *atlas_name = "GlyphAtlas";
constexpr const char *atlas_documentation =
    "Coverage masks of glyphs, copied once into a block of the atlas's own.\n"
    "\n"
    "masks: a sequence or other iterable of C-contiguous (height, width)\n"
    "    uint8 coverage masks, 0 clear, 255 full; glyph i is masks[i].  The\n"
    "    atlas keeps no hold on them and never changes, so threads may draw\n"
    "    with one atlas at once.\n"
    "\n"
    "len(atlas) is the number of glyphs, atlas.shapes their (height, width)\n"
    "pairs; atlas.blend paints many of them in one call.";

constexpr BatchForm atlas_masks = {
    .shape = ImageShape::coverage,
    .buffer = "mask",
    .pair = nullptr,
    .sequence = "a sequence of (height, width) uint8 coverage masks",
};

// The bytes of the distinct masks' pixels; -1 naming the first mask whose
// buffer holds fewer bytes than its shape claims, which only an exporter
// that breaks the protocol gives.
int
count_pixel_bytes(const BufferList &masks, std::int64_t *bytes)
{
    *bytes = 0;
    // The loop relies on `items` numbering the exports by first appearance, so an entry equal to
    // `distinct` is new. For masks a, b, a, c the items are 0, 1, 0, 2: at i = 2 the entry 0
    // differs from 2 and is skipped, and at i = 3 the entry 2 matches and is counted.
    Py_ssize_t distinct = 0;
    for (Py_ssize_t i = 0; i < masks.count; ++i) {
        if (masks.items[i] != distinct) {
            continue;  // seen before: its bytes are counted
        }
        ++distinct;
        const ImageView &mask = masks.exports[masks.items[i]];
        // Widened before multiplying: a 70000 x 70000 mask has 4,900,000,000 pixels, more than an
        // int32 holds.
        const std::int64_t area = std::int64_t{mask.height} * mask.width;
        // make_atlas_block copies `area` bytes from each export without looking at its length
        // again, so this check is what keeps that copy inside the buffer. The error gives i, the
        // caller's position in masks, rather than the export's number.
        if (mask.length < area) {
            return raise_about(PyExc_ValueError, {"mask", i},
                               "its %d x %d pixels need %lld bytes, but its "
                               "buffer holds %lld",
                               mask.width, mask.height,
                               static_cast<long long>(area),
                               static_cast<long long>(mask.length));
        }
        *bytes += area;
    }
    return 0;
}

// The atlas block: the glyph records, then each distinct mask's pixels.
Glyph *
make_atlas_block(const BufferList &masks, std::int64_t pixel_bytes)
{
    const std::int64_t records =
        static_cast<std::int64_t>(masks.count) * std::int64_t{sizeof(Glyph)};
    // Compared by subtraction because records + pixel_bytes could itself overflow. Past this point
    // the sum fits Py_ssize_t.
    if (pixel_bytes > PY_SSIZE_T_MAX - records) {
        PyErr_NoMemory();
        return nullptr;
    }
    // Records and pixels share one allocation, so a single PyMem_Free releases the atlas's data.
    // The records come first because they need pointer alignment, while coverage bytes can start
    // anywhere.
    auto *glyphs = reinterpret_cast<Glyph *>(allocate_array<std::uint8_t>(
        static_cast<Py_ssize_t>(records + pixel_bytes)));
    const Py_ssize_t distinct = masks.exports.count();
    // Scratch table from export number to the address of that export's copy in the block; it is
    // freed before returning.
    auto **starts = allocate_array<const std::uint8_t *>(distinct);
    // Tested together because PyMem_Free accepts null: whichever allocation succeeded is released
    // and the other call does nothing.
    if (glyphs == nullptr || starts == nullptr) {
        PyMem_Free(glyphs);
        PyMem_Free(starts);
        return nullptr;
    }
    // The pixels begin right after the last record. With 16-byte records, masks a, b, a where a is
    // 2 x 3 and b is 4 x 4 make a block of 48 + 6 + 16 = 70 bytes: a's pixels at offset 48, b's at
    // 54, and glyphs 0 and 2 both pointing at 48.
    auto *next = reinterpret_cast<std::uint8_t *>(glyphs + masks.count);
    for (Py_ssize_t k = 0; k < distinct; ++k) {
        const ImageView &mask = masks.exports[k];
        const std::int64_t area = std::int64_t{mask.height} * mask.width;
        // An empty mask may come with a null data pointer, which memcpy must not be given even for
        // zero bytes. Its start is still recorded, but no byte is ever read through it.
        if (area > 0) {
            std::memcpy(next, mask.data, static_cast<std::size_t>(area));
        }
        starts[k] = next;
        next += area;
    }
    // Walks the masks as given, not the exports, so a recurring mask gets its own record with the
    // shared start and glyph i stays masks[i].
    for (Py_ssize_t i = 0; i < masks.count; ++i) {
        const ImageView &mask = masks.exports[masks.items[i]];
        glyphs[i] = {starts[masks.items[i]], mask.height, mask.width};
    }
    PyMem_Free(starts);
    return glyphs;
}

// Has to stay directly above the body: __LINE__ here becomes the constructor's traceback_line.
constexpr int atlas_line = __LINE__;
int
fill_atlas(const Signature &, PyObject *receiver, PyObject *const *arguments)
{
    BufferList masks;
    std::int64_t pixel_bytes;
    if (read_buffers(given(arguments, AtlasParameter::masks), {"masks"},
                     atlas_masks, &masks) < 0 ||
        count_pixel_bytes(masks, &pixel_bytes) < 0) {
        return -1;
    }
    Glyph *glyphs = make_atlas_block(masks, pixel_bytes);
    if (glyphs == nullptr) {
        return -1;
    }
    // Reached only when nothing can fail any more, so a failed call leaves the receiver empty. The
    // old pointer is overwritten without being freed, which requires a receiver not yet filled;
    // atlas_vectorcall passes one it has just allocated.
    AtlasObject &atlas = atlas_of(receiver);
    atlas.glyphs = glyphs;
    atlas.count = masks.count;
    return 0;
}

// ---- blend -----------------------------------------------------------------

enum class AtlasBlend : std::uint8_t { frame, draws, colour, alpha };

// Only alpha is marked as defaulted, so it is the one argument whose row lets a caller leave it
// out.
constexpr Parameter blend_parameters[] = {
    {AtlasBlend::frame, "frame", frame},
    {AtlasBlend::draws, "draws", draws},
    {AtlasBlend::colour, "colour", colour},
    {AtlasBlend::alpha, "alpha", ParameterKind::alpha, Presence::defaulted},
};
static_assert(rows_follow_their_ids(blend_parameters));

constexpr const char *blend_name = "blend";
constexpr const char *blend_documentation =
    "Paint `colour` through the atlas's glyphs onto `frame` in place.\n"
    "\n"
    "The bytes of blend_mask(frame, masks[glyph], (x, y), colour, alpha)\n"
    "for each row (glyph, x, y) of `draws` in turn, in one call.\n"
    "\n"
    "frame: the RGBA image changed in place: a writable, C-contiguous\n"
    "    (height, width, 4) uint8 buffer, such as a NumPy array.\n"
    "draws: a C-contiguous (count, 3) int32 buffer, such as a NumPy\n"
    "    array, of rows (glyph index, x, y): the glyph's pixel (0, 0)\n"
    "    lands on frame pixel (x, y); what falls outside the frame is\n"
    "    clipped.\n"
    "colour: the paint's straight (red, green, blue), each 0..255.\n"
    "alpha: the paint's opacity, 0..255, 255 opaque.\n"
    "\n"
    "Every row is checked before any byte changes, and the interpreter\n"
    "lock is released once for the whole batch.\n"
    "\n"
    "Raises, before any byte changes, one line naming the parameter:\n"
    "    TypeError, ValueError: what blend_mask refuses; draws of\n"
    "        another shape or type; a glyph index outside the atlas\n"
    "        (\"draws row 12: glyph 40 is not in the atlas (32 glyphs)\").";

struct DrawRow {
    std::int32_t glyph;
    std::int32_t x;
    std::int32_t y;
};
// copy_draw_rows copies raw int32 triples straight into these structs and divides by their size,
// so padding would misplace the fields.
static_assert(sizeof(DrawRow) == 3 * sizeof(std::int32_t));

// The rows copied out of the caller's buffer, so that no thread can change
// them between their check and their drawing.
struct DrawRows {
    // Null from the start, so the destructor has nothing to free when run_atlas_blend leaves
    // before the rows are read.
    DrawRow *rows = nullptr;
    Py_ssize_t count = 0;

    DrawRows() = default;
    // A copy would share `rows`, and both destructors would free it.
    DrawRows(const DrawRows &) = delete;
    DrawRows &
    operator=(const DrawRows &) = delete;
    ~DrawRows()
    {
        PyMem_Free(rows);
    }
};

// The checks of an exported draws buffer in order (shape, item format and
// size, layout, length), then its rows copied.
int
copy_draw_rows(const Py_buffer &buffer, const Subject &subject,
               DrawRows *draws)
{
    // The order of the tests matters: shape must be non-null and ndim 2 before shape[1] may be
    // read. A (0, 3) buffer passes and draws nothing.
    if (buffer.shape == nullptr || buffer.ndim != 2 || buffer.shape[0] < 0 ||
        buffer.shape[1] != 3) {
        char got[96];
        describe_shape(buffer, got);
        return raise_about(PyExc_ValueError, subject,
                           "expected shape (count, 3) of int32 items, got %s",
                           got);
    }
    // A null format means unsigned bytes in the buffer protocol, which is why the message shows it
    // as 'B'.
    if (buffer.itemsize != 4 || !is_int32_format(buffer.format)) {
        return raise_about(PyExc_ValueError, subject,
                           "expected int32 items, got format '%s'",
                           buffer.format == nullptr ? "B" : buffer.format);
    }
    if (check_row_major(buffer, subject) < 0) {
        return -1;
    }
    const Py_ssize_t count = buffer.shape[0];
    // Dividing the length avoids overflow in count * 12. A buffer of 30 bytes holds 30 / 12 = 2
    // whole rows, so a claimed count of 3 is refused. The byte count passed to memcpy below is
    // bounded by the same test.
    if (count > buffer.len / Py_ssize_t{sizeof(DrawRow)}) {
        return raise_about(PyExc_ValueError, subject,
                           "its %zd rows need more than the %zd bytes its "
                           "buffer holds",
                           count, buffer.len);
    }
    draws->rows = allocate_array<DrawRow>(count);
    if (draws->rows == nullptr) {
        return -1;
    }
    // With no rows the exporter's pointer may be null, so the copy is skipped.
    if (count > 0) {
        std::memcpy(draws->rows, buffer.buf, count * sizeof(DrawRow));
    }
    draws->count = count;
    return 0;
}

// The rows of `object`, each naming a glyph of the atlas's `glyph_count`.
int
read_draws(PyObject *object, Py_ssize_t glyph_count, DrawRows *draws)
{
    const Subject subject = {"draws"};
    if (!PyObject_CheckBuffer(object)) {
        return raise_about(PyExc_TypeError, subject,
                           "expected a (count, 3) buffer of int32 rows "
                           "(glyph, x, y), such as a NumPy int32 array, got "
                           "%T",
                           object);
    }
    Py_buffer buffer;
    if (PyObject_GetBuffer(object, &buffer, PyBUF_RECORDS_RO) < 0) {
        return -1;
    }
    // The result is kept so that the export is returned on success and failure alike. The index
    // check below needs only the copied rows.
    const int copied = copy_draw_rows(buffer, subject, draws);
    return_buffer(&buffer);
    if (copied < 0) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < draws->count; ++i) {
        const std::int32_t glyph = draws->rows[i].glyph;
        // call_of indexes the glyph records without a further check, so this range test must cover
        // each row first. With 32 glyphs, 0 to 31 pass; with an empty atlas no index does. x and y
        // are not limited here, since a glyph may lie partly or wholly outside the frame.
        if (glyph < 0 || glyph >= glyph_count) {
            PyErr_Format(PyExc_ValueError,
                         "draws row %zd: glyph %d is not in the atlas (%zd "
                         "glyph%s)",
                         i, glyph, glyph_count, glyph_count == 1 ? "" : "s");
            return -1;
        }
    }
    return 0;
}

// As with atlas_line, keep this directly above the body it stands for.
constexpr int blend_line = __LINE__;
int
run_atlas_blend(const Signature &, PyObject *receiver,
                PyObject *const *arguments)
{
    const AtlasObject &atlas = atlas_of(receiver);
    // Declared before the checks so that its destructor releases the frame on each exit, including
    // when draws or the paint is refused after the frame was acquired. On success the export stays
    // held until the batch has returned.
    HeldImage frame;
    DrawRows draws;
    Paint paint;
    // The || chain stops at the first failure, so with several bad arguments the frame is reported
    // before draws, and draws before the paint.
    if (acquire_image_view(given(arguments, AtlasBlend::frame),
                           ImageShape::rgba, PixelAccess::writable, {"frame"},
                           &frame.view) < 0 ||
        read_draws(given(arguments, AtlasBlend::draws), atlas.count, &draws) <
            0 ||
        convert_paint(given(arguments, AtlasBlend::colour),
                      given(arguments, AtlasBlend::alpha), &paint) < 0) {
        return -1;
    }
    // Turns row i into one kernel call. It captures the frame, rows and paint of this stack frame
    // by reference, so it must not outlive the run_kernels_unlocked call below.
    const auto call_of = [&](Py_ssize_t i,
                             compositing::SolidMaskBlendCall *call) {
        const DrawRow &row = draws.rows[i];
        const Glyph &glyph = atlas.glyphs[row.glyph];
        const compositing::ReadOnlyBytes pixels = {
            glyph.pixels, std::int64_t{glyph.height} * glyph.width};
        return blend_call(frame.view, pixels, glyph.width, glyph.height,
                          {row.x, row.y}, paint, call);
    };
    return run_kernels_unlocked(
        draws.count, call_of, compositing::check_solid_mask_blend_bounds,
        compositing::blend_solid_mask_rgba_u8_batch, "draws row");
}

// ---- function objects and entry points -------------------------------------

constexpr FunctionDefinition atlas_definition = {
    .name = atlas_name,
    .parameters = atlas_parameters,
    .documentation = atlas_documentation,
    .body = fill_atlas,
    .traceback_line = atlas_line,
};

constexpr FunctionDefinition blend_definition = {
    .name = blend_name,
    .parameters = blend_parameters,
    .documentation = blend_documentation,
    .body = run_atlas_blend,
    .traceback_line = blend_line,
};

using AtlasRecords = FunctionRecords<atlas_definition, nullptr>;
using BlendRecords = FunctionRecords<blend_definition, method_self>;
// add_glyph_atlas_type prepares these two records before the type appears in the module.
ModuleFunction &atlas_function = AtlasRecords::function;
ModuleFunction &blend_function = BlendRecords::function;

PyMethodDef atlas_methods[] = {
    BlendRecords::method,
    {nullptr, nullptr, 0, nullptr},
};

// Calling the type: an empty atlas, filled by the constructor's body.
PyObject *
atlas_vectorcall(PyObject *type_object, PyObject *const *args, size_t nargsf,
                 PyObject *kwnames)
{
    auto *type = reinterpret_cast<PyTypeObject *>(type_object);
    // The zeroed object is already a valid empty atlas, so it can be destroyed even if filling it
    // fails.
    PyObject *atlas = type->tp_alloc(type, 0);
    if (atlas == nullptr) {
        return nullptr;
    }
    // Binds the arguments and runs fill_atlas with the new object as receiver. The result only
    // signals success and is dropped; the atlas itself is what the caller gets.
    PyObject *filled =
        AtlasRecords::method_entry(atlas, type, args, nargsf, kwnames);
    if (filled == nullptr) {
        // Runs atlas_dealloc, which finds a null block because fill_atlas stores nothing on
        // failure.
        Py_DECREF(atlas);
        return nullptr;
    }
    Py_DECREF(filled);
    return atlas;
}

PyObject *
atlas_new(PyTypeObject *type, PyObject *args, PyObject *kwargs)
{
    // Unpacks the tuple and dict into vectorcall form and calls the type's own tp_vectorcall, so
    // both ways of construction bind arguments alike.
    return PyVectorcall_Call(reinterpret_cast<PyObject *>(type), args, kwargs);
}

// ---- slots and type definition ---------------------------------------------

void
atlas_dealloc(PyObject *self)
{
    // Read first because the object's memory is gone after tp_free. An instance of a heap type
    // holds a reference to its type, and that is given up last.
    PyTypeObject *type = Py_TYPE(self);
    PyMem_Free(atlas_of(self).glyphs);
    type->tp_free(self);
    Py_DECREF(type);
}

Py_ssize_t
atlas_length(PyObject *self)
{
    return atlas_of(self).count;
}

PyObject *
atlas_repr(PyObject *self)
{
    const Py_ssize_t count = atlas_of(self).count;
    // %T writes the qualified type name, giving for instance "<tessmora_core._frames.GlyphAtlas of
    // 1 glyph>".
    return PyUnicode_FromFormat("<%T of %zd glyph%s>", self, count,
                                count == 1 ? "" : "s");
}

PyObject *
atlas_shapes(PyObject *self, void *)
{
    const AtlasObject &atlas = atlas_of(self);
    // Built anew on each access. If this allocation fails, the loop condition ends at once and
    // null is returned with the exception set.
    PyObject *shapes = PyTuple_New(atlas.count);
    for (Py_ssize_t i = 0; shapes != nullptr && i < atlas.count; ++i) {
        PyObject *shape = Py_BuildValue("(ii)", atlas.glyphs[i].height,
                                        atlas.glyphs[i].width);
        if (shape == nullptr) {
            // Drops the partly filled tuple along with the pairs already in it, and leaves null as
            // the return value.
            Py_CLEAR(shapes);
            break;
        }
        // Takes over the reference to `shape`, so there is no matching Py_DECREF.
        PyTuple_SET_ITEM(shapes, i, shape);
    }
    return shapes;
}

// The null setter makes shapes read-only.
PyGetSetDef atlas_getset[] = {
    {"shapes", atlas_shapes, nullptr,
     "Each glyph's (height, width), in the order of the masks given.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// There is no Py_tp_init slot: an atlas is complete when atlas_vectorcall returns, and a later
// __init__ call does not fill it again.
PyType_Slot atlas_slots[] = {
    {Py_tp_doc, const_cast<char *>(AtlasRecords::text.data())},
    {Py_tp_new, reinterpret_cast<void *>(atlas_new)},
    {Py_tp_vectorcall, reinterpret_cast<void *>(atlas_vectorcall)},
    {Py_tp_dealloc, reinterpret_cast<void *>(atlas_dealloc)},
    {Py_tp_repr, reinterpret_cast<void *>(atlas_repr)},
    {Py_sq_length, reinterpret_cast<void *>(atlas_length)},
    {Py_tp_methods, atlas_methods},
    {Py_tp_getset, atlas_getset},
    {0, nullptr},
};

// Not a base type, and its attributes are fixed: an atlas is what this
// file makes of it.
PyType_Spec atlas_type_definition = {
    .name = "tessmora_core._frames.GlyphAtlas",
    .basicsize = sizeof(AtlasObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = atlas_slots,
};

}  // namespace

int
add_glyph_atlas_type(PyObject *module, const char *qualified_module_name)
{
    PyObject *type =
        PyType_FromModuleAndSpec(module, &atlas_type_definition, nullptr);
    if (type == nullptr) {
        return -1;
    }
    PyObject *module_name = PyUnicode_FromString(qualified_module_name);
    // The constructor is prepared under the module's name and blend under the type's, for example
    // "tessmora_core._frames.GlyphAtlas". A null module_name carries through as a null type_name,
    // so both failures reach the shared cleanup below.
    PyObject *type_name =
        module_name == nullptr
            ? nullptr
            : PyUnicode_FromFormat("%U.%s", module_name, atlas_name);
    // Stays -1 unless the last step succeeds. Both functions are prepared before the type is
    // added, so module users cannot reach a type whose functions are not ready.
    int result = -1;
    if (type_name != nullptr &&
        prepare_method_function(atlas_function, module_name, source_path) ==
            0 &&
        prepare_method_function(blend_function, type_name, source_path) == 0) {
        // Takes its own reference instead of stealing one, so the local reference is dropped below
        // whether or not this succeeds.
        result = PyModule_AddObjectRef(module, atlas_name, type);
    }
    Py_XDECREF(type_name);
    Py_XDECREF(module_name);
    Py_DECREF(type);
    return result;
}

}  // namespace tessmora
