// GlyphAtlas, the type of tessmora_core._frames: coverage masks copied once
// into one block the atlas owns, drawn many at a time by atlas.blend from
// an (N, 3) int32 buffer of (glyph index, x, y) rows.
//
// An atlas keeps no export of its callers' buffers and never changes after
// it is made, so threads may draw with one atlas at once, each holding the
// interpreter lock only to read its arguments.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessmora {

// Makes the type, a heap type of `module` whose methods' traceback entries
// say `qualified_module_name` ("tessmora_core._frames"), and adds it to the
// module as GlyphAtlas.  For the exec step's add_more hook (module_setup.h),
// which a process-wide module runs once.  -1 with an exception set on
// failure.
int
add_glyph_atlas_type(PyObject *module, const char *qualified_module_name);

}  // namespace tessmora
