"""Pure-Python models of both kernels and of the bounds rule, written from
the algorithm step by step.  They are the oracle of the property tests.

Buffers are anything indexable by byte (bytearray, memoryview slices of one
bytearray to model overlapping views): every read and write happens in the
algorithm's order, so overlaps behave as in the kernel.
"""

import math


# ---- alpha blit ------------------------------------------------------------

def blit_indices(*, destination_width, source_width, mask_width,
                 mask_channels, destination_x0, destination_y0, source_x0,
                 source_y0, copy_width, copy_height):
    """(x, y, d, s, m) for every pixel of the rectangle, in visiting order."""
    for y in range(copy_height):
        for x in range(copy_width):
            s = ((source_y0 + y) * source_width + source_x0 + x) * 4
            d = ((destination_y0 + y) * destination_width + destination_x0 + x) * 4
            m = ((source_y0 + y) * mask_width + source_x0 + x) * mask_channels
            yield x, y, d, s, m


def blit_refusal(destination_length, source_length, mask_length, masked, **geometry):
    """The ValueError text for a call whose rectangle leaves a buffer, else None.

    Brute force over every pixel: independent of the kernel's corner reasoning.
    """
    pixels = list(blit_indices(**geometry))
    if not pixels:
        return None
    spans = [
        ("destination", [d for _, _, d, _, _ in pixels], 4, destination_length),
        ("source", [s for _, _, _, s, _ in pixels], 4, source_length),
    ]
    if masked:
        spans.append(("mask", [m for *_, m in pixels], 1, mask_length))
    for name, starts, width, length in spans:
        message = _refusal(name, "the rectangle", min(starts), max(starts) + width - 1, length)
        if message:
            return message
    return None


def _refusal(name, region, lowest, highest, length):
    if lowest < 0:
        return (f"{name} buffer out of range: {region} reaches byte {lowest}, "
                f"before its first byte")
    if highest >= length:
        return (f"{name} buffer too small: {region} reaches byte {highest} but "
                f"it holds {length} byte{'' if length == 1 else 's'}")
    return None


def alpha_blit(destination, source, mask, **geometry):
    """The blit, masked when mask is not None.  Assumes the call is in bounds."""
    for _, _, d, s, m in blit_indices(**geometry):
        if mask is not None:
            cov = mask[m]
            sa = source[s + 3]
            ea = (sa * cov + 127) // 255
        else:
            ea = source[s + 3]
        if ea == 0:
            continue
        da = destination[d + 3]
        w = (255 - ea) * da
        oa = ea + (w + 127) // 255
        q = oa * 255
        for i in range(3):
            sc = source[s + i]
            dc = destination[d + i]
            v = (ea * 255 * sc + w * dc + q // 2) // q
            destination[d + i] = min(v, 255)
        destination[d + 3] = oa


# ---- solid-colour mask blend -------------------------------------------------

def round_to_byte(v):
    f = math.floor(v)
    frac = v - f
    if frac > 0.5 or (frac == 0.5 and f % 2 == 1):
        n = f + 1
    else:
        n = f
    return max(0, min(255, n))


def clipped_positions(*, frame_width, frame_height, mask_width, mask_height, x, y):
    """(mask_x, mask_y, frame_x, frame_y) of every mask pixel inside the frame."""
    for mask_y in range(mask_height):
        frame_y = y + mask_y
        if not 0 <= frame_y < frame_height:
            continue
        for mask_x in range(mask_width):
            frame_x = x + mask_x
            if 0 <= frame_x < frame_width:
                yield mask_x, mask_y, frame_x, frame_y


def blend_refusal(destination_length, mask_length, *, frame_width, frame_height,
                  mask_width, mask_height, x, y):
    inside = list(clipped_positions(frame_width=frame_width, frame_height=frame_height,
                                    mask_width=mask_width, mask_height=mask_height,
                                    x=x, y=y))
    if not inside:
        return None
    pixels = [(fy * frame_width + fx) * 4 for _, _, fx, fy in inside]
    coverage = [my * mask_width + mx for mx, my, _, _ in inside]
    return (_refusal("destination", "the clipped mask", min(pixels), max(pixels) + 3,
                     destination_length)
            or _refusal("mask", "the clipped mask", min(coverage), max(coverage),
                        mask_length))


def blend_solid_mask(destination, mask, *, frame_width, frame_height, mask_width,
                     mask_height, x, y, red, green, blue, alpha):
    """The blend, with math.fma exactly where the kernel fuses."""
    colors = (float(red), float(green), float(blue))
    alpha_fraction = alpha / 255.0
    for mask_x, mask_y, frame_x, frame_y in clipped_positions(
            frame_width=frame_width, frame_height=frame_height,
            mask_width=mask_width, mask_height=mask_height, x=x, y=y):
        coverage = mask[mask_y * mask_width + mask_x]
        if coverage == 0:
            continue
        pixel = (frame_y * frame_width + frame_x) * 4
        destination_alpha = destination[pixel + 3] / 255.0
        source_alpha = alpha_fraction * (coverage / 255.0)
        one_minus_source_alpha = 1.0 - source_alpha
        output_alpha = math.fma(destination_alpha, one_minus_source_alpha, source_alpha)
        safe_alpha = output_alpha if output_alpha > 1e-6 else 1.0
        for channel in range(3):
            faded = one_minus_source_alpha * (destination_alpha * destination[pixel + channel])
            output = math.fma(colors[channel], source_alpha, faded) / safe_alpha
            destination[pixel + channel] = round_to_byte(output)
        destination[pixel + 3] = round_to_byte(output_alpha * 255.0)


# ---- clipping of the public calls -----------------------------------------

def _clip_axis(frame_extent, start, end, position):
    """(frame start, image start, length) of the image's run [start, end)
    drawn with `start` at frame position `position`, or None when none of it
    lands in [0, frame_extent)."""
    # Image index i lands at frame index position + i - start.
    first = max(start, start - position)
    last = min(end, start - position + frame_extent)
    if last <= first:
        return None
    return position + first - start, first, last - first


def clip_to_frame(frame_width, frame_height, box, dest):
    """The part of an image's box (left, top, right, bottom), its top-left
    pixel drawn at frame pixel dest = (x, y), that lands on the frame, as the
    low-level blit's rectangle: destination_x0, destination_y0, source_x0,
    source_y0, copy_width, copy_height; None when nothing lands.  Exact at
    any magnitude."""
    left, top, right, bottom = box
    across = _clip_axis(frame_width, left, right, dest[0])
    down = _clip_axis(frame_height, top, bottom, dest[1])
    if across is None or down is None:
        return None
    return dict(destination_x0=across[0], destination_y0=down[0],
                source_x0=across[1], source_y0=down[1],
                copy_width=across[2], copy_height=down[2])
