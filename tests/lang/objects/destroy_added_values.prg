* Releasing an object lets go of every added property's value, for a few properties and for many:
* each held object's DESTROY runs once, when its holder goes, and not before.
PUBLIC gone
LOCAL o, i, n, k
LOCAL ARRAY counts[4]
counts[1] = 1
counts[2] = 7
counts[3] = 8
counts[4] = 20
FOR k = 1 TO 4
  n = counts[k]
  gone = 0
  o = CREATEOBJECT("Empty")
  FOR i = 1 TO n
    ADDPROPERTY(o, "p" + TRANSFORM(i), CREATEOBJECT("Counted"))
  ENDFOR
  ADDPROPERTY(o, "text", "kept")
  ? n, gone
  o = .NULL.
  ? n, gone
ENDFOR

DEFINE CLASS Counted AS Custom
  PROCEDURE Destroy
    gone = gone + 1
  ENDPROC
ENDDEFINE
