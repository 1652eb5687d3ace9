* DO CASE over one LOCAL compared with integer constants: the first CASE that holds runs, also
* when a later one holds too; tests of other kinds among them keep their order; a CASE's body that
* changes the LOCAL leads out of the DO CASE, not into another CASE; the LOCAL holding a number
* with decimals, a text or .NULL. is compared as the operator compares it. IIF's constants added
* into a LOCAL, and a LOCAL's remainder, product and difference with a constant stored into one,
* are integers while they fit and numbers with decimals beyond. The last error is not caught: its
* report names the line and the function.
LOCAL k, i, s, e, t, n
s = ""
FOR i = -3 TO 9
  k = i % 5 - 1
  DO CASE
  CASE k = 0
    s = s + "a"
  CASE k = 1
    s = s + "b"
    k = 0
  CASE k = 1
    s = s + "never"
  CASE k < 0
    s = s + "n"
  CASE k >= 3
    s = s + "c"
  CASE k <> 2
    s = s + "never"
  OTHERWISE
    s = s + "o"
  ENDCASE
  s = s + TRANSFORM(k)
ENDFOR
? s
FOR i = 1 TO 6
  k = ICHOICE(i)
  TRY
    DO CASE
    CASE k = 1
      ? i, "one"
    CASE k = 2
      ? i, "two"
    CASE k > 2
      ? i, "more"
    OTHERWISE
      ? i, "other"
    ENDCASE
  CATCH TO e
    ? i, "error", e.ErrorNo
  ENDTRY
ENDFOR
* The sum of IIF's constants: integers while they fit, then a number with decimals.
t = 0
n = 9223372036854775800
FOR i = 1 TO 4
  t = t + IIF(i > 2, 5, 6)
  n = n + IIF(i > 2, 5, 1)
ENDFOR
? t, n
n = "x"
TRY
  n = n + IIF(t > 0, 1, 2)
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
* k = i % c, i * c, i - c into a LOCAL: integers, the overflow, the divisor 0.
i = 9223372036854775807
k = i % 10
? k, i % -10, -7 % 3, (-i - 1) % -1
k = i * 2
? k
k = i - -1
? k
? pick(0)
? pick("x")

FUNCTION ICHOICE(n)
  DO CASE
  CASE n = 1
    RETURN 1.0
  CASE n = 2
    RETURN 2
  CASE n = 3
    RETURN 2.5
  CASE n = 4
    RETURN "2"
  CASE n = 5
    RETURN .NULL.
  ENDCASE
  RETURN 0
ENDFUNC

FUNCTION pick(d)
  LOCAL i, k
  i = 7
  k = i % d
  RETURN k
ENDFUNC
