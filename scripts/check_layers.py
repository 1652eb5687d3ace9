#!/usr/bin/env python3
"""Checks that the runtime's folders depend on each other one way only, bottom to top.

Usage: check_layers.py [ROOT] [--matrix]

Every `#include` in runtime/ and shell/ is read. An include of another runtime folder's header
("vm/program.h") or of the public header (<qzbase.h>) must name a folder the including folder may
use: one of its lower layers (LAYERS below). A same-folder include ("charset.h") is always fine,
and so are the few upward includes listed in REMAINING, each with the interface meant to carry it.
A folder that is not in LAYERS fails the check, so that a new folder gets its place first.
--matrix prints how often each folder includes each other one, and checks nothing.

The same holds at link level: a member of a class declared in one folder's header
(`void Library::detach(...)`, a static data member `int Foo::count = 0;`) is defined in that
folder or a lower one, never in a higher one, where the lower folder could not link without it. A
definition is a line that starts at the left margin, names `Class::member` and goes on with `(`,
`{`, `=`, `;` or `[`; a class counts as declared where its header has `class Name {` or
`struct Name ... {`. A .cpp that declares a class of that name itself, and the public headers of
include/ (their classes are defined across the layers), are left out.

Exit status 0 when every include and every definition goes downwards, 1 otherwise (each offending
line is listed).
"""
import os
import re
import sys

# The layers, bottom first: a folder may include the folders listed before it, never those after.
# `include` is the public header (qzbase.h); `base` is the ground floor every other folder stands
# on (the call trace and the allocator); `dynload` opens the libraries used only by some programs
# (ODBC, libcrypto, ICU's internationalisation library) when first called; `external` holds
# third-party code (fcvt).
# Where a lower layer must call a higher one it declares a narrow interface (a hook, a function
# pointer or an abstract class) and the higher one installs it.
LAYERS = [
    "include",
    "base",
    "dynload",
    "values",
    "external",
    "platform",
    "vm",
    "frontend",
    "compiler",
    "objects",
    "tables",
    "indexes",
    "builtins",
    "host",
]

# shell/ sits above the whole library.
TOP = "shell"

# Includes that still go upwards, each with what it reaches and the interface that is to carry it.
# The check passes them; any other upward include fails. Keep it empty: a lower folder that must
# call a higher one declares a narrow interface that the higher one installs.
REMAINING = {}


def allowed_lower(folder):
    return LAYERS[: LAYERS.index(folder)]


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".y", ".inc")


def scan(root):
    """Yields (file relative to root, line number, source folder, target folder, include text)."""
    runtime = os.path.join(root, "runtime")
    folders = {d for d in os.listdir(runtime) if os.path.isdir(os.path.join(runtime, d))}
    for base, source_of in ((runtime, None), (os.path.join(root, TOP), TOP)):
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                source = source_of or os.path.relpath(path, runtime).split(os.sep)[0]
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        text = m.group(2)
                        first = text.split("/")[0]
                        if text == "qzbase.h":
                            target = "include"
                        elif "/" in text and first in folders:
                            target = first
                        elif os.path.exists(os.path.join(dirpath, text)):
                            target = source
                        else:
                            continue  # a system or third-party header
                        yield rel, number, source, target, text


# A class (or struct) with a body: `class Foo {`, `struct Foo : public Bar {`, `class QZ_EXPORT Foo {`.
CLASS_DECLARATION = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:[A-Z_]+\s+)?(\w+)\b(?:\s+final)?\s*(?::[^;{]*)?\{")
# A member defined at namespace scope: a return type, then (Namespace::)*Class::member and what
# follows a definition's name.
MEMBER_DEFINITION = re.compile(r"^(?![\s#/])[^=(;{}]*?\b(\w+)::(~?\w+|operator\s*[^\s(]+)\s*[({=;\[]")


def source_folder(root, path):
    rel = os.path.relpath(path, os.path.join(root, "runtime"))
    return TOP if rel.startswith("..") else rel.split(os.sep)[0]


def source_files(root):
    """Yields (path, folder) of every file under runtime/ and shell/."""
    for base in (os.path.join(root, "runtime"), os.path.join(root, TOP)):
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(dirpath, name)
                    yield path, source_folder(root, path)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def declared_classes(root):
    """{class name: set of folders whose headers declare it}, and {.cpp path: its own classes}."""
    in_headers, in_sources = {}, {}
    for path, folder in source_files(root):
        own = set()
        for line in read_lines(path):
            m = CLASS_DECLARATION.match(line)
            if m:
                own.add(m.group(1))
        if path.endswith((".h", ".hpp", ".inc")):
            for name in own:
                in_headers.setdefault(name, set()).add(folder)
        else:
            in_sources[path] = own
    return in_headers, in_sources


def rank(folder):
    return len(LAYERS) if folder == TOP else LAYERS.index(folder)


def misplaced_definitions(root):
    """Yields (file relative to root, line number, class, member, folder of the class, folder of the file)."""
    in_headers, in_sources = declared_classes(root)
    for path, folder in source_files(root):
        if not path.endswith((".cpp", ".cc", ".c")) or (folder != TOP and folder not in LAYERS):
            continue
        for number, line in enumerate(read_lines(path), 1):
            m = MEMBER_DEFINITION.match(line)
            if not m:
                continue
            cls, member = m.group(1), m.group(2)
            homes = in_headers.get(cls, set()) - {"include"}
            if not homes or folder in homes or cls in in_sources[path]:
                continue
            home = min((h for h in homes if h in LAYERS), key=rank, default=None)
            if home is not None and rank(home) < rank(folder):
                yield os.path.relpath(path, root), number, cls, member, home, folder


def matrix(root):
    counts = {}
    for _, _, source, target, _ in scan(root):
        if source != target:
            counts[(source, target)] = counts.get((source, target), 0) + 1
    names = [f for f in LAYERS if any(f in k for k in counts)] + [TOP]
    width = max(len(n) for n in names) + 1
    print("from \\ to".ljust(width) + "".join(n[:8].rjust(9) for n in names))
    for a in names:
        row = "".join((str(counts[(a, b)]) if (a, b) in counts else ".").rjust(9) for b in names)
        print(a.ljust(width) + row)


def check(root):
    faults = []
    used = set()
    for rel, number, source, target, text in scan(root):
        if source == target:
            continue
        if source == TOP:
            continue
        if source not in LAYERS:
            faults.append(f"{rel}:{number}: folder runtime/{source}/ has no place in the layer table")
            continue
        if target not in allowed_lower(source):
            if (rel.replace(os.sep, "/"), text) in REMAINING:
                used.add((rel.replace(os.sep, "/"), text))
                continue
            faults.append(f"{rel}:{number}: {source} may not include {text} ({target} is not below {source})")
    definitions = [
        f"{rel}:{number}: {cls}::{member} is defined in {folder}, above {home}, whose header declares {cls}"
        for rel, number, cls, member, home, folder in misplaced_definitions(root)
    ]
    for f in faults + definitions:
        print(f)
    for rel, text in sorted(set(REMAINING) - used):
        print(f"note: {rel} no longer includes {text}: drop it from REMAINING")
    order = " -> ".join(LAYERS) + f" -> {TOP}"
    if faults:
        print(f"{len(faults)} include(s) against the layer order: {order}")
    if definitions:
        print(f"{len(definitions)} member definition(s) above the folder of their class: {order}")
    if faults or definitions:
        return 1
    print(f"layers: every include goes downwards but the {len(used)} listed in REMAINING, and every member is defined in its class's folder or below")
    return 0


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if "--matrix" in argv:
        matrix(root)
        return 0
    return check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
