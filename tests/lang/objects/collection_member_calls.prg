* Add and Item through one call site on a plain Collection and on program classes derived from
* it: overrides run (THIS is the derived object, DODEFAULT reaches the native member), members not
* overridden reach the native ones, and the errors are the same either way.
LOCAL aKinds, aSel, c, k, i, x, line
DIMENSION aKinds(3)
aKinds[1] = "Collection"
aKinds[2] = "Counted"
aKinds[3] = "Plain"
DIMENSION aSel(5)
aSel[1] = "nokey"
aSel[2] = "K2"
aSel[3] = 0
aSel[4] = 6
aSel[5] = .T.
FOR k = 1 TO 3
  c = CREATEOBJECT(aKinds[k])
  FOR i = 1 TO 3
    c.Add(i * 10, "k" + TRANSFORM(i))
  ENDFOR
  c.Add("no key")
  c.Add(-1, "K1")
  line = aKinds[k] + ":"
  * By key, by position (integer and numeric), keys that differ only in case.
  line = line + " " + TRANSFORM(c.Item("k2")) + " " + TRANSFORM(c.Item(2)) + " " + TRANSFORM(c.Item(2.0))
  line = line + " " + TRANSFORM(c.Item("k1")) + " " + TRANSFORM(c.Item("K1")) + " " + c.Item(4)
  ? line, c.Count
  FOR i = 1 TO ALEN(aSel)
    TRY
      ? "  Item", aSel[i], c.Item(aSel[i])
    CATCH TO x
      ? "  Item", aSel[i], "error", x.ErrorNo, x.Message
    ENDTRY
  ENDFOR
  TRY
    c.Add(1, "k3")
  CATCH TO x
    ? "  Add again error", x.ErrorNo, x.Message, c.Count
  ENDTRY
  TRY
    c.Add()
  CATCH TO x
    ? "  Add() error", x.ErrorNo, c.Count
  ENDTRY
ENDFOR
* The overrides counted their calls; a derived Item answers for a key it does not have.
c = CREATEOBJECT("Counted")
c.Add(1, "a")
? c.Item("a"), c.Item("zz"), c.Adds, c.Items

DEFINE CLASS Counted AS Collection
  Adds = 0
  Items = 0
  PROCEDURE Add(vValue, cKey)
    THIS.Adds = THIS.Adds + 1
    DO CASE
      CASE PCOUNT() > 1
        DODEFAULT(vValue, cKey)
      CASE PCOUNT() = 1
        DODEFAULT(vValue)
      OTHERWISE
        DODEFAULT()
    ENDCASE
  ENDPROC
  FUNCTION Item(vSel)
    THIS.Items = THIS.Items + 1
    IF VARTYPE(vSel) == "C" AND vSel == "zz"
      RETURN "default"
    ENDIF
    RETURN DODEFAULT(vSel)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Plain AS Collection
  Tag = "plain"
ENDDEFINE
