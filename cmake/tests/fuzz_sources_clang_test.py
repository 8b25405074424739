#!/usr/bin/env python3
"""The fuzz targets build only with clang (scripts/fuzz.sh), in a build of
their own that CI does not make. This compiles, with clang and without
generating code, every fuzz target's source and every header of the folders
they link, against this build's include paths, so that a fuzz target that
fell behind the code it calls, or a header clang refuses, fails here.

    fuzz_sources_clang_test.py <source folder> <build folder>

Exit code 77 (a skip) when clang++ is not installed."""

import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

# The folders whose libraries the fuzz targets link (fuzz/CMakeLists.txt).
LINKED_FOLDERS = ["platform", "foundation", "items", "capture", "repository", "server", "authpackage", "pim",
                  "commands", "shell", "testsupport"]


def build_flags(build_dir):
    """The include paths and definitions of the build, once each."""
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    flags, defined = [], set()
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        i = 0
        while i < len(arguments):
            argument = arguments[i]
            if argument in ("-I", "-isystem") and i + 1 < len(arguments):
                pair = [argument, arguments[i + 1]]
                if pair not in [flags[k:k + 2] for k in range(0, len(flags), 2)]:
                    flags += pair
                i += 2
                continue
            if argument.startswith("-I") and len(argument) > 2:
                if ["-I", argument[2:]] not in [flags[k:k + 2] for k in range(0, len(flags), 2)]:
                    flags += ["-I", argument[2:]]
            elif argument.startswith("-D"):
                name = argument[2:].split("=", 1)[0]
                if name not in defined:
                    defined.add(name)
                    flags += ["-D", argument[2:]]
            i += 1
    return flags


def compile_one(clang, flags, source):
    command = [clang, "-std=c++20", "-fsyntax-only", "-fsanitize=fuzzer-no-link", "-w", *flags, source]
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    return source, result.returncode, result.stderr


def main():
    source_dir, build_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    clang = shutil.which("clang++")
    if not clang:
        print("Skipped: clang++ is not installed (scripts/fuzz.sh installs it)")
        return 77
    flags = build_flags(build_dir)
    fuzz_dir = os.path.join(source_dir, "fuzz")
    sources = sorted(os.path.join(fuzz_dir, name) for name in os.listdir(fuzz_dir) if name.endswith(".cpp"))
    with tempfile.TemporaryDirectory() as scratch:
        # One unit per folder that includes each of its headers.
        for folder in LINKED_FOLDERS:
            headers = sorted(name for name in os.listdir(os.path.join(source_dir, folder)) if name.endswith(".h"))
            unit = os.path.join(scratch, f"{folder}_headers.cpp")
            with open(unit, "w", encoding="utf-8") as text:
                text.writelines(f'#include "{os.path.join(source_dir, folder, name)}"\n' for name in headers)
            sources.append(unit)
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
            results = list(pool.map(lambda source: compile_one(clang, flags, source), sources))
    failed = [(source, errors) for source, code, errors in results if code != 0]
    for source, errors in failed:
        print(f"== {source}\n{errors[-4000:]}")
    print(f"{len(sources) - len(failed)} of {len(sources)} compile with {clang}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
