# Cross build for 64-bit Arm Linux with Debian's GNU cross toolchain
# (g++-aarch64-linux-gnu), the target's libraries installed beside the
# host's under Debian's multiarch paths (libgtest-dev:arm64,
# libpython3.14-dev:arm64, libstdc++6:arm64).  What it builds runs on this
# machine only under qemu-aarch64: ctest prefixes every test program with
# the emulator below, and FindPython runs the aarch64 interpreter through
# it.  -L / makes the emulated loader read the target's libraries from the
# multiarch tree; no binfmt handler is ever needed.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake [-DCMAKE_CXX_COMPILER=clang++] ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# GCC, unless the cache names another compiler: with
# -DCMAKE_CXX_COMPILER=clang++, Clang targets aarch64 and uses the same GNU
# cross toolchain's headers, libraries and linker.
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)

# Build tools are the host's; libraries, headers and packages the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
