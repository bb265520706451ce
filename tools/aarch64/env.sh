# Sourced after tools/env.sh by tools/test-aarch64 and tools/package-check:
# the aarch64 cross build and an aarch64 CPython 3.14 run under qemu-aarch64.
#
# Everything comes from Debian's packages (cmake/aarch64-linux-gnu.cmake
# says which): aarch64_packages below, which .ci/run passes on in
# PY314_PACKAGES.  Nothing here
# registers a binfmt handler: each aarch64 program is started as an
# argument of qemu-aarch64.

aarch64_root=$project_root/build/aarch64
aarch64_toolchain=$project_root/cmake/aarch64-linux-gnu.cmake
aarch64_launcher=$aarch64_root/python3.14
aarch64_emulator=(qemu-aarch64 -L /)

# What the aarch64 pieces need beyond the userland's own list: the cross
# compiler, the emulator, the target's GoogleTest, CPython, C++ and
# UndefinedBehaviorSanitizer runtimes, and NumPy's BLAS and LAPACK (NumPy
# itself is unpacked by unpack_aarch64_numpy).
aarch64_packages="g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 \
libpython3.14-dev:arm64 libstdc++6:arm64 libubsan1:arm64 libblas3:arm64 \
liblapack3:arm64"

require_aarch64_tools() {
    local missing=()
    command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(aarch64-linux-gnu-g++)
    command -v qemu-aarch64 >/dev/null || missing+=(qemu-aarch64)
    local file
    for file in libgtest.a libpython3.14.so libstdc++.so.6 libubsan.so.1 liblapack.so.3; do
        [[ -e /usr/lib/aarch64-linux-gnu/$file ]] || missing+=("$file")
    done
    if (( ${#missing[@]} )); then
        echo "$(basename "$0"): missing ${missing[*]}; run it as" >&2
        echo "  PY314_PACKAGES=\"$aarch64_packages\" ../shared/py314/run $0" >&2
        exit 1
    fi
}

# Debian's libpython3.14:arm64 has the interpreter as a library only; the
# program around it is CPython's own two-line main.
build_aarch64_launcher() {
    local source=$project_root/tools/aarch64/python_launcher.c
    if [[ ! -x $aarch64_launcher || $source -nt $aarch64_launcher ]]; then
        mkdir -p "$aarch64_root"
        aarch64-linux-gnu-gcc -O2 -I/usr/include/python3.14 \
            -I/usr/include/aarch64-linux-gnu/python3.14 "$source" \
            -o "$aarch64_launcher" -lpython3.14
    fi
}

# make_aarch64_venv DIR [--system-site-packages]: a virtual environment of
# the aarch64 interpreter whose bin/python is a script the host can start.
# Started as `qemu-aarch64 -0 SCRIPT`, the interpreter sees the script's
# path as argv[0], so it finds the pyvenv.cfg beside it and sys.executable
# names the script: tests that start `sys.executable` get the emulated
# interpreter again.
make_aarch64_venv() {
    local dir=$1 system_site=false
    [[ ${2:-} == --system-site-packages ]] && system_site=true
    rm -rf "$dir"
    mkdir -p "$dir/bin" "$dir/lib/python3.14/site-packages"
    cat >"$dir/pyvenv.cfg" <<EOF
home = /usr/bin
include-system-site-packages = $system_site
version = $("${aarch64_emulator[@]}" "$aarch64_launcher" -c 'import platform; print(platform.python_version())')
EOF
    cat >"$dir/bin/python" <<EOF
#!/bin/sh
exec ${aarch64_emulator[*]} -0 "\$0" "$aarch64_launcher" "\$@"
EOF
    chmod +x "$dir/bin/python"
    ln -s python "$dir/bin/python3"
    ln -s python "$dir/bin/python3.14"
}

# hide_x86_only_packages VENV: the host's site packages are shared with the
# emulated interpreter, and those with compiled parts have them for x86-64
# only (Pillow, mypy's compiled core, ...).  Importing one fails with
# ImportError, which pytest.importorskip does not take for a missing module;
# in VENV such packages are missing, with a message that says why, so the
# tests that need them skip and say so.  A package VENV holds itself (NumPy,
# see unpack_aarch64_numpy) is not hidden.
hide_x86_only_packages() {
    local site=$1/lib/python3.14/site-packages
    local names
    names=$("$python" -P - "$site" <<'PY'
import pathlib
import sys

site = pathlib.Path(sys.argv[1])
host = pathlib.Path("/usr/lib/python3/dist-packages")
x86, arm = ".cpython-314-x86_64-linux-gnu.so", ".cpython-314-aarch64-linux-gnu.so"
hidden = set()
for top in host.iterdir():
    name = top.name.split(".")[0]
    files = list(top.rglob("*.so")) if top.is_dir() else [top]
    names = [f.name for f in files]
    if (any(n.endswith(x86) for n in names) and not any(n.endswith(arm) for n in names)
            and not (site / name).exists()):
        hidden.add(name)
print(" ".join(sorted(hidden)))
PY
)
    cat >"$site/_x86_only_packages.py" <<EOF
"""Made by tools/aarch64/env.sh: the host's packages built for x86-64 only
are missing here, as they are for an aarch64 interpreter (see there)."""
import sys

HIDDEN = frozenset("$names".split())


class HideX86Only:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name.partition(".")[0] in HIDDEN:
            raise ModuleNotFoundError(
                f"No module named {name!r}: this machine has it for x86-64 only",
                name=name)
        return None


sys.meta_path.insert(0, HideX86Only)
EOF
    echo "import _x86_only_packages" >"$site/_x86_only_packages.pth"
}

# unpack_aarch64_numpy VENV: Debian's python3-numpy:arm64 cannot be
# installed beside the amd64 one (Multi-Arch: allowed, one architecture at
# a time), so its package is fetched by apt and unpacked into VENV; the
# libraries it loads (libblas3:arm64, liblapack3:arm64) are installed.
unpack_aarch64_numpy() {
    local venv=$1 cache=$aarch64_root/numpy
    if [[ ! -d $cache/usr/lib/python3/dist-packages/numpy ]]; then
        rm -rf "$cache"
        mkdir -p "$cache/deb"
        (cd "$cache/deb" && apt-get download -q -o APT::Sandbox::User=root \
            python3-numpy:arm64 >/dev/null)
        dpkg-deb -x "$cache"/deb/*.deb "$cache"
    fi
    cp -r "$cache"/usr/lib/python3/dist-packages/numpy* \
        "$venv/lib/python3.14/site-packages/"
}

# build_aarch64_wheel DIRECTORY: the wheel, built by pip and
# scikit-build-core on the host with the cross toolchain.  FindPython
# runs the aarch64 interpreter under the emulator for its headers and
# extension suffix; _PYTHON_HOST_PLATFORM gives the wheel its platform tag.
build_aarch64_wheel() {
    local directory=$1
    ensure_venv
    _PYTHON_HOST_PLATFORM=linux-aarch64 "$venv/bin/python" -m pip wheel \
        --quiet --disable-pip-version-check --no-build-isolation --no-deps \
        --wheel-dir "$directory" \
        -C "cmake.define.CMAKE_TOOLCHAIN_FILE=$aarch64_toolchain" \
        -C cmake.python-hints=false \
        -C "cmake.define.Python_EXECUTABLE=$aarch64_launcher" \
        "$project_root"
}
