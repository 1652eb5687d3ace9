* Code that runs in a loop of its own on the caller's frame (a macro, EVALUATE, a CATCH clause's
* WHEN test) and INIT run by CREATEOBJECT: what they return and raise reaches the same places as
* from code the frame's own loop runs.
LOCAL o, e, x, c
o = CREATEOBJECT("Probe", 3)
* A RETURN in a macro's text ends the frame that runs the macro, with or without a value.
? "macro return", o.Returns("RETURN 7"), o.Returns("RETURN"), o.Returns("x = 1")
* A method called from a macro's text, on a LOCAL of the frame, and its error taken by the
* frame's TRY around the macro.
? "macro call", o.Calls("n = o.Twice(4)"), o.Calls("n = o.Fails()")
* An operator's error in a macro, taken there; the statement after it does not run.
x = "before"
c = "x = 1 + 'a'"
TRY
  &c
  x = "after"
CATCH TO e
  ? "macro error", e.ErrorNo, x
ENDTRY
* EVALUATE of a method call that raises: the caller's TRY takes it.
TRY
  ? EVALUATE("o.Fails()")
CATCH TO e
  ? "evaluate", e.ErrorNo
ENDTRY
* A WHEN test that calls methods: one that answers, one that raises (the error leaves the TRY),
* one that THROWs (the value leaves the test as a THROW of the TRY).
TRY
  ERROR 1098
CATCH TO e WHEN o.Twice(1) = 2
  ? "when", e.ErrorNo
ENDTRY
TRY
  TRY
    ERROR 1098
  CATCH TO e WHEN o.Fails()
    ? "never"
  ENDTRY
CATCH TO e
  ? "when raised", e.ErrorNo
ENDTRY
TRY
  TRY
    ERROR 1098
  CATCH TO e WHEN o.Throws()
    ? "never"
  ENDTRY
CATCH TO e
  ? "when threw", e.ErrorNo, e.UserValue
ENDTRY
* INIT run at creation: an error ends the object (its DESTROY runs) before the caller's TRY takes
* it, and the variable keeps what it held; an INIT that assigns THIS still makes the object.
x = "kept"
TRY
  x = CREATEOBJECT("Probe", -1)
CATCH TO e
  ? "init error", e.ErrorNo, x
ENDTRY
x = CREATEOBJECT("Probe", -2)
? "init replaced THIS", x.K

DEFINE CLASS Probe AS Custom
  K = 0
  FUNCTION Init(n)
    THIS.K = n
    IF n = -1
      ERROR 1098
    ENDIF
    IF n = -2
      THIS = .NULL.
    ENDIF
  ENDFUNC
  FUNCTION Destroy()
    IF THIS.K < 0
      ? "destroy", THIS.K
    ENDIF
  ENDFUNC
  FUNCTION Returns(cText)
    &cText
    RETURN "not returned"
  ENDFUNC
  FUNCTION Calls(cText)
    LOCAL o, n, e
    o = THIS
    n = 0
    TRY
      &cText
    CATCH TO e
      RETURN "caught " + TRANSFORM(e.ErrorNo)
    ENDTRY
    RETURN n
  ENDFUNC
  FUNCTION Twice(n)
    RETURN n * 2
  ENDFUNC
  FUNCTION Fails()
    ERROR 1098
  ENDFUNC
  FUNCTION Throws()
    THROW "from the test"
  ENDFUNC
ENDDEFINE
