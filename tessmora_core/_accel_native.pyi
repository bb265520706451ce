# Types of the native module tessmora_core._accel_native, for type checkers.
#
# Every parameter is positional-or-keyword and every one is required.  Buffer
# parameters take any object that exports a flat run of unsigned bytes
# (bytearray, bytes, memoryview, array.array("B"), a 1-D uint8 NumPy array);
# `destination` must also be writable, which the type cannot express.
#
# Integer parameters are typed as int, which is what callers should pass.
# The module also accepts any object with __int__ (a float truncates toward
# zero, 2.9 -> 2); values must fit a signed 32-bit integer.
#
# None is accepted for every buffer parameter and stands for a buffer of no
# bytes, usable only by a call that addresses nothing.  Only the blit's `mask`
# gives None a meaning of its own (no mask), so only that one is typed
# `| None`.

from collections.abc import Buffer

# doctest's collection hook; always empty.
__test__: dict[str, object]

def alpha_blit_rgba_u8(
    destination: Buffer,
    destination_width: int,
    source: Buffer,
    source_width: int,
    mask: Buffer | None,
    mask_width: int,
    mask_channels: int,
    destination_x0: int,
    destination_y0: int,
    source_x0: int,
    source_y0: int,
    copy_width: int,
    copy_height: int,
) -> None:
    """Composite a rectangle of `source` onto `destination` in place.

    Straight-alpha source-over in integer arithmetic, exact to the byte.
    Images are RGBA8 (red, green, blue, alpha; straight alpha), rows of
    their width in pixels with no gap; pixel (column, row) starts at byte
    (row * width + column) * 4.

    Images:
        destination, destination_width: the image changed in place (writable).
        source, source_width: the image read.
    Coverage:
        mask: None for no mask, else a coverage image aligned with the
            source; each source pixel's alpha is scaled by the first byte of
            the mask pixel at the same column and row (0 clear, 255 full).
        mask_width: mask row length in mask pixels.
        mask_channels: bytes per mask pixel (1 for greyscale, 4 for RGBA,
            whose red byte is read).  Both are ignored without a mask.
    Rectangle:
        destination_x0, destination_y0: its top-left pixel in `destination`.
        source_x0, source_y0: its top-left pixel in `source` (and `mask`).
        copy_width, copy_height: its size; below 1 the call does nothing.

    The blit does not clip: place the rectangle inside both images.  A
    pixel whose effective alpha is 0 is neither read nor written.  The
    interpreter lock is released while the pixels are composited.

    Raises, before any byte changes:
        TypeError: a wrong number of arguments, an unknown or repeated
            keyword, or an integer parameter without __int__.
        OverflowError: an integer outside the signed 32-bit range.
        ValueError: a buffer that is not one-dimensional, C-contiguous
            unsigned bytes, or a rectangle that reaches outside a buffer
            (the message names the buffer and the bytes).
        BufferError, ValueError: the exporter's own refusal, for example a
            read-only `destination`.
    """
def blend_solid_mask_rgba_u8(
    destination: Buffer,
    frame_width: int,
    frame_height: int,
    mask: Buffer,
    mask_width: int,
    mask_height: int,
    x: int,
    y: int,
    red: int,
    green: int,
    blue: int,
    alpha: int,
) -> None:
    """Paint one solid colour through a coverage mask onto `destination`.

    Straight-alpha source-over in IEEE 754 double precision, exact to the
    byte on every machine; the mask is clipped to the frame.

    Frame:
        destination: the RGBA8 frame changed in place (writable).
        frame_width, frame_height: its size in pixels, and the clip bounds.
    Mask:
        mask: coverage, one byte per pixel (0 clear, 255 full), rows of
            `mask_width` bytes.
        mask_width, mask_height: its size; below 1 the call does nothing.
        x, y: the frame pixel on which mask pixel (0, 0) lands; any value,
            negative included.  Mask pixels outside the frame are ignored.
    Paint:
        red, green, blue: the straight colour, used as given.
        alpha: the opacity, 255 opaque, used as given.

    A frame pixel under coverage 0 is neither read nor written.  A mask
    wholly outside the frame addresses nothing, and the call succeeds
    whatever its buffers.  The interpreter lock is released while the
    pixels are composited.

    Raises, before any byte changes:
        TypeError: a wrong number of arguments, an unknown or repeated
            keyword, or an integer parameter without __int__.
        OverflowError: an integer outside the signed 32-bit range.
        ValueError: a buffer that is not one-dimensional, C-contiguous
            unsigned bytes, or a clipped mask that reaches outside a buffer
            (the message names the buffer and the bytes).
        BufferError, ValueError: the exporter's own refusal, for example a
            read-only `destination`.
    """
