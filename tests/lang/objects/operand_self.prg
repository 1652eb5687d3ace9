* An Operand runs its expression on the caller's frame: one whose expression calls its own evaluate
* stops at the nesting limit (103) instead of running the native stack out.
LOCAL e
PRIVATE o
o = CREATEOBJECT("Operand")
o.Expression = "o.evaluate()"
TRY
  ? o.evaluate()
CATCH TO e
  ? "self", e.ErrorNo, e.Message
ENDTRY
* EVALUATE and an Operand calling each other meet the same limit.
o.Expression = "EVALUATE('o.evaluate()')"
TRY
  ? o.evaluate()
CATCH TO e
  ? "alternating", e.ErrorNo
ENDTRY
* The levels are given back: a plain expression still evaluates afterwards.
o.Expression = "6 * 7"
? "after", o.evaluate()
