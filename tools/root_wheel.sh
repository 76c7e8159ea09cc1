#!/usr/bin/env bash
# Builds the wheel for an interpreter that this machine does not have but a Debian
# root made by tools/setup.sh does (build/portable/SUITE), into dist/: the same
# CMake build as every other wheel, from the sdist in dist/, with this machine's
# compiler (the cross compiler for a root of another architecture) and the root's
# Python headers.  The interpreter runs in the root (chroot, under qemu for
# another architecture), where CMake asks it for its configuration and the build
# runs the table generators on it.  The wheel's Python files come from the
# CPython 3.11 wheel in dist/, with the extension modules built here in place of
# that wheel's (tools/retarget_wheel.py); auditwheel then makes it a
# manylinux_2_17 wheel, and refuses one that needs a newer C library.
#
#   tools/root_wheel.sh ROOT INTERPRETER     e.g. build/portable/sid python3.14
#
# Prints the wheel's path on its last line.  Needs root (chroot, a private mount
# namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$1 interpreter=$2
if [ -z "${PSLOOKUP_ROOT_NAMESPACE:-}" ]; then
  # In a private mount namespace the checkout is mounted into the root at its own
  # path, so that the build's file names mean the same in and out of the root;
  # the mounts go when the build ends.
  exec unshare --mount --propagation private env PSLOOKUP_ROOT_NAMESPACE=1 bash "$0" "$@"
fi
mkdir -p "$root$PWD"
mount --bind "$PWD" "$root$PWD"
mount -t proc proc "$root/proc"

work=build/root-wheels/$(basename "$root")-$interpreter
rm -rf "$work"
mkdir -p "$work/src" "$work/include" "$work/wheel"
x86_wheel=$(ls dist/pslookup-*-cp311-cp311-manylinux*_"$(uname -m)".whl)
sdist=$(ls dist/pslookup-*.tar.gz)

# The root's interpreter, in the root, in the folder it is called in.
python=$work/python
cat > "$python" << EOF
#!/bin/sh
exec chroot "$PWD/$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \\
  /bin/sh -c 'cd "\$0" && exec "\$@"' "\$PWD" $interpreter "\$@"
EOF
chmod +x "$python"
# Its header folder, extension suffix, wheel tags (python and ABI) and machine.
read -r include suffix tags machine < <("$python" -c '
import platform, sys, sysconfig
if sysconfig.get_config_var("Py_GIL_DISABLED"):
    sys.exit("a free-threaded interpreter: the modules do not declare Py_mod_gil")
suffix = sysconfig.get_config_var("EXT_SUFFIX")
version = "{}{}".format(*sys.version_info[:2])
if sys.implementation.name == "cpython":
    tags = "cp{0}-cp{0}".format(version)
else:  # PyPy: the ABI tag from the suffix, .pypy311-pp73-x86_64-linux-gnu.so
    tags = "pp{}-{}".format(version, "_".join(suffix.split(".")[1].split("-")[:2]))
print(sysconfig.get_paths()["include"], suffix, tags, platform.machine())
')
[ -n "$machine" ] || { echo "root_wheel: $interpreter of $root did not run" >&2; exit 1; }
echo "== wheel for $interpreter of $root: $tags on $machine" >&2
# The root's pyconfig.h of this Python, where Debian's Python.h includes it from
# (<x86_64-linux-gnu/python3.14/pyconfig.h>), without the rest of the root's
# include folder: its C library headers are not the compiler's.
for folder in "$root"/usr/include/*-linux-gnu/"$(basename "$include")"; do
  [ -d "$folder" ] || continue
  mkdir -p "$work/include/$(basename "$(dirname "$folder")")"
  ln -s "$PWD/$folder" "$work/include/$(basename "$(dirname "$folder")")/"
done
cross=()
if [ "$machine" != "$(uname -m)" ]; then
  cross=(-DCMAKE_SYSTEM_NAME=Linux "-DCMAKE_SYSTEM_PROCESSOR=$machine"
         "-DCMAKE_CXX_COMPILER=$machine-linux-gnu-g++")
fi

tar -xzf "$sdist" -C "$work/src"
source_tree=$(ls -d "$work"/src/pslookup-*)
cmake=.venv/cpython/bin/cmake
"$cmake" -S "$source_tree" -B "$work/cmake" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$PWD/.venv/cpython/bin/ninja" -DCMAKE_BUILD_TYPE=Release \
  "${cross[@]}" "-DCMAKE_CXX_FLAGS=-isystem $PWD/$work/include" \
  -DSKBUILD=ON -DPython_EXECUTABLE="$PWD/$python" \
  -DPython_INCLUDE_DIR="$PWD/$root$include" > "$work/cmake.log" 2>&1 ||
  { tail -n 30 "$work/cmake.log" >&2; exit 1; }
"$cmake" --build "$work/cmake" >> "$work/cmake.log" 2>&1 ||
  { tail -n 30 "$work/cmake.log" >&2; exit 1; }
# A cross build names the module file without the interpreter's suffix
# (_lookup.so): it takes the name the root's interpreter imports.
for built in "$work"/cmake/_*.so; do
  case "$built" in
  *"$suffix") ;;
  *) mv "$built" "${built%.so}$suffix" ;;
  esac
done
extensions=("$work"/cmake/_*"$suffix")
built=$(.venv/cpython/bin/python tools/retarget_wheel.py "$x86_wheel" \
  "$tags-linux_$machine" "$work/wheel" "${extensions[@]}")
# auditwheel offers --plat choices of this machine's architecture only: "auto"
# gives the wheel the oldest tag it is consistent with, which must be 2.17.
plat=auto
[ "$machine" = "$(uname -m)" ] && plat=manylinux_2_17_$machine
PATH="$PWD/.venv/cpython/bin:$PATH" .venv/cpython/bin/auditwheel repair \
  --plat "$plat" -w "$work/repaired" "$built" >&2
wheel=$(ls "$work"/repaired/pslookup-*.whl)
case "$wheel" in
*manylinux_2_17_"$machine".whl) ;;
*) echo "root_wheel: auditwheel made $wheel, not a manylinux_2_17 wheel" >&2; exit 1 ;;
esac
mkdir -p dist
cp "$wheel" dist/
# The extension over broken tables that the fault tests load, for this interpreter
# and built here: the root has no compiler (tools/portable.sh hands it to the tests).
if ((${#cross[@]} == 0)); then
  .venv/cpython/bin/python tests/python/faulty_build.py "$work/faulty-build" \
    "$PWD/$root$include" "$suffix" -isystem "$PWD/$work/include" >&2
fi
echo "dist/$(basename "$wheel")"
