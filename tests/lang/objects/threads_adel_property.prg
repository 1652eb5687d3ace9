* ADEL on an array property, on one thread, while another thread writes and reads the property's
* elements: every element read is a string or .F. (the one ADEL empties), the array keeps its size,
* and ADEL always finds an array.
LOCAL h, w, i, n, bad
h = CREATEOBJECT("Holder")
w = CREATEOBJECT("Writer", h)
w.Start()
DO WHILE w.Rounds = 0
ENDDO
bad = 0
FOR i = 1 TO 20000
  IF NOT ADEL(h.Arr, 1)
    bad = bad + 1
  ENDIF
ENDFOR
h.Done = .T.
w.Join()
? "ADEL not done:", bad
? "wrong reads:", w.Wrong
n = 0
FOR i = 1 TO ALEN(h.Arr)
  IF INLIST(VARTYPE(h.Arr[i]), "C", "L")
    n = n + 1
  ENDIF
ENDFOR
? "size:", ALEN(h.Arr), "strings or .F.:", n
* On one thread ADEL through the property moves the elements up and empties the last one.
h.Arr[1] = "a"
h.Arr[2] = "b"
h.Arr[3] = "c"
h.Arr[40] = "z"
ADEL(h.Arr, 2)
? h.Arr[1], h.Arr[2], h.Arr[39], h.Arr[40]
* An object whose last reference ADEL drops ends once ADEL is done: its DESTROY reads the property.
h.Arr[1] = CREATEOBJECT("Watcher", h)
ADEL(h.Arr, 1)
? "after ADEL:", h.Arr[1]

DEFINE CLASS Holder AS Custom
  Done = .F.
  DIMENSION Arr(40)
  FUNCTION Init()
    LOCAL i
    FOR i = 1 TO 40
      This.Arr[i] = "item " + TRANSFORM(i)
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Watcher AS Custom
  H = .NULL.
  FUNCTION Init(h)
    This.H = h
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy sees:", This.H.Arr[1], ALEN(This.H.Arr)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Writer AS Thread
  H = .NULL.
  Rounds = 0
  Wrong = 0
  FUNCTION Init(h)
    This.H = h
  ENDFUNC
  FUNCTION Run()
    LOCAL h, k, v
    h = This.H
    DO WHILE NOT h.Done
      FOR k = 1 TO 40
        h.Arr[k] = "w" + TRANSFORM(k)
        v = h.Arr[41 - k]
        IF NOT INLIST(VARTYPE(v), "C", "L")
          This.Wrong = This.Wrong + 1
        ENDIF
      ENDFOR
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
