#!/usr/bin/env bash
# Builds the aarch64 wheels, one for every interpreter of a Debian unstable arm64
# root (made once by `tools/setup.sh aarch64`: CPython 3.14 and 3.15, PyPy 3.11),
# as the other wheels are built (tools/root_wheel.sh: the same CMake build, here
# with the aarch64 cross compiler), and checks each under emulation: installed
# offline in that root, run through qemu-user-static, every extension module must
# give the same answers as the x86-64 CPython 3.11 wheel on a few thousand names
# (tools/smoke_answers.py: the six functions, pslookup.columns and the
# command-line tool).
#
# Needs root (debootstrap, chroot, binfmt_misc, a private mount namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0

bash tools/setup.sh aarch64
source tools/interpreters.sh
root=build/portable/sid-arm64
if ! compgen -G "dist/pslookup-*-cp311-cp311-manylinux*_x86_64.whl" > /dev/null; then
  echo "aarch64: no x86-64 CPython 3.11 wheel in dist/; making the wheels"
  bash tools/wheels.sh
fi
work=build/aarch64
rm -rf "$work" dist/pslookup-*_aarch64.whl
mkdir -p "$work"

echo "== answers of the x86-64 wheel"
# A fresh environment of this machine's CPython 3.11 with the wheel.
.venv/cpython/bin/python -m venv --clear "$work/x86-venv"
"$work/x86-venv/bin/python" -m pip install -q --disable-pip-version-check --no-index \
  --only-binary pslookup --find-links dist pslookup
"$work/x86-venv/bin/python" tools/smoke_answers.py data/public_suffix_list.dat > "$work/x86_64.txt"

checked=()
for entry in "${ROOT_INTERPRETERS[@]}"; do
  read -r suite interpreter label <<< "$entry"
  [ "$suite" = sid ] || continue
  wheel=$(bash tools/root_wheel.sh "$root" "$interpreter" | tail -n 1)
  echo "== answers of $(basename "$wheel") for $label under emulation"
  rm -rf "$root/pslookup"
  mkdir -p "$root/pslookup/dist"
  cp "$wheel" "$root/pslookup/dist/"
  cp tools/smoke_answers.py data/public_suffix_list.dat "$root/pslookup/"
  unshare --mount --propagation private sh -c '
    root=$1
    mount -t proc proc "$root/proc"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 sh -c "
      set -e
      echo \"machine in the root: \$(uname -m)\" >&2
      rm -rf /tmp/venv
      $2 -m venv /tmp/venv
      /tmp/venv/bin/python -m pip install -q --disable-pip-version-check --no-index \
        --only-binary pslookup --find-links /pslookup/dist pslookup
      cd /tmp
      /tmp/venv/bin/python /pslookup/smoke_answers.py /pslookup/public_suffix_list.dat
    "' sh "$root" "$interpreter" > "$work/aarch64-$interpreter.txt"
  if ! cmp "$work/x86_64.txt" "$work/aarch64-$interpreter.txt"; then
    diff "$work/x86_64.txt" "$work/aarch64-$interpreter.txt" | head -n 20 >&2
    echo "aarch64: the answers of $label differ" >&2
    exit 1
  fi
  echo "aarch64: $(wc -l < "$work/x86_64.txt") answers the same as on x86-64 ($(basename "$wheel"))"
  checked+=("$label")
done
echo "== aarch64: done for ${checked[*]} ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
