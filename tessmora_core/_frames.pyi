# Types of the native module tessmora_core._frames, the public calls that
# the package tessmora_core re-exports, for type checkers and editors.  Each
# docstring is the function's own __doc__ (the tests compare them).
#
# Frames, images and masks take any object that exports a (height, width,
# ...) block of uint8 items in row-major order with no gap (a C-contiguous
# NumPy uint8 array, memoryview(bytearray(...)).cast("B", (h, w, 4))); a
# frame must also be writable, which the type cannot express.  Positions,
# boxes and colours are typed as tuples of integers, which is what callers
# should pass; the calls take any sequence of objects with __index__ (NumPy
# integers included, floats refused).

from collections.abc import Buffer, Iterable, Sequence
from typing import Literal, Self, SupportsIndex, TypeAlias, final

# doctest's collection hook; always empty.
__test__: dict[str, object]

_Position: TypeAlias = tuple[SupportsIndex, SupportsIndex]
_Source: TypeAlias = (
    tuple[SupportsIndex, SupportsIndex]
    | tuple[SupportsIndex, SupportsIndex, SupportsIndex, SupportsIndex]
)
_Colour: TypeAlias = tuple[SupportsIndex, SupportsIndex, SupportsIndex]

def alpha_composite(
    frame: Buffer,
    image: Buffer,
    dest: _Position = (0, 0),
    source: _Source = (0, 0),
    *,
    mask: Buffer | None = None,
) -> None:
    """Composite `image` onto `frame` in place, its top-left pixel at `dest`.

    Straight-alpha (not premultiplied) source-over in integer arithmetic,
    exact to the byte.  Shapes are (height, width, ...); positions are
    (x, y), x counting columns and y rows.

    frame: the RGBA image changed in place: a writable, C-contiguous
        (height, width, 4) uint8 buffer, such as a NumPy array.
    image: the RGBA image read: a C-contiguous (height, width, 4) uint8
        buffer; a read-only one serves.
    dest: the (x, y) frame pixel on which the top-left pixel of the part
        taken lands; any integers, negative and past the frame's edges
        included: what falls outside the frame is clipped.
    source: the part of `image` taken: a (left, top) corner, meaning the
        box from there to the image's far edges, or a (left, top, right,
        bottom) box; either must lie inside the image.
    mask: None, or a C-contiguous (height, width) or (height, width,
        channels) uint8 coverage of the image's height and width: channel 0
        of each of its pixels scales the alpha of the image pixel at the
        same place (0 clear, 255 full).

    A frame pixel under an image pixel whose alpha comes to 0 is neither
    read nor written.  The interpreter lock is released while the pixels
    are composited.

    Raises, before any byte changes, one line naming the parameter:
        TypeError: a binding error; a buffer parameter given something
            that is not a buffer; a coordinate that is not an integer (a
            float); a position or box of the wrong number of items.
        ValueError: a wrong shape or item format; a read-only frame; a
            buffer whose rows do not lie one after another (never copied);
            a source outside the image; a mask of another size.
    """

def blend_mask(
    frame: Buffer,
    mask: Buffer,
    dest: _Position,
    colour: _Colour,
    alpha: SupportsIndex = 255,
) -> None:
    """Paint `colour` through a coverage mask onto `frame` in place.

    Straight-alpha (not premultiplied) source-over in IEEE 754 double
    precision, exact to the byte.  Shapes are (height, width, ...);
    positions are (x, y), x counting columns and y rows.

    frame: the RGBA image changed in place: a writable, C-contiguous
        (height, width, 4) uint8 buffer, such as a NumPy array.
    mask: the coverage: a C-contiguous (height, width) uint8 buffer, 0
        clear, 255 full; a read-only one serves.
    dest: the (x, y) frame pixel on which mask pixel (0, 0) lands; any
        integers, negative and past the frame's edges included: what falls
        outside the frame is clipped.
    colour: the paint's straight (red, green, blue), each 0..255.
    alpha: the paint's opacity, 0..255, 255 opaque.

    A frame pixel under coverage 0 is neither read nor written.  The
    interpreter lock is released while the pixels are composited.

    Raises, before any byte changes, one line naming the parameter:
        TypeError: a binding error; a buffer parameter given something
            that is not a buffer; a value that is not an integer (a float);
            a position or colour of the wrong number of items.
        ValueError: a wrong shape or item format; a read-only frame; a
            buffer whose rows do not lie one after another (never copied);
            a colour channel or alpha outside 0..255.
    """

def blend_masks(
    frame: Buffer,
    items: Iterable[tuple[Buffer, _Position]],
    colour: _Colour,
    alpha: SupportsIndex = 255,
) -> None:
    """Paint `colour` through many coverage masks onto `frame` in place.

    The bytes of blend_mask(frame, mask, (x, y), colour, alpha) for each
    (mask, (x, y)) of `items` in turn, in one call.  Shapes are (height,
    width, ...); positions are (x, y), x counting columns and y rows.

    frame: the RGBA image changed in place: a writable, C-contiguous
        (height, width, 4) uint8 buffer, such as a NumPy array.
    items: a sequence or other iterable of (mask, (x, y)) tuples: each mask
        a C-contiguous (height, width) uint8 coverage, 0 clear, 255 full,
        whose pixel (0, 0) lands on frame pixel (x, y); what falls outside
        the frame is clipped.  A mask that recurs is exported once.
    colour: the paint's straight (red, green, blue), each 0..255.
    alpha: the paint's opacity, 0..255, 255 opaque.

    Every item is checked before any byte changes, and the interpreter
    lock is released once for the whole batch.

    Raises, before any byte changes, one line naming the parameter and,
    for an item, the item, counted from 0 ("item 7: mask: ..."):
        TypeError, ValueError: what blend_mask refuses, and an item that
            is not a (mask, (x, y)) tuple.
    """

def alpha_composite_many(
    frame: Buffer,
    items: Iterable[tuple[Buffer, _Position]],
) -> None:
    """Composite many images onto `frame` in place.

    The bytes of alpha_composite(frame, image, (x, y)) for each
    (image, (x, y)) of `items` in turn, in one call.  Shapes are (height,
    width, ...); positions are (x, y), x counting columns and y rows.

    frame: the RGBA image changed in place: a writable, C-contiguous
        (height, width, 4) uint8 buffer, such as a NumPy array.
    items: a sequence or other iterable of (image, (x, y)) tuples: each
        image a C-contiguous (height, width, 4) uint8 RGBA buffer whose
        top-left pixel lands on frame pixel (x, y); what falls outside the
        frame is clipped.  An image that recurs is exported once.

    Every item is checked before any byte changes, and the interpreter
    lock is released once for the whole batch.

    Raises, before any byte changes, one line naming the parameter and,
    for an item, the item, counted from 0 ("item 7: image: ..."):
        TypeError, ValueError: what alpha_composite refuses, and an item
            that is not an (image, (x, y)) tuple.
    """

@final
class GlyphAtlas:
    """Coverage masks of glyphs, copied once into a block of the atlas's own.

    masks: a sequence or other iterable of C-contiguous (height, width)
        uint8 coverage masks, 0 clear, 255 full; glyph i is masks[i].  The
        atlas keeps no hold on them and never changes, so threads may draw
        with one atlas at once.

    len(atlas) is the number of glyphs, atlas.shapes their (height, width)
    pairs; atlas.blend paints many of them in one call.
    """

    def __new__(cls, masks: Sequence[Buffer]) -> Self: ...
    def __len__(self) -> int: ...
    @property
    def shapes(self) -> tuple[tuple[int, int], ...]:
        """Each glyph's (height, width), in the order of the masks given."""
    def blend(
        self,
        frame: Buffer,
        draws: Buffer,
        colour: _Colour,
        alpha: SupportsIndex = 255,
    ) -> None:
        """Paint `colour` through the atlas's glyphs onto `frame` in place.

        The bytes of blend_mask(frame, masks[glyph], (x, y), colour, alpha)
        for each row (glyph, x, y) of `draws` in turn, in one call.

        frame: the RGBA image changed in place: a writable, C-contiguous
            (height, width, 4) uint8 buffer, such as a NumPy array.
        draws: a C-contiguous (count, 3) int32 buffer, such as a NumPy
            array, of rows (glyph index, x, y): the glyph's pixel (0, 0)
            lands on frame pixel (x, y); what falls outside the frame is
            clipped.
        colour: the paint's straight (red, green, blue), each 0..255.
        alpha: the paint's opacity, 0..255, 255 opaque.

        Every row is checked before any byte changes, and the interpreter
        lock is released once for the whole batch.

        Raises, before any byte changes, one line naming the parameter:
            TypeError, ValueError: what blend_mask refuses; draws of
                another shape or type; a glyph index outside the atlas
                ("draws row 12: glyph 40 is not in the atlas (32 glyphs)").
        """

def kernel_variant() -> Literal["avx512", "avx2", "avx2_lane_stores", "neon", "scalar"]:
    """The name of the kernel variant this CPU runs, chosen once at import:
    "avx512", "avx2", "avx2_lane_stores", "neon" or "scalar".
    Every variant writes the same bytes."""
