"""Exact, fast compositing of 8-bit RGBA images held in the caller's buffers.

Frames, images and masks are (height, width, ...) uint8 buffers, such as
NumPy arrays, changed in place; positions are (x, y); alpha is straight (not
premultiplied); whatever lands outside a frame is clipped.

    alpha_composite(frame, image, dest=(0, 0), source=(0, 0), *, mask=None)
    blend_mask(frame, mask, dest, colour, alpha=255)
    blend_masks(frame, items, colour, alpha=255)
    alpha_composite_many(frame, items)
    GlyphAtlas(masks).blend(frame, draws, colour, alpha=255): many in one call
    to_pil(frame), from_pil(image): to and from Pillow images
    kernel_variant(): the kernels this CPU runs

The calls are the native module tessmora_core._frames's own function
objects; tessmora_core._accel_native is the low-level layer beneath them.
Importing the package needs neither NumPy nor Pillow.
"""

__version__ = "0.1.0"

# For type checkers alone: importing typing, NumPy or Pillow at run time
# would slow every import of the package, and the last two are optional.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from collections.abc import Buffer

    import numpy
    from numpy.typing import NDArray
    from PIL import Image

try:
    from tessmora_core._frames import (GlyphAtlas, alpha_composite, alpha_composite_many,
                                       blend_mask, blend_masks, kernel_variant)
except ModuleNotFoundError as _missing:
    if _missing.name != f"{__name__}._frames":
        raise
    # Python started in a source checkout imports its bare sources.
    raise ImportError(
        f"{__name__}: the native module {_missing.name} is not built in "
        f"{__path__[0]}; build and install the package with `pip install .` "
        "(see the README's Set-up), then import it from outside the source "
        "tree or with `python -P`", name=_missing.name) from None

__all__ = ["GlyphAtlas", "alpha_composite", "alpha_composite_many", "blend_mask",
           "blend_masks", "from_pil", "kernel_variant", "to_pil"]

# The item formats of one unsigned byte that the native calls take.
_BYTE_FORMATS = ("B", "c", "?", "@B", "=B", "<B")


def _frame_extents(frame: "Buffer") -> tuple[int, int]:
    """(height, width) of a (height, width, 4) uint8 C-contiguous buffer,
    refused as the native calls refuse a frame."""
    try:
        view = memoryview(frame)
    except TypeError:
        raise TypeError("frame: expected a buffer of shape (height, width, 4), "
                        f"such as a NumPy uint8 array, got {type(frame).__name__}") from None
    with view:
        shape = view.shape or ()
        if len(shape) != 3 or shape[2] != 4:
            raise ValueError(f"frame: expected shape (height, width, 4), got {shape}")
        if view.itemsize != 1 or view.format not in _BYTE_FORMATS:
            raise ValueError(f"frame: expected uint8 items, got format '{view.format}'")
        if not view.c_contiguous:
            strides = "with suboffsets" if view.suboffsets else view.strides
            raise ValueError(f"frame: not C-contiguous (strides {strides}); its rows "
                             "must lie one after another with no gap")
        return shape[0], shape[1]


def to_pil(frame: "Buffer") -> "Image.Image":
    """A Pillow "RGBA" image of `frame`'s pixels, sharing its memory.

    frame: a C-contiguous (height, width, 4) uint8 buffer, such as a NumPy
        array; the image is width x height pixels.  No pixel is copied: what
        the calls paint into the frame later shows in the image, which can
        be saved (image.save("out.png")) or shown as it is.

    Pillow treats the image as read-only: drawing on it through Pillow
    makes Pillow copy it first, and the frame stays as it was.  The image
    holds the frame's buffer while it lives, so a bytearray under it
    cannot be resized meanwhile.

    Raises, one line naming the parameter:
        TypeError, ValueError: a frame the calls would refuse (its shape,
            item format or layout; a read-only one serves here).
        ImportError: Pillow is not installed.
    """
    try:
        from PIL import Image
    except ImportError as missing:
        raise ImportError("to_pil needs Pillow (pip install pillow)") from missing
    height, width = _frame_extents(frame)
    # Pillow types the data as bytes or an array interface; any C-contiguous
    # buffer serves, and "raw" with these arguments maps it without a copy.
    return Image.frombuffer("RGBA", (width, height), frame,  # type: ignore[arg-type]
                            "raw", "RGBA", 0, 1)


def from_pil(image: "Image.Image") -> "NDArray[numpy.uint8]":
    """A new NumPy (height, width, 4) uint8 frame holding `image`'s pixels.

    image: a Pillow image of any mode, converted to straight-alpha "RGBA"
        as image.convert("RGBA") does ("RGBa" is unpremultiplied, an image
        without alpha comes out opaque, a palette's transparency is kept).
        An "RGBA" image's pixels are copied once, straight into the frame.

    The frame is writable, C-contiguous and its own: the image and the
    frame share nothing.

    Raises:
        TypeError: `image` is not a Pillow image (one line naming it).
        ImportError: NumPy is not installed; the frame is a NumPy array.
            Without NumPy, bytearray(image.convert("RGBA").tobytes()) cast
            by memoryview(...).cast("B", (height, width, 4)) is a frame too.
    """
    try:
        import numpy
    except ImportError as missing:
        raise ImportError("from_pil needs NumPy, whose array it returns "
                          "(pip install numpy)") from missing
    from PIL import Image
    if not isinstance(image, Image.Image):
        raise TypeError(f"image: expected a Pillow image, got {type(image).__name__}")
    width, height = image.size
    frame = numpy.zeros((height, width, 4), numpy.uint8)
    if width and height:
        target = Image.frombuffer("RGBA", image.size, frame, "raw", "RGBA", 0, 1)
        # The frame is new and writable: Pillow may paste into it, not into
        # a copy of its own.
        target.readonly = 0
        target.paste(image)
    return frame
