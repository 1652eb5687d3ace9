#!/usr/bin/env python3
"""Runs the program snippets of README.md and compares each with the output shown under it.

A fenced block marked ```prg is a program; the next fenced block, marked ```text, is what it
prints. The snippets run in order, each as its own program file, in one empty folder (a later one
may use the tables an earlier one made), with no input. Any error output or a non-zero status
fails the snippet.
Usage: readme_tour.py QZSH README
"""
import os
import re
import subprocess
import sys
import tempfile


def blocks(text):
    """(info, body, line number) of every fenced block, in order."""
    found = []
    for m in re.finditer(r"^( *)```(\w*)[^\n]*\n(.*?)^\1```[ \t]*$", text, re.M | re.S):
        indent = len(m.group(1))
        body = "".join(line[indent:] + "\n" for line in m.group(3).splitlines())
        found.append((m.group(2), body, text.count("\n", 0, m.start()) + 1))
    return found


def main():
    qzsh, readme = sys.argv[1], sys.argv[2]
    with open(readme, encoding="utf-8") as f:
        fenced = blocks(f.read())
    snippets = []
    for i, (info, body, line) in enumerate(fenced):
        if info != "prg":
            continue
        if i + 1 >= len(fenced) or fenced[i + 1][0] != "text":
            print(f"README.md:{line}: a prg block without its text block of output")
            return 1
        snippets.append((body, fenced[i + 1][1], line))
    if not snippets:
        print("README.md has no prg blocks")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for n, (program, expected, line) in enumerate(snippets, 1):
            name = os.path.join(work, f"snippet{n}.prg")
            with open(name, "w", encoding="utf-8") as f:
                f.write(program)
            run = subprocess.run([qzsh, name], cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
            out = run.stdout.decode("utf-8", "replace")
            err = run.stderr.decode("utf-8", "replace")
            if out != expected or err or run.returncode != 0:
                failed = 1
                print(f"README.md:{line}: snippet {n}, status {run.returncode}")
                print("--- expected:\n" + expected + "--- printed:\n" + out)
                if err:
                    print("--- error output:\n" + err)
    print(f"{len(snippets)} snippets run")
    return failed


if __name__ == "__main__":
    sys.exit(main())
