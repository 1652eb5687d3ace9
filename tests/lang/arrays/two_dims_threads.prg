* Three language threads hold a two-dimensional array that shares its elements with the main
* thread's and with each other's, copy it into a PRIVATE variable of their own and write and read
* its elements with LOCAL subscripts: a thread's first write copies the elements for that thread
* alone, so the main thread's array and the other threads' copies keep their values.
LOCAL w, k, i, j, s
PRIVATE g
DIMENSION g(20, 30)
FOR i = 1 TO 20
  FOR j = 1 TO 30
    g[i, j] = i + j
  ENDFOR
ENDFOR
DIMENSION w(3)
FOR k = 1 TO 3
  w[k] = CREATEOBJECT("Worker", k, g)
ENDFOR
FOR k = 1 TO 3
  w[k].Start()
ENDFOR
FOR k = 1 TO 3
  w[k].Join()
ENDFOR
FOR k = 1 TO 3
  ? "thread", k, w[k].Result
ENDFOR
s = 0
FOR i = 1 TO 20
  FOR j = 1 TO 30
    s = s + g[i, j]
  ENDFOR
ENDFOR
? "shared", s

DEFINE CLASS Worker AS Thread
  Id = 0
  Grid = .NULL.
  Result = ""
  FUNCTION Init(id, grid)
    This.Id = id
    This.Grid = grid
  ENDFUNC
  FUNCTION Run()
    LOCAL i, j, r, s, before
    PRIVATE a
    a = This.Grid
    before = 0
    s = 0
    FOR r = 1 TO 50
      FOR i = 1 TO 20
        FOR j = 1 TO 30
          before = before + a[i, j]
          a[i, j] = i * j + This.Id
          s = s + a[i, j]
        ENDFOR
      ENDFOR
    ENDFOR
    This.Result = TRANSFORM(before) + " " + TRANSFORM(s)
  ENDFUNC
ENDDEFINE
