* An error that DESTROY raises when an assignment inside TRY lets go of the object's last
* reference is caught by that TRY, as that error; the object is not destroyed again and the
* program goes on after ENDTRY.
PUBLIC nDestroyed
nDestroyed = 0
o = CREATEOBJECT("Failing")
TRY
  o = .NULL.
  ? "not reached"
CATCH TO e
  ? "caught", e.ErrorNo, e.Message
ENDTRY
? "after", nDestroyed, VARTYPE(o)

* The same through a LOCAL, a STORE and a property; and from a procedure the TRY calls.
LOCAL oLocal
oLocal = CREATEOBJECT("Failing")
TRY
  oLocal = 5
CATCH TO e
  ? "local", e.ErrorNo, oLocal
ENDTRY
p = CREATEOBJECT("Failing")
TRY
  STORE "x" TO p
CATCH TO e
  ? "store", e.ErrorNo, p
ENDTRY
holder = CREATEOBJECT("Custom")
ADDPROPERTY(holder, "inner", CREATEOBJECT("Failing"))
TRY
  holder.inner = 0
CATCH TO e
  ? "property", e.ErrorNo, holder.inner
ENDTRY
declared = CREATEOBJECT("Holder")
TRY
  declared.inner = 1
CATCH TO e
  ? "declared property", e.ErrorNo, declared.inner
ENDTRY
TRY
  letgo()
  ? "not reached"
CATCH TO e
  ? "called", e.ErrorNo
ENDTRY
? "destroyed", nDestroyed
* Without a TRY around it the error is reported at the assignment's line.
q = CREATEOBJECT("Failing")
q = .NULL.
? "not reached"

PROCEDURE letgo
  LOCAL r
  r = CREATEOBJECT("Failing")
  r = .NULL.
ENDPROC

DEFINE CLASS Holder AS Custom
  inner = .NULL.
  PROCEDURE Init
    This.inner = CREATEOBJECT("Failing")
  ENDPROC
ENDDEFINE

DEFINE CLASS Failing AS Custom
  PROCEDURE Destroy
    nDestroyed = nDestroyed + 1
    ERROR 1098
  ENDPROC
ENDDEFINE
