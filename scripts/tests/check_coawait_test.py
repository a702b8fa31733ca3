#!/usr/bin/env python3
"""The await checker on small trees: which operands it reports, over lines,
lambdas, macros and initialisers, a unit it cannot read, and a unit its
preprocessed text clears without a parse."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-coawait")

TASK = """#pragma once
#include <coroutine>
#include <initializer_list>
struct Task {
  struct promise_type {
    Task get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_value(bool) {}
    void unhandled_exception() {}
  };
  bool await_ready() { return true; }
  void await_suspend(std::coroutine_handle<>) {}
  bool await_resume() { return true; }
};
Task ready();
#define AWAIT_READY co_await ready()
#define CHECKED(e) ((e) ? true : false)
#define BOTH(a, b) a && b
struct Pair {
  bool first, second;
};
"""

# (the body of `Task f(bool c)`, the reports expected)
CASES = [
    ("bool a = c ? co_await ready() : false;\n  co_return a;", ["f.cpp:4:12: co_await inside an operand of ?:"]),
    ("bool a = (co_await ready()) ? c : false;\n  co_return a;", ["f.cpp:4:12: co_await inside an operand of ?:"]),
    ("co_return c && co_await ready();", ["f.cpp:4:13: co_await inside an operand of &&"]),
    ("co_return c ||\n      !(\n          co_await ready());", ["f.cpp:4:13: co_await inside an operand of ||"]),
    ("co_return co_await ready() || co_await ready();", ["f.cpp:4:13: co_await inside an operand of ||"]),
    ("co_return c || AWAIT_READY;", ["f.cpp:4:13: co_await inside an operand of ||"]),
    ("bool a = co_await ready();\n  if (!a) co_return false;\n  bool b = co_await ready();\n  co_return a && b;", []),
    ("auto g = c ? [] () -> Task { co_return co_await ready(); } : nullptr;\n  (void)g;\n  co_return c;", []),
    ("bool a = co_await ready();\n  co_return a ? c : !c;", []),
    # Operators that only the preprocessor or a braced initialiser puts around the await.
    ("co_return CHECKED(co_await ready());", ["f.cpp:4:13: co_await inside an operand of ?:"]),
    ("co_return BOTH(c, co_await ready());", ["f.cpp:4:18: co_await inside an operand of &&"]),
    ("co_return c && Pair{co_await ready(), c}.first;", ["f.cpp:4:13: co_await inside an operand of &&"]),
    ("co_return c && (new bool[1]{co_await ready()})[0];", ["f.cpp:4:13: co_await inside an operand of &&"]),
    ("bool a = c ? false : Pair{c, (co_await ready())}.second;\n  co_return a;",
     ["f.cpp:4:12: co_await inside an operand of ?:"]),
    ("for (bool x : {c, c && co_await ready()}) (void)x;\n  co_return c;",
     ["f.cpp:4:21: co_await inside an operand of &&"]),
    # Operators beside the await, in conditions, calls, other statements and lambdas of their own.
    ("if (c && !c) co_return false;\n  bool a = co_await ready();\n  co_return CHECKED(a);", []),
    ("auto g = [c]() -> Task { co_return c || c; };\n  (void)g;\n  bool a = co_await ready();\n  co_return a;", []),
    ("bool a = Pair{co_await ready(), c}.first;\n  co_return a && c;", []),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as out:
        out.write(text)


def run_checker(root, units, with_summary=False):
    build = os.path.join(root, "build")
    write(build, "compile_commands.json", json.dumps([
        {"directory": build, "file": os.path.join(root, unit), "command": f"/usr/bin/c++ -std=c++20 -I{root} -c {unit}"}
        for unit in units]))
    done = subprocess.run([sys.executable, CHECKER, "--root", root, build], capture_output=True, text=True)
    return (done.returncode, done.stdout.splitlines()) + ((done.stderr,) if with_summary else ())


class CheckCoawaitTest(unittest.TestCase):
    def test_each_await_in_an_operand_is_reported_at_its_operator(self):
        for body, expected in CASES:
            with self.subTest(body=body), tempfile.TemporaryDirectory() as root:
                write(root, "task.hpp", TASK)
                write(root, "f.cpp", f'#include "task.hpp"\n\nTask f(bool c) {{\n  {body}\n}}\n')
                code, lines = run_checker(root, ["f.cpp"])
                self.assertEqual((code, lines), (1 if expected else 0, expected))

    def test_a_header_is_read_in_a_unit_that_includes_it(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "task.hpp", TASK)
            write(root, "inline.hpp", '#pragma once\n#include "task.hpp"\ninline Task g(bool c) {\n'
                  "  co_return c && co_await ready();\n}\n")
            write(root, "user.cpp", '#include "inline.hpp"\nint user() { return 0; }\n')
            code, lines = run_checker(root, ["user.cpp"])
            self.assertEqual((code, lines), (1, ["inline.hpp:4:13: co_await inside an operand of &&"]))

    def test_a_unit_with_an_error_in_the_tree_is_reported_unread(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "task.hpp", TASK)
            write(root, "f.cpp", '#include "task.hpp"\nTask f(bool c) {\n  co_return c ? nowhere_declared : co_await ready();\n}\n')
            code, lines = run_checker(root, ["f.cpp"])
            unread = [line for line in lines if line.startswith("f.cpp: could not be read: ")]
            self.assertEqual(code, 1)
            self.assertEqual(len(unread), 1, lines)
            self.assertTrue(unread[0].endswith("f.cpp:3:17: error: use of undeclared identifier 'nowhere_declared'"),
                            lines)

    def test_a_unit_whose_preprocessed_awaits_stand_in_no_operand_is_not_parsed(self):
        # The unrelated error would make a parsed unit unreadable.
        with tempfile.TemporaryDirectory() as root:
            write(root, "task.hpp", TASK)
            write(root, "f.cpp", '#include "task.hpp"\nbool g(bool c) { return c || nowhere_declared; }\n'
                  "Task f(bool c) {\n  bool a = co_await ready();\n  co_return a && c;\n}\n")
            code, lines, summary = run_checker(root, ["f.cpp"], with_summary=True)
            self.assertEqual((code, lines), (0, []))
            self.assertIn("read 0 of 1 awaiting units", summary)


if __name__ == "__main__":
    unittest.main()
