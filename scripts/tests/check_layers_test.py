#!/usr/bin/env python3
"""The layer checker on small trees: what it lets through and what it reports."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

README = """# Tree

| folder | may include |
|---|---|
| `libs/` | `libs/` |
| `platform/` | `libs/error` |
| `standins/` | `libs/` |
| `src/low/` | `libs/`, `platform/` |
| `src/high/` | `libs/`, `src/low/` |
| `src/high/inner/` | `libs/` |
"""

HEADERS = ["libs/error/result.hpp", "libs/yaml/value.hpp", "platform/file.hpp", "standins/fake/peer.hpp",
           "src/low/low.hpp", "src/low/testing/fixture.hpp", "src/high/high.hpp", "src/high/inner/inner.hpp"]

# (file, its include, the report expected, or None when allowed)
CASES = [
    ("libs/yaml/value.cpp", "yaml/value.hpp", None),
    ("libs/yaml/reader.cpp", "error/result.hpp", None),
    ("libs/yaml/reader.cpp", "low/low.hpp",
     'libs/yaml/reader.cpp:1: includes "low/low.hpp" of src/low/, which libs/ may not include'),
    ("platform/linux/file.cpp", "error/result.hpp", None),
    ("platform/linux/file.cpp", "yaml/value.hpp",
     'platform/linux/file.cpp:1: includes "yaml/value.hpp" of libs/, which platform/ may not include'),
    ("src/low/low.cpp", "platform/file.hpp", None),
    ("src/low/low.cpp", "high/high.hpp",
     'src/low/low.cpp:1: includes "high/high.hpp" of src/high/, which src/low/ may not include'),
    ("src/high/high.cpp", "low/low.hpp", None),
    ("src/high/inner/inner.cpp", "low/low.hpp",
     'src/high/inner/inner.cpp:1: includes "low/low.hpp" of src/low/, which src/high/inner/ may not include'),
    ("src/high/tests/high_test.cpp", "fake/peer.hpp", None),
    ("src/high/tests/high_test.cpp", "low/testing/fixture.hpp", None),
    ("src/high/high.cpp", "fake/peer.hpp",
     'src/high/high.cpp:1: includes "fake/peer.hpp" of standins/, which src/high/ may not include'),
    ("src/high/high.cpp", "high/missing.hpp", 'src/high/high.cpp:1: includes "high/missing.hpp", which is no file of the tree'),
    ("tools/gen.cpp", "error/result.hpp", "tools/gen.cpp: its folder has no row in the layer table of README.md"),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


def run_checker(root):
    done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


class CheckLayersTest(unittest.TestCase):
    def test_each_include_is_judged_by_the_row_of_its_file(self):
        for source, include, expected in CASES:
            with self.subTest(source=source, include=include), tempfile.TemporaryDirectory() as root:
                write(root, "README.md", README)
                for header in HEADERS:
                    write(root, header, "#pragma once\n")
                write(root, source, f'#include "{include}"\n')
                code, lines = run_checker(root)
                if expected is None:
                    self.assertEqual((code, lines), (0, []))
                else:
                    self.assertEqual((code, lines), (1, [expected]))

    def test_the_repository_itself_holds_its_layers(self):
        code, lines = run_checker(os.path.abspath(os.path.join(os.path.dirname(CHECKER), "..")))
        self.assertEqual((code, lines), (0, []))


if __name__ == "__main__":
    unittest.main()
