#!/usr/bin/env bash
# Runs the Python tests where users are, in minimal Debian roots without a
# compiler, each made once under build/portable/ by tools/setup.sh:
#  - SUITE: an older release's own python3 (default: Debian 11 "bullseye", glibc
#    2.31, Python 3.9), with the wheel for that Python from dist/ (made first by
#    tools/wheels.sh when dist/ has none for it), and the release's own pytest
#    and hypothesis;
#  - SUITE/COMMAND: an interpreter that this machine does not have, of a newer
#    release (ROOT_INTERPRETERS in tools/interpreters.sh, `roots` for all of them),
#    with its wheel built first by tools/root_wheel.sh, and pytest and hypothesis
#    from PyPI's wheels that tools/setup.sh roots keeps in the root.
# Each wheel is installed offline by name into a fresh virtual environment, as a
# user would.  Tests that need a compiler or build tools skip.
#
#   tools/portable.sh [SUITE | SUITE/COMMAND | roots]...
#
# Needs root (debootstrap, chroot, a private mount namespace for /proc).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0
source tools/interpreters.sh

targets=()
for target in "${@:-bullseye}"; do
  if [ "$target" = roots ]; then
    for entry in "${ROOT_INTERPRETERS[@]}"; do
      read -r suite command _ <<< "$entry"
      targets+=("$suite/$command")
    done
  else
    targets+=("$target")
  fi
done
# The roots, each made once.
old_suites=() new_suites=()
for target in "${targets[@]}"; do
  if [[ "$target" == */* ]]; then new_suites+=("${target%%/*}"); else old_suites+=("$target"); fi
done
((${#old_suites[@]} == 0)) || bash tools/setup.sh portable "${old_suites[@]}"
((${#new_suites[@]} == 0)) || bash tools/setup.sh roots $(printf '%s\n' "${new_suites[@]}" | sort -u)
find_interpreters

# Prints the language version of a root's python3 ("3.9").
python_version() {
  chroot "$1" python3 -c 'import sys; print("{}.{}".format(*sys.version_info[:2]))'
}

# Prints the virtual environment of this machine's CPython of version $1.
cpython_venv() {
  local entry venv implementation version
  for entry in "${SUPPORTED_INTERPRETERS[@]}"; do
    read -r venv implementation version <<< "$entry"
    if [ "$implementation $version" = "cpython $1" ]; then
      echo ".venv/$venv"
      return 0
    fi
  done
  echo "portable: CPython $1 is not a supported interpreter" >&2
  return 1
}

passed=()
for target in "${targets[@]}"; do
  suite=${target%%/*}
  root=build/portable/$suite
  work=$root/pslookup
  rm -rf "$work"
  mkdir -p "$work/dist"
  if [[ "$target" == */* ]]; then
    # An interpreter of a newer release: its wheel, and the extension over broken
    # tables that the fault tests load, built for it on this machine.
    interpreter=${target#*/}
    compgen -G "dist/pslookup-*-cp311-cp311-manylinux*_$(uname -m).whl" > /dev/null ||
      bash tools/wheels.sh
    wheel=$(bash tools/root_wheel.sh "$root" "$interpreter" | tail -n 1)
    cp -r "build/root-wheels/$suite-$interpreter/faulty-build" "$work/faulty-build"
    # pytest and hypothesis from the wheels kept in the root for this interpreter.
    venv_options=""
    test_tools="/tmp/venv/bin/python -m pip install -q --disable-pip-version-check --no-index \
      --find-links /test-tools/$interpreter pytest hypothesis"
  else
    interpreter=python3
    version=$(python_version "$root")
    tags="cp${version/./}-cp${version/./}"
    venv=$(cpython_venv "$version")
    if ! compgen -G "dist/pslookup-*-$tags-manylinux*_$(uname -m).whl" > /dev/null; then
      echo "portable: no $tags wheel in dist/; making the wheels"
      bash tools/wheels.sh
    fi
    wheel=$(ls dist/pslookup-*-"$tags"-*_"$(uname -m)".whl)
    # The extension over broken tables that the fault tests load (a fork test among
    # them), built here by the same interpreter version for the root, which has no
    # compiler.
    "$venv/bin/python" tests/python/faulty_build.py "$work/faulty-build"
    # The release's own pytest and hypothesis.
    venv_options=--system-site-packages
    test_tools=true
  fi
  compilers=$(chroot "$root" sh -c 'for c in cc c++ gcc g++ clang clang++; do command -v $c; done' || true)
  if [ -n "$compilers" ]; then
    echo "portable: the $suite root has a compiler ($compilers); make it anew" >&2
    exit 1
  fi

  # The checkout's tests, the sdist and the wheel.
  git ls-files -z --cached --others --exclude-standard | grep -zv '^dist/' |
    tar --null -cf - -T - | tar -xf - -C "$work"
  cp "$wheel" dist/pslookup-*.tar.gz "$work/dist/"
  # The table source program that the tests make tables with, built here: the
  # root has no compiler (tools/table_source.py finds it in its cache).
  .venv/cpython/bin/python -c 'import sys; sys.path.insert(0, "tools"); import table_source; table_source.program()'
  mkdir -p "$work/build"
  cp -r build/table_source "$work/build/"
  # The list maintainers' test cases, where the tests read them (Debian's
  # publicsuffix package on this machine, which tools/setup.sh bench installs).
  official=usr/share/doc/publicsuffix/examples/test_psl.txt
  if [ -f "/$official" ]; then
    mkdir -p "$root/$(dirname "$official")"
    cp "/$official" "$root/$official"
  fi

  echo "== Python tests in the $suite root ($(chroot "$root" "$interpreter" --version 2> /dev/null | tr '\n' ' ')$(chroot "$root" ldd --version | head -n 1))"
  # A private mount namespace: /proc and /dev (pseudo-terminals) are mounted for the
  # tests, and gone when they end.  The wheel only: pip must not fall back to the
  # sdist.
  unshare --mount --propagation private sh -c '
    root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
      PSLOOKUP_FAULTY_BUILD=/pslookup/faulty-build sh -c "
      set -e
      cd /pslookup
      rm -rf /tmp/venv
      $2 -m venv $3 /tmp/venv
      $4
      /tmp/venv/bin/python -m pip install -q --disable-pip-version-check --no-index \
        --only-binary pslookup --find-links dist pslookup
      cd /tmp
      /tmp/venv/bin/python -c \"import pslookup; print(pslookup.__file__)\"
      /tmp/venv/bin/pslookup --version
      cd /pslookup
      /tmp/venv/bin/python -m pytest -p no:cacheprovider -q -rs tests/python tests/generator
    "' sh "$root" "$interpreter" "$venv_options" "$test_tools"
  passed+=("$target")
  echo "== portable: $target passed ($((SECONDS / 60)) min $((SECONDS % 60)) s so far)"
done
echo "== portable: passed in ${passed[*]} ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
