#!/usr/bin/env python3
"""Fails when clang-tidy, with the tree's own .clang-tidy, warns about any header of runtime/.

Usage: check_tidy.py SOURCE_DIR BUILD_DIR

Every header of runtime/ that stands on its own (it has `#pragma once`) is included into one
translation unit, compiled with the flags the build gives a runtime source file
(BUILD_DIR/compile_commands.json), and clang-tidy checks it. The configuration's
HeaderFilterRegex makes the warnings of every included runtime header count, so one run holds
the headers, where a rule such as explicit constructors matters to every file that includes them,
in well under a minute. A whole-tree run, for the .cpp files too:
run-clang-tidy -p BUILD_DIR 'runtime/.*\\.cpp$' 'shell/.*'

Exit status 0 when there is no warning, 1 otherwise (the warnings are printed).
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def main():
    source, build = (os.path.abspath(p) for p in sys.argv[1:3])
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    model = next(c for c in commands if "/runtime/vm/" in c["file"] and c["file"].endswith(".cpp"))
    args = model["arguments"] if "arguments" in model else shlex.split(model["command"])
    # The compiler and its flags, without the source file, the output and -c.
    flags, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in ("-o", "-c") or a == model["file"]:
            skip = a == "-o"
        elif not a.startswith("-o") and not a.endswith(".cpp"):
            flags.append(a)
    headers = []
    for folder, _, files in os.walk(os.path.join(source, "runtime")):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith(".h") and "#pragma once" in open(path, errors="replace").read():
                headers.append(path)
    with tempfile.TemporaryDirectory() as tmp:
        unit = os.path.join(tmp, "every_header.cpp")
        with open(unit, "w") as f:
            f.writelines(f'#include "{h}"\n' for h in sorted(headers))
        run = subprocess.run(["clang-tidy", "--quiet", f"--config-file={source}/.clang-tidy", unit, "--",
                              *flags], cwd=model["directory"], capture_output=True, text=True)
    warnings = [line for line in run.stdout.splitlines() if ": warning:" in line or ": error:" in line]
    if warnings or run.returncode != 0:
        print(run.stdout + run.stderr)
        print(f"check_tidy.py: {len(warnings)} warnings in the headers of runtime/")
        return 1
    print(f"check_tidy.py: {len(headers)} headers, no warning")
    return 0


if __name__ == "__main__":
    sys.exit(main())
