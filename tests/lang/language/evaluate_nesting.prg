* EVALUATE and TYPE run on the caller's frame, so no frame limit bounds a text that evaluates
* itself: past 128 levels they raise 103 instead of running the native stack out.
LOCAL e, i, name
* A chain of 120 nested EVALUATEs, v120 = "EVALUATE(v119)" down to v1 = "1".
v1 = "1"
FOR i = 2 TO 120
  name = "v" + LTRIM(STR(i))
  &name = "EVALUATE(v" + LTRIM(STR(i - 1)) + ")"
ENDFOR
? "chain of 120", EVALUATE(v120)
x = "EVALUATE(x)"
TRY
  ? EVALUATE(x)
CATCH TO e
  ? "self", e.ErrorNo, e.Message
ENDTRY
* The levels are given back on the way out: the chain runs again, also inside a procedure's frame.
? "again", EVALUATE(v120), inside()
* TYPE turns the error of the innermost level into "U"; each level above names a text.
x = "TYPE(x)"
? "TYPE", TYPE(x)
* Recursion that alternates frames and EVALUATE stops at one of the two limits.
TRY
  ? recurse()
CATCH TO e
  ? "alternating", e.ErrorNo
ENDTRY
? "chain after all", EVALUATE(v120)
* The levels are counted per thread: a language thread meets the same limit.
w = CREATEOBJECT("SelfEvaluating")
w.Start()
w.Join()
? "thread", w.Result

FUNCTION inside
  RETURN EVALUATE("EVALUATE(v120)")
ENDFUNC

FUNCTION recurse
  RETURN EVALUATE("EVALUATE('recurse()')")
ENDFUNC

DEFINE CLASS SelfEvaluating AS Thread
  Result = ""
  FUNCTION Run()
    PRIVATE x
    x = "EVALUATE(x)"
    TRY
      EVALUATE(x)
    CATCH TO e
      This.Result = e.ErrorNo
    ENDTRY
  ENDFUNC
ENDDEFINE
