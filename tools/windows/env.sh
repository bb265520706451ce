# Sourced after tools/env.sh by tools/test-windows: the Windows x86-64 cross
# build with MinGW-w64 against the Universal C Runtime, and Wine to run it.
#
# Everything comes from Debian's packages (cmake/x86_64-w64-mingw32.cmake
# says which): windows_packages below, which .ci/run passes on in
# PY314_PACKAGES.  Wine runs in a prefix of its own under build/, made on
# first use; nothing here registers a binfmt handler or touches the
# user's own prefix: each Windows program is started as an argument of
# wine, by ctest.

windows_root=$project_root/build/windows
windows_toolchain=$project_root/cmake/x86_64-w64-mingw32.cmake
# GoogleTest, cross-built from Debian's sources and installed here.
windows_gtest=$windows_root/googletest

# What the Windows pieces need beyond the userland's own list: the cross
# compiler (POSIX threads, which GoogleTest's and the standard library's
# threads use), Wine, and GoogleTest's sources.
windows_packages="g++-mingw-w64-x86-64-posix wine wine64 googletest"

require_windows_tools() {
    local missing=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
        missing+=(x86_64-w64-mingw32-g++-posix)
    command -v wine >/dev/null || missing+=(wine)
    [[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(/usr/src/googletest)
    if (( ${#missing[@]} )); then
        echo "$(basename "$0"): missing ${missing[*]}; run it as" >&2
        echo "  PY314_PACKAGES=\"$windows_packages\" ../shared/py314/run $0" >&2
        exit 1
    fi
}

# Points Wine at the private prefix and starts making it, once (about
# 15 s), in the background: wait_for_wine waits for it.  The Wine server
# that every program in the prefix shares is stopped when the calling
# script exits.
start_wine() {
    export WINEPREFIX=$windows_root/wine-prefix
    # No Gecko or Mono installer offered while the prefix is made, and no
    # debugging chatter from Wine itself on the tests' output.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG=-all
    # Wine's sockets, private as the prefix is.
    export XDG_RUNTIME_DIR=$windows_root/runtime
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    wine_boot=
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        wineboot --init 2>/dev/null &
        wine_boot=$!
    else
        ln -sfn / "$WINEPREFIX/dosdevices/z:"
    fi
    trap stop_wine EXIT
}

wait_for_wine() {
    if [[ -n $wine_boot ]]; then
        wait "$wine_boot"
    fi
}

# The prefix's drive Z: is a link to /, through which Windows programs see
# the build tree.  It is there only while Wine runs: a walk over the tree
# that follows links (scikit-build-core's, as it makes the sdist) would
# otherwise go from build/ through it into the whole file system.
stop_wine() {
    local server
    server=$(command -v wineserver || echo /usr/lib/x86_64-linux-gnu/wine/wineserver)
    "$server" -k 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/z:"
}

# GoogleTest built with the cross toolchain, once per source version.
build_windows_gtest() {
    local build=$windows_root/googletest-build
    if [[ ! -f $windows_gtest/lib/cmake/GTest/GTestConfig.cmake ||
          /usr/src/googletest/CMakeLists.txt -nt $windows_gtest/lib/cmake/GTest/GTestConfig.cmake ]]; then
        cmake -S /usr/src/googletest -B "$build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
            -DCMAKE_INSTALL_PREFIX="$windows_gtest" >/dev/null
        cmake --build "$build" >/dev/null
        cmake --install "$build" >/dev/null
    fi
}
