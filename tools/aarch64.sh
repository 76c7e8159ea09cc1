#!/usr/bin/env bash
# Builds the aarch64 wheel for CPython 3.9 with the cross compiler, from the sdist
# in dist/, and checks it under emulation: installed offline in a Debian 11 arm64
# root (made once by `tools/setup.sh aarch64`) run through qemu-user-static, it
# must give the same answers as the x86-64 wheel for CPython 3.9 on a few
# thousand names (tools/smoke_answers.py).
#
# Only CPython 3.9: the Python headers for the target come from that root, whose
# Python is 3.9.  Needs root (debootstrap, chroot, binfmt_misc).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS=0

bash tools/setup.sh aarch64
root=build/portable/bullseye-arm64
version=3.9
tags=cp39-cp39
host_python=.venv/cpython3.9/bin/python
if ! compgen -G "dist/pslookup-*-$tags-manylinux*_x86_64.whl" > /dev/null; then
  echo "aarch64: no x86-64 $tags wheel in dist/; making the wheels"
  bash tools/wheels.sh
fi
x86_wheel=$(ls dist/pslookup-*-"$tags"-manylinux*_x86_64.whl)
sdist=$(ls dist/pslookup-*.tar.gz)

work=build/aarch64
rm -rf "$work"
mkdir -p "$work/src" "$work/include/aarch64-linux-gnu" "$work/wheel"
tar -xzf "$sdist" -C "$work/src"
source_tree=$(ls -d "$work"/src/pslookup-*)
# The target's pyconfig.h, where Debian's python3.9/pyconfig.h includes it from,
# without the rest of the root's include folder (its C library headers are not
# the cross compiler's).
ln -s "$PWD/$root/usr/include/aarch64-linux-gnu/python$version" \
  "$work/include/aarch64-linux-gnu/python$version"

echo "== cross build of the extension for aarch64"
cmake=.venv/cpython/bin/cmake
"$cmake" -S "$source_tree" -B "$work/cmake" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$PWD/.venv/cpython/bin/ninja" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ \
  "-DCMAKE_CXX_FLAGS=-isystem $PWD/$work/include" \
  -DSKBUILD=ON -DPython_EXECUTABLE="$PWD/$host_python" \
  -DPython_INCLUDE_DIR="$PWD/$root/usr/include/python$version" > "$work/cmake.log"
"$cmake" --build "$work/cmake" >> "$work/cmake.log"
# The wheel for aarch64: the x86-64 wheel's files with this extension.
built=$("$host_python" tools/retarget_wheel.py "$x86_wheel" "$work/cmake/_lookup.so" \
  linux_aarch64 "$work/wheel")
# auditwheel offers --plat choices of this machine's architecture only: "auto"
# gives the wheel the oldest tag it is consistent with, which must be 2.17.
rm -f dist/pslookup-*_aarch64.whl
PATH="$PWD/.venv/cpython/bin:$PATH" .venv/cpython/bin/auditwheel repair \
  --plat auto -w dist "$built"
wheel=dist/$(basename "${built%-linux_aarch64.whl}")-manylinux2014_aarch64.manylinux_2_17_aarch64.whl
if [ ! -f "$wheel" ]; then
  echo "aarch64: auditwheel did not make $wheel:" dist/pslookup-*_aarch64.whl >&2
  exit 1
fi

echo "== answers of the x86-64 and the aarch64 wheel"
# x86-64: a fresh environment of this machine's CPython 3.9 with the wheel.
"$host_python" -m venv --clear "$work/x86-venv"
"$work/x86-venv/bin/python" -m pip install -q --disable-pip-version-check --no-index \
  --only-binary pslookup --find-links dist pslookup
"$work/x86-venv/bin/python" tools/smoke_answers.py data/public_suffix_list.dat > "$work/x86_64.txt"
# aarch64: the root's own Python under qemu.
rm -rf "$root/pslookup"
mkdir -p "$root/pslookup/dist"
cp "$wheel" "$root/pslookup/dist/"
cp tools/smoke_answers.py data/public_suffix_list.dat "$root/pslookup/"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 sh -c '
  set -e
  echo "machine in the root: $(uname -m)" >&2
  rm -rf /tmp/venv
  python3 -m venv /tmp/venv
  /tmp/venv/bin/python -m pip install -q --disable-pip-version-check --no-index \
    --only-binary pslookup --find-links /pslookup/dist pslookup
  cd /tmp
  /tmp/venv/bin/python /pslookup/smoke_answers.py /pslookup/public_suffix_list.dat
' > "$work/aarch64.txt"
if ! cmp "$work/x86_64.txt" "$work/aarch64.txt"; then
  diff "$work/x86_64.txt" "$work/aarch64.txt" | head -n 20 >&2
  echo "aarch64: the answers differ" >&2
  exit 1
fi
echo "aarch64: $(wc -l < "$work/x86_64.txt") answers the same as on x86-64 ($(basename "$wheel"))"
echo "== aarch64: done ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
