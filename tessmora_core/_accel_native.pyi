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
) -> None: ...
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
) -> None: ...
