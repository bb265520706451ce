// Test-only extension: the calling thread's floating-point environment, set
// and read as another library in the process would leave it: the C
// library's rounding modes and exception flags, flush-to-zero and
// denormals-are-zero, and the raw registers for an exact comparison.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// The mode stays in force on the calling thread after the return, so a caller that wants the old
// one back reads it with rounding() first.
PyObject *
set_rounding(PyObject *, PyObject *mode)
{
    const long value = PyLong_AsLong(mode);
    // PyLong_AsLong returns -1 both for the number -1 and for a failure, so only a pending
    // exception tells them apart.
    if (value == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    // A nonzero result means the mode is not supported; the rounding direction is then unchanged.
    if (std::fesetround(static_cast<int>(value)) != 0) {
        PyErr_SetString(PyExc_ValueError, "fesetround refused the mode");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *
rounding(PyObject *, PyObject *)
{
    return PyLong_FromLong(std::fegetround());
}

PyObject *
raise_flags(PyObject *, PyObject *flags)
{
    const long value = PyLong_AsLong(flags);
    if (value == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    // Raising adds to the flags already set, so earlier ones survive until clear_flags.
    std::feraiseexcept(static_cast<int>(value));
    Py_RETURN_NONE;
}

PyObject *
clear_flags(PyObject *, PyObject *)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    Py_RETURN_NONE;
}

PyObject *
raised_flags(PyObject *, PyObject *)
{
    // Reading leaves the flags raised. The result is a bit mask to be tested against the module's
    // FE_ constants.
    return PyLong_FromLong(std::fetestexcept(FE_ALL_EXCEPT));
}

// set_flushing(to_zero, denormals_are_zero); AArch64 has one bit for both.
PyObject *
set_flushing(PyObject *, PyObject *const *args, Py_ssize_t nargs)
{
    // METH_FASTCALL hands over a bare array and a count, so the count must be checked before args
    // is indexed.
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "set_flushing takes two booleans");
        return nullptr;
    }
    const int to_zero = PyObject_IsTrue(args[0]);
    const int denormals = PyObject_IsTrue(args[1]);
    // PyObject_IsTrue gives -1 when a truth test raises. Checking here, before any register is
    // written, leaves the mode as it was on failure.
    if (to_zero < 0 || denormals < 0) {
        return nullptr;
    }
#if defined(__x86_64__)
    // Both flush bits are cleared first, so that passing false turns a mode off, and the other
    // control and status bits are kept. From 0x1F80, (True, False) gives 0x9F80 and (True, True)
    // gives 0x9FC0.
    std::uint32_t mxcsr = _mm_getcsr() & ~0x8040u;
    mxcsr |= (to_zero ? 0x8000u : 0) | (denormals ? 0x0040u : 0);
    _mm_setcsr(mxcsr);
#elif defined(__aarch64__)
    std::uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    const std::uint64_t fz = std::uint64_t{1} << 24;
    // Either argument sets the shared bit and only two false ones clear it, so (False, True) has
    // the same effect as (True, True).
    fpcr = to_zero || denormals ? fpcr | fz : fpcr & ~fz;
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#else
    // Asking for no flushing succeeds and changes nothing here; only a request to turn it on is
    // refused.
    if (to_zero || denormals) {
        PyErr_SetString(PyExc_NotImplementedError, "no flushing here");
        return nullptr;
    }
#endif
    Py_RETURN_NONE;
}

// The raw control and status registers, for a test that they are exactly
// as they were.
PyObject *
registers(PyObject *, PyObject *)
{
#if defined(__x86_64__)
    // The x87 unit keeps its own control and status words apart from MXCSR, so all three are read.
    // The fn forms do not wait for pending x87 exceptions, so the reading itself cannot trap.
    std::uint16_t x87_control, x87_status;
    asm volatile("fnstcw %0" : "=m"(x87_control));
    asm volatile("fnstsw %0" : "=m"(x87_status));
    return Py_BuildValue("(IHH)", _mm_getcsr(), x87_control, x87_status);
#elif defined(__aarch64__)
    std::uint64_t fpcr, fpsr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    asm volatile("mrs %0, fpsr" : "=r"(fpsr));
    return Py_BuildValue("(KK)", static_cast<unsigned long long>(fpcr),
                         static_cast<unsigned long long>(fpsr));
#else
    // The result's form depends on the platform: a tuple of three or two integers above, opaque
    // bytes here. Compare it only with another result from the same build.
    std::fenv_t environment;
    std::fegetenv(&environment);
    return PyBytes_FromStringAndSize(reinterpret_cast<char *>(&environment),
                                     sizeof environment);
#endif
}

int
environment_exec(PyObject *module)
{
    // The values of these macros differ between architectures, so Python code takes them from the
    // module instead of writing numbers.
    const struct {
        const char *name;
        int value;
    } constants[] = {
        {"FE_TONEAREST", FE_TONEAREST}, {"FE_UPWARD", FE_UPWARD},
        {"FE_DOWNWARD", FE_DOWNWARD},   {"FE_TOWARDZERO", FE_TOWARDZERO},
        {"FE_INVALID", FE_INVALID},     {"FE_DIVBYZERO", FE_DIVBYZERO},
        {"FE_OVERFLOW", FE_OVERFLOW},   {"FE_UNDERFLOW", FE_UNDERFLOW},
        {"FE_INEXACT", FE_INEXACT},     {"FE_ALL_EXCEPT", FE_ALL_EXCEPT},
    };
    for (const auto &constant : constants) {
        if (PyModule_AddIntConstant(module, constant.name, constant.value) <
            0) {
            return -1;
        }
    }
    return 0;
}

// Each METH_ flag must match its function's signature; set_flushing takes an array and a count,
// hence the cast.
PyMethodDef environment_methods[] = {
    {"set_rounding", set_rounding, METH_O, "fesetround(mode)."},
    {"rounding", rounding, METH_NOARGS, "fegetround()."},
    {"raise_flags", raise_flags, METH_O, "feraiseexcept(flags)."},
    {"clear_flags", clear_flags, METH_NOARGS, "feclearexcept(FE_ALL_EXCEPT)."},
    {"raised_flags", raised_flags, METH_NOARGS,
     "fetestexcept(FE_ALL_EXCEPT)."},
    {"set_flushing", _PyCFunction_CAST(set_flushing), METH_FASTCALL,
     "set_flushing(to_zero, denormals_are_zero)."},
    {"registers", registers, METH_NOARGS, "The raw registers."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot environment_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(environment_exec)},
    {0, nullptr},
};

PyModuleDef environment_module = {
    PyModuleDef_HEAD_INIT,
    "_float_environment",
    nullptr,
    0,
    environment_methods,
    environment_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns the definition, not a module: the import system creates the module from it and then runs
// environment_exec.
PyMODINIT_FUNC
PyInit__float_environment()
{
    return PyModuleDef_Init(&environment_module);
}
