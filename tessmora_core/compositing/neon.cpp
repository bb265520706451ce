// The NEON variant; written in lanes_neon.h.
