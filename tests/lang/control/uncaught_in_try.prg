* An error that no CATCH takes is reported where it was raised, not at its TRY: past a WHEN that
* declines and a TRY with only FINALLY, it goes on from the failing statement and passes through
* each FINALLY once. CATCH TO e WHEN ... writes e only when its clause takes the error.
PRIVATE e
e = "before"
* The inner TRY has no clause for the error: the outer one takes it after the inner FINALLY.
TRY
  TRY
    ERROR 1098, "inner"
  CATCH TO e WHEN e.ErrorNo = 12
    ? "never"
  FINALLY
    ? "inner finally, e is", VARTYPE(e), e
  ENDTRY
CATCH TO e
  ? "outer took", e.ErrorNo, e.Message
ENDTRY
* A clause that declines leaves its TO variable as it was.
e = "kept"
TRY
  ERROR 1098, "x"
CATCH TO e WHEN .F.
  ? "never"
CATCH TO other WHEN e == "kept"
  ? "second clause", other.ErrorNo, e
ENDTRY
* The report names the failing statement of the called function, and each frame from there.
TRY
  ? "calling"
  fails()
  ? "never"
CATCH TO e WHEN .F.
  ? "never"
FINALLY
  ? "finally once"
ENDTRY
? "never"

FUNCTION fails
  LOCAL n
  n = 1
  n = n + "a"
ENDFUNC
