// tessmora_core._accel_native: the interpreter's entry into the compositing
// kernels.
//
// Read in import order: the two functions' kernel steps, their
// definitions, the module's create and exec steps, its slots and its
// definition.  Their parameters are in function_parameters.h; the
// sequence a call runs is the call machine's (call_machine.h): binding and
// integer conversion, buffer views, then the kernel step, which checks the
// byte extents and only then releases the interpreter lock.  The module is
// process-wide, as module_setup.h tells.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <iterator>

#include "call_machine.h"
#include "compositing/compositing.h"
#include "function_parameters.h"
#include "module_setup.h"

namespace tessmora {
namespace {

constexpr const char *qualified_module_name = "tessmora_core._accel_native";
constexpr const char *source_path = "tessmora_core/_accel_native.cpp";

// ---- alpha_blit_rgba_u8 ----------------------------------------------------

constexpr const char *alpha_blit_name = "alpha_blit_rgba_u8";

constexpr int alpha_blit_line = __LINE__;
int
build_and_run_alpha_blit(const CallValues &values)
{
    const compositing::AlphaBlitCall call = {
        .destination = writable_bytes(view(values, AlphaBlit::destination)),
        .source = read_only_bytes(view(values, AlphaBlit::source)),
        .mask = read_only_bytes(view(values, AlphaBlit::mask)),
        .masked = argument(values, AlphaBlit::mask) != Py_None,
        .destination_width = integer(values, AlphaBlit::destination_width),
        .source_width = integer(values, AlphaBlit::source_width),
        .mask_width = integer(values, AlphaBlit::mask_width),
        .mask_channels = integer(values, AlphaBlit::mask_channels),
        .destination_x0 = integer(values, AlphaBlit::destination_x0),
        .destination_y0 = integer(values, AlphaBlit::destination_y0),
        .source_x0 = integer(values, AlphaBlit::source_x0),
        .source_y0 = integer(values, AlphaBlit::source_y0),
        .copy_width = integer(values, AlphaBlit::copy_width),
        .copy_height = integer(values, AlphaBlit::copy_height),
    };
    return run_kernel_unlocked(call, compositing::check_alpha_blit_bounds,
                               compositing::alpha_blit_rgba_u8);
}

// ---- blend_solid_mask_rgba_u8 ----------------------------------------------

constexpr const char *solid_mask_blend_name = "blend_solid_mask_rgba_u8";

constexpr int solid_mask_blend_line = __LINE__;
int
build_and_run_solid_mask_blend(const CallValues &values)
{
    const compositing::SolidMaskBlendCall call = {
        .destination =
            writable_bytes(view(values, SolidMaskBlend::destination)),
        .mask = read_only_bytes(view(values, SolidMaskBlend::mask)),
        .frame_width = integer(values, SolidMaskBlend::frame_width),
        .frame_height = integer(values, SolidMaskBlend::frame_height),
        .mask_width = integer(values, SolidMaskBlend::mask_width),
        .mask_height = integer(values, SolidMaskBlend::mask_height),
        .x = integer(values, SolidMaskBlend::x),
        .y = integer(values, SolidMaskBlend::y),
        .red = integer(values, SolidMaskBlend::red),
        .green = integer(values, SolidMaskBlend::green),
        .blue = integer(values, SolidMaskBlend::blue),
        .alpha = integer(values, SolidMaskBlend::alpha),
    };
    return run_kernel_unlocked(call,
                               compositing::check_solid_mask_blend_bounds,
                               compositing::blend_solid_mask_rgba_u8);
}

// ---- the functions
// -----------------------------------------------------------

// No documentation: ml_doc is the text signature alone, which gives
// inspect.signature the parameters and leaves __doc__ None.
constexpr FunctionDefinition alpha_blit_definition = {
    .name = alpha_blit_name,
    .parameters = alpha_blit_parameters,
    .documentation = "",
    .body = run_low_level<alpha_blit_parameters, build_and_run_alpha_blit>,
    .traceback_line = alpha_blit_line,
};

constexpr FunctionDefinition solid_mask_blend_definition = {
    .name = solid_mask_blend_name,
    .parameters = solid_mask_blend_parameters,
    .documentation = "",
    .body = run_low_level<solid_mask_blend_parameters,
                          build_and_run_solid_mask_blend>,
    .traceback_line = solid_mask_blend_line,
};

ModuleFunction *const module_functions[] = {
    module_function<alpha_blit_definition>,
    module_function<solid_mask_blend_definition>};

// ---- module create and exec ------------------------------------------------

ProcessModule process_module = {
    .qualified_name = qualified_module_name,
    .source_path = source_path,
    .functions = module_functions,
    .main_interpreter_id = -1,
    .module = nullptr,
};

PyObject *
create_module(PyObject *spec, PyModuleDef *)
{
    return create_process_module(process_module, spec);
}

int
exec_module(PyObject *module)
{
    return exec_process_module(process_module, module, nullptr);
}

// ---- slots and definition --------------------------------------------------

// No Py_mod_multiple_interpreters slot: the create step refuses other
// interpreters itself (above).  No Py_mod_gil slot either: a free-threaded
// interpreter then turns its lock back on, and the module has been neither
// built nor tested without it.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void *>(create_module)},
    {Py_mod_exec, reinterpret_cast<void *>(exec_module)},
    {0, nullptr},
};

// The functions are added by exec, not from this table: the interpreter
// would add the table's functions anew on every create, to the module a
// second create hands back too, and with the name the module was loaded
// under as their __module__.
PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_accel_native",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = no_methods,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace tessmora

PyMODINIT_FUNC
PyInit__accel_native()
{
    return PyModuleDef_Init(&tessmora::module_definition);
}
