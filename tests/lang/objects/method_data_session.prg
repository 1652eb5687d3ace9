* A method runs in the data session its object was made in, whichever session is current when it
* is called, and the caller's session is current again afterwards, also after an error.
LOCAL oSession, oHere, oThere, x
oHere = CREATEOBJECT("Probe")
oSession = CREATEOBJECT("Session")
SET DATASESSION TO oSession.DataSessionId
oThere = CREATEOBJECT("Probe")
? "made in", oHere.Made, oThere.Made
* From the second session: the first object goes back to its own, the second stays.
? "from", SET("DATASESSION"), "->", oHere.Where(), oThere.Where(), "back in", SET("DATASESSION")
SET DATASESSION TO 1
? "from", SET("DATASESSION"), "->", oHere.Where(), oThere.Where(), "back in", SET("DATASESSION")
TRY
  oThere.Fail()
CATCH TO x
  ? "error", x.ErrorNo, "back in", SET("DATASESSION")
ENDTRY
* A method that calls a method of an object of the other session.
? "nested", oHere.Ask(oThere), "back in", SET("DATASESSION")
* A collection made in the second session works in it too.
SET DATASESSION TO oSession.DataSessionId
LOCAL c
c = CREATEOBJECT("Collection")
SET DATASESSION TO 1
c.Add(oThere.Where(), "k")
? "collection", c.Item("k"), c.Count, SET("DATASESSION")

DEFINE CLASS Probe AS Custom
  Made = 0
  PROCEDURE Init
    THIS.Made = SET("DATASESSION")
  ENDPROC
  FUNCTION Where
    RETURN SET("DATASESSION")
  ENDFUNC
  FUNCTION Ask(oOther)
    RETURN TRANSFORM(SET("DATASESSION")) + "/" + TRANSFORM(oOther.Where()) + "/" + TRANSFORM(SET("DATASESSION"))
  ENDFUNC
  PROCEDURE Fail
    ERROR 1098
  ENDPROC
ENDDEFINE
