# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC
# (g++-mingw-w64-x86-64-posix), linked against the Universal C Runtime,
# the C library CPython's own Windows builds use, and statically, so that
# a test program needs no DLL beyond the system's.  What it builds runs on
# this machine only under Wine: ctest prefixes every test program with the
# emulator below, which tools/test-windows points at a Wine prefix of its
# own; no binfmt handler is ever needed.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         [-DCMAKE_PREFIX_PATH=WHERE_GOOGLETEST_IS_INSTALLED] ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
# Both the compile and the link name the runtime: the headers declare its
# functions, the link takes its import library rather than msvcrt's.
set(CMAKE_CXX_FLAGS_INIT -mcrtdll=ucrt)
set(CMAKE_C_FLAGS_INIT -mcrtdll=ucrt)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mcrtdll=ucrt -static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Build tools are the host's; libraries, headers and packages the target's
# (the MinGW-w64 tree, and GoogleTest cross-built into CMAKE_PREFIX_PATH),
# never the host's own x86-64 Linux GoogleTest.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
