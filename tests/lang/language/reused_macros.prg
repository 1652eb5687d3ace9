* A macro line or an EVALUATE text that comes back means what it would mean compiled afresh: the
* value and type of what it names now, the variables visible where it runs now (a PRIVATE that
* shadows, a LOCAL), the functions of the module it runs in (the same text at the same line and
* column of two files calls each file's own), a text of several lines with its own #define, and
* an error from the same text again each time it runs.
LOCAL i, t, n, e, cmd
PRIVATE cName, amount, other, x
amount = 5
other = 100
cName = "amount"
t = 0
FOR i = 1 TO 6
  cName = IIF(i % 2 = 0, "other", "amount")
  t = t + &cName
ENDFOR
? "alternating names", t

* The same text while the variable's type changes.
FOR i = 1 TO 4
  x = IIF(i = 1, 7, IIF(i = 2, "text", IIF(i = 3, DATE(2024, 2, 29), .NULL.)))
  cmd = "t = x"
  &cmd
  ? "type", i, VARTYPE(t), t, VARTYPE(EVALUATE("x")), EVALUATE("x")
ENDFOR

* A type error from the same line again and again, then none once the type fits.
amount = "five"
cName = "amount"
FOR i = 1 TO 3
  TRY
    t = 0
    t = t + &cName
    ? "never"
  CATCH TO e
    ? "caught", i, e.ErrorNo, e.Message
  ENDTRY
ENDFOR
amount = 5
t = 0
t = t + &cName
? "fits again", t

* A PRIVATE of the caller shadows the variable the text names; the same line then sees it.
? "plain", add_named("amount")
? "shadowed", shadowing()
? "plain again", add_named("amount")

* A LOCAL of the frame that runs the text.
? "local", with_local()

* The same text in two files, at the same line and column: each calls its own helper.
DO reused_macro_mod_a
DO reused_macro_mod_b
DO reused_macro_mod_a
DO reused_macro_mod_c

* Several lines with a #define of their own; the define is not seen by the single line after.
PRIVATE K
K = "variable K"
cmd = "#define K 42" + CHR(13) + CHR(10) + "t = K"
FOR i = 1 TO 2
  &cmd
  ? "define", i, t
ENDFOR
cmd = "t = K"
&cmd
? "no define", t

* A syntax error each time, from a macro line and from EVALUATE.
FOR i = 1 TO 2
  TRY
    cmd = "t = 1 +* 2"
    &cmd
  CATCH TO e
    ? "macro syntax", i, e.ErrorNo
  ENDTRY
  TRY
    t = EVALUATE("1 +* 2")
  CATCH TO e
    ? "evaluate syntax", i, e.ErrorNo
  ENDTRY
ENDFOR

* EVALUATE of one formula over changing values, in this frame and in a called one.
n = 0
FOR i = 1 TO 200
  x = i % 7
  n = n + EVALUATE("x * 2 + LEN(TRANSFORM(x)) - 1")
ENDFOR
? "formula", n
? "called", in_callee()

FUNCTION add_named(cWhich)
  LOCAL r
  r = 0
  r = r + &cWhich
  RETURN r
ENDFUNC

FUNCTION shadowing
  PRIVATE amount
  amount = 1000
  RETURN add_named("amount")
ENDFUNC

FUNCTION with_local
  LOCAL amount, r, c
  amount = -1
  c = "r = amount * 2"
  &c
  RETURN r
ENDFUNC

FUNCTION in_callee
  LOCAL x
  x = "own"
  RETURN EVALUATE("x")
ENDFUNC
