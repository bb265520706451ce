# Sourced by the tools/ scripts: the interpreter, the project's private
# virtual environment, installing the package into it, and building and
# running the tests against it.
#
# PYTHON names the interpreter (default python3.14).  The venv sees the
# interpreter's site packages, so that test and build tools installed for it
# (pytest, hypothesis, NumPy, scikit-build-core) are used as they are.  The
# checking stages build variants of the module (sanitizers, another
# interpreter) through tools/stage.sh, each into a venv of its own, so that
# the plain build in build/venv-* is never replaced by one.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=${PYTHON:-python3.14}
venv=$project_root/build/venv-$(basename "$python")

ensure_venv() {
    if [[ ! -x $venv/bin/python ]]; then
        "$python" -m venv --system-site-packages "$venv"
    fi
}

# Builds and installs tessmora_core into the venv; arguments go to pip (the
# variant builds pass scikit-build-core settings as -C options).  With
# scikit-build-core already installed the build needs no network; otherwise
# pip fetches the build requirements from the package index.
install_package() {
    ensure_venv
    local isolation=()
    if "$venv/bin/python" -c "import scikit_build_core" 2>/dev/null; then
        isolation=(--no-build-isolation)
    fi
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check \
        "${isolation[@]}" --no-deps "$@" "$project_root"
}

# TESSMORA_VARIANTS in the environment (e.g. avx2) builds the package and
# the C++ programs with those vector variants only (CMakeLists.txt), so that
# a variant other than the CPU's best can be tested or measured.  Sets
# package_variant_options for install_package and cmake_variant_options for
# CMake.  The package gets a build directory of its own, since CMake keeps
# the list in its cache and the plain builds must go on building every
# variant; a CMake build directory shared with plain builds gets the list
# unset when the variable is.
variant_build_options() {
    if [[ -v TESSMORA_VARIANTS ]]; then
        package_variant_options=(
            -C "cmake.define.TESSMORA_VARIANTS=$TESSMORA_VARIANTS"
            -C "build-dir=build/{wheel_tag}-variants")
        cmake_variant_options=(-DTESSMORA_VARIANTS="$TESSMORA_VARIANTS")
    else
        package_variant_options=()
        cmake_variant_options=(-UTESSMORA_VARIANTS)
    fi
}

ensure_test_tools() {
    if ! "$venv/bin/python" -c "import pytest, hypothesis, numpy" 2>/dev/null; then
        "$venv/bin/python" -m pip install --quiet pytest hypothesis numpy
    fi
}

# Configures the C++ tests and the Python test helpers in build directory
# $1 for the venv's interpreter; further arguments go to CMake.  Sets
# test_build, where run_native_tests and run_pytest find them.
configure_tests() {
    test_build=$1
    shift
    cmake -S "$project_root" -B "$test_build" -G Ninja -DTESSMORA_BUILD_MODULE=OFF \
        -DTESSMORA_BUILD_TESTS=ON -DPython_EXECUTABLE="$venv/bin/python" \
        "$@" >/dev/null
}

# Runs the C++ tests built in test_build; arguments go to ctest.
run_native_tests() {
    ctest --test-dir "$test_build" --output-on-failure -j "$(nproc)" "$@"
}

# Runs pytest on the package installed in the venv, with the test helpers
# that configure_tests set up when a script built them; arguments go to
# pytest.  -P keeps the source tree off sys.path, so the tests import the
# installed package with its built extension, never the bare sources.
run_pytest() {
    run_pytest_under -- "$@"
}

# The same with pytest's interpreter started by a launcher (valgrind):
# run_pytest_under LAUNCHER... -- PYTEST_ARGUMENT...
run_pytest_under() {
    local launcher=()
    while [[ $1 != -- ]]; do
        launcher+=("$1")
        shift
    done
    shift
    TESSMORA_TEST_HELPERS=${test_build:+$test_build/tests/python} \
        "${launcher[@]}" "$venv/bin/python" -P -m pytest -p no:cacheprovider "$@"
}
