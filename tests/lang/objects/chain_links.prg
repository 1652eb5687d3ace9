* Objects whose classes chain several program classes and a native one, made and dropped again
* and again: each link keeps its own properties from the defaults on, hooks of a parent's property
* start from the parent's value, and DESTROY sees the whole object at its end. Chains of 2, 8 and
* 11 links on Custom, and chains on Empty and Collection.
LOCAL o, i, e
LOCAL ARRAY aList[1]
FOR i = 1 TO 3
  o = CREATEOBJECT("H2")
  ? "H2:", o.V, o.W, o.Class, o.Tag
  o.V = i
  ? "H2 written:", o.V
ENDFOR
FOR i = 1 TO 2
  o = CREATEOBJECT("S7", i)
  ? "S7:", o.P1, o.P2, o.P3, o.P4, o.P5, o.P6, o.P7, o.Sum(), o.Name
ENDFOR
FOR i = 1 TO 2
  o = CREATEOBJECT("L10", i)
  ? "L10:", o.P1, o.P5, o.P10, o.T1, o.T10, o.Sum()
ENDFOR
o = CREATEOBJECT("E2")
? "E2:", o.A, o.B, AMEMBERS(aList, o)
o = CREATEOBJECT("K2")
o.Add("x", "kx")
? "K2:", o.Count, o.Item("kx"), o.Extra
* INIT failing: the object is dropped whole.
FOR i = 1 TO 2
  TRY
    o = CREATEOBJECT("Failing", i)
  CATCH TO e
    ? "failing:", e.ErrorNo
  ENDTRY
ENDFOR
o = .NULL.
? "end"

DEFINE CLASS H1 AS Custom
  V = 5
  W = "w"
ENDDEFINE

DEFINE CLASS H2 AS H1
  FUNCTION V_access()
    RETURN This.V * 10
  ENDFUNC
ENDDEFINE

DEFINE CLASS S1 AS Custom
  P1 = 1
  FUNCTION Init(n)
    This.P1 = n
    This.Tag = "s" + TRANSFORM(n)
  ENDFUNC
  FUNCTION Sum()
    RETURN This.P1 + This.P2 + This.P3 + This.P4 + This.P5 + This.P6 + This.P7
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.Class, This.Tag, This.Sum()
  ENDFUNC
ENDDEFINE
DEFINE CLASS S2 AS S1
  P2 = 2
ENDDEFINE
DEFINE CLASS S3 AS S2
  P3 = 3
ENDDEFINE
DEFINE CLASS S4 AS S3
  P4 = 4
ENDDEFINE
DEFINE CLASS S5 AS S4
  P5 = 5
ENDDEFINE
DEFINE CLASS S6 AS S5
  P6 = 6
ENDDEFINE
DEFINE CLASS S7 AS S6
  P7 = 7
  FUNCTION Sum()
    RETURN DODEFAULT() * 100
  ENDFUNC
ENDDEFINE

DEFINE CLASS L1 AS Custom
  P1 = 1
  T1 = "one"
  FUNCTION Init(n)
    This.P10 = This.P10 + n
  ENDFUNC
  FUNCTION Sum()
    RETURN This.P1 + This.P5 + This.P10
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.Class, This.P10
  ENDFUNC
ENDDEFINE
DEFINE CLASS L2 AS L1
ENDDEFINE
DEFINE CLASS L3 AS L2
ENDDEFINE
DEFINE CLASS L4 AS L3
ENDDEFINE
DEFINE CLASS L5 AS L4
  P5 = 5
ENDDEFINE
DEFINE CLASS L6 AS L5
ENDDEFINE
DEFINE CLASS L7 AS L6
ENDDEFINE
DEFINE CLASS L8 AS L7
ENDDEFINE
DEFINE CLASS L9 AS L8
ENDDEFINE
DEFINE CLASS L10 AS L9
  P10 = 10
  T10 = "ten"
ENDDEFINE

DEFINE CLASS E1 AS Empty
  A = "a"
ENDDEFINE
DEFINE CLASS E2 AS E1
  B = "b"
ENDDEFINE

DEFINE CLASS K1 AS Collection
  Extra = "k1"
ENDDEFINE
DEFINE CLASS K2 AS K1
ENDDEFINE

DEFINE CLASS Failing AS S7
  Big = ""
  FUNCTION Init(n)
    This.Big = REPLICATE("b", 100)
    ERROR 1098, "init " + TRANSFORM(n)
  ENDFUNC
ENDDEFINE
