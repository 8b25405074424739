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

    def batches(self, *names, size=8):
        paths = [os.path.join(self.folder.name, name) for name in names]
        return [number for number, _ in unity_batches.batches_of(size, paths)]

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

    def test_the_list_names_each_file_with_its_target_and_batch(self):
        list_file = os.path.join(self.folder.name, "list.txt")
        a, b = (os.path.join(self.folder.name, n) for n in ("helper_a.cpp", "helper_b.cpp"))
        with open(list_file, "w", encoding="utf-8") as f:
            f.write(f"one\t8\t{a}\t{b}\nlost\t8\t{a}\tmissing.cpp\ntwo\t8\t{a}\n")
        sys.argv = ["unity_batches.py", list_file]
        out = StringIO()
        # A target with a file that cannot be read is left out (its files
        # compile alone), not the whole list.
        with redirect_stdout(out), redirect_stderr(StringIO()):
            unity_batches.main()
        self.assertEqual(out.getvalue().splitlines(), [f"one\t0\t{a}", f"one\t1\t{b}", f"two\t0\t{a}"])


if __name__ == "__main__":
    unittest.main()
