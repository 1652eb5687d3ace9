* Four workers write one property of a shared object of a program class at once, each from a
* LOCAL holding a text of its own (the old texts are let go as they are replaced), and each its
* own property from a LOCAL number. Every worker's last number is there at the end, and the shared
* property holds one worker's last text. Reads of the shared property meanwhile find whole texts.
LOCAL box, w, i, s
box = CREATEOBJECT("Box")
DIMENSION w(4)
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("Writer", box, i)
ENDFOR
FOR i = 1 TO 4
  w[i].Start()
ENDFOR
FOR i = 1 TO 4
  w[i].Join()
ENDFOR
? box.P1, box.P2, box.P3, box.P4
s = box.Common
? INLIST(s, "w1-3000", "w2-3000", "w3-3000", "w4-3000")
? w[1].Torn + w[2].Torn + w[3].Torn + w[4].Torn

DEFINE CLASS Box AS Custom
  P1 = 0
  P2 = 0
  P3 = 0
  P4 = 0
  Common = ""
ENDDEFINE

DEFINE CLASS Writer AS Thread
  Target = .NULL.
  Id = 0
  Torn = 0
  FUNCTION Init(target, id)
    This.Target = target
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, o, s, n, t
    o = This.Target
    n = This.Id
    FOR i = 1 TO 3000
      s = "w" + TRANSFORM(n) + "-" + TRANSFORM(i)
      o.Common = s
      o.Common = "constant"
      o.Common = s
      t = o.Common
      IF !(t == "constant" OR LEFT(t, 1) == "w" AND "-" $ t)
        This.Torn = This.Torn + 1
      ENDIF
      DO CASE
        CASE n = 1
          o.P1 = i
        CASE n = 2
          o.P2 = i
        CASE n = 3
          o.P3 = i
        OTHERWISE
          o.P4 = i
      ENDCASE
    ENDFOR
  ENDFUNC
ENDDEFINE
