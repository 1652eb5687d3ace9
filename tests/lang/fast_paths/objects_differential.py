#!/usr/bin/env python3
"""Generated programs over classes, run with the fast paths on and off, must print the same.

Each program defines a small hierarchy of classes (properties with defaults, methods, overrides
calling DODEFAULT, PROTECTED and HIDDEN members, _access and _assign hooks, INIT and DESTROY) and
runs one loop body over objects of every class, so that each call site, property read and
property write meets several classes. Mid-loop it adds and removes properties (some of a parent's
member's name, which hide it), replaces objects held in properties, and catches the errors of
unknown, protected and hidden members. CREATEOBJECT names its classes in varying case, by
constants and through a variable, from the program, from texts it evaluates and from a procedure
file whose classes have the same names but other members, so that a class found once for a name
is never taken for another; some names are unknown, some calls' arguments run program code or
fail, and INIT takes one or two arguments, returns .F. or a value, or fails. A method Probe, of one of several bodies per program, raises errors and THROWs from inside
a method, catches them there (returning from inside TRY), calls methods of its own object through
a LOCAL, declares a PRIVATE a function reads, and calls a function that calls a method, so that
methods run inside methods and functions and end every way a frame can. The threaded programs
hand objects to language threads, which write them while the main thread reads its own, and go on
after the threads end.

Usage: objects_differential.py QZSH [FIRST_SEED COUNT]
Exit status 0 when every program printed the same both ways (and exited alike), without a
sanitizer's report, 1 otherwise.
"""

import os
import random
import subprocess
import sys
import tempfile

PROPS = ["Alpha", "Beta", "Gamma", "Delta"]
METHODS = ["Calc", "Twice", "Label", "Peek"]


def value_literal(rng):
    kind = rng.randrange(3)
    if kind == 0:
        return str(rng.randrange(-50, 50))
    if kind == 1:
        return '"t%d"' % rng.randrange(100)
    return ".T." if rng.randrange(2) else ".F."


def class_text(rng, name, parent, depth, hooks, quiet):
    lines = ["DEFINE CLASS %s AS %s" % (name, parent)]
    # The root declares every property and method; the others some of them again.
    own = PROPS if depth == 0 else rng.sample(PROPS, rng.randrange(0, len(PROPS) + 1))
    for p in own:
        vis = rng.choice(["", "", "", "", "", "PROTECTED", "HIDDEN"])
        if vis:
            lines.append("  %s %s" % (vis, p))
        lines.append("  %s = %s" % (p, value_literal(rng)))
    if depth == 0 or rng.randrange(2):
        lines.append("  Level = %d" % depth)
    if depth == 0:
        lines.append("  Child = .NULL.")
    for m in METHODS if depth == 0 else rng.sample(METHODS, rng.randrange(0, len(METHODS) + 1)):
        vis = rng.choice(["", "", "", "", "", "PROTECTED", "HIDDEN"])
        body = {
            "Calc": ["RETURN k * %d + This.Level" % rng.randrange(1, 9)],
            "Twice": ["LOCAL r", "r = TRANSFORM(k) + \"/%s\"" % name,
                      "RETURN r" if depth == 0 or rng.randrange(2) else "RETURN r + \"<\" + TRANSFORM(DODEFAULT(k))"],
            "Label": ["RETURN \"%s:\" + TRANSFORM(This.Level)" % name],
            "Peek": ["RETURN TRANSFORM(This.%s)" % rng.choice(PROPS)],
        }[m]
        if depth > 0 and m != "Twice" and rng.randrange(3) == 0:
            body = ["RETURN TRANSFORM(DODEFAULT(k)) + \"+%s\"" % name]
        lines.append("  %sFUNCTION %s(k)" % (vis + " " if vis else "", m))
        lines += ["    " + b for b in body]
        lines.append("  ENDFUNC")
    if depth == 0 or rng.randrange(4) == 0:
        lines += probe_text(rng, name, depth)
    if hooks and own:
        p = rng.choice(own)
        lines += ["  FUNCTION %s_Access()" % p, "    RETURN This.%s" % p, "  ENDFUNC"]
        q = rng.choice(own)
        lines += ["  FUNCTION %s_Assign(v)" % q,
                  "    This.%s = IIF(VARTYPE(v) = \"N\", v + 1000, v)" % q, "  ENDFUNC"]
    init = rng.randrange(4)
    if init == 1:
        lines += ["  FUNCTION Init(a)", "    IF VARTYPE(a) = \"N\"", "      This.Level = This.Level + a",
                  "    ENDIF", "  ENDFUNC"]
    elif init == 2:
        # RETURN .F. from INIT, and an error raised in it, for some arguments
        lines += ["  FUNCTION Init(a)", "    IF VARTYPE(a) = \"N\" AND a % 3 = 1", "      RETURN .F.", "    ENDIF",
                  "    This.Level = This.Level + IIF(VARTYPE(a) = \"N\" AND a > 3, \"x\", 1)", "  ENDFUNC"]
    elif init == 3:
        lines += ["  FUNCTION Init(a, b)", "    This.Level = This.Level + PCOUNT()", "    RETURN a", "  ENDFUNC"]
    if rng.randrange(3) == 0 and not quiet:  # a thread's output would come at any time
        lines += ["  FUNCTION Destroy()", "    ?? \" ~%s\"" % name, "  ENDFUNC"]
    lines.append("ENDDEFINE")
    return lines


# The bodies of Probe(k): each ends its frame another way.
PROBES = [
    # an error or a THROW raised inside the method, or its value
    ["IF k %% 3 = 0", "  THROW \"probe\" + TRANSFORM(k)", "ENDIF", "IF k %% 4 = 1", "  ERROR 1098, \"odd\"",
     "ENDIF", "RETURN k * %(n)d"],
    # methods of its own object through a LOCAL, run inside this one
    ["LOCAL q", "q = This", "RETURN TRANSFORM(q.Calc(k)) + \"/\" + TRANSFORM(q.Label(k))"],
    # an error caught inside the method, returning from inside TRY and CATCH
    ["LOCAL e", "TRY", "  IF k %% 2 = 0", "    RETURN This.Nothing", "  ENDIF", "  RETURN \"try%(n)d\"",
     "CATCH TO e", "  RETURN \"caught\" + TRANSFORM(e.ErrorNo)", "ENDTRY"],
    # a PRIVATE of the method's frame, read by a function it calls
    ["PRIVATE pv", "pv = k + %(n)d", "RETURN PvRead()"],
    # a function that calls a method of the object through its own LOCAL
    ["RETURN FnCalc(This, k) + %(n)d"],
    # the parent's Probe
    ["RETURN TRANSFORM(DODEFAULT(k)) + \"^%(name)s\""],
]
HELPERS = ["FUNCTION PvRead()", "  RETURN pv * 2", "ENDFUNC", "FUNCTION FnCalc(x, k)", "  LOCAL y", "  y = x",
           "  RETURN LEN(TRANSFORM(y.Calc(k)))", "ENDFUNC"]


def probe_text(rng, name, depth):
    body = PROBES[rng.randrange(len(PROBES) - (1 if depth == 0 else 0))]
    vis = rng.choice(["", "", "", "", "PROTECTED"])
    return (["  %sFUNCTION Probe(k)" % (vis + " " if vis else "")] +
            ["    " + (b % {"n": rng.randrange(1, 9), "name": name}) for b in body] + ["  ENDFUNC"])


def guarded(stmt, indent, report="? \"err\", e.ErrorNo, e.Message"):
    pad = " " * indent
    return [pad + "TRY", pad + "  " + stmt, pad + "CATCH TO e", pad + "  " + report, pad + "ENDTRY"]


def class_name(rng):
    name = rng.choice(["C0", "C1", "C2", "C3"])
    return name.lower() if rng.randrange(3) == 0 else name


# The procedure file: classes named as the program's, which its own CREATEOBJECT calls must find.
LIBRARY = """FUNCTION LibMake(cn, k)
  RETURN CREATEOBJECT(cn, k)
ENDFUNC
FUNCTION LibConst(k)
  RETURN TRANSFORM(CREATEOBJECT("C0", k).Level) + "/" + TRANSFORM(CREATEOBJECT("c2", k).Level)
ENDFUNC
FUNCTION LibEval(k)
  RETURN EVALUATE("CREATEOBJECT('C1', 1).Level")
ENDFUNC
FUNCTION LibLevel(cn, k)
  LOCAL o
  o = CREATEOBJECT(cn, k)
  RETURN TRANSFORM(o.Level) + o.Calc(k)
ENDFUNC
DEFINE CLASS C0 AS Custom
  Level = 100
  Alpha = "lib"
  FUNCTION Init(a)
    This.Level = This.Level + a
  ENDFUNC
  FUNCTION Calc(k)
    RETURN "L0/" + TRANSFORM(k)
  ENDFUNC
ENDDEFINE
DEFINE CLASS C1 AS C0
  Level = 200
  FUNCTION Calc(k)
    RETURN "L1/" + DODEFAULT(k)
  ENDFUNC
ENDDEFINE
DEFINE CLASS C2 AS Custom
  Level = 300
ENDDEFINE
"""


def statement(rng, obj):
    p = rng.choice(PROPS + ["Level", "Nothing"])
    m = rng.choice(METHODS + ["Missing"])
    kind = rng.randrange(20)
    if kind == 0:
        return "s = s + TRANSFORM(%s.%s(i))" % (obj, m)
    if kind == 1:
        return "? %s.%s" % (obj, p)
    if kind == 2:
        return "%s.%s = %s.%s + i" % (obj, p, obj, rng.choice(PROPS + ["Level"]))
    if kind == 3:
        return "%s.%s = i * 2" % (obj, p)
    if kind == 4:
        return "%s.%s = \"w\" + TRANSFORM(i)" % (obj, p)
    if kind == 5:
        return "ADDPROPERTY(%s, \"%s\", i)" % (obj, rng.choice(PROPS + METHODS + ["Extra"]))
    if kind == 6:
        return "REMOVEPROPERTY(%s, \"%s\")" % (obj, rng.choice(PROPS + METHODS + ["Extra"]))
    if kind == 7:
        return "%s.Child = CREATEOBJECT(\"%s\", i)" % (obj, class_name(rng))
    if kind == 8:
        return "? %s.Child.%s" % (obj, p)
    if kind == 9:
        return "? %s.Class, %s.Extra" % (obj, obj)
    if kind == 10:
        return "%s.Extra = %s.Extra + 1" % (obj, obj)
    if kind == 11:
        return "cn = \"%s\"" % class_name(rng)
    if kind == 12:
        return "%s.Child = CREATEOBJECT(cn, i)" % obj
    if kind == 13:
        return "? LibLevel(%s, i), CREATEOBJECT(%s, 1).Level" % (
            rng.choice(["cn", '"%s"' % class_name(rng)]), rng.choice(["cn", '"%s"' % class_name(rng)]))
    if kind == 14:
        return "%s.Child = LibMake(%s, i)" % (obj, rng.choice(["cn", '"%s"' % class_name(rng)]))
    if kind == 15:
        return "s = s + TRANSFORM(%s.Probe(i))" % obj
    # Constant class names: an unknown one, arguments that run program code or fail between the
    # name and the call, a text evaluated from here and from the procedure file.
    if kind == 16:
        return "%s.Child = CREATEOBJECT(\"%s\", i)" % (obj, rng.choice(["Nope", "C4", "Custom", "Empty"]))
    if kind == 17:
        return "%s.Child = CREATEOBJECT(\"%s\", %s, i)" % (
            obj, class_name(rng), rng.choice(["FnCalc(%s, i)" % obj, "i / 0", "nosuch", "\"t\" + TRANSFORM(i)"]))
    if kind == 18:
        return "? EVALUATE(\"CREATEOBJECT('%s', 2).Level\"), LibEval(i)" % class_name(rng)
    if kind == 19:
        return "? LibConst(i), CREATEOBJECT(\"%s\").Level" % class_name(rng)
    return "? %s.%s(i), %s.%s" % (obj, m, obj, p)


def program(seed, threads):
    rng = random.Random(seed)
    parents = {"C0": rng.choice(["Custom", "Custom", "Empty"]), "C1": "C0", "C2": "C1",
               "C3": rng.choice(["C0", "C1"])}
    depth = {"C0": 0, "C1": 1, "C2": 2, "C3": 1 if parents["C3"] == "C0" else 2}
    lines = ["LOCAL o, p, i, k, s, e, a, w, cn", "s = \"\"", "cn = \"%s\"" % class_name(rng), "DIMENSION a(4)",
             "SET PROCEDURE TO lib.prg"]
    for k, c in enumerate(["C0", "C1", "C2", "C3"]):
        lines.append("a[%d] = CREATEOBJECT(\"%s\", %d)" % (k + 1, c, k))
    # Some objects start with an added property, one of them of a member's name.
    lines += ["ADDPROPERTY(a[1], \"Extra\", 0)", "ADDPROPERTY(a[3], \"Extra\", 10)"]
    lines += guarded("ADDPROPERTY(a[%d], \"%s\", 7)" % (rng.randrange(1, 5), rng.choice(PROPS + METHODS)), 0)
    if threads:
        # Besides an object of its own, each worker writes one object all of them and the main
        # thread write at once (what they read of it is not printed).
        lines += ["DIMENSION w(3)", "LOCAL box", "box = CREATEOBJECT(\"C0\", 0)", "FOR k = 1 TO 3",
                  "  w[k] = CREATEOBJECT(\"Worker\", a[k], k)", "  w[k].Box = box", "ENDFOR",
                  "FOR k = 1 TO 3", "  w[k].Start()", "ENDFOR",
                  "o = a[4]", "FOR i = 1 TO 30"]
        lines += ["  " + x for x in guarded(statement(rng, "o"), 0)]
        # The threads' records go with their objects: the main thread is then alone again.
        lines += guarded("box.Level = box.Level + 1", 2, "")
        lines += guarded("x = box.Label(i) + TRANSFORM(box.Extra)", 2, "")
        lines += ["ENDFOR", "FOR k = 1 TO 3", "  w[k].Join()", "  ? w[k].Done", "  w[k] = .NULL.", "ENDFOR"]
    body = [statement(rng, "o") for _ in range(rng.randrange(4, 9))]
    # Every member at every site, after the random statements have added and removed properties.
    body += ["s = s + TRANSFORM(o.%s(i))" % m for m in METHODS + ["Probe"]]
    body += ["o.%s = o.%s + i" % (p, p) for p in rng.sample(PROPS, 2)]
    body += ["? " + ", ".join("o." + p for p in PROPS)]
    # A name whose class changes with the round, found here and in the procedure file.
    body += ["cn = IIF(MOD(k, 2) = 0, \"C\", \"c\") + TRANSFORM(MOD(i + k, 4))",
             "? LibLevel(cn, i), LibLevel(\"%s\", i), CREATEOBJECT(cn, i).Level" % class_name(rng)]
    body.insert(rng.randrange(len(body)), "ADDPROPERTY(o, \"%s\", i)" % rng.choice(METHODS))
    body.insert(rng.randrange(len(body)), "REMOVEPROPERTY(o, \"%s\")" % rng.choice(METHODS))
    rounds = rng.randrange(2, 5)
    lines += ["FOR i = 1 TO %d" % rounds, "  FOR k = 1 TO 4", "    o = a[k]", "    p = o"]
    for stmt in body:
        lines += guarded(stmt, 4)
    lines += ["    ? \"s\", s", "  ENDFOR", "ENDFOR"]
    # The same site meeting a plain object with added properties only.
    lines += ["p = CREATEOBJECT(\"Empty\")", "ADDPROPERTY(p, \"Alpha\", 1)", "FOR i = 1 TO 3"]
    lines += guarded("p.Alpha = p.Alpha + i", 2)
    lines += guarded("? p.Alpha, p.Calc(i)", 2)
    lines += ["ENDFOR", "FOR k = 1 TO 4", "  a[k] = .NULL.", "ENDFOR", "? \"end\""]
    lines += HELPERS
    for c in ["C0", "C1", "C2", "C3"]:
        lines += class_text(rng, c, parents[c], depth[c], rng.randrange(3) == 0, threads)
    if threads:
        lines += ["DEFINE CLASS Worker AS Thread", "  Target = .NULL.", "  Box = .NULL.", "  Id = 0", "  Done = \"\"",
                  "  FUNCTION Init(t, n)", "    This.Target = t", "    This.Id = n", "  ENDFUNC",
                  "  FUNCTION Run()", "    LOCAL i, o, q, e, b, x", "    o = This.Target",
                  "    q = CREATEOBJECT(\"C%d\", 1)" % rng.randrange(4), "    FOR i = 1 TO 40"]
        fixed = ["o.Extra = o.Extra + i", "q.Level = q.Level + i", "o.Level = o.Level + 1",
                 "This.Done = This.Done + TRANSFORM(o.Label(i))"]
        shared = ["b = This.Box", "b.Level = b.Level + 1", "x = b.Label(i)", "ADDPROPERTY(b, \"Extra\", i)"]
        for stmt in fixed + [statement(rng, "o") for _ in range(3)] + [statement(rng, "q") for _ in range(2)]:
            stmt = stmt.replace("? ", "x = ") if stmt.startswith("? ") and "," not in stmt else stmt
            if stmt.startswith("? "):
                continue
            lines += guarded(stmt.replace("s = s + ", "This.Done = This.Done + "), 6,
                             "This.Done = This.Done + \"e\" + TRANSFORM(e.ErrorNo)")
        for stmt in shared:
            lines += guarded(stmt, 6, "")
        lines += ["    ENDFOR", "    This.Done = This.Done + \"|\" + TRANSFORM(o.Level)", "  ENDFUNC",
                  "ENDDEFINE"]
    return "\n".join(lines) + "\n"


def run(qzsh, path, slow):
    env = dict(os.environ)
    env["QZ_TEST_SLOW_PATHS"] = "1" if slow else "0"
    r = subprocess.run([qzsh, path], cwd=os.path.dirname(path), env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    return r.returncode, r.stdout, r.stderr


def main():
    qzsh = os.path.abspath(sys.argv[1])
    first = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    threads = os.environ.get("OBJECTS_DIFFERENTIAL_THREADS", "") == "1"
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "lib.prg"), "w") as f:
            f.write(LIBRARY)
        for seed in range(first, first + count):
            text = program(seed, threads)
            path = os.path.join(work, "p%d.prg" % seed)
            with open(path, "w") as f:
                f.write(text)
            fast, slow = run(qzsh, path, False), run(qzsh, path, True)
            reports = [m for m in (b"Sanitizer", b"runtime error:") if m in fast[2] + slow[2]]
            if fast != slow or b"end" not in fast[1] or reports:
                failed += 1
                kept = os.path.join(tempfile.gettempdir(), "objects_differential_%d.prg" % seed)
                with open(kept, "w") as f:
                    f.write(text)
                print("seed %d differs (program kept in %s)" % (seed, kept))
                for label, a, b in (("status", fast[0], slow[0]), ("stdout", fast[1], slow[1]),
                                    ("stderr", fast[2], slow[2])):
                    if a != b:
                        print("  %s fast: %r" % (label, a[-600:] if isinstance(a, bytes) else a))
                        print("  %s slow: %r" % (label, b[-600:] if isinstance(b, bytes) else b))
    print("%d passed, %d failed" % (count - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
