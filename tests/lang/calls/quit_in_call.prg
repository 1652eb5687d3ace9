* QUIT two calls down ends the program at once, after the frames on the way are released.
LOCAL i
FOR i = 1 TO 3
  ? "call", i
  outer(i)
ENDFOR
? "never"

PROCEDURE outer(k)
  LOCAL o
  o = CREATEOBJECT("Noisy")
  inner(k)
ENDPROC

PROCEDURE inner(k)
  IF k = 2
    QUIT
  ENDIF
ENDPROC

DEFINE CLASS Noisy AS Custom
  PROCEDURE Destroy
    ? "released"
  ENDPROC
ENDDEFINE
