// tessmora_core._frames: the public calls, over (height, width, 4) frames,
// with clipping on every side; the package re-exports them.
//
// Read in import order: each function written in one place (its parameter
// table, documentation, body and definition, from which call_machine.h
// makes its records), the module's create and exec steps, its slots and
// its definition.  A call binds through the same binder and
// call machine as the low-level module (call_machine.h), then its body
// converts its arguments in parameter order (image_view.h,
// argument_values.h, and batches.h for a batch's items), clips, and runs
// the same kernels after the same bounds check, with the interpreter lock
// released, once for a whole batch; every refusal comes before any byte
// changes.  The GlyphAtlas type is glyph_atlas.cpp's, added by the exec
// step.  The module is process-wide, as module_setup.h tells.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <iterator>

#include "argument_values.h"
#include "batches.h"
#include "call_machine.h"
#include "compositing/compositing.h"
#include "frame_calls.h"
#include "glyph_atlas.h"
#include "image_view.h"
#include "module_setup.h"

namespace tessmora {
namespace {

using enum ParameterKind;

// The full dotted name, used for the process module's record and as the module name handed to
// kernel_variant and the GlyphAtlas type; the definition at the end carries only the last part,
// "_frames".
constexpr const char *qualified_module_name = "tessmora_core._frames";
constexpr const char *source_path = "tessmora_core/_frames.cpp";

// ---- alpha_composite -------------------------------------------------------

enum class Composite : std::uint8_t { frame, image, dest, source, mask };

// Rows stand in the order of Composite's enumerators, by which the body fetches its arguments. A
// defaulted row may be left out of a call, and the body then sees a null object: dest becomes (0,
// 0), source the whole image, and mask none. Only mask has to be given by keyword.
constexpr Parameter composite_parameters[] = {
    {Composite::frame, "frame", frame},
    {Composite::image, "image", image},
    {Composite::dest, "dest", position, Presence::defaulted},
    {Composite::source, "source", source_region, Presence::defaulted},
    {Composite::mask, "mask", optional_mask, Presence::defaulted,
     Passing::keyword_only},
};
// Stops the build when a row and its enumerator disagree, for instance after dest and source are
// swapped in one list and not the other.
static_assert(rows_follow_their_ids(composite_parameters));

constexpr const char *composite_name = "alpha_composite";
constexpr const char *composite_documentation =
    "Composite `image` onto `frame` in place, its top-left pixel at `dest`.\n"
    "\n"
    "Straight-alpha (not premultiplied) source-over in integer arithmetic,\n"
    "exact to the byte.  Shapes are (height, width, ...); positions are\n"
    "(x, y), x counting columns and y rows.\n"
    "\n"
    "frame: the RGBA image changed in place: a writable, C-contiguous\n"
    "    (height, width, 4) uint8 buffer, such as a NumPy array.\n"
    "image: the RGBA image read: a C-contiguous (height, width, 4) uint8\n"
    "    buffer; a read-only one serves.\n"
    "dest: the (x, y) frame pixel on which the top-left pixel of the part\n"
    "    taken lands; any integers, negative and past the frame's edges\n"
    "    included: what falls outside the frame is clipped.\n"
    "source: the part of `image` taken: a (left, top) corner, meaning the\n"
    "    box from there to the image's far edges, or a (left, top, right,\n"
    "    bottom) box; either must lie inside the image.\n"
    "mask: None, or a C-contiguous (height, width) or (height, width,\n"
    "    channels) uint8 coverage of the image's height and width: channel 0\n"
    "    of each of its pixels scales the alpha of the image pixel at the\n"
    "    same place (0 clear, 255 full).\n"
    "\n"
    "A frame pixel under an image pixel whose alpha comes to 0 is neither\n"
    "read nor written.  The interpreter lock is released while the pixels\n"
    "are composited.\n"
    "\n"
    "Raises, before any byte changes, one line naming the parameter:\n"
    "    TypeError: a binding error; a buffer parameter given something\n"
    "        that is not a buffer; a coordinate that is not an integer (a\n"
    "        float); a position or box of the wrong number of items.\n"
    "    ValueError: a wrong shape or item format; a read-only frame; a\n"
    "        buffer whose rows do not lie one after another (never copied);\n"
    "        a source outside the image; a mask of another size.";

// The box of the image the call takes; -1 when it does not lie inside.
int
resolve_source_box(const SourceRegion &region, const ImageView &image,
                   SourceRegion *box)
{
    *box = region;
    // A corner arrives with right and bottom still 0, so they are filled from the image: corner
    // (30, 10) in an image 100 wide and 50 high becomes the box (30, 10, 100, 50). A box given
    // with four values is used as it is.
    if (!region.is_box) {
        box->right = image.width;
        box->bottom = image.height;
    }
    // The edges are half-open, so left == right or top == bottom passes as an empty box: corner
    // (100, 50) of a 100 x 50 image is accepted, (101, 50) is not. Coordinates were limited to
    // +-2^40 during conversion, which is still far past any int width or height, so a limited
    // value fails here just as the original would.
    if (0 <= box->left && box->left <= box->right &&
        box->right <= image.width && 0 <= box->top &&
        box->top <= box->bottom && box->bottom <= image.height) {
        return 0;
    }
    // The message quotes `region`, not the filled-in `box`, so a caller who passed a corner is not
    // shown right and bottom values they never gave. A coordinate beyond the limit appears as the
    // limit, 1099511627776 or its negative.
    if (region.is_box) {
        return raise_about(PyExc_ValueError, {"source"},
                           "the box (%lld, %lld, %lld, %lld) reaches outside "
                           "the %d x %d image",
                           static_cast<long long>(region.left),
                           static_cast<long long>(region.top),
                           static_cast<long long>(region.right),
                           static_cast<long long>(region.bottom), image.width,
                           image.height);
    }
    return raise_about(PyExc_ValueError, {"source"},
                       "the corner (%lld, %lld) lies outside the %d x %d "
                       "image",
                       static_cast<long long>(region.left),
                       static_cast<long long>(region.top), image.width,
                       image.height);
}

// Taken directly above the body so that the definition's traceback_line points at it; moving the
// body without this line would leave the recorded number pointing elsewhere.
constexpr int composite_line = __LINE__;
// Returns 0 on success and -1 with an exception set. Everything that can be refused because of the
// arguments' types, shapes or sizes is settled before clipping, so a wrong mask is reported even
// when the image would land wholly outside the frame.
int
run_alpha_composite(const Signature &, PyObject *, PyObject *const *arguments)
{
    // These locals must outlive the kernel run, since the call is built from their views. The
    // early returns below do no cleanup of their own and leave it to the locals' destruction.
    HeldImage frame, image, mask;
    Position dest;
    SourceRegion region, box;
    // A mask left out is a null object and an explicit None is Py_None; both mean no mask. The
    // distinction has to be made here, before anything asks the object for a buffer.
    PyObject *mask_object = given(arguments, Composite::mask);
    const bool masked = mask_object != nullptr && mask_object != Py_None;
    // The chain stops at the first failure, so the exception raised belongs to the first bad
    // parameter: with a bad frame and a bad dest, only the frame is named and dest is never
    // converted. Keep new conversions in parameter order. The mask comes last and is tried only
    // when there is one.
    if (acquire_image_view(given(arguments, Composite::frame),
                           ImageShape::rgba, PixelAccess::writable, {"frame"},
                           &frame.view) < 0 ||
        acquire_image_view(given(arguments, Composite::image),
                           ImageShape::rgba, PixelAccess::read_only, {"image"},
                           &image.view) < 0 ||
        convert_position(given(arguments, Composite::dest), {"dest"}, &dest) <
            0 ||
        convert_source_region(given(arguments, Composite::source), {"source"},
                              &region) < 0 ||
        (masked && acquire_image_view(mask_object, ImageShape::mask,
                                      PixelAccess::read_only, {"mask"},
                                      &mask.view) < 0)) {
        return -1;
    }
    // The mask is measured against the whole image, not against the part taken: with a 64 x 64
    // image and source (0, 0, 10, 10), the mask must still be 64 x 64. That lets one box select
    // from both. The message gives width before height, although shapes are written height first.
    if (masked && (mask.view.height != image.view.height ||
                   mask.view.width != image.view.width)) {
        return raise_about(PyExc_ValueError, {"mask"},
                           "its %d x %d pixels are not the image's %d x %d",
                           mask.view.width, mask.view.height, image.view.width,
                           image.view.height);
    }
    // This needs the image's size, so it cannot be part of the conversion of `source` above. When
    // both the mask's size and the source are wrong, the mask is the one reported.
    if (resolve_source_box(region, image.view, &box) < 0) {
        return -1;
    }
    compositing::AlphaBlitCall call;
    // False means that nothing is left for the kernel to do, which is a success with the frame
    // unchanged, not an error. `call` is used only after a true result. The mask is passed as null
    // when there is none.
    if (!composite_call(frame.view, image.view, masked ? &mask.view : nullptr,
                        box, dest, &call)) {
        return 0;
    }
    // The bounds check and the kernel are handed over as a pair for the same AlphaBlitCall, and
    // the result of the run becomes the result of the body.
    return run_kernel_unlocked(call, compositing::check_alpha_blit_bounds,
                               compositing::alpha_blit_rgba_u8);
}

// Has to be a constant with static storage, because module_functions names it as a template
// argument.
constexpr FunctionDefinition composite_definition = {
    .name = composite_name,
    .parameters = composite_parameters,
    .documentation = composite_documentation,
    .body = run_alpha_composite,
    .traceback_line = composite_line,
};

// ---- blend_mask ------------------------------------------------------------

enum class BlendMask : std::uint8_t { frame, mask, dest, colour, alpha };

// Unlike in alpha_composite, dest has no default here and must be given. Only alpha may be left
// out, and convert_alpha then supplies 255, fully opaque.
constexpr Parameter blend_mask_parameters[] = {
    {BlendMask::frame, "frame", frame},
    {BlendMask::mask, "mask", coverage},
    {BlendMask::dest, "dest", position},
    {BlendMask::colour, "colour", colour},
    {BlendMask::alpha, "alpha", ParameterKind::alpha, Presence::defaulted},
};
static_assert(rows_follow_their_ids(blend_mask_parameters));

constexpr const char *blend_mask_name = "blend_mask";
constexpr const char *blend_mask_documentation =
    "Paint `colour` through a coverage mask onto `frame` in place.\n"
    "\n"
    "Straight-alpha (not premultiplied) source-over in IEEE 754 double\n"
    "precision, exact to the byte.  Shapes are (height, width, ...);\n"
    "positions are (x, y), x counting columns and y rows.\n"
    "\n"
    "frame: the RGBA image changed in place: a writable, C-contiguous\n"
    "    (height, width, 4) uint8 buffer, such as a NumPy array.\n"
    "mask: the coverage: a C-contiguous (height, width) uint8 buffer, 0\n"
    "    clear, 255 full; a read-only one serves.\n"
    "dest: the (x, y) frame pixel on which mask pixel (0, 0) lands; any\n"
    "    integers, negative and past the frame's edges included: what falls\n"
    "    outside the frame is clipped.\n"
    "colour: the paint's straight (red, green, blue), each 0..255.\n"
    "alpha: the paint's opacity, 0..255, 255 opaque.\n"
    "\n"
    "A frame pixel under coverage 0 is neither read nor written.  The\n"
    "interpreter lock is released while the pixels are composited.\n"
    "\n"
    "Raises, before any byte changes, one line naming the parameter:\n"
    "    TypeError: a binding error; a buffer parameter given something\n"
    "        that is not a buffer; a value that is not an integer (a float);\n"
    "        a position or colour of the wrong number of items.\n"
    "    ValueError: a wrong shape or item format; a read-only frame; a\n"
    "        buffer whose rows do not lie one after another (never copied);\n"
    "        a colour channel or alpha outside 0..255.";

constexpr int blend_mask_line = __LINE__;
// Follows the same path as run_alpha_composite, but the mask is itself the thing drawn, so there
// is no second image to match it against and no source box to resolve.
int
run_blend_mask(const Signature &, PyObject *, PyObject *const *arguments)
{
    HeldImage frame, mask;
    Position dest;
    Paint paint;
    // convert_paint reads colour before alpha, which keeps the parameter order: colour (0, 0, 300)
    // with alpha 999 raises a ValueError about colour, since 300 does not fit 0..255, and alpha is
    // not looked at.
    if (acquire_image_view(given(arguments, BlendMask::frame),
                           ImageShape::rgba, PixelAccess::writable, {"frame"},
                           &frame.view) < 0 ||
        acquire_image_view(given(arguments, BlendMask::mask),
                           ImageShape::coverage, PixelAccess::read_only,
                           {"mask"}, &mask.view) < 0 ||
        convert_position(given(arguments, BlendMask::dest), {"dest"}, &dest) <
            0 ||
        convert_paint(given(arguments, BlendMask::colour),
                      given(arguments, BlendMask::alpha), &paint) < 0) {
        return -1;
    }
    compositing::SolidMaskBlendCall call;
    // The mask goes in as a bare pointer with a width and a height and no row stride. This works
    // because a buffer whose rows do not follow one another has already been refused.
    if (!blend_call(frame.view, read_only_bytes(mask.view), mask.view.width,
                    mask.view.height, dest, paint, &call)) {
        return 0;
    }
    // Uses the same bounds check as blend_masks, with the kernel for a single call in place of the
    // batch one.
    return run_kernel_unlocked(call,
                               compositing::check_solid_mask_blend_bounds,
                               compositing::blend_solid_mask_rgba_u8);
}

constexpr FunctionDefinition blend_mask_definition = {
    .name = blend_mask_name,
    .parameters = blend_mask_parameters,
    .documentation = blend_mask_documentation,
    .body = run_blend_mask,
    .traceback_line = blend_mask_line,
};

// ---- blend_masks -----------------------------------------------------------

enum class BlendMasks : std::uint8_t { frame, items, colour, alpha };

// There is no dest row, as each item brings its own position; one colour and one alpha serve every
// item.
constexpr Parameter blend_masks_parameters[] = {
    {BlendMasks::frame, "frame", frame},
    {BlendMasks::items, "items", items},
    {BlendMasks::colour, "colour", colour},
    {BlendMasks::alpha, "alpha", ParameterKind::alpha, Presence::defaulted},
};
static_assert(rows_follow_their_ids(blend_masks_parameters));

constexpr const char *blend_masks_name = "blend_masks";
constexpr const char *blend_masks_documentation =
    "Paint `colour` through many coverage masks onto `frame` in place.\n"
    "\n"
    "The bytes of blend_mask(frame, mask, (x, y), colour, alpha) for each\n"
    "(mask, (x, y)) of `items` in turn, in one call.  Shapes are (height,\n"
    "width, ...); positions are (x, y), x counting columns and y rows.\n"
    "\n"
    "frame: the RGBA image changed in place: a writable, C-contiguous\n"
    "    (height, width, 4) uint8 buffer, such as a NumPy array.\n"
    "items: a sequence or other iterable of (mask, (x, y)) tuples: each mask\n"
    "    a C-contiguous (height, width) uint8 coverage, 0 clear, 255 full,\n"
    "    whose pixel (0, 0) lands on frame pixel (x, y); what falls outside\n"
    "    the frame is clipped.  A mask that recurs is exported once.\n"
    "colour: the paint's straight (red, green, blue), each 0..255.\n"
    "alpha: the paint's opacity, 0..255, 255 opaque.\n"
    "\n"
    "Every item is checked before any byte changes, and the interpreter\n"
    "lock is released once for the whole batch.\n"
    "\n"
    "Raises, before any byte changes, one line naming the parameter and,\n"
    "for an item, the item, counted from 0 (\"item 7: mask: ...\"):\n"
    "    TypeError, ValueError: what blend_mask refuses, and an item that\n"
    "        is not a (mask, (x, y)) tuple.";

// Tells read_batch what buffer each item must hold and supplies the words for its errors, as in
// "item 50: mask: ..." for a bad buffer and "expected a (mask, (x, y)) pair, got int" for an item
// of another type.
constexpr BatchForm mask_items = {
    .shape = ImageShape::coverage,
    .buffer = "mask",
    .pair = "a (mask, (x, y)) pair",
    .sequence = "a sequence of (mask, (x, y)) pairs",
};

constexpr int blend_masks_line = __LINE__;
// Reads and converts everything first, then turns each item into a kernel call, so a bad last item
// is found before the first one has been painted.
int
run_blend_masks(const Signature &, PyObject *, PyObject *const *arguments)
{
    HeldImage frame;
    Batch batch;
    Paint paint;
    // The items are read in full before colour is examined. An iterator passed as `items` is
    // therefore used up even when the colour is then refused, and an error in an item is reported
    // ahead of one in colour or alpha.
    if (acquire_image_view(given(arguments, BlendMasks::frame),
                           ImageShape::rgba, PixelAccess::writable, {"frame"},
                           &frame.view) < 0 ||
        read_batch(given(arguments, BlendMasks::items), {"items"}, mask_items,
                   &batch) < 0 ||
        convert_paint(given(arguments, BlendMasks::colour),
                      given(arguments, BlendMasks::alpha), &paint) < 0) {
        return -1;
    }
    // Builds the kernel call for item i on demand and passes on blend_call's answer, false when
    // the item leaves nothing to draw. It captures frame, batch and paint by reference, so it must
    // not be kept beyond this function.
    const auto call_of = [&](Py_ssize_t i,
                             compositing::SolidMaskBlendCall *call) {
        // The view is reached through a pointer because a mask that recurs is exported once, so
        // several items may share one view, while each has its own position in `at`.
        const PlacedBuffer &item = batch.items[i];
        return blend_call(frame.view, read_only_bytes(*item.view),
                          item.view->width, item.view->height, item.at, paint,
                          call);
    };
    // Items take effect in sequence order. Where two masks overlap, the later one blends over the
    // result of the earlier, so reordering or merging items could change the bytes.
    return run_kernels_unlocked(
        batch.count, call_of, compositing::check_solid_mask_blend_bounds,
        compositing::blend_solid_mask_rgba_u8_batch, "item");
}

constexpr FunctionDefinition blend_masks_definition = {
    .name = blend_masks_name,
    .parameters = blend_masks_parameters,
    .documentation = blend_masks_documentation,
    .body = run_blend_masks,
    .traceback_line = blend_masks_line,
};

// ---- alpha_composite_many --------------------------------------------------

enum class CompositeMany : std::uint8_t { frame, items };

// No source or mask can be given per item; a caller who needs either has to use alpha_composite.
constexpr Parameter composite_many_parameters[] = {
    {CompositeMany::frame, "frame", frame},
    {CompositeMany::items, "items", items},
};
static_assert(rows_follow_their_ids(composite_many_parameters));

constexpr const char *composite_many_name = "alpha_composite_many";
constexpr const char *composite_many_documentation =
    "Composite many images onto `frame` in place.\n"
    "\n"
    "The bytes of alpha_composite(frame, image, (x, y)) for each\n"
    "(image, (x, y)) of `items` in turn, in one call.  Shapes are (height,\n"
    "width, ...); positions are (x, y), x counting columns and y rows.\n"
    "\n"
    "frame: the RGBA image changed in place: a writable, C-contiguous\n"
    "    (height, width, 4) uint8 buffer, such as a NumPy array.\n"
    "items: a sequence or other iterable of (image, (x, y)) tuples: each\n"
    "    image a C-contiguous (height, width, 4) uint8 RGBA buffer whose\n"
    "    top-left pixel lands on frame pixel (x, y); what falls outside the\n"
    "    frame is clipped.  An image that recurs is exported once.\n"
    "\n"
    "Every item is checked before any byte changes, and the interpreter\n"
    "lock is released once for the whole batch.\n"
    "\n"
    "Raises, before any byte changes, one line naming the parameter and,\n"
    "for an item, the item, counted from 0 (\"item 7: image: ...\"):\n"
    "    TypeError, ValueError: what alpha_composite refuses, and an item\n"
    "        that is not an (image, (x, y)) tuple.";

// Differs from mask_items in the shape as well as the wording: each buffer must be (height, width,
// 4), not (height, width).
constexpr BatchForm image_items = {
    .shape = ImageShape::rgba,
    .buffer = "image",
    .pair = "an (image, (x, y)) pair",
    .sequence = "a sequence of (image, (x, y)) pairs",
};

constexpr int composite_many_line = __LINE__;
int
run_alpha_composite_many(const Signature &, PyObject *,
                         PyObject *const *arguments)
{
    HeldImage frame;
    Batch batch;
    // The frame's view is taken before the items are read, so any Python code run by iterating
    // over them runs while that view is held.
    if (acquire_image_view(given(arguments, CompositeMany::frame),
                           ImageShape::rgba, PixelAccess::writable, {"frame"},
                           &frame.view) < 0 ||
        read_batch(given(arguments, CompositeMany::items), {"items"},
                   image_items, &batch) < 0) {
        return -1;
    }
    const auto call_of = [&](Py_ssize_t i, compositing::AlphaBlitCall *call) {
        const PlacedBuffer &item = batch.items[i];
        // Each image is taken whole, and its box is written out directly: an image 32 wide and 16
        // high gives (0, 0, 32, 16). Such a box lies inside its image by construction, so
        // resolve_source_box is not needed. All four edges must be set here, since composite_call
        // is given a finished box and not a corner.
        const SourceRegion whole = {.is_box = true,
                                    .left = 0,
                                    .top = 0,
                                    .right = item.view->width,
                                    .bottom = item.view->height};
        return composite_call(frame.view, *item.view, nullptr, whole, item.at,
                              call);
    };
    // Order matters here too: an opaque red image followed by an opaque blue one at the same
    // position leaves blue.
    return run_kernels_unlocked(batch.count, call_of,
                                compositing::check_alpha_blit_bounds,
                                compositing::alpha_blit_rgba_u8_batch, "item");
}

constexpr FunctionDefinition composite_many_definition = {
    .name = composite_many_name,
    .parameters = composite_many_parameters,
    .documentation = composite_many_documentation,
    .body = run_alpha_composite_many,
    .traceback_line = composite_many_line,
};

// A new call of this kind must be listed here to become part of the module. kernel_variant is
// absent because it takes no arguments to bind and is added during the exec step instead.
ModuleFunction *const module_functions[] = {
    module_function<composite_definition>,
    module_function<blend_mask_definition>,
    module_function<blend_masks_definition>,
    module_function<composite_many_definition>};

// ---- kernel_variant --------------------------------------------------------

PyObject *
kernel_variant(PyObject *, PyObject *)
{
    // A new reference, or null with the exception already set if the string cannot be made; either
    // is returned as it is.
    return PyUnicode_FromString(compositing::kernel_variant_name());
}

// Static because the function object keeps a pointer to this record. The text up to the "--" line
// is split off by Python as the signature, in which $module stands for the bound module; the rest
// becomes the docstring.
PyMethodDef kernel_variant_method = {
    "kernel_variant", kernel_variant, METH_NOARGS,
    "kernel_variant($module, /)\n--\n\n"
    "The name of the kernel variant this CPU runs, chosen once at import:\n"
    "\"avx512\", \"avx2\", \"avx2_lane_stores\", \"neon\" or \"scalar\".\n"
    "Every variant writes the same bytes."};

// ---- module create and exec ------------------------------------------------

ProcessModule process_module = {
    .qualified_name = qualified_module_name,
    .source_path = source_path,
    .functions = module_functions,
    .main_interpreter_id = -1,
    .module = nullptr,
};

// kernel_variant, which binds nothing, and the GlyphAtlas type.
int
add_plain_functions_and_types(PyObject *module)
{
    // The function gets the full dotted name as its __module__, so it has to be made as a string
    // object first.
    PyObject *module_name = PyUnicode_FromString(qualified_module_name);
    if (module_name == nullptr) {
        return -1;
    }
    // The new function takes its own references to the module and the name, so the name is
    // released straight afterwards, whether or not the creation succeeded.
    PyObject *function =
        PyCMethod_New(&kernel_variant_method, module, module_name, nullptr);
    Py_DECREF(module_name);
    // PyModule_Add takes over the reference to `function` even when it fails, so there is no
    // release here. It also accepts null with an exception set and returns -1, which covers a
    // failed PyCMethod_New without a separate test.
    if (PyModule_Add(module, kernel_variant_method.ml_name, function) < 0) {
        return -1;
    }
    // Runs last, and its result is the result of the whole step: a failure here fails the exec
    // step although kernel_variant has already been added.
    return add_glyph_atlas_type(module, qualified_module_name);
}

PyObject *
create_module(PyObject *spec, PyModuleDef *)
{
    // The same process_module record is passed here and in exec_module. It starts with interpreter
    // id -1 and a null module, and is how the two steps share what they know.
    return create_process_module(process_module, spec);
}

int
exec_module(PyObject *module)
{
    // The plain functions and the type are handed over as a callback, so exec_process_module
    // decides when they are added.
    return exec_process_module(process_module, module,
                               add_plain_functions_and_types);
}

// ---- slots and definition --------------------------------------------------

// As the low-level module's (_accel_native.cpp): no multiple-interpreter
// slot, the create step refusing other interpreters itself, and no GIL slot.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create_module)},
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

// Holds nothing but the end marker, because the functions are attached through the create and exec
// steps and not through the definition.
PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

// m_size is 0 because the module keeps no state of its own in the interpreter's per-module
// storage; what it shares lives in process_module. A negative size would be refused for a module
// built through slots. With no such state, the traverse, clear and free hooks stay null.
PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_frames",
    .m_doc = "The public calls of tessmora_core over (height, width, 4) "
             "frames; use them through the package.",
    .m_size = 0,
    .m_methods = no_methods,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace tessmora

// The import system looks this symbol up as "PyInit_" followed by the module's last name,
// "_frames", which is why there are two underscores. It stays outside the namespaces.
PyMODINIT_FUNC
PyInit__frames()
{
    // Returns the definition, not a finished module; the import system then runs the create slot
    // and after it the exec slot.
    return PyModuleDef_Init(&tessmora::module_definition);
}
