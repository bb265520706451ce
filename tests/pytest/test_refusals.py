"""The bounds rule's refusals, one table over both functions (tables in
refusals.py): each call is refused with the message that names its first
buffer too small or out of range, no byte of any buffer changes, and the
brute-force refusal of the models, which the property tests trust, gives
the same text wherever it can enumerate the call's pixels."""

from dataclasses import dataclass
from typing import Callable

import pytest

from conftest import blend, blend_args, blit, blit_args, buffer_contents, expect_refusal
from models import blend_refusal, blit_refusal
from refusals import BLEND_REFUSALS, BLIT_REFUSALS, blend_bounds_call, blit_bounds_call


@dataclass(frozen=True)
class Refusing:
    """What the table needs of one function."""
    call: Callable          # function(**args)
    bounds_call: Callable   # (exporter, lengths, keywords) -> args
    model_refusal: Callable  # (lengths, keywords) -> the model's message
    pixels: Callable        # keywords -> how many pixels the model walks


def blit_model_refusal(lengths, keywords):
    args = blit_args(None, None, **keywords)
    geometry = {name: value for name, value in args.items()
                if name not in ("destination", "source", "mask")}
    masked = lengths[2] is not None
    return blit_refusal(*[length or 0 for length in lengths], masked, **geometry)


def blend_model_refusal(lengths, keywords):
    args = blend_args(None, None, **keywords)
    position = {name: args[name] for name in ("frame_width", "frame_height",
                                              "mask_width", "mask_height", "x", "y")}
    return blend_refusal(*[length or 0 for length in lengths], **position)


BLIT = Refusing(
    blit, blit_bounds_call, blit_model_refusal,
    lambda keywords: keywords.get("copy_width", 1) * keywords.get("copy_height", 1))
BLEND = Refusing(
    blend, blend_bounds_call, blend_model_refusal,
    lambda keywords: keywords.get("mask_width", 1) * keywords.get("mask_height", 1))

REFUSALS = [
    pytest.param(function, *case.values, id=f"{name}: {case.id}", marks=case.marks)
    for name, function, table in (("blit", BLIT, BLIT_REFUSALS),
                                  ("blend", BLEND, BLEND_REFUSALS))
    for case in table
]


@pytest.mark.parametrize("function, lengths, keywords, message", REFUSALS)
def test_refusal_names_the_buffer_and_changes_nothing(exporter, function, lengths, keywords,
                                                      message):
    args = function.bounds_call(exporter, lengths, keywords)
    before = buffer_contents(args)
    expect_refusal(function.call, args, message)
    assert buffer_contents(args) == before


@pytest.mark.parametrize("function, lengths, keywords, message",
                         [case for case in REFUSALS
                          if case.values[0].pixels(case.values[2]) <= 16])
def test_model_refuses_with_the_same_text(function, lengths, keywords, message):
    assert function.model_refusal(lengths, keywords) == message
