#!/usr/bin/env bash
# Runs the Python tests where users are: in a minimal root of an older Debian
# release (default: Debian 11 "bullseye", glibc 2.31, Python 3.9), made once by
# `tools/setup.sh portable` under build/portable/, with that release's own Python
# and no compiler.  The wheel for that Python comes from dist/ (made first by
# tools/wheels.sh when dist/ has none for it), installed offline by name into a
# fresh virtual environment as a user would; pytest and hypothesis are the
# release's own packages.  Tests that need a compiler or build tools skip.
#
#   tools/portable.sh [SUITE...]
#
# Needs root (debootstrap, chroot, a private mount namespace for /proc).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0

suites=("$@")
((${#suites[@]})) || suites=(bullseye)
bash tools/setup.sh portable "${suites[@]}"

source tools/interpreters.sh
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

for suite in "${suites[@]}"; do
  root=build/portable/$suite
  version=$(python_version "$root")
  tags="cp${version/./}-cp${version/./}"
  venv=$(cpython_venv "$version")
  if ! compgen -G "dist/pslookup-*-$tags-manylinux*_$(uname -m).whl" > /dev/null; then
    echo "portable: no $tags wheel in dist/; making the wheels"
    bash tools/wheels.sh
  fi
  compilers=$(chroot "$root" sh -c 'for c in cc c++ gcc g++ clang clang++; do command -v $c; done' || true)
  if [ -n "$compilers" ]; then
    echo "portable: the $suite root has a compiler ($compilers); make it anew" >&2
    exit 1
  fi

  # The checkout's tests, the sdist and the wheel.
  work=$root/pslookup
  rm -rf "$work"
  mkdir -p "$work/dist"
  git ls-files -z --cached --others --exclude-standard | grep -zv '^dist/' |
    tar --null -cf - -T - | tar -xf - -C "$work"
  cp dist/pslookup-*-"$tags"-*_"$(uname -m)".whl dist/pslookup-*.tar.gz "$work/dist/"
  # The extension over broken tables that the fault tests load (a fork test among
  # them), built here by the same interpreter version for the root, which has no
  # compiler.
  "$venv/bin/python" tests/python/faulty_build.py "$work/faulty-build"
  # The list maintainers' test cases, where the tests read them (Debian's
  # publicsuffix package on this machine, which tools/setup.sh bench installs).
  official=usr/share/doc/publicsuffix/examples/test_psl.txt
  if [ -f "/$official" ]; then
    mkdir -p "$root/$(dirname "$official")"
    cp "/$official" "$root/$official"
  fi

  echo "== Python tests in the $suite root ($(chroot "$root" python3 --version), $(chroot "$root" ldd --version | head -n 1))"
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
      python3 -m venv --system-site-packages /tmp/venv
      /tmp/venv/bin/python -m pip install -q --disable-pip-version-check --no-index \
        --only-binary pslookup --find-links dist pslookup
      cd /tmp
      /tmp/venv/bin/python -c \"import pslookup; print(pslookup.__file__)\"
      /tmp/venv/bin/pslookup --version
      cd /pslookup
      /tmp/venv/bin/python -m pytest -p no:cacheprovider -q -rs tests/python tests/generator
    "' sh "$root"
done
echo "== portable: passed in ${suites[*]} ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
