#!/usr/bin/env python3
"""Checks, over the built objects, that every folder of the runtime links against its own folder
and the folders below it only.

Usage: check_links.py BUILD_DIR [--list]

The object files of the library (BUILD_DIR/runtime/CMakeFiles/qzbase_objects.dir/<folder>/*.o;
generated sources count for the folder named in their path, or for values) are read with `nm`.
Every symbol a folder leaves undefined and another folder defines (a strong definition: code, data,
read-only data or zero-filled data) must be defined in the same folder or in one of the folders
below it in check_layers.LAYERS. Inline functions and templates, which every user emits as weak
definitions of its own, do not count. This sees what the include check cannot: free functions, a
function declared in one folder and defined in another, and members of the classes of include/.

ALLOWED lists the references that still go upwards, each rule with the service it stands for; a
rule that no longer matches anything is reported so that it is dropped. --list prints every upward
reference, allowed or not, one a line, and the count.

Exit status 0 when every upward reference is allowed, 1 otherwise (each offending one is listed).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import LAYERS  # noqa: E402

OBJECTS = os.path.join("runtime", "CMakeFiles", "qzbase_objects.dir")

# (folder that uses, folder that defines, demangled-name pattern, what it is). Keep this short:
# each rule is a service that a lower folder still takes from a higher one.
ALLOWED = [
    ("dynload", "values", r"qzbase::(String::|RuntimeError::)",
     "a library that cannot be opened raises 1001 naming it"),
]

STRONG = set("TDBR")


def folder_of(rel):
    parts = rel.split(os.sep)
    if parts[0] == "__":  # generated sources: __/generated[/<folder>]/name.cpp.o
        return parts[2] if len(parts) > 3 else "values"
    return parts[0]


def object_files(build):
    base = os.path.join(build, OBJECTS)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(".o"):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, base)
                yield path, rel, folder_of(rel)


def read_symbols(paths):
    """{path: [(symbol, type letter)]} from one nm run per batch of files."""
    result = {p: [] for p in paths}
    for start in range(0, len(paths), 200):
        batch = paths[start:start + 200]
        out = subprocess.run(["nm", "-P", "-A"] + batch, capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            # "path: symbol type [value size]"
            head, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) >= 2 and head in result:
                result[head].append((fields[0], fields[1]))
    return result


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True,
                         check=True).stdout.split("\n")
    return dict(zip(symbols, out))


def upward_references(build):
    """Yields (using folder, object, defining folder, symbol) for every reference that goes up."""
    objects = list(object_files(build))
    if not objects:
        raise SystemExit(f"check_links: no object files under {os.path.join(build, OBJECTS)}")
    symbols = read_symbols([p for p, _, _ in objects])
    defined = {}
    for path, _, folder in objects:
        for sym, kind in symbols[path]:
            if kind in STRONG:
                defined.setdefault(sym, set()).add(folder)
    for path, rel, folder in objects:
        if folder not in LAYERS:
            raise SystemExit(f"check_links: {rel}: folder {folder} has no place in the layer table")
        for sym, kind in symbols[path]:
            if kind != "U" or sym not in defined or folder in defined[sym]:
                continue
            home = min(defined[sym], key=LAYERS.index)
            if LAYERS.index(home) > LAYERS.index(folder):
                yield folder, rel, home, sym


def check(build, listing):
    refs = list(upward_references(build))
    names = demangle(sorted({sym for _, _, _, sym in refs}))
    rules = [(re.compile(f"^({u})$"), re.compile(f"^({d})$"), re.compile(p), why) for u, d, p, why in ALLOWED]
    used, faults = set(), []
    for folder, rel, home, sym in sorted(refs):
        name = names.get(sym, sym)
        rule = next((i for i, (u, d, p, _) in enumerate(rules)
                     if u.match(folder) and d.match(home) and p.search(name)), None)
        if rule is None:
            faults.append(f"{rel}: {folder} uses {name}, defined in {home} above it")
        else:
            used.add(rule)
        if listing:
            print(f"{'allowed' if rule is not None else 'UPWARD '} {folder} -> {home}: {name} ({rel})")
    if listing:
        print(f"{len(refs)} upward reference(s), {len(faults)} not allowed")
    for f in faults:
        print(f)
    for i in sorted(set(range(len(rules))) - used):
        print(f"note: no reference matches the allowed rule for {ALLOWED[i][3]!r}: drop it from ALLOWED")
    order = " -> ".join(LAYERS)
    if faults:
        print(f"{len(faults)} reference(s) against the layer order: {order}")
        return 1
    print(f"links: every symbol resolves in its folder or below, but {len(refs)} allowed upward reference(s)")
    return 0


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 1:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    return check(args[0], "--list" in argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
