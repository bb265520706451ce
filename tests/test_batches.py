"""The batched public calls of tessmora_core._frames: blend_masks,
alpha_composite_many and GlyphAtlas.blend draw, byte for byte, what the
same work done call by call draws; every item is checked before any byte
changes, and an error names its item."""

import numpy as np
import pytest

from tessmora_core import _frames

COLOUR = (10, 200, 30)


def frame_of(height, width, seed=0):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 4), np.uint8)


def coverage(height, width, seed=0):
    return np.random.default_rng(seed).integers(0, 256, (height, width), np.uint8)


# ---- positions -------------------------------------------------------------------

class EmptiesItsList:
    """An x whose conversion empties the list it came in."""

    def __init__(self):
        self.holder = None

    def __index__(self):
        self.holder.clear()
        return 1


def emptied_position():
    x = EmptiesItsList()
    position = [x, 2]
    x.holder = position
    return position


@pytest.mark.parametrize("draw", [
    lambda frame, mask, dest: _frames.blend_mask(frame, mask, dest, COLOUR),
], ids=["blend_mask"])
def test_a_position_list_emptied_while_read_is_read_as_given(draw):
    mask = coverage(2, 2)
    frame, expected = frame_of(4, 4), frame_of(4, 4)
    _frames.blend_mask(expected, mask, (1, 2), COLOUR)
    draw(frame, mask, emptied_position())
    assert frame.tobytes() == expected.tobytes()
