* The frame limit: a recursion that goes past it raises 103 at the call that would pass it, the
* frames on the way are released, and calls work again afterwards; a macro, EVALUATE and a
* RETURN given by a macro inside called functions.
LOCAL e, reached, c
PRIVATE deepest
deepest = 0
TRY
  ? endless(1)
CATCH TO e
  ? "limit", e.ErrorNo, deepest
ENDTRY
? "again", endless_to(20)
TRY
  ? via_evaluate(5)
CATCH TO e
  ? "never", e.ErrorNo
ENDTRY
? "evaluate", via_evaluate(3)
? "macro return", macro_return(4)
c = "macro_call(2)"
? "macro call", &c
? "destroy at return", destroys()
TRY
  ? fails_at_return()
CATCH TO e
  ? "destroy error", e.ErrorNo
ENDTRY
? "end", deepest

FUNCTION endless(k)
  deepest = k
  RETURN endless(k + 1)
ENDFUNC

FUNCTION endless_to(k)
  IF k = 0
    RETURN "back"
  ENDIF
  RETURN endless_to(k - 1)
ENDFUNC

FUNCTION via_evaluate(k)
  IF k = 0
    RETURN "evaluated"
  ENDIF
  RETURN EVALUATE("via_evaluate(" + TRANSFORM(k - 1) + ")")
ENDFUNC

FUNCTION macro_return(k)
  LOCAL cmd
  cmd = "RETURN " + TRANSFORM(k * 100)
  &cmd
  RETURN -1
ENDFUNC

FUNCTION macro_call(k)
  RETURN k + macro_return(k)
ENDFUNC

FUNCTION destroys()
  LOCAL o
  o = CREATEOBJECT("Quiet")
  RETURN "kept"
ENDFUNC

FUNCTION fails_at_return()
  LOCAL o
  o = CREATEOBJECT("Failing")
  RETURN "lost"
ENDFUNC

DEFINE CLASS Quiet AS Custom
  PROCEDURE Destroy
    ?? "quiet "
  ENDPROC
ENDDEFINE

DEFINE CLASS Failing AS Custom
  PROCEDURE Destroy
    ERROR 1098
  ENDPROC
ENDDEFINE
