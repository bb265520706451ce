# Sourced by the tools/ scripts: the interpreter, the project's private
# virtual environment, and installing the package into it.
#
# PYTHON names the interpreter (default python3.14).  The venv sees the
# interpreter's site packages, so that test and build tools installed for it
# (pytest, hypothesis, NumPy, scikit-build-core) are used as they are.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=${PYTHON:-python3.14}
venv=$project_root/build/venv-$(basename "$python")

ensure_venv() {
    if [[ ! -x $venv/bin/python ]]; then
        "$python" -m venv --system-site-packages "$venv"
    fi
}

# Builds and installs tessmora_core into the venv.  With scikit-build-core
# already installed the build needs no network; otherwise pip fetches the
# build requirements from the package index.
install_package() {
    ensure_venv
    local isolation=()
    if "$venv/bin/python" -c "import scikit_build_core" 2>/dev/null; then
        isolation=(--no-build-isolation)
    fi
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check \
        "${isolation[@]}" --no-deps "$@" "$project_root"
}
