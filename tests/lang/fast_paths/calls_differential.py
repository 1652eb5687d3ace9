#!/usr/bin/env python3
"""Generated programs run with the fast paths on and off (QZ_TEST_SLOW_PATHS=1): both runs must
print the same, report the same errors at the same places and end with the same status.

Each program mixes what the fused operations and the calls run in their caller's loop serve -
FOR loops over LOCAL and PRIVATE counters (whole bodies of one sum among them), integer sums, differences, products and remainders of
LOCALs and constants that overflow into floating point or divide by 0, functions whose frames hold
only plain values (their return taken in the caller's loop) beside ones with texts and arrays,
calls with fewer arguments than declared (PCOUNT, PARAMETERS) and with one too many,
comparisons and DO CASE with IIF (chains of CASEs on one name among them), user functions called
with values and by reference, recursion, PRIVATE variables seen by callees, one- and
two-dimensional arrays written and read (subscripts and values from names), redimensioned inside
loops and read out of bounds - with the errors they raise (type mismatch, overflow, division by
zero) caught by TRY or, at the end, reported with the place of each call. Functions note the stack
of program names and lines they run under (ASTACKINFO), so a call that kept a wrong position
shows. Every third program runs its body on three language threads at once, each thread keeping
what it would print and the main thread printing it after the joins.

Usage: calls_differential.py QZSH [SEED] [COUNT]
"""
import os
import random
import subprocess
import sys
import tempfile


class Gen:
    def __init__(self, rnd, threaded):
        self.r = rnd
        self.threaded = threaded
        self.functions = []

    def show(self, pad, exprs):
        """A line of output: printed, or on a thread added to the thread's log (PRIVATE plog)."""
        if not self.threaded:
            return "%s? %s" % (pad, ", ".join(exprs))
        return "%splog = plog + %s + CHR(10)" % (pad, ' + " " + '.join("TRANSFORM(%s)" % e for e in exprs))

    def pick(self, seq):
        return self.r.choice(seq)

    def value(self, names):
        """A small expression over the given names and constants."""
        r = self.r
        kind = r.randrange(10)
        if kind < 3 or not names:
            return self.pick(["0", "1", "-1", "2", "7", "1000", "9223372036854775807",
                              "-9223372036854775807", "(-9223372036854775807 - 1)", "3037000500",
                              "2.5", '"t"', ".NULL.", "$12.34", ".T."])
        if kind < 6:
            return self.pick(names)
        op = self.pick(["+", "-", "*", "%", "/"])
        if kind < 8:
            # Two names, or a name and a constant, then the same operators once more on the result.
            right = self.pick(names + ["1", "-1", "7", "0", "1000", "4611686018427387904"])
            return "(%s %s %s %s %s)" % (self.pick(names), op, right, self.pick(["+", "-", "*", "%"]),
                                         self.pick(names + ["3", "-2"]))
        return "(%s %s %s)" % (self.pick(names), op, self.value(names))

    def condition(self, names):
        return "%s %s %s" % (self.pick(names), self.pick(["=", "<", "<=", ">", ">=", "<>", "=="]),
                             self.pick(["0", "1", "2", "3", "-1", self.pick(names)]))

    def statement(self, names, arrays, depth, out, fixed=(), where=False):
        """One statement; the names in fixed (counters of the loops around it) are read only."""
        r = self.r
        pad = "  " * depth
        kind = r.randrange(16)
        writable = [n for n in names if n not in fixed]
        target = self.pick(writable)
        counters = [n for n in writable if n != "pv"]
        if kind == 0 and depth < 3 and len(counters) > 1:
            # The body never assigns the counter (nor passes it by reference): the loop ends.
            counter = self.pick(counters)
            lo, hi = r.randint(-3, 3), r.randint(-3, 12)
            step = self.pick(["", " STEP 2", " STEP -1", " STEP 3"])
            out.append("%sFOR %s = %d TO %d%s" % (pad, counter, lo, hi, step))
            for _ in range(r.randint(1, 3)):
                self.statement(names, arrays, depth + 1, out, tuple(fixed) + (counter,), where)
            out.append("%sENDFOR" % pad)
        elif kind == 1 and depth < 3:
            out.append("%sDO CASE" % pad)
            for _ in range(r.randint(1, 4)):
                out.append("%sCASE %s" % (pad, self.condition(names)))
                self.statement(names, arrays, depth + 1, out, fixed, where)
            if r.randrange(2):
                out.append("%sOTHERWISE" % pad)
                self.statement(names, arrays, depth + 1, out, fixed, where)
            out.append("%sENDCASE" % pad)
        elif kind == 2 and depth < 3:
            out.append("%sIF %s" % (pad, self.condition(names)))
            self.statement(names, arrays, depth + 1, out, fixed, where)
            out.append("%sENDIF" % pad)
        elif kind == 3:
            out.append("%s%s = %s + %s" % (pad, target, target, self.pick(names + ["1", "-1", "1000"])))
        elif kind == 4:
            out.append("%s%s = IIF(%s, %s, %s)" % (pad, target, self.condition(names), self.value(names),
                                                  self.value(names)))
        elif kind == 5 and self.functions:
            f, nparams = self.pick(self.functions)
            # Mostly every argument; now and then fewer (missing ones are .F.) or one too many.
            nargs = nparams + self.pick([0, 0, 0, 0, -1, 1])
            args = ", ".join(self.pick(["@" + self.pick(writable), self.value(names)]) if i == 0
                             else self.value(names) for i in range(max(nargs, 0)))
            out.append("%s%s = %s(%s)" % (pad, target, f, args))
        elif kind == 6 and arrays:
            a, two = self.pick(arrays)
            # Mostly within the array: a name whose value is 1 or 2 at the start, now and then any.
            def sub():
                return self.pick(names) if r.randrange(4) == 0 else self.pick(["1", "2", "i", "j", "1 + 1"])
            index = "%s, %s" % (sub(), sub()) if two else sub()
            if r.randrange(2):
                out.append("%s%s[%s] = %s" % (pad, a, index, self.value(names)))
            else:
                out.append("%s%s = %s + %s[%s]" % (pad, target, target, a, index))
        elif kind == 7 and arrays:
            a, two = self.pick(arrays)
            if two:
                out.append("%sDIMENSION %s(%d, %d)" % (pad, a, r.randint(1, 6), r.randint(1, 6)))
            else:
                out.append("%sDIMENSION %s(%d)" % (pad, a, r.randint(1, 9)))
        elif kind == 8:
            out.append("%s%s = %s" % (pad, target, self.value(names)))
        elif kind == 9:
            out.append(self.show(pad, [self.pick(names) for _ in range(r.randint(1, 3))]))
        elif kind == 10:
            out.append("%sTRY" % pad)
            self.statement(names, arrays, depth + 1, out, fixed, where)
            self.statement(names, arrays, depth + 1, out, fixed, where)
            out.append("%sCATCH TO e" % pad)
            out.append(self.show(pad + "  ", ['"caught"', "e.ErrorNo"]))
            out.append("%sENDTRY" % pad)
        elif kind == 14 and depth < 3:
            # A DO CASE over one name and integer constants, the last CASE of another comparison,
            # and IIF's constants added up in OTHERWISE.
            x = self.pick(names)
            out.append("%sDO CASE" % pad)
            for c in r.sample(range(-1, 4), r.randint(1, 4)):
                out.append("%sCASE %s = %d" % (pad, x, c))
                self.statement(names, arrays, depth + 1, out, fixed, where)
            if r.randrange(2):
                out.append("%sCASE %s %s %d" % (pad, x, self.pick(["<", ">", ">=", "<>"]), r.randint(-1, 3)))
                self.statement(names, arrays, depth + 1, out, fixed, where)
            out.append("%sOTHERWISE" % pad)
            out.append("%s  %s = %s + IIF(%s, %s, %s)" % (pad, target, target, self.condition(names),
                                                        self.pick(["5", "-1", "9223372036854775807", x]),
                                                        self.pick(["6", "0", '"t"'])))
            out.append("%sENDCASE" % pad)
        elif kind == 15 and arrays:
            # Two-dimensional elements with names as subscripts, and arithmetic on names.
            a, two = self.pick(arrays)
            index = ", ".join(self.pick(names) for _ in range(2 if two else 1))
            if r.randrange(2):
                out.append("%s%s[%s] = %s %s %s %s %s" % (pad, a, index, self.pick(names), self.pick(["*", "+", "-"]),
                                                         self.pick(names), self.pick(["+", "-", "*"]),
                                                         self.pick(names)))
            else:
                out.append("%s%s = %s + %s[%s]" % (pad, target, target, a, index))
        elif kind == 12 and len(counters) > 1:
            # A loop whose whole body adds to a variable, which then runs in one operation: limits
            # of every kind, counters near the ends of the 64-bit range, each pairing ending after a
            # few rounds.
            counter = self.pick(counters)
            total = self.pick([n for n in writable if n != counter])
            small = ["%d" % r.randint(-3, 40), "VAL(\"%d.5\")" % r.randint(-3, 20), ".NULL.", '"t"']
            start, limit, step = self.pick([
                (self.pick(["1", "-2"]), self.pick(small), self.pick(["", " STEP 3", " STEP -1", " STEP 0.5"])),
                ("9223372036854775800", "9223372036854775807", self.pick(["", " STEP 3"])),
                ("(-9223372036854775807 - 1)", self.pick(small), " STEP -1"),
                (self.pick(["1", "-2"]), self.pick(names), " STEP 9223372036854775807")])
            out.append("%sFOR %s = %s TO %s%s" % (pad, counter, start, limit, step))
            out.append("%s  %s = %s + %s" % (pad, total, total, self.pick(names + ["9223372036854775807"])))
            out.append("%sENDFOR" % pad)
        elif kind == 13 and where:
            out.append(self.show(pad, ['"at"', "where()"]))
        elif kind == 11:
            out.append("%s%s = %s %s %s" % (pad, target, self.pick(names), self.pick(["*", "%", "-"]),
                                            self.pick(["2", "7", "-3", "0", "1"])))
        else:
            out.append("%s%s = %s + 1" % (pad, target, target))

    def function(self, index):
        name = "f%d" % index
        nparams = self.r.randint(1, 3)
        params = ["p%d" % i for i in range(nparams)]
        if self.r.randrange(3) == 0:
            # Plain values only: integer arithmetic on the parameters, what the callee counts of
            # its arguments, and the return taken without the frame's general end.
            body = ["FUNCTION %s(%s)" % (name, ", ".join(params)), "  LOCAL l0", "  l0 = PCOUNT()"]
            if self.r.randrange(2):
                body.append("  l0 = l0 * 100 + PARAMETERS()")
            body.append("  RETURN %s" % self.value(params + ["l0"]))
            body.append("ENDFUNC")
            self.functions.append((name, nparams))
            return body
        locals_line = self.pick(["  LOCAL l0, e, lm[2, 3]", "  LOCAL l0, e, lm[2, 3], lt"])
        body = ["FUNCTION %s(%s)" % (name, ", ".join(params)), locals_line,
                "  l0 = 0", "  STORE 1 TO lm"]
        if locals_line.endswith("lt"):
            body.append('  lt = "text"')
        names = params + ["l0", "pv"]
        arrays = [("pa", False), ("pb", True), ("lm", True)]
        for _ in range(self.r.randint(2, 6)):
            self.statement(names, arrays, 1, body, where=True)
        if self.r.randrange(3) == 0:
            # Recursion with a bound the first parameter cannot escape: the depth counts down.
            body.append("  IF VARTYPE(p0) = \"N\" AND p0 > 0 AND p0 < 20")
            body.append("    RETURN %s(INT(p0) - 1%s) + 1" % (name, ", 0" * (nparams - 1)))
            body.append("  ENDIF")
        body.append(self.show("  ", ['"count"', "PCOUNT()"]))
        body.append("  RETURN %s" % self.value(names))
        body.append("ENDFUNC")
        self.functions.append((name, nparams))
        return body

    def main_body(self):
        """The statements of the program's body, declarations first."""
        names = ["a", "b", "c", "i", "j", "pv"]
        out = ["LOCAL a, b, c, i, j, e", "LOCAL la[4], lb[3, 3]", "PRIVATE pv", "DIMENSION pa(5), pb(4, 2)",
               "a = 1", "b = 2", "c = 3", "i = 1", "j = 2", "pv = 5", "STORE 1 TO la, lb, pa, pb"]
        if self.threaded:
            out.append("a = id")
        arrays = [("la", False), ("lb", True), ("pa", False), ("pb", True)]
        for _ in range(self.r.randint(8, 25)):
            # Most statements under a TRY of their own, so that an error does not end the run.
            if self.r.randrange(10):
                out.append("TRY")
                self.statement(names, arrays, 1, out)
                out.append("CATCH TO e")
                out.append(self.show("  ", ['"caught"', "e.ErrorNo", "e.Message"]))
                out.append("ENDTRY")
            else:
                self.statement(names, arrays, 0, out)
        out.append(self.show("", ["a", "b", "c", "i", "j", "pv", "PCOUNT()"]))
        out.append(self.show("", ["pa[1]", "pb[1, 1]", "la[1]", "lb[1, 1]"]))
        return out

    def program(self):
        funcs = [self.function(i) for i in range(self.r.randint(1, 4))]
        body = self.main_body()
        if self.threaded:
            # The body on three threads at once; an error that leaves it ends that thread's log.
            out = ["LOCAL w, k", "DIMENSION w(3)",
                   "FOR k = 1 TO 3", "  w[k] = CREATEOBJECT(\"Worker\", k)", "ENDFOR",
                   "FOR k = 1 TO 3", "  w[k].Start()", "ENDFOR",
                   "FOR k = 1 TO 3", "  w[k].Join()", "ENDFOR",
                   "FOR k = 1 TO 3", "  ? \"thread\", k", "  ?? w[k].Result", "ENDFOR",
                   "", "FUNCTION body(id)"]
            out.extend("  " + line for line in body)
            out.extend(["ENDFUNC", "",
                        "DEFINE CLASS Worker AS Thread", "  Id = 0", "  Result = \"\"",
                        "  FUNCTION Init(id)", "    This.Id = id", "  ENDFUNC",
                        "  FUNCTION Run()", "    LOCAL e", "    PRIVATE plog", "    plog = \"\"",
                        "    TRY", "      body(This.Id)", "    CATCH TO e",
                        "      plog = plog + \"left \" + TRANSFORM(e.ErrorNo) + \" \" + e.Message",
                        "    ENDTRY", "    This.Result = plog", "  ENDFUNC", "ENDDEFINE"])
        else:
            out = body
        # The stack the caller runs under: each frame's program and line, the helper's own left out.
        out.extend(["", "FUNCTION where()", "  LOCAL n, k, s", "  DIMENSION st(1)", "  n = ASTACKINFO(@st)",
                    "  s = \"\"", "  FOR k = 2 TO n", "    s = s + st[k, 3] + \":\" + TRANSFORM(st[k, 5]) + \" \"",
                    "  ENDFOR", "  RETURN s", "ENDFUNC"])
        for f in funcs:
            out.append("")
            out.extend(f)
        return "\n".join(out) + "\n"


def run(qzsh, path, slow):
    env = dict(os.environ)
    env.pop("QZ_TEST_SLOW_PATHS", None)
    if slow:
        env["QZ_TEST_SLOW_PATHS"] = "1"
    try:
        p = subprocess.run([qzsh, os.path.basename(path)], cwd=os.path.dirname(path), env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return "no end within 120 s", b"", b""
    return p.returncode, p.stdout, p.stderr


def main():
    qzsh = os.path.abspath(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for k in range(count):
            text = Gen(random.Random(seed * 100003 + k), k % 3 == 2).program()
            path = os.path.join(work, "gen%d.prg" % k)
            with open(path, "w") as f:
                f.write(text)
            fast = run(qzsh, path, False)
            slow = run(qzsh, path, True)
            if fast != slow:
                failures += 1
                print("program %d (seed %d) differs:" % (k, seed))
                print(text)
                for label, a, b in (("status", fast[0], slow[0]), ("stdout", fast[1], slow[1]),
                                    ("stderr", fast[2], slow[2])):
                    if a != b:
                        print("--- %s with fast paths:\n%s\n--- without:\n%s" % (label, a, b))
    print("%d programs, %d differ" % (count, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
