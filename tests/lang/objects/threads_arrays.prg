* Arrays shared by eight language threads: read through a class property, an added property, a
* Collection and a Map while the owner holds them, and written element by element by every thread
* into one array property (each thread its own elements): no read sees a wrong element, no write
* is lost.
LOCAL h, c, m, w, i, n, total
h = CREATEOBJECT("Holder")
ADDPROPERTY(h, "Added[8]")
FOR i = 1 TO 8
  h.Added[i] = i * 10
ENDFOR
c = CREATEOBJECT("Collection")
c.Add(h.Arr, "arr")
m = CREATEOBJECT("Map")
m["arr"] = h.Arr
DIMENSION w(8)
FOR i = 1 TO 8
  w[i] = CREATEOBJECT("Sharer", h, c, m, i)
ENDFOR
FOR i = 1 TO 8
  w[i].Start()
ENDFOR
total = 0
FOR i = 1 TO 8
  w[i].Join()
  total = total + w[i].Wrong
ENDFOR
? "wrong reads:", total
* Every thread's elements survive, in the class property and in the added one.
n = 0
FOR i = 1 TO 4000
  IF VARTYPE(h.Out[i]) = "N" AND VARTYPE(h.Added2[i]) = "N" AND h.Out[i] = i AND h.Added2[i] = -i
    n = n + 1
  ENDIF
ENDFOR
? "elements kept:", n, ALEN(h.Out), ALEN(h.Added2)
* A two-dimensional element and the errors of an element write stay what they were.
h.Grid[2, 3] = "b3"
? h.Grid[2, 3], h.Grid[6], VARTYPE(h.Grid[1, 1])
TRY
  h.Grid[3, 1] = 1
CATCH TO x
  ? "row out of range:", x.ErrorNo
ENDTRY
TRY
  h.Grid[1, 4] = 1
CATCH TO x
  ? "column out of range:", x.ErrorNo
ENDTRY
TRY
  h.Out[0] = 1
CATCH TO x
  ? "element 0:", x.ErrorNo
ENDTRY
* A copy taken before an element write keeps its value; the property gets the new one.
LOCAL keep, fromc, fromm
keep = h.Arr
h.Arr[1] = "new"
fromc = c.Item("arr")
fromm = m["arr"]
? keep[1], h.Arr[1], fromc[1], fromm[1]

DEFINE CLASS Holder AS Custom
  DIMENSION Arr(100)
  DIMENSION Out(4000)
  DIMENSION Grid(2, 3)
  FUNCTION Init()
    LOCAL i
    FOR i = 1 TO 100
      This.Arr[i] = i
    ENDFOR
    ADDPROPERTY(This, "Added2[4000]")
  ENDFUNC
ENDDEFINE

DEFINE CLASS Sharer AS Thread
  H = .NULL.
  C = .NULL.
  M = .NULL.
  Id = 0
  Wrong = 0
  FUNCTION Init(h, c, m, id)
    This.H = h
    This.C = c
    This.M = m
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, k, a, h
    h = This.H
    FOR i = 1 TO 2000
      k = (i + This.Id) % 100 + 1
      IF h.Arr[k] <> k
        This.Wrong = This.Wrong + 1
      ENDIF
      IF h.Added[This.Id] <> This.Id * 10
        This.Wrong = This.Wrong + 1
      ENDIF
      a = This.C.Item("arr")
      IF a[k] <> k
        This.Wrong = This.Wrong + 1
      ENDIF
      a = This.M["arr"]
      IF a[k] <> k OR ALEN(a) <> 100
        This.Wrong = This.Wrong + 1
      ENDIF
      a = h.Arr
      IF a[k] <> k
        This.Wrong = This.Wrong + 1
      ENDIF
    ENDFOR
    FOR i = This.Id TO 4000 STEP 8
      h.Out[i] = i
      h.Added2[i] = -i
    ENDFOR
  ENDFUNC
ENDDEFINE
