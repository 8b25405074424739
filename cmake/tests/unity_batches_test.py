#!/usr/bin/python3
"""Which files unity_batches.py lets share a batch."""

import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout
from io import StringIO

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import unity_batches  # noqa: E402

HEADER = """#pragma once
#include <functional>
inline void ExpectError(const std::function<void()>& call, int code) {}
using TItemPtr = std::shared_ptr<int>;
"""

FILES = {
    "support.h": HEADER,
    "uses_support.cpp": '#include "support.h"\nnamespace {\nvoid Check() {}\n}\n',
    "uses_support_too.cpp": '#include "support.h"\nnamespace {\nvoid CheckToo() {}\n}\n',
    "own_helper.cpp": "namespace {\nvoid ExpectError(const std::function<void()>& call, int code) {}\n}\n",
    "defines_declared.cpp": '#include "declares.h"\nvoid Declared(int value) {}\n',
    "declares.h": "#pragma once\nvoid Declared(int value);\n",
    "calls_declared.cpp": '#include "declares.h"\nvoid Caller() { Declared(1); }\n',
    "alias_a.cpp": "namespace {\nusing TItemPtr = std::shared_ptr<int>;\n}\n",
    "alias_b.cpp": "namespace {\nusing TItemPtr = std::shared_ptr<int>;\n}\n",
    "alias_other.cpp": "namespace {\nusing TItemPtr = std::shared_ptr<long>;\n}\n",
    "helper_a.cpp": "namespace {\nint Helper() { return 1; }\n}\n",
    "helper_b.cpp": "namespace {\nint Helper() { return 2; }\n}\n",
}


class UnityBatchesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        for name, text in FILES.items():
            with open(os.path.join(cls.folder.name, name), "w", encoding="utf-8") as f:
                f.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def batches(self, *names, size=8, budget=0):
        paths = [os.path.join(self.folder.name, name) for name in names]
        return [number for number, _ in unity_batches.batches_of(size, paths, budget)]

    def test_files_share_a_batch_unless_a_name_would_clash(self):
        cases = [
            # (files, shared)
            (("helper_a.cpp", "helper_b.cpp"), False),
            (("alias_a.cpp", "alias_b.cpp"), True),
            (("alias_a.cpp", "alias_other.cpp"), False),
            (("uses_support.cpp", "uses_support_too.cpp"), True),
            # The header's helper and the file's own would be ambiguous.
            (("uses_support.cpp", "own_helper.cpp"), False),
            (("own_helper.cpp", "uses_support.cpp"), False),
            # The header's alias and a file's same alias are one type.
            (("uses_support.cpp", "alias_a.cpp"), True),
            (("defines_declared.cpp", "calls_declared.cpp"), True),
        ]
        for files, shared in cases:
            with self.subTest(files=files):
                first, second = self.batches(*files)
                self.assertEqual(first == second, shared)

    def test_a_batch_takes_at_most_its_size(self):
        self.assertEqual(self.batches("uses_support.cpp", "uses_support_too.cpp", "alias_a.cpp", size=2),
                         [0, 0, 1])

    def test_a_batch_takes_files_up_to_its_budget(self):
        # Each file costs its lines plus the fixed part of a file.
        cost = {name: unity_batches.cost(os.path.join(self.folder.name, name))
                for name in ("uses_support.cpp", "alias_a.cpp", "calls_declared.cpp", "helper_a.cpp")}
        self.assertEqual(cost["uses_support.cpp"], unity_batches.PER_FILE + 4)
        files = ("uses_support.cpp", "alias_a.cpp", "calls_declared.cpp")
        both = cost["uses_support.cpp"] + cost["alias_a.cpp"]
        cases = [
            # (budget, size, batches)
            (0, 8, [0, 0, 0]),
            (both + cost["calls_declared.cpp"], 8, [0, 0, 0]),
            (both, 8, [0, 0, 1]),
            # A file over the budget gets a batch of its own.
            (cost["alias_a.cpp"], 8, [0, 1, 2]),
            (both, 1, [0, 1, 2]),
            (10 * both, 2, [0, 0, 1]),
        ]
        for budget, size, expected in cases:
            with self.subTest(budget=budget, size=size):
                self.assertEqual(self.batches(*files, size=size, budget=budget), expected)
        # A file that fits an earlier batch goes there rather than into the newest.
        self.assertEqual(self.batches("helper_a.cpp", "uses_support.cpp", "calls_declared.cpp",
                                      budget=cost["helper_a.cpp"] + cost["calls_declared.cpp"]), [0, 1, 0])

    def test_the_list_names_each_file_with_its_target_and_batch(self):
        list_file = os.path.join(self.folder.name, "list.txt")
        a, b = (os.path.join(self.folder.name, n) for n in ("helper_a.cpp", "helper_b.cpp"))
        with open(list_file, "w", encoding="utf-8") as f:
            f.write(f"one\t8\t0\t{a}\t{b}\nlost\t8\t0\t{a}\tmissing.cpp\ntwo\t8\t4000\t{a}\n")
        sys.argv = ["unity_batches.py", list_file]
        out = StringIO()
        # A target with a file that cannot be read is left out (its files
        # compile alone), not the whole list.
        with redirect_stdout(out), redirect_stderr(StringIO()):
            unity_batches.main()
        self.assertEqual(out.getvalue().splitlines(), [f"one\t0\t{a}", f"one\t1\t{b}", f"two\t0\t{a}"])


if __name__ == "__main__":
    unittest.main()
