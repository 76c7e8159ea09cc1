#!/usr/bin/env bash
# Sets up everything the project needs on a fresh Debian machine, and is safe to
# run again: Debian packages through apt-get, then one virtual environment per
# interpreter (.venv/pypy, .venv/cpython) with the test tools and the package
# itself built and installed from this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  g++ pypy3 pypy3-dev pypy3-venv python3-venv
  libgtest-dev libbenchmark-dev libpsl-dev publicsuffix
  clang-16 libclang-rt-16-dev libfuzzer-16-dev valgrind
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

# A virtual environment per interpreter.  Build tools are installed into each so
# that the package builds without build isolation (no download per build).
make_venv() {
  local name=$1 interpreter=$2
  local venv=".venv/$name"
  if [ ! -x "$venv/bin/python" ]; then
    echo "setup: creating $venv with $interpreter"
    "$interpreter" -m venv "$venv"
  fi
  "$venv/bin/python" -m pip install -q --disable-pip-version-check \
    scikit-build-core cmake ninja pytest hypothesis
  # NumPy only where a binary wheel exists for this interpreter; the tests that
  # need the real thing skip without it and use a stand-in type instead.
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: numpy \
    || echo "setup: no NumPy wheel for $name; NumPy-only tests will be skipped there"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
}

make_venv pypy pypy3
make_venv cpython python3
