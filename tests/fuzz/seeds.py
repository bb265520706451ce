"""Writes the seed corpora of the libFuzzer harnesses, made from the edge
cases of the format check and of both kernels.

usage: python3 seeds.py DIRECTORY     (writes DIRECTORY/format, DIRECTORY/kernel)

A kernel seed is laid out as kernel_fuzzer.cpp reads it: a shape byte, the
ten int32 arguments, three uint16 buffer lengths, two uint16 offsets into
the shared block, then the bytes that fill the buffers.
"""

import hashlib
import pathlib
import struct
import sys

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1

FORMATS = [
    # accepted
    "B", "?", "c", "<B", "=B", "@B", "^B", " B", "1B", "T{B:v:}", "Bx", "()B",
    "T{B}", "\nB\r", "B:name:",
    # refused, one per message
    ">B", "!B", "2B", "BB", "0B", "", "x", "xB", "H", "b", "Zf", "Zx", "Zd",
    "T", "TB", "(2)B", "(2,3)B", "(", "(1", "(1;", "(a)", "3(2)B", "sB", "3s",
    "\tB", "\x00", "\xff", "T{", "T{B", "}", "2T{B}", "B:unterminated",
    "4294967297B", "99999999999999999999999B", "T{xB}", "T{T{B}}", "()()B",
    "(,)", "B(", "Bx:y:", "O", "Zg", "QqLlIiHhfdgp",
    # long ones, for the linear-time budget
    "T{" * 5000 + "B" + "}" * 5000,
    ":" * 20000,
    "(" + "1," * 8000 + ")",
    "1" * 20000 + "B",
    " " * 20000 + "B",
    "x" * 20000 + "B",
    "B" * 20000,
    "()" * 8000 + "B",
]


def kernel_seed(blend, arguments, lengths, *, masked=False, layout=0, offsets=(0, 0),
                content=b""):
    shape = int(blend) | int(masked) << 1 | layout << 2
    return (struct.pack("<B10i3H2H", shape, *arguments, *lengths, *offsets)
            + bytes(content))


PIXELS = bytes([200, 100, 50, 128, 10, 20, 30, 255, 1, 2, 3, 0, 90, 80, 70, 64])
SEPARATE, ALIASED, SHARED, NONE_FOR_EMPTY = range(4)


def blit(destination_width, source_width, mask_width, mask_channels, destination_x0,
         destination_y0, source_x0, source_y0, copy_width, copy_height, lengths, **kw):
    return kernel_seed(False, (destination_width, source_width, mask_width,
                               mask_channels, destination_x0, destination_y0,
                               source_x0, source_y0, copy_width, copy_height),
                       lengths, content=kw.pop("content", PIXELS), **kw)


def blend(frame_width, frame_height, mask_width, mask_height, x, y, red, green, blue,
          alpha, lengths, **kw):
    return kernel_seed(True, (frame_width, frame_height, mask_width, mask_height, x, y,
                              red, green, blue, alpha),
                       lengths, content=kw.pop("content", PIXELS), **kw)


KERNEL_SEEDS = [
    # blit: one pixel, a 2 x 2 rectangle exactly filling its buffers, one
    # byte short, the mask with 1, 4, 0 and -1 channels
    blit(1, 1, 0, 1, 0, 0, 0, 0, 1, 1, (4, 4, 0)),
    blit(2, 2, 0, 1, 0, 0, 0, 0, 2, 2, (16, 16, 0)),
    blit(2, 2, 0, 1, 0, 0, 0, 0, 2, 2, (15, 16, 0)),
    blit(2, 2, 2, 1, 0, 0, 0, 0, 2, 2, (16, 16, 4), masked=True),
    blit(2, 2, 2, 4, 0, 0, 0, 0, 2, 2, (16, 16, 16), masked=True),
    blit(2, 2, 2, 0, 0, 0, 0, 0, 2, 2, (16, 16, 1), masked=True),
    blit(2, 2, 2, -1, 0, 0, 1, 1, 2, 2, (16, 16, 4), masked=True),
    # offsets and sizes at the ends of the 32-bit range
    blit(4, 4, 4, 1, INT32_MAX, 0, 0, 0, 1, 1, (64, 64, 16)),
    blit(4, 4, 4, 1, -1, 0, 0, 0, 1, 1, (64, 64, 16)),
    blit(4, 4, 4, 1, 0, 0, INT32_MIN, INT32_MIN, 1, 1, (64, 64, 16), masked=True),
    blit(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 1, 0, 1, 1, 1, (64, 64, 64),
         masked=True),
    blit(4, 4, 0, 1, 0, 0, 0, 0, INT32_MAX, 1, (64, 64, 0)),
    blit(4, 4, 0, 1, 0, 0, 0, 0, 1, INT32_MIN, (64, 64, 0)),
    blit(0, 0, 0, 0, 0, 0, 0, 0, 3, 5000, (12, 12, 1), masked=True),
    blit(-4, 4, 4, 1, 0, 3, 0, 0, 2, 2, (64, 64, 16)),
    # unmasked, with mask arguments whose index would overflow 64 bits
    blit(1, 1, INT32_MAX, INT32_MAX, 0, 0, 0, 1, 1, 2, (64, 64, 0)),
    # nothing to do on no buffers (None)
    blit(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, (0, 0, 0), layout=NONE_FOR_EMPTY),
    blit(1, 1, 0, 1, 0, 0, 0, 0, 1, 1, (0, 0, 0), layout=NONE_FOR_EMPTY),
    # the same buffer as destination and source, and overlapping views
    blit(4, 4, 4, 1, 1, 0, 0, 0, 3, 4, (64, 0, 0), layout=ALIASED, masked=True),
    blit(4, 4, 4, 4, 0, 0, 0, 0, 4, 4, (64, 64, 64), layout=SHARED, offsets=(4, 2),
         masked=True),
    blit(4, 4, 0, 1, 0, 0, 0, 0, 4, 4, (64, 64, 0), layout=SHARED, offsets=(64, 0)),
    # blend: one pixel, partly outside on every side, far outside, empty
    # masks and frames, colours and alpha out of range
    blend(1, 1, 1, 1, 0, 0, 0, 0, 255, 200, (4, 0, 1), content=bytes([51]) + PIXELS),
    blend(4, 4, 3, 3, 0, 0, 10, 20, 30, 255, (64, 0, 9)),
    blend(4, 4, 3, 3, -1, -1, 10, 20, 30, 128, (64, 0, 9)),
    blend(4, 4, 3, 3, 2, 2, 10, 20, 30, 128, (64, 0, 9)),
    blend(4, 4, 3, 3, 3, -2, 10, 20, 30, 128, (64, 0, 9)),
    blend(4, 4, 3, 3, 2, 2, 10, 20, 30, 128, (63, 0, 9)),
    blend(4, 4, 3, 3, 2, 2, 10, 20, 30, 128, (64, 0, 8)),
    blend(4, 4, 3, 3, INT32_MAX, 0, 1, 2, 3, 4, (64, 0, 9)),
    blend(4, 4, 3, 3, INT32_MIN, INT32_MIN, 1, 2, 3, 4, (64, 0, 9)),
    blend(4, 4, INT32_MAX, 1, -INT32_MAX + 2, 0, 1, 2, 3, 4, (64, 0, 64)),
    blend(INT32_MAX, 1, 2, 2, 0, 0, 1, 2, 3, 4, (64, 0, 4)),
    blend(0, 4, 3, 3, 0, 0, 1, 2, 3, 4, (0, 0, 0), layout=NONE_FOR_EMPTY),
    blend(4, 4, 0, 3, 0, 0, 1, 2, 3, 4, (0, 0, 0), layout=NONE_FOR_EMPTY),
    blend(4, 4, 3, 3, 9, 9, 1, 2, 3, 4, (0, 0, 0), layout=NONE_FOR_EMPTY),
    blend(4, 4, 3, 3, 0, 0, -100, 1000, 2**20, -1, (64, 0, 9)),
    blend(4, 4, 3, 3, 0, 0, 10, 20, 30, 100000, (64, 0, 9)),
    blend(4, 4, 4, 4, 0, 0, 10, 20, 30, 128, (64, 0, 0), layout=ALIASED),
    blend(4, 4, 4, 4, 0, 0, 10, 20, 30, 128, (64, 0, 16), layout=SHARED, offsets=(0, 8)),
]


def write(directory, seeds):
    directory.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        (directory / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def main(root):
    root = pathlib.Path(root)
    write(root / "format", [f.encode("latin-1") for f in FORMATS])
    write(root / "kernel", KERNEL_SEEDS)


if __name__ == "__main__":
    main(sys.argv[1])
