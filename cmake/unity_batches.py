#!/usr/bin/python3
"""Sorts the source files of each target into batches, each compiled as one unit.

Usage: unity_batches.py LIST

LIST holds one line a target: its name, the batch size, the batch budget and
its files, split by tabs. Prints one line a file: the target, the file's batch
number and the file, split by tabs. A batch takes at most the size's files, in
the order given, whose costs (a file's lines plus PER_FILE) add up to at most
the budget (0: no budget), and never two files that define the same name at
file scope (their anonymous namespaces would meet in the one unit), nor a
file that defines a name for itself and one that gets the name from a header
of the tree. The names are read from the lines that start a definition in the
first column, which is where the tree's format puts them; a definition this
misses shows as a redefinition error, mended by a name of the file's own.
"""

import os
import re
import sys

ALIAS = re.compile(r"^using\s+(\w+)\s*=")
DEFINITION = [
    re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\b(?!.*;\s*$)"),
    re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:const|constexpr)\s+[\w:<>, ]+?\s+(\w+)\s*[=({\[]"),
    re.compile(r"^(?:template\s*<.*>\s*)?(?:\[\[[^\]]*\]\]\s*)?(?:static\s+|inline\s+)?[A-Za-z_][\w:<>,*& ]*?[\s*&]+(\w+)\s*\("),
    ALIAS,
    # A variable: "Type* gName = nullptr;", "static QMutex mutex;".
    re.compile(r"^(?!(?:class|struct|union|enum|friend|typedef|using|namespace|extern|return)\b)"
               r"(?:static\s+|inline\s+|thread_local\s+)*[A-Za-z_][\w:<>,*& ]*?[\s*&]+(\w+)\s*(?:\[[^\]]*\])?\s*[=;{]"),
    re.compile(r"^#\s*define\s+(\w+)"),
]
NOT_NAMES = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "if", "while", "for", "switch", "return"}


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENUM_START = re.compile(r"^enum(?!\s+class\b)\b")
ENUMERATOR = re.compile(r"^\s*([A-Za-z_]\w*)\s*(?:=[^,]*)?,?\s*(?://.*)?$")


# What a name from one of the tree's headers maps to: it is global and the
# same in every file that includes the header.
HEADER = "#include"


def add(names, name, alias=None):
    # Two files may declare the same alias of the same type: a redeclaration
    # is allowed, so only a name defined otherwise or aliased differently
    # keeps them apart.
    names[name] = alias if names.get(name, alias) == alias else None


def clash(names, taken):
    return any(name in taken and (alias is None or taken[name] != alias)
               for name, alias in names.items())


def headers():
    """The tree's headers (build folders left out)."""
    if not hasattr(headers, "found"):
        headers.found = []
        for folder, subfolders, files in os.walk(ROOT):
            if folder == ROOT:
                subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
            headers.found += [os.path.join(folder, f) for f in files if f.endswith(".h")]
    return headers.found


def resolve(include, includer):
    includer = os.path.abspath(includer)
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), include))
    if os.path.isfile(beside):
        return beside
    found = [h for h in headers() if h.endswith("/" + include)]
    # The nearest one, as the include folders of the includer's target would find it.
    return max(found, key=lambda h: len(os.path.commonpath([h, includer])), default=None)


def scan(path):
    """The names a file defines at file scope (with their alias texts, or
    None) and the tree's headers it includes."""
    names, includes = {}, []
    in_enum = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            include = INCLUDE.match(line)
            if include:
                header = resolve(include.group(1), path)
                if header:
                    includes.append(header)
                continue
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
                    add(names, match.group(1))
            for pattern in DEFINITION:
                match = pattern.match(line)
                if match and match.group(1) not in NOT_NAMES:
                    whole = pattern is ALIAS and line.rstrip().endswith(";")
                    add(names, match.group(1), " ".join(line.split()) if whole else None)
                    break
    return names, includes


HEADER_NAMES = {}


def header_names(header):
    """Every name a header brings, its own and those of the headers it
    includes: an alias with its text, any other name with HEADER."""
    if header not in HEADER_NAMES:
        HEADER_NAMES[header] = {}  # an include cycle ends here
        names, includes = scan(header)
        found = {name: alias or HEADER for name, alias in names.items()}
        for included in includes:
            for name, alias in header_names(included).items():
                found.setdefault(name, alias)
        HEADER_NAMES[header] = found
    return HEADER_NAMES[header]


def names_of(path):
    """Maps each name a source file brings at file scope to its alias text,
    HEADER or None.

    A name of a header it includes may meet the same header in the other
    files of the batch, but never a definition of their own; a file that
    defines a name its headers declare defines the header's.
    """
    names, includes = scan(path)
    for header in includes:
        names.update(header_names(header))
    return names


# A unit's time is about a fixed part (the headers every file of the folder
# shares, parsed once a unit) plus a part that grows with its files' lines;
# each file also brings a few headers of its own, as many as about this many
# lines of its own code.
PER_FILE = 100


def cost(path):
    with open(path, "rb") as source:
        return PER_FILE + source.read().count(b"\n")


def batches_of(size, paths, budget=0):
    batches = []  # [names taken, files, cost]
    for path in paths:
        names = names_of(path)
        weight = cost(path) if budget else 0
        for number, (taken, files, spent) in enumerate(batches):
            # A file over the budget still opens a batch of its own.
            if (len(files) < size and (not budget or spent + weight <= budget)
                    and not clash(names, taken)):
                break
        else:
            number = len(batches)
            batches.append([{}, [], 0])
        batches[number][0].update(names)
        batches[number][1].append(path)
        batches[number][2] += weight
        yield number, path


def main():
    with open(sys.argv[1], encoding="utf-8") as targets:
        for line in targets:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            target, size, budget, paths = fields[0], int(fields[1]), int(fields[2]), fields[3:]
            try:
                batches = list(batches_of(size, paths, budget))
            except OSError as error:
                # The target's files compile alone; the other targets keep their batches.
                print(f"unity_batches.py: {target}: {error}", file=sys.stderr)
                continue
            for number, path in batches:
                print(f"{target}\t{number}\t{path}")


if __name__ == "__main__":
    main()
