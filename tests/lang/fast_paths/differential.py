#!/usr/bin/env python3
"""Fast paths against slow paths: generated Qz programs run through qzsh twice, once as it is and
once with QZ_TEST_SLOW_PATHS=1 (no compiled-text cache, no fused operations, no other shortcut),
and the two runs must agree byte for byte: standard output, error output and exit status.

A program mixes arithmetic, strings built by appends, arrays, IIF and DO CASE, loops, user
functions (by value, by reference, recursive), EVALUATE and & macros whose texts come round again
(so cached programs are reused), objects and their properties, two tables of one set of field
names in other orders and of other types (LOCATE, SET FILTER, INDEX ON with FOR, SCAN, SEEK and
REPLACE, the same texts evaluated and substituted inside their expressions and in functions they
call), errors caught by TRY with their numbers printed, and language threads that run the same
texts on tables of their own. Every loop is bounded and nothing prints the time, a path or an
address, so both runs see one program doing one thing.

  differential.py QZSH [--seed S] [--count N] [--keep DIR] [--show]
      runs N programs (default 12) made from seeds S, S+1, ... (default 1), each both ways at
      once; a program whose runs differ (or crash, or time out) is written to DIR (default:
      qz_differential_findings in the temporary directory) with both outputs, and the test fails.
      --show prints each program as it is made.
      The suite runs the defaults; for a later fast path run more by hand, e.g.
      differential.py build/asan/shell/qzsh --seed 1000 --count 2000
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "fuzz"))
from qzsh_programs import CRASH_REPORT, ENV, SANITIZER, clean_scratch  # noqa: E402

TIMEOUT = 120.0

# ---- the two tables ----------------------------------------------------------------------------

FIELD_NAMES = ["fa", "fb", "fc", "fd"]
FIELD_TYPES = ["C(6)", "C(3)", "N(6,2)", "N(4)", "L", "D", "I"]


def field_value(rng, ftype, k):
    """A literal of the field's type for record k."""
    if ftype.startswith("C"):
        width = int(ftype[2:-1])
        return '"%s"' % (rng.choice(["ab", "Zq", "x", "mn", "b", "a b", "", "zz"]) + str(k))[:width]
    if ftype.startswith("N(6"):
        return "%d.%02d" % (rng.randint(-20, 99), rng.randint(0, 99))
    if ftype.startswith("N"):
        return str(rng.randint(-99, 999))
    if ftype == "I":
        return str(rng.randint(-5000, 5000))
    if ftype == "L":
        return rng.choice([".T.", ".F."])
    return "DATE(2024, %d, %d)" % (rng.randint(1, 12), rng.randint(1, 28))


def make_layouts(rng):
    """Two layouts of the same field names: other orders, and mostly other types."""
    layouts = []
    for _ in range(2):
        names = FIELD_NAMES[:]
        rng.shuffle(names)
        layouts.append([(name, rng.choice(FIELD_TYPES)) for name in names])
    # The first field of one table is never the first of the other: a name compiled by position
    # under one table always reads another field under the other.
    if layouts[0][0][0] == layouts[1][0][0]:
        layouts[1].append(layouts[1].pop(0))
    return layouts


# ---- expressions -------------------------------------------------------------------------------

NUM_VARS = ["n1", "n2", "ln"]
STR_VARS = ["s1", "s2", "ls"]
LOG_VARS = ["l1"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.functions = []  # (name, kind) of the generated user functions

    def choice(self, items):
        return self.rng.choice(items)

    def chance(self, p):
        return self.rng.random() < p

    def num(self, d=0):
        r = self.rng.random()
        if d > 3 or r < 0.25:
            return self.choice([str(self.rng.randint(-9, 40)), "%d.%d" % (self.rng.randint(0, 9), self.rng.randint(1, 9)),
                                self.choice(NUM_VARS)])
        if r < 0.5:
            return "(%s %s %s)" % (self.num(d + 1), self.choice(["+", "-", "*", "+", "/", "%"]), self.num(d + 1))
        if r < 0.75:
            return self.choice([
                "LEN(%s)" % self.str(d + 1),
                "ROUND(%s, %d)" % (self.num(d + 1), self.rng.randint(0, 2)),
                "INT(%s)" % self.num(d + 1),
                "ABS(%s)" % self.num(d + 1),
                "MAX(%s, %s)" % (self.num(d + 1), self.num(d + 1)),
                "MOD(%s, %d)" % (self.num(d + 1), self.rng.randint(1, 7)),
                "AT(%s, %s)" % (self.str(d + 1), self.str(d + 1)),
                "VAL(%s)" % self.str(d + 1),
                "ALEN(arr)",
                "arr[%d]" % self.rng.randint(1, 4),
            ])
        if r < 0.85:
            return "IIF(%s, %s, %s)" % (self.log(d + 1), self.num(d + 1), self.num(d + 1))
        fns = [f for f, kind in self.functions if kind == "N"]
        if fns:
            return "%s(%s)" % (self.choice(fns), self.num(d + 1))
        return self.num(d + 1)

    def str(self, d=0):
        r = self.rng.random()
        if d > 3 or r < 0.25:
            return self.choice(['"ab"', '"Qz "', "' x'", '""', '"12"', "[b]", self.choice(STR_VARS)])
        if r < 0.45:
            return "%s + %s" % (self.str(d + 1), self.str(d + 1))
        if r < 0.8:
            return self.choice([
                "LEFT(%s, %d)" % (self.str(d + 1), self.rng.randint(0, 3)),
                "SUBSTR(%s, %d)" % (self.str(d + 1), self.rng.randint(1, 3)),
                "UPPER(%s)" % self.str(d + 1),
                "ALLTRIM(%s)" % self.str(d + 1),
                "PADR(%s, %d)" % (self.str(d + 1), self.rng.randint(0, 5)),
                "REPLICATE(%s, %d)" % (self.str(d + 1), self.rng.randint(0, 3)),
                "STR(%s, 8, 2)" % self.num(d + 1),
                "TRANSFORM(%s)" % self.any(d + 1),
                "STRTRAN(%s, %s, %s)" % (self.str(d + 1), self.str(d + 1), self.str(d + 1)),
                "CHR(65 + MOD(ABS(INT(%s)), 26))" % self.num(d + 1),
            ])
        if r < 0.9:
            return "IIF(%s, %s, %s)" % (self.log(d + 1), self.str(d + 1), self.str(d + 1))
        fns = [f for f, kind in self.functions if kind == "C"]
        if fns:
            return "%s(%s)" % (self.choice(fns), self.str(d + 1))
        return self.str(d + 1)

    def log(self, d=0):
        r = self.rng.random()
        if d > 3 or r < 0.2:
            return self.choice([".T.", ".F.", "l1"])
        if r < 0.5:
            return "%s %s %s" % (self.num(d + 1), self.choice(["<", ">", "=", "<>", ">="]), self.num(d + 1))
        if r < 0.65:
            return "%s %s %s" % (self.str(d + 1), self.choice(["==", "=", "$", "<"]), self.str(d + 1))
        if r < 0.8:
            return "(%s %s %s)" % (self.log(d + 1), self.choice(["AND", "OR"]), self.log(d + 1))
        return self.choice(["NOT %s" % self.log(d + 1), "EMPTY(%s)" % self.any(d + 1)])

    def any(self, d=0):
        return self.choice([self.num, self.str, self.log])(d)

    def wrong(self):
        """An expression that raises an error."""
        # Constants would be refused while compiling, before anything runs: these read variables.
        return self.choice([
            "s1 + 1", "n1 + l1", "LEN(n1)", "undefined_var_x + 1", "arr[99]", "SUBSTR(n2, 2)",
            "nofunction_q(1)", "DATE(2024, 13 + n1 * 0, 1)", "ROUND(s2, 1)", "o.NoSuchProp", "EVALUATE(s1 + '+')",
        ])


# ---- program sections --------------------------------------------------------------------------


def guarded(lines, label):
    """The lines inside TRY; an error prints its number."""
    return ["TRY"] + ["  " + line for line in lines] + \
        ["CATCH TO e", '  ? "%s caught", e.ErrorNo' % label, "ENDTRY"]


def sec_expressions(g, tag):
    lines = []
    for _ in range(g.rng.randint(2, 5)):
        lines.append("? %s" % g.choice([g.num, g.str, g.log])())
    if g.chance(0.4):
        lines.append("? %s" % g.wrong())
    return guarded(lines, tag)


def sec_loops(g, tag):
    v = "i"
    body = [
        "FOR i = 1 TO %d" % g.rng.randint(2, 12),
        "  n1 = n1 + %s" % g.num(2),
        "  s1 = s1 + %s" % g.choice(['"x"', "TRANSFORM(i)", "CHR(64 + i)", "LEFT(s2, 1)"]),
        "  DO CASE",
        "  CASE i %% %d = 0" % g.rng.randint(2, 4),
        "    ls = ls + \"|\"",
        "  CASE %s" % g.log(2),
        "    ln = ln + IIF(l1, 1, 2)",
        "  OTHERWISE",
        "    arr[1] = s1",
        "    s1 = s1 + \"!\"",
        "  ENDCASE",
        "ENDFOR",
        "? %s, LEN(s1), RIGHT(s1, 6), ls, arr[1]" % v,
        "w = 0",
        "DO WHILE w < %d" % g.rng.randint(1, 6),
        "  w = w + 1",
        "  s2 = s2 + s2",
        "  IF LEN(s2) > 40",
        "    s2 = LEFT(s2, 3)",
        "    LOOP",
        "  ENDIF",
        "  IF %s" % g.log(2),
        "    EXIT",
        "  ENDIF",
        "ENDDO",
        "? w, s2, ROUND(n1, 2)",
    ]
    return guarded(body, tag)


def sec_arrays(g, tag):
    n = g.rng.randint(2, 6)
    body = [
        "DIMENSION arr[%d]" % n,
        "FOR i = 1 TO ALEN(arr)",
        "  arr[i] = %s" % g.choice(["i * 3 % 7", "10 - i", "MOD(i * 5, 4)"]),
        "ENDFOR",
        "b = arr",
        "DIMENSION arr[%d]" % (n + g.rng.randint(1, 4)),
        "arr[ALEN(arr)] = %d" % g.rng.randint(-3, 3),
        "FOR i = 1 TO ALEN(arr)",
        "  IF VARTYPE(arr[i]) <> \"N\"",
        "    arr[i] = i",
        "  ENDIF",
        "ENDFOR",
        "? ALEN(arr), ALEN(b), b[1], arr[ALEN(arr)]",
        "ASORT(arr)",
        "? arr[1], arr[ALEN(arr)], ASCAN(arr, %d)" % g.rng.randint(0, 5),
        "? bump(@arr), arr[1], bump(arr), arr[1]",
    ]
    if g.chance(0.5):
        body += ["AINS(arr, 2)", "arr[2] = \"new\"", "ADEL(arr, 1)", "? arr[1], ALEN(arr)"]
    if g.chance(0.3):
        body.append("? arr[0]")
    return guarded(body, tag)


def sec_functions(g, tag):
    lines = []
    for name, kind in g.functions:
        arg = g.num(2) if kind == "N" else g.str(2)
        lines.append("? %s(%s)" % (name, arg))
    lines += ["x = 3", "? twice(@x), x", "? fact(%d)" % g.rng.randint(0, 8)]
    return guarded(lines, tag)


def sec_texts(g, tag):
    """EVALUATE and & macros over texts that come round again, with variables changing types."""
    texts = [g.choice([g.num, g.str, g.log])(1).replace('"', "'") for _ in range(g.rng.randint(2, 4))]
    texts.append(g.choice(["n1 + ln", "s1 + ls", "TRANSFORM(v)", "v", "LEN(TRANSFORM(v))"]))
    lines = ["DIMENSION aT[%d]" % len(texts)]
    for k, t in enumerate(texts):
        lines.append('aT[%d] = "%s"' % (k + 1, t))
    body = [
        "FOR k = 1 TO %d" % g.rng.randint(2, 4),
        "  v = IIF(k %% 2 = 0, %s, %s)" % (g.num(2), g.str(2)),
        "  FOR j = 1 TO ALEN(aT)",
        "    TRY",
        "      ?? \" \" + TRANSFORM(EVALUATE(aT[j]))",
        "      cT = aT[j]",
        "      ?? \"/\" + TRANSFORM(&cT)",
        "    CATCH TO e",
        "      ?? \" E\" + TRANSFORM(e.ErrorNo)",
        "    ENDTRY",
        "  ENDFOR",
        "  cL = \"n2 = n2 + k\"",
        "  &cL",
        "  cL = IIF(k % 2 = 0, \"s2 = LEFT(s2 + 'm', 8)\", \"n2 = n2 * 2\")",
        "  &cL",
        "  cN = IIF(k % 2 = 0, \"n2\", \"s2\")",
        "  ?? \" \" + TRANSFORM(&cN)",
        "  ?",
        "ENDFOR",
    ]
    return lines + guarded(body, tag)


def sec_objects(g, tag):
    body = [
        'o = CREATEOBJECT("Box", %d)' % g.rng.randint(0, 5),
        "FOR i = 1 TO %d" % g.rng.randint(1, 8),
        "  o.Total = o.Total + o.Step(i)",
        "  o.Name = o.Name + TRANSFORM(i % 3)",
        "ENDFOR",
        "? o.Total, o.Name, o.Describe()",
        'cP = "o.Total * 2"',
        "? EVALUATE(cP), EVALUATE(\"o.Name\")",
        'o2 = CREATEOBJECT("Box", 1)',
        "o2.Items[2] = o.Name",
        "o.Name = o.Name + \"+\"",
        "? o2.Items[2], o.Name, %s" % g.choice(["o2.Step(2)", "o.Describe()", "o2.Total"]),
    ]
    if g.chance(0.4):
        body.append("? o.NoSuchProp")
    return guarded(body, tag)


def sec_errors(g, tag):
    lines = []
    for _ in range(g.rng.randint(1, 3)):
        lines += ["TRY", "  ? %s" % g.wrong(), "CATCH TO e", '  ? "E", e.ErrorNo', "ENDTRY"]
    lines += [
        "TRY",
        "  TRY",
        "    THROW %s" % g.choice(['"thrown"', "42", "n1"]),
        "  CATCH TO e",
        '    ? "inner", e.ErrorNo, TRANSFORM(e.UserValue)',
        "    ? %s" % g.wrong(),
        "  FINALLY",
        '    ? "finally"',
        "  ENDTRY",
        "CATCH TO e",
        '  ? "outer", e.ErrorNo',
        "ENDTRY",
    ]
    return lines


def sec_files(g, tag):
    """A file of lines of several endings read back line by line; patterns used again and again."""
    ends = ["CHR(13) + CHR(10)", "CHR(10)", "CHR(13)"]
    pieces = []
    for k in range(g.rng.randint(1, 6)):
        pieces.append("%s + %s" % (g.str(2), g.choice(ends)))
    body = [
        "x = " + " + ".join(pieces) + " + %s" % g.str(2),
        'STRTOFILE(x, "lines%s.txt")' % tag,
        'h = FOPEN("lines%s.txt")' % tag,
        "w = 0",
        'cT = ""',
        "DO WHILE NOT FEOF(h) AND w < 50",
        "  w = w + 1",
        '  cT = cT + "[" + FGETS(h) + "]"',
        "ENDDO",
        "FCLOSE(h)",
        "? w, cT",
        "FOR i = 1 TO %d" % g.rng.randint(2, 5),
        '  ? UMATCH(%s, cT + TRANSFORM(i)), UREPLACE(%s, cT, TRANSFORM(i))' % (
            g.choice(['"[a-z]+"', '"(\\d)"', '"x|Q"', '"^\\["']), g.choice(['"[aeiou]"', '"\\s+"', '"b+"'])),
        "ENDFOR",
    ]
    return guarded(body, tag)


def sec_tables(g, tag):
    """Main's own work on the two tables, then the shared routine on each."""
    body = [
        "SELECT ta",
        '? "ta", tabwork()',
        "SELECT tb",
        '? "tb", tabwork()',
        "SELECT ta",
        '? "ta", tabwork()',
    ]
    return guarded(body, tag)


def sec_threads(g, tag):
    n = g.rng.randint(1, 3)
    body = ["DIMENSION aW[%d]" % n,
            "FOR i = 1 TO %d" % n,
            '  aW[i] = CREATEOBJECT("Worker", i, "%s")' % tag,
            "ENDFOR",
            "FOR i = 1 TO %d" % n,
            "  aW[i].Start()",
            "ENDFOR",
            "SELECT tb",
            'cMain = tabwork()',
            "FOR i = 1 TO %d" % n,
            "  aW[i].Join()",
            "ENDFOR",
            '? "main", cMain',
            "FOR i = 1 TO %d" % n,
            '  ? "worker", i, aW[i].Out',
            "ENDFOR"]
    return body


SECTIONS = [sec_expressions, sec_loops, sec_arrays, sec_functions, sec_texts, sec_objects, sec_errors,
            sec_files, sec_tables, sec_threads]


# ---- the shared routines ---------------------------------------------------------------------


def table_routines(g, layouts):
    """mk(cName, nLayout) makes and fills a table of layout 1 or 2; tabwork() runs the same texts
    on the selected table inside its own expressions and returns what it saw."""
    rng = g.rng
    lines = ["PROCEDURE mk(cName, nLayout)", "  LOCAL k"]
    for li, layout in enumerate(layouts):
        lines.append("  IF nLayout = 1" if li == 0 else "  ELSE")
        lines.append("    CREATE TABLE (cName) (%s)" % ", ".join("%s %s" % f for f in layout))
        records = rng.randint(3, 6)
        for k in range(1, records + 1):
            lines.append("    APPEND BLANK")
            for name, ftype in layout:
                if rng.random() < 0.85:
                    lines.append("    REPLACE %s WITH %s" % (name, field_value(rng, ftype, k)))
    lines += ["  ENDIF", "  USE", "ENDPROC", ""]

    # Texts over the fields: some read any type, some only one; the same texts run on both tables.
    agnostic = ["TRANSFORM(%s)", "VARTYPE(%s)", "EMPTY(%s)", "LEN(TRANSFORM(%s))", "%s", "ISNULL(%s)"]
    typed = ["LEN(%s)", "ROUND(%s, 1)", "%s + 'x'", "%s + 1", "UPPER(%s)", "YEAR(%s)", "NOT %s", "INT(%s) * 2"]
    texts = []
    for _ in range(rng.randint(3, 5)):
        form = rng.choice(agnostic if rng.random() < 0.6 else typed)
        expr = form % rng.choice(FIELD_NAMES)
        if rng.random() < 0.3:
            expr = "TRANSFORM(%s) + TRANSFORM(%s)" % (expr, rng.choice(FIELD_NAMES))
        texts.append(expr)
    key_text = "PADR(TRANSFORM(%s), 12)" % rng.choice(FIELD_NAMES)
    cond = "LEN(TRANSFORM(%s)) > %d" % (rng.choice(FIELD_NAMES), rng.randint(1, 4))

    def q(text):
        return '"%s"' % text

    lines += ["FUNCTION tabwork()", "  LOCAL e, cOut, j, cX, n", "  PRIVATE cSeen, cM", '  cOut = ""']
    steps = []
    for t in texts:
        kind = rng.choice(["locate", "locate_macro", "filter", "scan", "func", "macro_line", "replace"])
        if kind == "locate":
            steps.append(["LOCATE FOR seen(%s) AND .F." % q(t), 'cOut = cOut + cSeen'])
        elif kind == "locate_macro":
            steps.append(["cM = %s" % q("TRANSFORM(%s) = TRANSFORM(%s)" % (t, t)),
                          "LOCATE FOR &cM", 'cOut = cOut + TRANSFORM(FOUND()) + TRANSFORM(RECNO())'])
        elif kind == "filter":
            steps.append(["SET FILTER TO EVALUATE(%s) == EVALUATE(%s)" % (q(t), q(t)),
                          "n = 0", "SCAN", "  n = n + 1", "ENDSCAN", "SET FILTER TO", 'cOut = cOut + TRANSFORM(n)'])
        elif kind == "scan":
            steps.append(["SCAN FOR NOT EMPTY(TRANSFORM(EVALUATE(%s)))" % q(t),
                          '  cOut = cOut + "," + TRANSFORM(EVALUATE(%s))' % q(t), "ENDSCAN"])
        elif kind == "func":
            steps.append(["LOCATE FOR via_macro(%s) AND .F." % q(t), 'cOut = cOut + cSeen'])
        elif kind == "macro_line":
            steps.append(['cX = "cSeen = cSeen + TRANSFORM(%s)"' % t.replace('"', "'"),
                          "LOCATE FOR run_line(cX) AND .F.", 'cOut = cOut + cSeen'])
        else:
            name = rng.choice(FIELD_NAMES)
            steps.append(["GO TOP", "REPLACE %s WITH %s" % (name, name), "SKIP",
                          "SCAN FOR RECNO() > 1", "  REPLACE %s WITH EVALUATE(%s)" % (name, q(name)), "ENDSCAN",
                          'cX = "%s"' % name, "GO BOTTOM", "REPLACE (cX) WITH EVALUATE(cX)",
                          'cOut = cOut + TRANSFORM(EVALUATE(%s))' % q("TRANSFORM(%s)" % name)])
    steps.append(["DELETE TAG ALL", "INDEX ON EVALUATE(%s) TAG tk FOR EVALUATE(%s)" % (q(key_text), q(cond)),
                  "GO TOP", "n = 0", "SCAN", '  cOut = cOut + "." + TRANSFORM(RECNO())', "ENDSCAN",
                  "GO BOTTOM", "cX = EVALUATE(%s)" % q(key_text), "GO TOP", "SEEK cX",
                  'cOut = cOut + " seek " + TRANSFORM(FOUND()) + TRANSFORM(RECNO())', "SET ORDER TO"])
    for step in steps:
        lines += ['  cSeen = ""', "  TRY"] + ["    " + s for s in step] + \
            ["  CATCH TO e", '    cOut = cOut + " E" + TRANSFORM(e.ErrorNo)', "  ENDTRY", '  cOut = cOut + ";"']
    lines += ["  RETURN cOut", "ENDFUNC", ""]
    lines += [
        "FUNCTION seen(cText)",
        "  LOCAL e",
        "  TRY",
        '    cSeen = cSeen + "[" + TRANSFORM(EVALUATE(cText)) + "]"',
        "  CATCH TO e",
        '    cSeen = cSeen + "[E" + TRANSFORM(e.ErrorNo) + "]"',
        "  ENDTRY",
        "  RETURN .T.",
        "ENDFUNC",
        "",
        "FUNCTION via_macro(cText)",
        "  LOCAL e",
        "  TRY",
        '    cSeen = cSeen + "<" + TRANSFORM(&cText) + ">"',
        "  CATCH TO e",
        '    cSeen = cSeen + "<E" + TRANSFORM(e.ErrorNo) + ">"',
        "  ENDTRY",
        "  RETURN .T.",
        "ENDFUNC",
        "",
        "FUNCTION run_line(cLine)",
        "  LOCAL e",
        "  TRY",
        "    &cLine",
        "  CATCH TO e",
        '    cSeen = cSeen + "{E" + TRANSFORM(e.ErrorNo) + "}"',
        "  ENDTRY",
        "  RETURN .T.",
        "ENDFUNC",
        "",
    ]
    return lines


def user_functions(g):
    lines = []
    for k in range(g.rng.randint(1, 3)):
        kind = g.choice(["N", "C"])
        name = "uf%d" % k
        g.functions.append((name, kind))
    for name, kind in g.functions:
        body = g.num(2) if kind == "N" else g.str(2)
        lines += ["FUNCTION %s(p)" % name, "  LOCAL q",
                  "  q = %s" % ("p * 2" if kind == "N" else "p + '.'"),
                  "  RETURN IIF(VARTYPE(q) = \"%s\", %s, q)" % (kind, body.replace("n1", "q") if kind == "N" else body),
                  "ENDFUNC", ""]
    lines += [
        "FUNCTION twice(x)", "  x = x * 2", "  RETURN x + 1", "ENDFUNC", "",
        "FUNCTION fact(n)", "  RETURN IIF(n <= 1, 1, n * fact(n - 1))", "ENDFUNC", "",
        "FUNCTION bump(a)", "  a[1] = a[1] + 100", "  RETURN a[1]", "ENDFUNC", "",
    ]
    return lines


def classes(g):
    return [
        "DEFINE CLASS Box AS Custom",
        "  Total = 0",
        '  Name = "b"',
        "  DIMENSION Items[3]",
        "  Base = 0",
        "  FUNCTION Init(nBase)",
        "    This.Base = nBase",
        "  ENDFUNC",
        "  FUNCTION Step(i)",
        "    RETURN %s" % g.choice(["This.Base + i", "i * 2 - This.Base", "MOD(i + This.Base, 3)"]),
        "  ENDFUNC",
        "  FUNCTION Describe()",
        "    RETURN This.Name + \":\" + TRANSFORM(This.Total)",
        "  ENDFUNC",
        "ENDDEFINE",
        "",
        "DEFINE CLASS Worker AS Thread",
        "  Id = 0",
        '  Out = ""',
        '  Table = ""',
        "  FUNCTION Init(nId, cTag)",
        "    This.Id = nId",
        '    This.Table = "th" + TRANSFORM(nId) + cTag',
        "  ENDFUNC",
        "  FUNCTION Run()",
        "    LOCAL e, k, t",
        "    PRIVATE v",
        "    TRY",
        '      mk(This.Table, 1 + This.Id % 2)',
        '      USE (This.Table)',
        "      This.Out = tabwork()",
        "      t = 0",
        "      FOR k = 1 TO 20",
        "        v = k",
        '        t = t + EVALUATE("v * 2 + LEN(TRANSFORM(v))")',
        "      ENDFOR",
        '      This.Out = This.Out + " " + TRANSFORM(t)',
        "      USE",
        "    CATCH TO e",
        '      This.Out = This.Out + " E" + TRANSFORM(e.ErrorNo)',
        "    ENDTRY",
        "  ENDFUNC",
        "ENDDEFINE",
        "",
    ]


def program(seed):
    rng = random.Random(seed)
    g = Gen(rng)
    layouts = make_layouts(rng)
    functions = user_functions(g)
    out = [
        "* Generated by differential.py, seed %d." % seed,
        "LOCAL i, j, k, w, b, e, o, o2, x, ln, ls, cT, cL, cN, cP, cMain",
        "LOCAL arr[4], aT[1], aW[1]",
        "PRIVATE n1, n2, s1, s2, l1, v",
        "n1 = %s" % rng.choice(["0", "1.5", "-3", "7"]),
        "n2 = %s" % rng.choice(["2", "0.25", "10"]),
        's1 = "%s"' % rng.choice(["", "ab", "Qz"]),
        's2 = "%s"' % rng.choice(["c", "de", "xyz"]),
        "l1 = %s" % rng.choice([".T.", ".F."]),
        "ln = %d" % rng.randint(-2, 5),
        'ls = "%s"' % rng.choice(["", "q", "rs"]),
        "v = 0",
        "FOR i = 1 TO ALEN(arr)",
        "  arr[i] = i",
        "ENDFOR",
        'mk("ta", 1)',
        'mk("tb", 2)',
        "SELECT 0",
        "USE ta",
        "SELECT 0",
        "USE tb",
    ]
    sections = [rng.choice(SECTIONS) for _ in range(rng.randint(5, 9))]
    # Every program has the tables and the texts at least once.
    if sec_tables not in sections:
        sections.insert(rng.randint(0, len(sections)), sec_tables)
    if sec_texts not in sections:
        sections.insert(rng.randint(0, len(sections)), sec_texts)
    for n, section in enumerate(sections):
        out.append("* %s" % section.__name__)
        out += section(g, "s%d" % (n + 1))
    out += ["SELECT ta", "USE", "SELECT tb", "USE", '? "end"']
    if rng.random() < 0.1:
        out.append("? %s" % g.wrong())  # an error no TRY catches ends the program
    out.append("")
    out += functions + table_routines(g, layouts) + classes(g)
    return "\n".join(out) + "\n"


# ---- running -----------------------------------------------------------------------------------


def start(qzsh, work, text, slow):
    """Starts one run of the program in the empty folder work."""
    clean_scratch(work)
    with open(os.path.join(work, "p.prg"), "w") as f:
        f.write(text)
    env = dict(ENV)
    env.pop("QZ_TEST_SLOW_PATHS", None)
    if slow:
        env["QZ_TEST_SLOW_PATHS"] = "1"
    return subprocess.Popen([qzsh, "p.prg"], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)


def finish(proc, work):
    """(stdout, stderr, status) of a run, the folder's path in them written as @DIR@; None when it
    timed out."""
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None
    for here in sorted({os.path.realpath(work).encode(), os.path.abspath(work).encode()}, key=len, reverse=True):
        out, err = out.replace(here, b"@DIR@"), err.replace(here, b"@DIR@")
    return out, err, proc.returncode


def check(qzsh, dirs, seed, keep):
    """Runs the program of seed both ways at once; True when the runs agree."""
    text = program(seed)
    runs = [start(qzsh, dirs[0], text, False), start(qzsh, dirs[1], text, True)]
    fast, slow = [finish(proc, d) for proc, d in zip(runs, dirs)]
    problems = []
    for label, result in (("fast", fast), ("slow", slow)):
        if result is None:
            problems.append("%s run timed out" % label)
        elif SANITIZER.search(result[1]) or CRASH_REPORT.search(result[1]) or result[2] < 0:
            problems.append("%s run crashed (status %d)" % (label, result[2]))
    if not problems and fast != slow:
        problems.append("the runs differ")
    if not problems:
        return True
    os.makedirs(keep, exist_ok=True)
    stem = os.path.join(keep, "seed%d" % seed)
    with open(stem + ".prg", "w") as f:
        f.write(text)
    for label, result in (("fast", fast), ("slow", slow)):
        if result is not None:
            with open("%s.%s.out" % (stem, label), "wb") as f:
                f.write(result[0])
            with open("%s.%s.err" % (stem, label), "wb") as f:
                f.write(result[1] + b"\nstatus %d\n" % result[2])
    print("seed %d: %s; program and outputs in %s.*; again: %s %s --seed %d --count 1" % (
        seed, ", ".join(problems), stem, sys.argv[0], qzsh, seed))
    if fast is not None and slow is not None:
        show_difference(fast, slow)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("qzsh")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=12)
    parser.add_argument("--keep", default=None, help="where programs whose runs differ are written")
    parser.add_argument("--show", action="store_true", help="print each program")
    args = parser.parse_args()
    qzsh = os.path.abspath(args.qzsh)
    keep = args.keep or os.path.join(tempfile.gettempdir(), "qz_differential_findings")
    failed = 0
    with tempfile.TemporaryDirectory(prefix="qz_differential_") as work:
        # Two folders of one length, so that a path in an error report is as long in both runs.
        dirs = [os.path.join(work, "a"), os.path.join(work, "b")]
        for d in dirs:
            os.mkdir(d)
        for seed in range(args.seed, args.seed + args.count):
            if args.show:
                sys.stdout.write(program(seed))
            if not check(qzsh, dirs, seed, keep):
                failed += 1
    print("%d programs from seed %d, %d differing" % (args.count, args.seed, failed))
    return 1 if failed else 0


def show_difference(fast, slow):
    import difflib
    for name, a, b in (("stdout", fast[0], slow[0]), ("stderr", fast[1], slow[1])):
        if a == b:
            continue
        diff = difflib.unified_diff(b.decode("utf-8", "replace").splitlines(), a.decode("utf-8", "replace").splitlines(),
                                    "slow " + name, "fast " + name, lineterm="", n=1)
        print("\n".join(list(diff)[:40]))
    if fast[2] != slow[2]:
        print("exit status: fast %d, slow %d" % (fast[2], slow[2]))


if __name__ == "__main__":
    sys.exit(main())
