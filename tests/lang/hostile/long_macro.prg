* Texts compiled at run time past the compiler's bounds are refused early with 103, at a cost
* that does not grow with the text: an 8 MB expression as a macro and through EVALUATE, and a
* macro whose short lines continue each other into one too long. The program goes on.
m = "y = " + REPLICATE("1+", 4000000) + "1"
TRY
  &m
CATCH TO e
  ? "macro:", e.ErrorNo, e.Message
ENDTRY
TRY
  y = EVALUATE(REPLICATE("1+", 4000000) + "1")
CATCH TO e
  ? "evaluate:", e.ErrorNo
ENDTRY
m = "y = 0" + REPLICATE(" + 1 ;" + CHR(10), 100000)
TRY
  &m
CATCH TO e
  ? "continued:", e.ErrorNo
ENDTRY
* Below the bounds the same forms compile.
m = "y = " + REPLICATE("1+", 999) + "1"
&m
? "sum:", y
? "evaluated:", EVALUATE(REPLICATE("1+", 99) + "1")
