"""Hypothesis strategies shared by the kernels' property tests."""

from hypothesis import strategies as st

# How many bytes a buffer holds beyond what a call addresses: mostly exactly
# enough, sometimes more, sometimes one or two short.
slack = st.sampled_from([0, 0, 0, 0, 1, 3, 7, -1, -2])


def byte_strings(length):
    """Image bytes with 0 and 255 (alpha, coverage) each about one byte in six."""
    def push_to_the_ends(raw):
        return bytes(0 if v < 43 else 255 if v > 212 else v for v in raw)
    return st.binary(min_size=length, max_size=length).map(push_to_the_ends)


def mostly(common, rare):
    """Draws from `common` about four times in five, else from `rare`, and
    shrinks towards `common`.  (one_of would weigh the two alike.)"""
    return st.sampled_from([True, True, True, False]).flatmap(
        lambda usual: common if usual else rare)
