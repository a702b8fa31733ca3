#!/usr/bin/env python3
"""Writes a domain list as the core's compiled rule set, before compression.

Usage: write_mrs.py LIST OUT

LIST holds one entry per line ("example.cn", "+.cn" for a domain with all
its subdomains, "*.cn" for one label below it; "#" starts a comment). OUT
gets the header (magic "MRS", version 1, behaviour 0 for domain, the entry
count and an empty extra block, all big-endian) and the domain set in the
core's succinct-trie layout: reversed names, sorted, laid out breadth-first
with a leaf bitmap, a label bitmap and the labels.
"""
import struct
import sys


def trie_keys(entries):
    keys = set()
    for entry in entries:
        if entry.startswith("+."):
            keys.add(entry[2:])
            keys.add("." + entry[2:])
        else:
            keys.add(entry)
    return sorted(k[::-1] for k in keys)


def set_bit(bitmap, index, value):
    while index >> 6 >= len(bitmap):
        bitmap.append(0)
    bitmap[index >> 6] |= value << (index & 63)


def domain_set(keys):
    leaves, label_bitmap, labels = [], [], bytearray()
    label_index = 0
    queue = [(0, len(keys), 0)]
    i = 0
    while i < len(queue):
        start, end, column = queue[i]
        if column == len(keys[start]):
            start += 1
            set_bit(leaves, i, 1)
        j = start
        while j < end:
            first = j
            while j < end and keys[j][column] == keys[first][column]:
                j += 1
            queue.append((first, j, column + 1))
            labels.append(ord(keys[first][column]))
            set_bit(label_bitmap, label_index, 0)
            label_index += 1
        set_bit(label_bitmap, label_index, 1)
        label_index += 1
        i += 1
    out = bytearray([1])
    for words in (leaves, label_bitmap):
        out += struct.pack(">q", len(words))
        for word in words:
            out += struct.pack(">Q", word)
    out += struct.pack(">q", len(labels))
    out += labels
    return bytes(out)


def main():
    list_path, out_path = sys.argv[1], sys.argv[2]
    with open(list_path, encoding="ascii") as f:
        entries = [line.split("#", 1)[0].strip() for line in f]
    entries = [e for e in entries if e]
    header = b"MRS\x01" + bytes([0]) + struct.pack(">q", len(entries)) + struct.pack(">q", 0)
    with open(out_path, "wb") as f:
        f.write(header + domain_set(trie_keys(entries)))


if __name__ == "__main__":
    main()
