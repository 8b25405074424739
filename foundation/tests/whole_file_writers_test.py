#!/usr/bin/python3
"""No program code replaces a whole file but through foundation/OxUWholeFile.

QSaveFile, or an open that empties a file and writes it again, leaves a
short or empty file where a whole one was when the disk fills or the
process dies. The program's sources are scanned for them; what is left is
listed below, each file with how many it may hold and why none of them
replaces a file a user or the program keeps.

Usage: whole_file_writers_test.py <source folder>
"""

import os
import re
import sys
import unittest

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))

# Not the program: its tests, benchmarks, fuzz targets and borrowed code.
SKIPPED_FOLDERS = {"tests", "testsupport", "bench", "fuzz", "third_party", "docs", ".git"}
# The routine itself, and the stream class whose "fmCreate" it builds on.
ROUTINE = {"foundation/OxUWholeFile.cpp", "foundation/OxUWholeFile.h", "foundation/OxStreams.cpp",
           "foundation/OxStreams.h"}

# File -> (how many, why none replaces a kept file).
ALLOWED = {
    "platform/ui/OxRichTextEdit.cpp": (2, "buffers in memory"),
    "exchange/ui/OxUExchangeUi.cpp": (1, "a buffer in memory"),
    "documents/ui/OxAnnotationImages.cpp": (1, "a buffer in memory"),
    "pim/OxUAutoRcvyCtlr.cpp": (1, "a buffer in memory"),
    "documents/ui/OxFormHtmlEditor.cpp": (3, "a buffer in memory; new temporary files of unique names"),
    "repository/OxUKIQuickFiles.cpp": (2, "a new quick file, and the \"New\" file put in place by OxReplaceFile"),
    "shell/OxUMainWindowStartup.cpp": (1, "an empty marker whose presence alone counts"),
    "exchange/OxUWexfileImporter.cpp": (1, "a new temporary file of a unique name"),
    "capture/OxUMimeParser.cpp": (3, "a part's own temporary files of unique names"),
    "commands/OxUMainCmdHDrops.cpp": (1, "a new temporary file of a unique name"),
    "items/OxUCvPendingContent.cpp": (2, "a pending content file of its own, made new"),
    "items/OxUCvDocBaseItem.cpp": (3, "pending content files; callers give SaveContentToFile a new file of theirs"),
}

DIRECT = [
    ("QSaveFile", re.compile(r"\bQSaveFile\b")),
    ("O_TRUNC", re.compile(r"\bO_TRUNC\b")),
    ("Truncate", re.compile(r"\b(?:QIODevice|QFile|QFileDevice)::Truncate\b")),
    ("fmCreate", re.compile(r"\bfmCreate\b")),
    ("ofstream", re.compile(r"\bstd::ofstream\b")),
    ("fopen for writing", re.compile(r"\bfopen\s*\([^;]*?,\s*\"w")),
]
OPEN_CALL = re.compile(r"(?:\.|->)open\s*\(")


def blank_comments_and_strings(text):
    """The text with comments and the insides of literals as spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def first_argument(text, start):
    """The first argument of the call whose "(" is just before start."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:i]
        i += 1
    return text[start:]


def findings(relative, text):
    """(line, what) of each whole-file replacement the text makes itself."""
    code = blank_comments_and_strings(text)
    # fopen's mode is a literal: looked for in the text as written.
    found = []
    for what, pattern in DIRECT:
        source = text if what == "fopen for writing" else code
        for match in pattern.finditer(source):
            found.append((source.count("\n", 0, match.start()) + 1, what))
    for match in OPEN_CALL.finditer(code):
        mode = first_argument(code, match.end())
        if re.search(r"\bWriteOnly\b", mode) and not re.search(r"\b(?:Append|NewOnly|ReadWrite|Truncate)\b", mode):
            found.append((code.count("\n", 0, match.start()) + 1, "open for writing"))
    return sorted(found)


def scan(root):
    result = {}
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED_FOLDERS and not f.startswith("build"))
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative in ROUTINE:
                continue
            with open(path, encoding="utf-8", errors="replace") as file:
                found = findings(relative, file.read())
            if found:
                result[relative] = found
    return result


class WholeFileWritersTest(unittest.TestCase):
    def test_the_scan_sees_each_form(self):
        sample = "\n".join([
            "QSaveFile file(path);",
            "file.open(QIODevice::WriteOnly);",
            "file->open(QFile::WriteOnly | QFile::Text);",
            "::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);",
            "TOxFileStream stream(path, fmCreate);",
            "std::ofstream out(path);",
            'FILE* f = fopen(path, "wb");',
            "file.open(QIODevice::WriteOnly | QIODevice::Truncate);",
            "log.open(QIODevice::WriteOnly | QIODevice::Append);",
            "part.open(QIODevice::WriteOnly | QIODevice::NewOnly);",
            "file.open(fd, QIODevice::WriteOnly);",
            "file.open(QIODevice::ReadOnly);",
            "// QSaveFile in a comment, file.open(QIODevice::WriteOnly)",
            'Say("QSaveFile in a text");',
        ])
        self.assertEqual([line for line, _ in findings("sample.cpp", sample)], [1, 2, 3, 4, 5, 6, 7, 8])

    def test_no_writer_replaces_a_whole_file_outside_the_routine(self):
        found = scan(SOURCE)
        self.assertTrue(os.path.isfile(os.path.join(SOURCE, "foundation", "OxUWholeFile.cpp")), SOURCE)
        problems = []
        for relative, places in sorted(found.items()):
            allowed, why = ALLOWED.get(relative, (0, ""))
            if len(places) > allowed:
                problems.append("%s: %s" % (relative, ", ".join("line %d (%s)" % place for place in places)))
        for relative, (allowed, why) in sorted(ALLOWED.items()):
            if len(found.get(relative, [])) < allowed:
                problems.append("%s: allowed %d (%s), found %d: lower its count here"
                                % (relative, allowed, why, len(found.get(relative, []))))
        self.assertEqual(problems, [], "\nA whole file is written through OxWriteWholeFile "
                         "(foundation/OxUWholeFile.h), never replaced in place:\n" + "\n".join(problems))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
