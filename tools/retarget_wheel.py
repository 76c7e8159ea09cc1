"""Makes a wheel for another machine from a wheel of this one and the extension
built for that machine by a cross compiler: the same files, with the extension
replaced, the platform tag changed, and RECORD made anew.

    python retarget_wheel.py WHEEL EXTENSION PLATFORM OUT_DIR

For example, from pslookup-0.1.0-cp39-cp39-manylinux2014_x86_64...whl and an
aarch64 _lookup.so, with PLATFORM linux_aarch64, it writes
OUT_DIR/pslookup-0.1.0-cp39-cp39-linux_aarch64.whl with
pslookup/_lookup.cpython-39-aarch64-linux-gnu.so in it; `auditwheel repair` then
gives it its manylinux tag.  Standard library only.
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


def main():
    wheel, extension, platform, out_dir = sys.argv[1:]
    name_parts = os.path.basename(wheel)[:-len(".whl")].split("-")
    distribution, version, python_tag, abi_tag = name_parts[:4]
    machine = platform.split("_", 1)[1]
    with open(extension, "rb") as stream:
        extension_data = stream.read()
    files = []
    with zipfile.ZipFile(wheel) as archive:
        for info in archive.infolist():
            if info.is_dir():  # RECORD lists files only
                continue
            name, data = info.filename, archive.read(info)
            if name.endswith(".dist-info/RECORD"):
                record_name = name
                continue
            if re.fullmatch(r"pslookup/_lookup\..*\.so", name):
                # cpython-39-x86_64-linux-gnu becomes cpython-39-aarch64-linux-gnu.
                name = re.sub(r"-[^-]+-linux-gnu\.so$", "-{}-linux-gnu.so".format(machine), name)
                data = extension_data
            elif name.endswith(".dist-info/WHEEL"):
                text = re.sub(r"^Tag: .*\n", "", data.decode(), flags=re.MULTILINE).rstrip("\n")
                data = (text + "\nTag: {}-{}-{}\n\n".format(python_tag, abi_tag, platform)).encode()
            files.append((info, name, data))
    target = os.path.join(out_dir, "-".join([distribution, version, python_tag, abi_tag, platform]) + ".whl")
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
