# Sourced by the checking stages.  tools/sanitize, tools/stress and
# tools/valgrind then read: build a variant of the module, empty its log
# directory, run the tests under the tool, read the logs;
# tools/debug-interpreter builds a variant and runs the tests, and
# tools/fuzz takes only the symbolizer setting.  Sources tools/env.sh; never
# runs a test itself.

source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Reports name functions and lines through addr2line; the userland has no
# llvm-symbolizer.
symbolizer=external_symbolizer_path=$(command -v addr2line)

# build_variant NAME [-DVARIABLE=VALUE...]
# Builds the module with these CMake definitions in build/NAME/module and
# installs it, with the test tools, into a venv of its own, build/venv-NAME.
# Unstripped, so that reports name the module's functions and lines.  Sets
# variant_build (build/NAME) and keeps the definitions for
# build_variant_tests.
build_variant() {
    variant_build=$project_root/build/$1
    venv=$project_root/build/venv-$1
    shift
    variant_definitions=("$@")
    local settings=() definition
    for definition in "$@"; do
        case $definition in
            # scikit-build-core passes a build type of its own to CMake.
            -DCMAKE_BUILD_TYPE=*) settings+=(-C "cmake.build-type=${definition#*=}") ;;
            -D*) settings+=(-C "cmake.define.${definition#-D}") ;;
        esac
    done
    install_package "${settings[@]}" -C "build-dir=$variant_build/module" \
        -C install.strip=false
    ensure_test_tools
}

# build_variant_tests [TARGET...]
# Configures the C++ tests and the Python test helpers in
# build/NAME/native with the variant's definitions and builds the targets
# (all without one), for run_native_tests and run_pytest.
build_variant_tests() {
    configure_tests "$variant_build/native" "${variant_definitions[@]}"
    cmake --build "$test_build" ${1:+--target} "$@"
}

# Empties build/NAME/logs, where the tools write their reports, one file per
# process (tests start interpreters of their own); sets logs.
reset_logs() {
    logs=$variant_build/logs
    rm -rf "$logs"
    mkdir -p "$logs"
}

# check_logs sanitizer|valgrind: fails when a log holds a report that counts
# (tools/check-logs says which do).
check_logs() {
    "$python" "$project_root/tools/check-logs" "$1" "$logs"
}

# sanitizer_runtime asan|tsan: the runtime library to preload into the
# uninstrumented interpreter.
sanitizer_runtime() {
    clang++ -print-file-name="libclang_rt.$1-$(uname -m).so"
}
