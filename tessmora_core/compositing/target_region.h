// Opens and closes a region of a file in which every function is compiled
// for an instruction set beyond the baseline (GCC: push_options and target;
// Clang: an attribute pushed on every function).
//
// A vector variant's file includes every shared header first, with baseline
// flags, and only then opens its region around its lane operations and the
// generic bodies.  The order is the safety rule: an inline function that is
// not a template, defined inside a region, would be compiled differently in
// each file that includes it, and the linker would keep one copy for all of
// them, so baseline code could end up running AVX-512.  Inside a region
// there are only templates over the region's own lane type and functions
// with internal linkage; baseline inline functions called from a region are
// inlined into it and compiled for its instruction set there.
//
// Per-file -m flags would do the same damage to every inline function of
// every header, so the build never uses them.
#pragma once

#define TESSMORA_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define TESSMORA_BEGIN_TARGET(features)                                       \
    TESSMORA_PRAGMA(clang attribute push(__attribute__((target(features))),   \
                                         apply_to = function))
#define TESSMORA_END_TARGET TESSMORA_PRAGMA(clang attribute pop)
#else
#define TESSMORA_BEGIN_TARGET(features)                                       \
    TESSMORA_PRAGMA(GCC push_options) TESSMORA_PRAGMA(GCC target(features))
#define TESSMORA_END_TARGET TESSMORA_PRAGMA(GCC pop_options)
#endif
