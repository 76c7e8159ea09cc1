"""Makes a wheel for another interpreter or machine from a wheel of this one and
the extension modules built for that interpreter and machine: the same files, with
every extension module replaced, the tags changed, and RECORD made anew.

    python retarget_wheel.py WHEEL TAGS OUT_DIR EXTENSION...

TAGS are the new wheel's python, ABI and platform tags, for example
cp314-cp314-linux_aarch64; each EXTENSION is a built module file named as its
interpreter imports it (_lookup.cpython-314-aarch64-linux-gnu.so) and takes the
place of the wheel's module of the same name.  Every extension module of WHEEL
must be replaced: a wheel that kept one for another machine would fail on import.
It writes OUT_DIR/pslookup-0.1.0-TAGS.whl and prints its path; `auditwheel repair`
then gives it its manylinux tag.  Standard library only.
"""

import base64
import hashlib
import os
import re
import sys
import zipfile


def record_line(name, data):
    """The RECORD line of the file `name` holding `data`."""
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "{},sha256={},{}".format(name, digest, len(data))


def module_name(file_name):
    """The module that an extension file holds: _lookup for _lookup.cpython-39-x86_64-linux-gnu.so."""
    return os.path.basename(file_name).split(".", 1)[0]


def main():
    wheel, tags, out_dir = sys.argv[1:4]
    extensions = {module_name(path): path for path in sys.argv[4:]}
    distribution, version = os.path.basename(wheel).split("-")[:2]
    files = []
    replaced = set()
    with zipfile.ZipFile(wheel) as archive:
        for info in archive.infolist():
            if info.is_dir():  # RECORD lists files only
                continue
            name, data = info.filename, archive.read(info)
            if name.endswith(".dist-info/RECORD"):
                record_name = name
                continue
            if re.fullmatch(r"pslookup/[^/]+\.so", name):
                module = module_name(name)
                if module not in extensions:
                    sys.exit("retarget_wheel: no extension given for {} of {}".format(name, wheel))
                name = "pslookup/" + os.path.basename(extensions[module])
                with open(extensions[module], "rb") as stream:
                    data = stream.read()
                replaced.add(module)
            elif name.endswith(".dist-info/WHEEL"):
                text = re.sub(r"^Tag: .*\n", "", data.decode(), flags=re.MULTILINE).rstrip("\n")
                data = (text + "\nTag: {}\n\n".format(tags)).encode()
            files.append((info, name, data))
    if replaced != set(extensions):
        sys.exit("retarget_wheel: {} has no module for {}".format(
            wheel, ", ".join(sorted(set(extensions) - replaced))))
    target = os.path.join(out_dir, "-".join([distribution, version, tags]) + ".whl")
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        lines = []
        for info, name, data in files:
            copy = zipfile.ZipInfo(name, info.date_time)
            copy.external_attr = info.external_attr
            copy.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(copy, data)
            lines.append(record_line(name, data))
        lines.append(record_name + ",,")
        archive.writestr(record_name, "\n".join(lines) + "\n")
    print(target)


if __name__ == "__main__":
    main()
