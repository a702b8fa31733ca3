#!/usr/bin/env python3
"""Packs the client's install tree behind the stand-in installer.

Usage: pack.py OUT INSTALLER ROOT FILE...

OUT is the installer program followed by the payload: for each FILE
(relative to ROOT) its bytes, then an index of lines "mode offset size path",
then the index's offset and size as two 8-byte little-endian numbers and
the marker "QNTREE01".
"""
import os
import shutil
import struct
import sys


def main():
    out_path, installer, root, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(out_path, "wb") as out:
        with open(installer, "rb") as f:
            shutil.copyfileobj(f, out, 1 << 20)
        index = []
        for name in files:
            path = os.path.join(root, name)
            offset = out.tell()
            with open(path, "rb") as f:
                shutil.copyfileobj(f, out, 1 << 20)
            mode = os.stat(path).st_mode & 0o777
            index.append("%o %d %d %s" % (mode, offset, out.tell() - offset, name))
        index_bytes = ("\n".join(index) + "\n").encode()
        offset = out.tell()
        out.write(index_bytes)
        out.write(struct.pack("<QQ", offset, len(index_bytes)))
        out.write(b"QNTREE01")


if __name__ == "__main__":
    main()
