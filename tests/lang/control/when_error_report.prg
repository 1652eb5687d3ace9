* An error raised by a CATCH test (its WHEN) is reported where the test failed, at the operator, as
* the same expression in an IF is; the TRY's FINALLY statements still run once, and the trace
* names each frame from there.
LOCAL e, x
x = "a"
* Taken by an outer TRY, the test's error is the one its clause sees.
TRY
  TRY
    ERROR 11
  CATCH TO e WHEN e.ErrorNo + x > 0
    ? "never"
  ENDTRY
CATCH TO e
  ? "outer took", e.ErrorNo, e.Message
ENDTRY
? "calling"
tested(x)
? "never"

PROCEDURE tested(x)
  LOCAL e
  TRY
    ERROR 11
  CATCH TO e WHEN e.ErrorNo = 12
    ? "never"
  CATCH TO e WHEN .T. .AND. e.ErrorNo + x > 0
    ? "never"
  FINALLY
    ? "finally once"
  ENDTRY
ENDPROC
