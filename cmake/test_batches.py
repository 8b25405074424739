#!/usr/bin/python3
"""Prints, one a line, the test files that must compile alone.

Usage: test_batches.py FILE...

The test files of a folder compile in batches, each batch one unit, so the
names a file defines at file scope (its anonymous namespace included) meet
those of its neighbours. A file that defines a name an earlier file of the
list defines too is printed and compiles on its own. The names are read
from the lines that start a definition in the first column, which is where
the tree's format puts them; a definition this misses shows as a
redefinition error, mended by a name of its own.
"""

import re
import sys

DEFINITION = [
    re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\b(?!.*;\s*$)"),
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:const|constexpr)\s+[\w:<>, ]+?\s+(\w+)\s*[=({\[]"),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:static\s+|inline\s+)?[A-Za-z_][\w:<>,*& ]*?[\s*&]+(\w+)\s*\("),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^#\s*define\s+(\w+)"),
]
NOT_NAMES = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "if", "while", "for", "switch", "return"}


def names_of(path):
    names = set()
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            for pattern in DEFINITION:
                match = pattern.match(line)
                if match and match.group(1) not in NOT_NAMES:
                    names.add(match.group(1))
                    break
    return names


def main():
    taken = set()
    for path in sys.argv[1:]:
        names = names_of(path)
        if names & taken:
            print(path)
        else:
            taken |= names


if __name__ == "__main__":
    main()
