* Integer arithmetic on LOCALs and parameters read by name and on constants, inside functions run
* from a loop: sums, differences, products and remainders at the edges of the 64-bit range turn
* into numbers as they overflow, a remainder by 0 and a text operand raise their errors, a null
* gives null, and values of other types go the general way; then the returns of frames that hold
* texts, arrays, references, PRIVATE variables and TRY handlers, and an error no TRY takes, three
* calls down, reported at its place.
LOCAL aPairs[14, 2], k, e, s, t, x

aPairs[1, 1] = 9223372036854775807
aPairs[1, 2] = 1
aPairs[2, 1] = -9223372036854775807 - 1
aPairs[2, 2] = -1
aPairs[3, 1] = -9223372036854775807
aPairs[3, 2] = 2
aPairs[4, 1] = 3037000499
aPairs[4, 2] = 3037000499
aPairs[5, 1] = 3037000500
aPairs[5, 2] = -3037000500
aPairs[6, 1] = 7
aPairs[6, 2] = 0
aPairs[7, 1] = -7
aPairs[7, 2] = 2
aPairs[8, 1] = 7
aPairs[8, 2] = -2
aPairs[9, 1] = -7
aPairs[9, 2] = -2
aPairs[10, 1] = 0
aPairs[10, 2] = -1
aPairs[11, 1] = 5
aPairs[11, 2] = 2.5
aPairs[12, 1] = 5
aPairs[12, 2] = "x"
aPairs[13, 1] = 5
aPairs[13, 2] = .NULL.
aPairs[14, 1] = $2.50
aPairs[14, 2] = 3

FOR k = 1 TO ALEN(aPairs, 1)
  ? "pair", k
  ?? " +", arith(aPairs[k, 1], aPairs[k, 2], 1)
  ?? " -", arith(aPairs[k, 1], aPairs[k, 2], 2)
  ?? " *", arith(aPairs[k, 1], aPairs[k, 2], 3)
  ?? " %", arith(aPairs[k, 1], aPairs[k, 2], 4)
  ?? " k", consts(aPairs[k, 1])
  ?? " c", chain(aPairs[k, 1], aPairs[k, 2], 3)
ENDFOR

* A LOCAL passed by reference: the callee's operand is a reference.
x = 9223372036854775806
? "reference", byref(@x), x

* Returns of frames whose slots hold other than plain values, and of frames with PRIVATE
* variables, TRY handlers, missing and counted arguments.
s = 0
FOR k = 1 TO 3
  s = s + plain(k) + texts(k) + arrays(k) + privates(k) + handlers(k)
ENDFOR
? "returns", s, missing(1), missing(), missing(1, 2), PCOUNT(), counts(1, 2, 3)
t = ""
FOR k = 1 TO 3
  t = t + word(k)
ENDFOR
? "texts", t

* Too many arguments.
TRY
  ? plain(1, 2)
CATCH TO e
  ? "arguments", e.ErrorNo
ENDTRY

* Recursion past the frame limit, caught where it started.
TRY
  ? down(0, 200)
CATCH TO e
  ? "depth", e.ErrorNo
ENDTRY
? "after", down(0, 50)

* An error no TRY takes: a text added to an integer three calls down.
? "last", outer("x")

FUNCTION arith(a, b, nOp)
  LOCAL e
  TRY
    DO CASE
    CASE nOp = 1
      RETURN shown(a + b)
    CASE nOp = 2
      RETURN shown(a - b)
    CASE nOp = 3
      RETURN shown(a * b)
    OTHERWISE
      RETURN shown(a % b)
    ENDCASE
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION consts(a)
  LOCAL e
  TRY
    RETURN shown(a + 1) + shown(a - 1) + shown(a * 7) + shown(a * -3) + shown(a % 1000) + shown(a % -1) ;
        + shown(a * 3037000499)
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION chain(a, b, c)
  LOCAL e
  TRY
    RETURN shown((a + b) * c % 1000) + shown(c * a - b) + shown(c % b)
  CATCH TO e
    RETURN "error " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION shown(v)
  RETURN " " + VARTYPE(v) + ":" + TRANSFORM(v)
ENDFUNC

FUNCTION byref(n)
  n = n + 1
  RETURN shown(n * 1) + shown(n + 1)
ENDFUNC

FUNCTION plain(n)
  LOCAL m
  m = n * 2
  RETURN m + n
ENDFUNC

FUNCTION texts(n)
  LOCAL c
  c = REPLICATE("z", n)
  RETURN LEN(c) + n
ENDFUNC

FUNCTION arrays(n)
  LOCAL a[2]
  a[1] = n
  RETURN a[1] * 10
ENDFUNC

FUNCTION privates(n)
  PRIVATE pn
  pn = n
  RETURN seen() + n
ENDFUNC

FUNCTION seen()
  RETURN pn * 100
ENDFUNC

FUNCTION handlers(n)
  LOCAL e
  TRY
    RETURN n * 1000
  CATCH TO e
    RETURN -1
  ENDTRY
ENDFUNC

FUNCTION missing(a, b)
  RETURN TRANSFORM(PCOUNT()) + "/" + TRANSFORM(PARAMETERS()) + "/" + VARTYPE(a) + VARTYPE(b)
ENDFUNC

FUNCTION counts(a, b, c)
  LOCAL n
  n = TRANSFORM(plain(a)) + missing(b)
  RETURN TRANSFORM(PCOUNT()) + TRANSFORM(PARAMETERS()) + n
ENDFUNC

FUNCTION word(n)
  RETURN CHR(64 + n) + TRANSFORM(n)
ENDFUNC

FUNCTION down(n, nLimit)
  IF n >= nLimit
    RETURN n
  ENDIF
  RETURN down(n + 1, nLimit) - 1
ENDFUNC

FUNCTION outer(n)
  RETURN middle(n) + 1
ENDFUNC

FUNCTION middle(n)
  RETURN inner(n, 2) * 2
ENDFUNC

FUNCTION inner(a, b)
  RETURN 7 % (b + a)
ENDFUNC
