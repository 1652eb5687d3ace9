#!/usr/bin/env python3
"""Writes the linker script that lays out the functions start-up runs at the front of libqzbase0.

The loader maps a shared library's code a 64 KB window at a time, on the first call into each
window, and on this kind of machine every window costs tens of microseconds. Start-up runs a few
hundred functions spread over the whole library, so nearly every window of it gets mapped before a
program prints its first line. This script runs a first link of the library (the probe) under
valgrind's callgrind on small programs, takes the functions of the library that ran, and writes a
linker script fragment that places their sections (the objects are compiled with
-ffunction-sections) in one output section before .text. The default linker script stays in force
(INSERT), so a name that matches no section changes nothing. Without valgrind (it does not start)
the fragment is empty and the library keeps its plain layout, with a notice. A probe program that
fails, or a profile that names none of the library's functions, is an error: the script names the
probe and what it printed, writes no fragment and exits 1, which stops the build.

Usage: startup_layout.py --valgrind V --shell QZSH --probe-library LIB --out FILE.ld
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# The start-up of `? 1` first, then what most programs add to it (definitions, calls, loops, a
# choice, arrays, an object, a map, the common text functions); functions keep the order of the
# program that ran them first.
PROBES = [
    "? 1\n",
    "LPARAMETERS argc, argv\n"
    "LOCAL i, j, k, s, o, m, c\n"
    "s = IIF(argc > 1, VAL(argv[2]), 0)\n"
    "DIMENSION a(3, 2)\n"
    "m = CREATEOBJECT(\"Map\")\n"
    "FOR i = 1 TO 3\n"
    "   k = i % 3\n"
    "   DO CASE\n"
    "   CASE k = 0\n"
    "      s = s + Twice(i)\n"
    "   OTHERWISE\n"
    "      s = s + IIF(k > 1, 1, 2)\n"
    "   ENDCASE\n"
    "   FOR j = 1 TO 2\n"
    "      a[i, j] = i * j\n"
    "      s = s + a[i, j]\n"
    "   ENDFOR\n"
    "   m[i * 7] = i\n"
    "   s = s + m[i * 7]\n"
    "ENDFOR\n"
    "o = CREATEOBJECT(\"Pt\", 1)\n"
    "c = STRTRAN(UPPER(SUBSTR(\"xa;b\", 2, 3)), \";\", \", \")\n"
    "? s, o.Get(), PADL(LTRIM(STR(s)), 5), PADR(c, 6), ALLTRIM(\" x \"), RTRIM(c), LEN(c)\n"
    "FUNCTION Twice(n)\n"
    "   RETURN n * 2\n"
    "ENDFUNC\n"
    "DEFINE CLASS Pt AS Custom\n"
    "   X = 0\n"
    "   FUNCTION Init(a)\n"
    "      This.X = a\n"
    "   ENDFUNC\n"
    "   FUNCTION Get()\n"
    "      RETURN This.X\n"
    "   ENDFUNC\n"
    "ENDDEFINE\n",
]

NAME = re.compile(r"^[A-Za-z_.$][A-Za-z0-9_.$]*$")
LARGE = 64 * 1024


def functions_run(callgrind_file, library):
    """The library's functions in callgrind's output, in the order the file names them."""
    objects, functions, run = {}, {}, []
    current = ""
    seen = set()
    with open(callgrind_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = objects.get(m.group(2), "")
                continue
            m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            if m.group(3):
                functions[m.group(2)] = m.group(3)
            if m.group(1) == "fn" and library in os.path.basename(current):
                name = functions.get(m.group(2), "").split("'")[0]  # 'N marks a recursion level
                if name and not name.startswith("0x") and name not in seen:
                    seen.add(name)
                    run.append(name)
    return run


def symbol_sizes(library):
    """The size of each function of the library by its mangled name (0 when nm cannot tell)."""
    try:
        out = subprocess.run(["nm", "-S", "--defined-only", library], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=False).stdout.decode(errors="replace")
    except OSError:
        return {}
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            sizes[parts[3]] = max(sizes.get(parts[3], 0), int(parts[1], 16))
    return sizes


def section_patterns(names, sizes):
    """Input section patterns for each function: its own section and the ones GCC may have given it
    (start-up, exit and hot prefixes), with the complete and base forms of constructors and destructors,
    which share one body. Functions as large as a mapping window go after the others, so that the
    small ones stay close together; then the parts GCC split off as unlikely (the profile names a
    function, not which of its parts ran), which start-up reaches now and then."""
    names = [n for n in names if NAME.match(n)]
    large = [n for n in names if sizes.get(n, 0) >= LARGE]
    names = [n for n in names if sizes.get(n, 0) < LARGE] + large
    patterns, seen = [], set()
    for name in names:
        forms = [name]
        for a, b in (("C1E", "C2E"), ("C2E", "C1E"), ("D1E", "D2E"), ("D2E", "D1E"), ("C1I", "C2I"), ("C2I", "C1I")):
            if a in name:
                forms.append(name.replace(a, b))
        for form in forms:
            for prefix in (".text.", ".text.startup.", ".text.exit.", ".text.hot."):
                pattern = prefix + form
                if pattern not in seen:
                    seen.add(pattern)
                    patterns.append(pattern)
    for name in names:
        pattern = ".text.unlikely." + name
        if pattern not in seen:
            seen.add(pattern)
            patterns.append(pattern)
    return patterns


def write_script(path, patterns, note):
    # The start files and the static part of the compiler support library have no function
    # sections: their few functions (frame registration and the CPU feature probe, run at load) go
    # first, whole.
    if patterns:
        patterns = ["*crtbeginS.o(.text .text.*)", "*libgcc.a:(.text .text.*)"] + patterns
    body = "".join("    %s\n" % (p if p.startswith("*") else "*(%s)" % p) for p in patterns)
    text = ("/* The functions start-up runs, laid out together (scripts/startup_layout.py): %s */\n"
            "SECTIONS\n{\n  .text.startup_layout :\n  {\n%s  }\n}\nINSERT BEFORE .text;\n" % (note, body))
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def probe_failed(out, what, output=""):
    """Reports a probe that failed and leaves no fragment behind, so that the next build runs it again."""
    # valgrind's own lines (==pid== ...) hide what the shell printed.
    shown = "\n".join(line for line in output.splitlines() if not re.match(r"^==\d+==", line))[-1500:]
    print("startup_layout: error: %s%s\nThe start-up layout runs these programs (PROBES in scripts/startup_layout.py)"
          " through the probe shell; mend the program or the shell, or configure with -DQZ_STARTUP_LAYOUT=OFF for"
          " the plain layout." % (what, ":\n" + shown if shown.strip() else ""), file=sys.stderr)
    if os.path.exists(out):
        os.remove(out)
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--valgrind", required=True)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--library", default="libqzbase0")
    parser.add_argument("--probe-library", required=True, help="the probe's library file (for function sizes)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    names = []
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, LANG="C.UTF-8", TZ="UTC")
        env.pop("QZ_TEST_SLOW_PATHS", None)
        for i, text in enumerate(PROBES):
            program = os.path.join(work, "probe%d.prg" % i)
            with open(program, "w", encoding="utf-8") as f:
                f.write(text)
            out = os.path.join(work, "probe%d.cg" % i)
            what = "probe program %d of %d (probe%d.prg, first line %r)" % (i + 1, len(PROBES), i,
                                                                          text.splitlines()[0])
            try:
                run = subprocess.run([args.valgrind, "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out,
                                      args.shell, program], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, timeout=300, check=False)
            except OSError as error:
                print("startup_layout: valgrind did not start (%s); plain layout" % error, file=sys.stderr)
                write_script(args.out, [], "valgrind did not start")
                return 0
            except subprocess.TimeoutExpired:
                return probe_failed(args.out, "%s did not end within 300 seconds under callgrind" % what)
            if run.returncode != 0 or not os.path.exists(out):
                return probe_failed(args.out, "%s failed under callgrind (exit status %d)" % (what, run.returncode),
                                    run.stderr.decode(errors="replace"))
            ran = functions_run(out, args.library)
            if not ran:
                return probe_failed(args.out, "the profile of %s names no function of %s" % (what, args.library))
            names.extend(ran)
    names = list(dict.fromkeys(names))  # each once, where it first ran
    write_script(args.out, section_patterns(names, symbol_sizes(args.probe_library)), "%d functions" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
