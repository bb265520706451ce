"""Exact, fast compositing of 8-bit RGBA images held in the caller's buffers.

The operations live in the native module ``tessmora_core._accel_native``.
"""

__version__ = "0.1.0"
