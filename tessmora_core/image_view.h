// Image views: the public calls' hold, for one call, on a frame, an image
// or a coverage mask given as a (height, width[, channels]) block of uint8
// items in row-major order, such as a C-contiguous NumPy array.
//
// Ownership as for pixel views (pixel_view.h): a successful acquire holds
// one export, released exactly once with the interpreter lock held; a
// failed one holds nothing.  A buffer that does not qualify is refused
// with a message naming the subject and what it should have been, never
// copied: a frame changed through a copy would change nothing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "argument_errors.h"
#include "pixel_view.h"

namespace tessmora {

enum class ImageShape : std::uint8_t {
    rgba,      // (height, width, 4)
    coverage,  // (height, width)
    mask,      // (height, width) or (height, width, channels)
};

struct ImageView {
    Py_buffer buffer;  // the exporter's record, valid while `held`
    std::uint8_t *data;
    std::int64_t length;  // bytes: height * width * channels
    std::int32_t height;
    std::int32_t width;
    std::int32_t channels;  // 1 for a two-dimensional mask
    bool held;
};

// 0 and a view, or -1 with an exception set and nothing held.
int
acquire_image_view(PyObject *object, ImageShape shape, PixelAccess access,
                   const Subject &subject, ImageView *view);

void
release_image_view(ImageView *view);

// "(1080, 1920, 3)", or "a buffer of 12 bytes without a shape": a
// buffer's extents as its shape errors give them.
void
describe_shape(const Py_buffer &buffer, char (&text)[96]);

// 0 when the buffer's rows lie one after another with no gap, each
// extent's stride the product of the extents after it; else -1 with the
// ValueError that names `subject` and its strides.
int
check_row_major(const Py_buffer &buffer, const Subject &subject);

// A view released when it goes out of scope, for the bodies of the public
// calls, whose every exit then releases what it holds.
struct HeldImage {
    ImageView view{};

    HeldImage() = default;
    HeldImage(const HeldImage &) = delete;
    HeldImage &
    operator=(const HeldImage &) = delete;
    ~HeldImage()
    {
        release_image_view(&view);
    }
};

}  // namespace tessmora
