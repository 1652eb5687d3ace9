* ACOPY into an array property, on one thread, while another thread writes and reads the
* property's elements: every element read is a string, and the copies keep the array's size.
LOCAL h, w, i, n, copied
LOCAL src[30]
h = CREATEOBJECT("Holder")
FOR i = 1 TO 30
  src[i] = "source " + TRANSFORM(i)
ENDFOR
w = CREATEOBJECT("Writer", h)
w.Start()
DO WHILE w.Rounds = 0
ENDDO
copied = 0
FOR i = 1 TO 15000
  copied = copied + ACOPY(src, h.Arr, (i % 30) + 1, -1, (i % 10) + 1)
ENDFOR
h.Done = .T.
w.Join()
? "copied:", copied
? "wrong reads:", w.Wrong
n = 0
FOR i = 1 TO ALEN(h.Arr)
  IF VARTYPE(h.Arr[i]) = "C"
    n = n + 1
  ENDIF
ENDFOR
? "size:", ALEN(h.Arr), "strings:", n
* On one thread ACOPY through the property writes the elements it reaches, and makes a property
* that holds no array an array shaped like the source.
? ACOPY(src, h.Arr, 29, 5, 39), h.Arr[39], h.Arr[40]
h.Arr = 0
? ACOPY(src, h.Arr), ALEN(h.Arr), h.Arr[30]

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
        IF VARTYPE(v) <> "C"
          This.Wrong = This.Wrong + 1
        ENDIF
      ENDFOR
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
