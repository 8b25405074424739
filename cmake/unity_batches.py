#!/usr/bin/python3
"""Sorts the source files of each target into batches, each compiled as one unit.

Usage: unity_batches.py LIST

LIST holds one line a target: its name, the batch size and its files, split
by tabs. Prints one line a file: the target, the file's batch number and the
file, split by tabs. A batch takes at most the size's files, in the order
given, and never two files that define the same name at file scope (their
anonymous namespaces would meet in the one unit). The names are read from
the lines that start a definition in the first column, which is where the
tree's format puts them; a definition this misses shows as a redefinition
error, mended by a name of the file's own.
"""

import re
import sys

DEFINITION = [
    re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\b(?!.*;\s*$)"),
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:const|constexpr)\s+[\w:<>, ]+?\s+(\w+)\s*[=({\[]"),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:\[\[[^\]]*\]\]\s*)?(?:static\s+|inline\s+)?[A-Za-z_][\w:<>,*& ]*?[\s*&]+(\w+)\s*\("),
    re.compile(r"^using\s+(\w+)\s*="),
    # A variable: "Type* gName = nullptr;", "static QMutex mutex;".
    re.compile(r"^(?!(?:class|struct|union|enum|friend|typedef|using|namespace|extern|return)\b)"
               r"(?:static\s+|inline\s+|thread_local\s+)*[A-Za-z_][\w:<>,*& ]*?[\s*&]+(\w+)\s*(?:\[[^\]]*\])?\s*[=;{]"),
    re.compile(r"^#\s*define\s+(\w+)"),
]
NOT_NAMES = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "if", "while", "for", "switch", "return"}


ENUM_START = re.compile(r"^enum(?!\s+class\b)\b")
ENUMERATOR = re.compile(r"^\s*([A-Za-z_]\w*)\s*(?:=[^,]*)?,?\s*(?://.*)?$")


def names_of(path):
    names = set()
    in_enum = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            # The enumerators of an unscoped enum are names at file scope too.
            body = ""
            if in_enum:
                body = line
                in_enum = "}" not in line
            elif ENUM_START.match(line):
                if "{" in line:
                    body = line.split("{", 1)[1]
                    in_enum = "}" not in line
                else:
                    in_enum = not line.rstrip().endswith(";")
            for part in body.split("}")[0].split(","):
                match = ENUMERATOR.match(part)
                if match:
                    names.add(match.group(1))
            for pattern in DEFINITION:
                match = pattern.match(line)
                if match and match.group(1) not in NOT_NAMES:
                    names.add(match.group(1))
                    break
    return names


def batches_of(size, paths):
    batches = []  # [names taken, files]
    for path in paths:
        names = names_of(path)
        for number, (taken, files) in enumerate(batches):
            if len(files) < size and not names & taken:
                break
        else:
            number = len(batches)
            batches.append((set(), []))
        batches[number][0].update(names)
        batches[number][1].append(path)
        yield number, path


def main():
    with open(sys.argv[1], encoding="utf-8") as targets:
        for line in targets:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            target, size, paths = fields[0], int(fields[1]), fields[2:]
            for number, path in batches_of(size, paths):
                print(f"{target}\t{number}\t{path}")


if __name__ == "__main__":
    main()
