* Four workers write the properties of one shared object of a program class at once: each its
* own property (numbers, then texts, whose old values are let go as they are replaced) and one
* property they all write. Every worker's last write is there at the end.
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
? box.T1, box.T2, box.T3, box.T4
s = box.Common
? INLIST(s, "w1-2000", "w2-2000", "w3-2000", "w4-2000")

DEFINE CLASS Box AS Custom
  P1 = 0
  P2 = 0
  P3 = 0
  P4 = 0
  T1 = ""
  T2 = ""
  T3 = ""
  T4 = ""
  Common = ""
ENDDEFINE

DEFINE CLASS Writer AS Thread
  Target = .NULL.
  Id = 0
  FUNCTION Init(target, id)
    This.Target = target
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, o
    o = This.Target
    FOR i = 1 TO 2000
      DO CASE
        CASE This.Id = 1
          o.P1 = i
          o.T1 = "t1-" + TRANSFORM(i)
        CASE This.Id = 2
          o.P2 = i
          o.T2 = "t2-" + TRANSFORM(i)
        CASE This.Id = 3
          o.P3 = i
          o.T3 = "t3-" + TRANSFORM(i)
        OTHERWISE
          o.P4 = i
          o.T4 = "t4-" + TRANSFORM(i)
      ENDCASE
      o.Common = "w" + TRANSFORM(This.Id) + "-" + TRANSFORM(i)
    ENDFOR
  ENDFUNC
ENDDEFINE
