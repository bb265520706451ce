/* The aarch64 CPython 3.14 interpreter, for running under qemu-aarch64:
 * Debian's libpython3.14:arm64 ships the library but not the python3.14
 * program, which only the amd64 package provides on this machine.  Same
 * entry point as the real program, no behaviour of its own. */
#include <Python.h>

int
main(int argc, char **argv)
{
    return Py_BytesMain(argc, argv);
}
