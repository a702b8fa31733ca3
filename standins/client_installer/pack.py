#!/usr/bin/env python3
"""Packs the client's install tree behind the stand-in installer.

Usage: pack.py ZSTD OUT INSTALLER ROOT FILE...

OUT is the installer program followed by the payload: for each FILE
(relative to ROOT) its bytes as one zstd frame (the tree of a sanitized
build is large), then an index of lines "mode offset size path",
then the index's offset and size as two 8-byte little-endian numbers and
the marker "QNTREE01".
"""
import os
import shutil
import struct
import subprocess
import sys


def main():
    zstd, out_path, installer, root, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    with open(out_path, "wb") as out:
        with open(installer, "rb") as f:
            shutil.copyfileobj(f, out, 1 << 20)
        index = []
        out.flush()
        for name in files:
            path = os.path.join(root, name)
            offset = os.lseek(out.fileno(), 0, os.SEEK_CUR)
            subprocess.run([zstd, "-q", "-3", "-T0", "-c", path], stdout=out, check=True)
            end = os.lseek(out.fileno(), 0, os.SEEK_CUR)
            mode = os.stat(path).st_mode & 0o777
            index.append("%o %d %d %s" % (mode, offset, end - offset, name))
        index_bytes = ("\n".join(index) + "\n").encode()
        offset = os.lseek(out.fileno(), 0, os.SEEK_CUR)
        out.write(index_bytes)
        out.write(struct.pack("<QQ", offset, len(index_bytes)))
        out.write(b"QNTREE01")


if __name__ == "__main__":
    main()
