# Built-ins with shortcuts of their own, run with every fast path on and with QZ_TEST_SLOW_PATHS=1,
# over generated programs: PADL and PADR (a one-byte filler written without converting it), the
# trims and STR beside them, case mappings and character tests (ICU's answers for ASCII given
# without ICU), STRTRAN (one needle replaced without the general scan), Maps with
# integer keys (compared directly, torn down without walks when nothing in them needs a release)
# and ACOPY (stretches of plain elements moved as bytes). Each program prints every result, or the
# number of the error it raises; both runs must print the same bytes, end with the same status and
# report the same errors. Language threads share one Map, writing their own integer keys and
# reading everyone's, while the main program reads it too. Calls of the text built-ins whose
# arguments are constants and LOCALs (passed without counting the texts) run beside a table whose
# fields have the LOCALs' names, with null, logical, object and by-reference arguments, wrong types
# and counts, on language threads sharing the program's constants, and end in an error nobody
# catches, whose report must name the same place.
# Usage: builtins_differential.py QZSH
import os
import random
import subprocess
import sys
import tempfile

QZSH = os.path.abspath(sys.argv[1])
SEED = int(os.environ.get("QZ_DIFF_SEED", "4711"))

# Texts of several charsets: literals (UTF-8), code-page texts from CHR and STR, texts with
# characters of two and three bytes and blanks of both ends.
TEXTS = [
    "''", "'a'", "'abc'", "'  ab c  '", "'Zürich'", "' é€ '", "'日本語'", "CHR(233) + 'x'",
    "STR(-12.5, 8, 2)", "STR(7)", "LTRIM(STR(123456))", "REPLICATE('ab;', 15)",
    "CHR(9) + 'tab' + CHR(9)", "'a' + CHR(0) + 'b'", "REPLICATE('é', 9)", "SPACE(3)",
    "CHR(11) + CHR(28) + ' Mixed_Case 09 ~@[`{' + CHR(31) + CHR(127)", "'ǅungla Ÿes'",
]
CASE_FUNCTIONS = ["UPPER", "LOWER", "PROPER", "ISALPHA", "ISDIGIT", "ISUPPER", "ISLOWER"]
FILLERS = ["'0'", "'*'", "' '", "''", "'xy'", "'é'", "'€'", "CHR(233)", "CHR(0)", "'a€'", "5", ".NULL."]
WIDTHS = ["-1", "0", "1", "3", "8", "12", "20", "2^60", ".NULL.", "'4'", "2.7"]
NEEDLES = ["';'", "'a'", "' '", "''", "'ab'", "'ab;'", "'é'", "CHR(233)", "'zz'", "'日'", "'.'", "CHR(0)",
           "'b'", "5", ".NULL."]
REPLACEMENTS = [None, "''", "'A'", "', '", "'xyz'", "'é'", "CHR(200)", "'€€'", "REPLICATE('q', 40)", "7", ".NULL."]

HELPERS = """
PROCEDURE check(expr)
  LOCAL r
  TRY
    r = &expr
    IF VARTYPE(r) = "C"
      ? expr, "=", "[" + r + "]", LEN(r)
    ELSE
      ? expr, "=", r
    ENDIF
  CATCH TO e
    ? expr, "-> error", e.ErrorNo
  ENDTRY
ENDPROC
"""


def text_program(rnd):
    lines = []
    for _ in range(70):
        kind = rnd.randrange(6)
        t = rnd.choice(TEXTS)
        if kind == 0:
            f = rnd.choice(["PADL", "PADR"])
            args = [t, rnd.choice(WIDTHS)]
            if rnd.random() < 0.7:
                args.append(rnd.choice(FILLERS))
            expr = "%s(%s)" % (f, ", ".join(args))
        elif kind == 1:
            f = rnd.choice(["LTRIM", "RTRIM", "ALLTRIM"])
            inner = "PAD%s(%s, %s)" % (rnd.choice("LR"), t, rnd.choice(["12", "20"]))
            expr = "%s(%s)" % (f, inner if rnd.random() < 0.5 else t)
        elif kind == 2 and rnd.random() < 0.5:
            f = rnd.choice(CASE_FUNCTIONS)
            arg = "CHR(%d)" % rnd.randrange(128) if rnd.random() < 0.4 else t
            expr = "%s(%s)" % (f, arg)
        elif kind == 2:
            n = rnd.choice(["0", "-1", "42", "-123.456", "1e15", "2^40", "0.005", "-0.5", "99999999999"])
            args = [n] + [str(rnd.randrange(-1, 14)) for _ in range(rnd.randrange(3))]
            expr = "PADL(LTRIM(STR(%s)), 12, '0')" % ", ".join(args)
        else:
            args = [t, rnd.choice(NEEDLES)]
            r = rnd.choice(REPLACEMENTS)
            if r is not None:
                args.append(r)
            expr = "STRTRAN(%s)" % ", ".join(args)
        lines.append('check("%s")' % expr.replace('"', "'"))
    # Many hits of a longer needle, and a needle at both ends of the text.
    lines.append("check(\"LEN(STRTRAN(REPLICATE('ab', %d), 'ab', 'xyz'))\")" % rnd.randrange(20, 90))
    lines.append("check(\"STRTRAN(REPLICATE('ab', %d), 'ba', '-')\")" % rnd.randrange(20, 60))
    lines.append("check(\"STRTRAN(';x;', ';', '||')\")")
    # Every length up to a few words, so that hits fall in whole words and in the bytes after them.
    lines.append("LOCAL i")
    lines.append("FOR i = 0 TO 20")
    for needle, repl in [("';'", "'A'"), ("';'", "', '"), ("'b;'", "'B'"), ("';'", "''")]:
        lines.append("  check(\"STRTRAN(LEFT('a;b;c;d;e;f;g;h;i;j;', \" + TRANSFORM(i) + \"), %s, %s)\")"
                     % (needle.replace('"', "'"), repl))
    lines.append("ENDFOR")
    return "\n".join(lines) + "\n" + HELPERS


def map_program(rnd):
    keys = [rnd.randrange(-50, 50) for _ in range(120)] + [2**62, -(2**62), 0]
    lines = ["LOCAL m, k, v, e, n", "m = CREATEOBJECT('Map')", "n = 0"]
    for k in keys:
        op = rnd.randrange(8)
        if op < 3:
            lines.append("m[%d] = %d" % (k, rnd.randrange(1000)))
        elif op == 3:
            lines.append("m[%d] = 'v' + TRANSFORM(%d)" % (k, k))
        elif op == 4:
            lines.append("m[%d] = CREATEOBJECT('Noisy', %d)" % (k, k))
        elif op == 5:
            lines.append("TRY\n  m.Remove(%d)\n  ? 'removed', %d\nCATCH TO e\n  ? 'remove', %d, e.ErrorNo\nENDTRY" % (k, k, k))
        elif op == 6:
            lines.append("TRY\n  v = m[%d]\n  ? 'read', %d, IIF(VARTYPE(v) = 'O', v.Id, v)\nCATCH TO e\n  ? 'read', %d, e.ErrorNo\nENDTRY"
                         % (k, k, k))
        else:
            lines.append("TRY\n  m.Add(%d, %d)\n  ? 'added', %d\nCATCH TO e\n  ? 'add', %d, e.ErrorNo\nENDTRY"
                         % (k, k, k, k))
    # Keys of other numeric types beside the integers, and keys that cannot be ordered among them.
    lines += [
        "m[2.5] = 'two and a half'",
        "m[3.0] = 'three as a number'",
        "? m[3], m[2.5]",
        "TRY\n  m['x'] = 1\nCATCH TO e\n  ? 'text key', e.ErrorNo\nENDTRY",
        "TRY\n  m[DATE()] = 1\nCATCH TO e\n  ? 'date key', e.ErrorNo\nENDTRY",
        "FOR EACH KEY k VALUE v IN m",
        "  ? k, IIF(VARTYPE(v) = 'O', 'object ' + TRANSFORM(v.Id), v)",
        "NEXT",
        "* The objects kept only by the map go with it, in key order.",
        "m = .NULL.",
        "? 'map released'",
        "m = CREATEOBJECT('Map')",
        "FOR n = 1 TO 300",
        "  m[(n * 7919) % 1009] = n",
        "ENDFOR",
        "m[5] = CREATEOBJECT('Noisy', -5)",
        "m[5] = 5",
        "m[6] = CREATEOBJECT('Noisy', -6)",
        "m.Remove(6)",
        "v = 0",
        "FOR n = 1 TO 300",
        "  v = v + m[(n * 7919) % 1009]",
        "ENDFOR",
        "? 'sum', v",
        "m = .NULL.",
        "? 'second map released'",
        "",
        "DEFINE CLASS Noisy AS Custom",
        "  Id = 0",
        "  FUNCTION Init(nId)",
        "    This.Id = nId",
        "  ENDFUNC",
        "  FUNCTION Destroy()",
        "    ? 'destroy', This.Id",
        "  ENDFUNC",
        "ENDDEFINE",
    ]
    return "\n".join(lines) + "\n"


def thread_program(rnd):
    threads = rnd.randrange(3, 7)
    per = rnd.randrange(200, 600)
    return """LOCAL m, w, i, total, k, v, n
m = CREATEOBJECT("Map")
DIMENSION w(%(threads)d)
FOR i = 1 TO %(threads)d
  w[i] = CREATEOBJECT("Filler", m, i)
ENDFOR
FOR i = 1 TO %(threads)d
  w[i].Start()
ENDFOR
* The main program reads keys while the threads write them: a key is absent or holds its value.
n = 0
FOR i = 1 TO %(per)d
  TRY
    v = m[i * %(threads)d + 1]
    IF v <> (i * %(threads)d + 1) * 3
      n = n + 1
    ENDIF
  CATCH TO e
    IF e.ErrorNo <> 2061
      n = n + 1000
    ENDIF
  ENDTRY
ENDFOR
total = 0
FOR i = 1 TO %(threads)d
  w[i].Join()
  total = total + w[i].Wrong
ENDFOR
? "wrong:", total, n
k = 0
v = 0
total = ""
FOR EACH KEY i VALUE n IN m
  k = k + 1
  IF VARTYPE(n) = "N"
    v = v + n
  ELSE
    total = total + n
  ENDIF
ENDFOR
? "keys:", k, "sum:", v, "texts:", LEN(total), LEFT(total, 20)

DEFINE CLASS Filler AS Thread
  M = .NULL.
  Id = 0
  Wrong = 0
  FUNCTION Init(m, id)
    This.M = m
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, k, m, v
    m = This.M
    FOR i = 1 TO %(per)d
      k = i * %(threads)d + This.Id - 1
      m[k] = k * 3
      m[-k] = "t" + TRANSFORM(This.Id)
    ENDFOR
    FOR i = 1 TO %(per)d
      k = i * %(threads)d + This.Id - 1
      IF m[k] <> k * 3 OR m[-k] <> "t" + TRANSFORM(This.Id)
        This.Wrong = This.Wrong + 1
      ENDIF
    ENDFOR
  ENDFUNC
ENDDEFINE
""" % {"threads": threads, "per": per}


def acopy_program(rnd):
    n = rnd.randrange(300, 900)
    lines = ["LOCAL i, e, s, r, o", "DIMENSION a(%d), b(%d), c(3, 4)" % (n, n), "o = CREATEOBJECT('Noisy')"]
    lines.append("FOR i = 1 TO %d" % n)
    lines.append("  a[i] = i")
    lines.append("ENDFOR")
    # Elements that own something, placed in some stretches of the source or of the target.
    for _ in range(rnd.randrange(0, 6)):
        lines.append("a[%d] = REPLICATE('s', %d)" % (rnd.randrange(1, n + 1), rnd.randrange(1, 5)))
    if rnd.random() < 0.6:
        lines.append("a[%d] = o" % rnd.randrange(1, n + 1))
    # The object is held by the arrays alone from here on: it goes when the last of them lets go.
    lines.append("o = .NULL.")
    kinds = ["i * 2", ".NULL.", "DATE(2024, 1, 1) + i", "i / 3", "i % 2 = 0"]
    lines.append("FOR i = 1 TO %d" % n)
    lines.append("  b[i] = %s" % rnd.choice(kinds))
    lines.append("ENDFOR")
    if rnd.random() < 0.5:
        lines.append("b[%d] = 'owned'" % rnd.randrange(1, n + 1))
    lines.append("s = b")
    for _ in range(8):
        args = ["a", "@a" if rnd.random() < 0.2 else "@b"]
        choices = [[0, 1, 2, 100, 255, 256, 257, n - 1, n, n + 1, -1],  # start
                   [-2, -1, 0, 1, 5, 256, 300, n, n * 2],  # count
                   [0, 1, 2, 3, 256, 257, n, n + 1]]  # target start
        for c in choices[:rnd.randrange(4)]:
            args.append(str(rnd.choice(c)))
        lines.append("TRY\n  r = ACOPY(%s)\n  ? 'copied', r\nCATCH TO e\n  ? 'acopy error', e.ErrorNo\nENDTRY" % ", ".join(args))
        lines.append("DO show WITH a, b, s")
    lines.append("TRY\n  ? ACOPY(c, @b, 5), b[1], b[2]\nCATCH TO e\n  ? 'acopy error', e.ErrorNo\nENDTRY")
    lines += ["a = .NULL.", "? 'a released'", "b = .NULL.", "? 'b released'", "s = .NULL.", "? 's released'"]
    lines.append("")
    lines.append("PROCEDURE show(a, b, s)")
    lines.append("  LOCAL i, t")
    lines.append("  t = ''")
    lines.append("  FOR i = 1 TO ALEN(b)")
    lines.append("    t = t + TRANSFORM(IIF(VARTYPE(b[i]) = 'O', 'obj', b[i])) + ','")
    lines.append("  ENDFOR")
    lines.append("  ? LEN(t), t")
    lines.append("  ? VARTYPE(s[1]), ALEN(s), TRANSFORM(a[1])")
    lines.append("ENDPROC")
    lines.append("DEFINE CLASS Noisy AS Custom")
    lines.append("  FUNCTION Destroy()")
    lines.append("    ? 'object destroyed'")
    lines.append("  ENDFUNC")
    lines.append("ENDDEFINE")
    return "\n".join(lines) + "\n"


# The text built-ins that read their arguments, with the kinds of their parameters (C a text, N a
# number, A anything) and the least they take; each call below is made of constants and LOCALs
# alone. A constant of the wrong kind, or a wrong count, is refused when the program is compiled:
# constants are of the parameter's kind, while the LOCALs may hold anything.
BORROWING = [("STRTRAN", "CCC", 2), ("LEN", "C", 1), ("SUBSTR", "CNN", 2), ("LEFT", "CN", 2), ("RIGHT", "CN", 2),
             ("AT", "CCN", 2), ("UPPER", "C", 1), ("LOWER", "C", 1), ("STR", "NNN", 1), ("TRANSFORM", "AC", 1),
             ("CHR", "N", 1), ("ASC", "C", 1), ("VAL", "C", 1), ("PADL", "CNC", 2), ("PADR", "CNC", 2),
             ("CHRTRAN", "CCC", 3), ("REPLICATE", "CN", 2), ("SPACE", "N", 1)]
# Texts first, then the other kinds a LOCAL may hold when a call is made.
CALL_LOCALS = ["c", "s", "u", "n", "k", "ng", "x", "lg", "o", "m.c", "m.n", "m.s"]
CALL_CONSTANTS = {"C": ["';'", "', '", "'a'", "'A'", "''", "'é'", "'ab;'"], "N": ["1", "3", "0", "40", "-2"],
                  "A": ["';'", "7", ".T.", ".F."]}


def call_text(rnd, locals_=CALL_LOCALS):
    name, kinds, least = rnd.choice(BORROWING)
    args = []
    for k in range(rnd.randrange(least, len(kinds) + 1)):
        if rnd.random() < 0.55:
            # Mostly a text where a text is wanted, sometimes anything.
            texts = locals_[:3] if kinds[k] == "C" and rnd.random() < 0.7 else locals_
            args.append(rnd.choice(texts))
        else:
            args.append(rnd.choice(CALL_CONSTANTS[kinds[k]]))
    # A call of constants alone is made when the program is compiled: one LOCAL at least.
    if not any(a in locals_ for a in args):
        args[rnd.randrange(len(args))] = rnd.choice(locals_)
    return "%s(%s)" % (name, ", ".join(args))


def show(expr):
    return ("TRY\n  r = %s\n  ? '%s', VARTYPE(r), IIF(VARTYPE(r) = 'C', '[' + r + ']', r)\n"
            "CATCH TO e\n  ? '%s', 'error', e.ErrorNo, e.Message\nENDTRY" % (expr, expr.replace("'", "`"),
                                                                          expr.replace("'", "`")))


def borrowed_call_program(rnd):
    lines = ["LOCAL c, s, u, n, k, ng, x, lg, o, r, e, i, t",
             "c = %s" % rnd.choice(["'2024-01-15;alpha;beta;gamma;delta;'", "'Zürich;é;€'", "CHR(233) + ';ab;'",
                                   "REPLICATE('ab;', 9)"]),
             "s = 'a;b'", "u = ''", "n = 3", "k = 2.5", "ng = -1", "x = .NULL.", "lg = .T.",
             "o = CREATEOBJECT('Custom')"]
    for _ in range(40):
        lines.append(show(call_text(rnd)))
    # The texts replaced in a loop, each result written over the LOCAL it was made from.
    lines += ["t = 0", "FOR i = 1 TO %d" % rnd.randrange(5, 40),
              "  s = STRTRAN(c, ';', ', ')", "  s = STRTRAN(s, 'a', 'A')", "  u = SUBSTR(s, i, 3)",
              "  c = LEFT(c, LEN(c) - 1) + RIGHT(c, 1)", "  t = t + LEN(s) + LEN(u) + AT('A', s)",
              "ENDFOR", "? t, s, u, c"]
    # A table whose fields have the LOCALs' names: while it is selected the names read the fields.
    lines += ["CREATE TABLE shadow (c C(12), n N(4), s C(3))", "APPEND BLANK",
              "REPLACE c WITH 'fld;a;b'", "REPLACE n WITH 7"]
    for _ in range(12):
        lines.append(show(call_text(rnd)))
    lines += ["USE", "DELETE FILE shadow.dbf"]
    for _ in range(6):
        lines.append(show(call_text(rnd)))
    # Parameters by reference and by value, read by name and as m.
    lines += ["? byref(@s, c), s", "? byref(c, s), c", "? byref(@x, n), x"]
    lines.append("")
    lines.append("FUNCTION byref(p, q)")
    lines.append("  LOCAL r, e, w")
    lines.append("  w = q")
    for _ in range(10):
        lines.append("  " + show(call_text(rnd, ["p", "q", "w", "m.p", "m.w"])).replace("\n", "\n  "))
    lines.append("  p = STRTRAN(p, ';', '+')")
    lines.append("  RETURN LEN(m.p)")
    return "\n".join(lines) + "\n"


def borrowed_thread_program(rnd):
    threads = rnd.randrange(3, 7)
    per = rnd.randrange(300, 900)
    return """LOCAL w, i, total
DIMENSION w(%(threads)d)
FOR i = 1 TO %(threads)d
  w[i] = CREATEOBJECT("Replacer", i)
ENDFOR
FOR i = 1 TO %(threads)d
  w[i].Start()
ENDFOR
total = ""
FOR i = 1 TO %(threads)d
  w[i].Join()
  total = total + TRANSFORM(w[i].Out) + " "
ENDFOR
? total
? STRTRAN("x;y", ";", ", "), LEN(";"), UPPER("a;")

DEFINE CLASS Replacer AS Thread
  Id = 0
  Out = 0
  FUNCTION Init(id)
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, c, s, t, u
    c = "2024-01-15;alpha;beta;gamma;delta;" + TRANSFORM(This.Id)
    t = 0
    FOR i = 1 TO %(per)d
      s = STRTRAN(c, ";", ", ")
      s = STRTRAN(s, "a", "A")
      u = PADL(SUBSTR(s, 3, 4), 6, "0")
      t = t + LEN(s) + AT("A", s) + LEN(u) + LEN(STRTRAN(";", ";", ";;"))
    ENDFOR
    This.Out = t
  ENDFUNC
ENDDEFINE
""" % {"threads": threads, "per": per}


def borrowed_error_program(rnd):
    # The last call raises and nothing catches it: the report names its line and procedure.
    wrong = rnd.choice(["STRTRAN(n, ';')", "LEN(n)", "SUBSTR(c, c)", "LEFT(c, lg)", "PADL(c, c)", "UPPER(o)",
                        "AT(lg, c)", "CHR(c)"])
    return """LOCAL c, n
c = "a;b"
n = 4
? STRTRAN(c, ";", "-"), LEN(c)
? inner(c, n)

FUNCTION inner(c, n)
  LOCAL x, lg, o
  x = .NULL.
  lg = .F.
  o = CREATEOBJECT("Custom")
  ? LEFT(c, n), SUBSTR(c, 2)
  RETURN %s
""" % wrong


def run(path, slow):
    env = dict(os.environ)
    env.pop("QZ_TEST_SLOW_PATHS", None)
    if slow:
        env["QZ_TEST_SLOW_PATHS"] = "1"
    p = subprocess.run([QZSH, os.path.basename(path)], cwd=os.path.dirname(path), env=env, capture_output=True,
                       timeout=300)
    return p.returncode, p.stdout, p.stderr


def main():
    rnd = random.Random(SEED)
    failures = []
    makers = ([text_program] * 4 + [map_program] * 3 + [thread_program] * 2 + [acopy_program] * 4 +
              [borrowed_call_program] * 4 + [borrowed_thread_program] * 2 + [borrowed_error_program] * 3)
    with tempfile.TemporaryDirectory() as tmp:
        for i, make in enumerate(makers):
            path = os.path.join(tmp, "gen%02d.prg" % i)
            with open(path, "w", encoding="utf-8") as f:
                f.write(make(rnd))
            fast = run(path, False)
            slow = run(path, True)
            if fast != slow:
                failures.append((path, make.__name__, fast, slow))
                with open(path, encoding="utf-8") as f:
                    sys.stderr.write("--- %s (%s) differs\n%s\n" % (path, make.__name__, f.read()))
                sys.stderr.write("fast: %r\nslow: %r\n" % (fast, slow))
            elif make is borrowed_error_program:
                if fast[0] == 0 or b"INNER" not in fast[2].upper():
                    failures.append((path, make.__name__, fast, slow))
                    sys.stderr.write("--- %s: the error was not reported in inner: %r\n" % (path, fast))
            elif fast[0] != 0 or fast[2]:
                failures.append((path, make.__name__, fast, slow))
                sys.stderr.write("--- %s (%s) failed in both runs: %r\n" % (path, make.__name__, fast))
            elif b"error" not in fast[1] and make is text_program:
                failures.append((path, make.__name__, fast, slow))
                sys.stderr.write("--- %s: no error case reached\n" % path)
    print("%d passed, %d failed" % (len(makers) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
