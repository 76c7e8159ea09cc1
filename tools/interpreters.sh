# The Python interpreters the package supports, and where this machine has them.
# Sourced by the set-up, test and wheel scripts; needs bash.
#
# Each supported interpreter has a virtual environment of its own under .venv/:
# .venv/pypy and .venv/cpython are the two main ones (PyPy 3.9, CPython 3.11),
# every other CPython has .venv/cpython3.X.  find_interpreters fills the arrays
# INTERPRETER_VENVS, INTERPRETER_LABELS and INTERPRETER_PATHS with those found,
# in the order below, and MISSING_LABELS with the others.

# venv name, implementation, language version: one per line.
SUPPORTED_INTERPRETERS=(
  "pypy pypy 3.9"
  "cpython3.9 cpython 3.9"
  "cpython3.10 cpython 3.10"
  "cpython cpython 3.11"
  "cpython3.12 cpython 3.12"
  "cpython3.13 cpython 3.13"
)
# Without these the tests fail instead of running on fewer interpreters.
REQUIRED_INTERPRETERS=(pypy cpython)

# Interpreters newer than this machine's, each run in a minimal root of the Debian
# release that ships it (build/portable/SUITE, made by `tools/setup.sh roots`, or
# build/portable/sid-arm64 by `tools/setup.sh aarch64`), where its wheel is built
# and tested (tools/portable.sh): suite, command, label.  `make test` runs the first.
ROOT_INTERPRETERS=(
  "sid python3.14 CPython 3.14"
  "sid python3.15 CPython 3.15"
  "sid pypy3 PyPy 3.11 (8.0)"
  "trixie pypy3 PyPy 3.11 (7.3)"
)
# The Debian packages of an interpreter in its root: the interpreter, its venv
# module and its headers (python3.14,python3.14-venv,python3.14-dev).
root_packages() {
  echo "$1,$1-venv,$1-dev"
}

# Prints the label of an interpreter, "PyPy 3.9" or "CPython 3.11".
interpreter_label() {
  local implementation=$1 version=$2
  if [ "$implementation" = pypy ]; then echo "PyPy $version"; else echo "CPython $version"; fi
}

# Prints the real executable of a usable interpreter of this implementation and
# version, or fails.  Usable: it runs (a pyenv shim may exist for a version that
# pyenv does not select), it is the right one, and it can make virtual
# environments and build extensions (venv, ensurepip and Python.h are there).
find_interpreter() {
  local implementation=$1 version=$2 candidate
  local candidates=()
  if [ "$implementation" = pypy ]; then
    candidates=("pypy$version" pypy3)
  else
    local pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
    candidates=("python$version")
    # Newest patch release first.
    while IFS= read -r candidate; do
      candidates+=("$candidate")
    done < <(ls -d "$pyenv_root/versions/$version".*/bin/"python$version" 2>/dev/null | sort -rV)
    candidates+=("/usr/local/bin/python$version" "/usr/bin/python$version")
  fi
  for candidate in "${candidates[@]}"; do
    command -v "$candidate" > /dev/null 2>&1 || continue
    "$candidate" -c '
import ensurepip, os, sys, sysconfig, venv
implementation, version = sys.argv[1:]
assert sys.implementation.name == implementation
assert "{}.{}".format(*sys.version_info[:2]) == version
assert os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
print(sys.executable)
' "$implementation" "$version" 2> /dev/null && return 0
  done
  return 1
}

find_interpreters() {
  INTERPRETER_VENVS=() INTERPRETER_LABELS=() INTERPRETER_PATHS=() MISSING_LABELS=()
  local entry venv implementation version path
  for entry in "${SUPPORTED_INTERPRETERS[@]}"; do
    read -r venv implementation version <<< "$entry"
    if path=$(find_interpreter "$implementation" "$version"); then
      INTERPRETER_VENVS+=("$venv")
      INTERPRETER_LABELS+=("$(interpreter_label "$implementation" "$version")")
      INTERPRETER_PATHS+=("$path")
    else
      MISSING_LABELS+=("$(interpreter_label "$implementation" "$version")")
    fi
  done
}

# Fails, naming them, when a required interpreter was not found.
require_interpreters() {
  local required entry venv implementation version missing=()
  for required in "${REQUIRED_INTERPRETERS[@]}"; do
    if [[ " ${INTERPRETER_VENVS[*]} " != *" $required "* ]]; then
      for entry in "${SUPPORTED_INTERPRETERS[@]}"; do
        read -r venv implementation version <<< "$entry"
        [ "$venv" = "$required" ] && missing+=("$(interpreter_label "$implementation" "$version")")
      done
    fi
  done
  if ((${#missing[@]})); then
    echo "no usable interpreter for: ${missing[*]} (required)" >&2
    return 1
  fi
}
