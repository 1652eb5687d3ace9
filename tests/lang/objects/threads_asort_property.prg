* ASORT on an array property, on one thread, while another thread only reads the property's
* elements: the reader always finds an array of 60 numbers (never "Not an array."), and the
* property ends sorted.
LOCAL h, w, i, j, bad
h = CREATEOBJECT("Holder")
w = CREATEOBJECT("Reader", h)
w.Start()
DO WHILE w.Rounds = 0
ENDDO
FOR i = 1 TO 6000
  j = (i % 60) + 1
  h.Arr[j] = (i * 7919) % 1000
  ASORT(h.Arr)
ENDFOR
h.Done = .T.
w.Join()
? "reader errors:", w.Errors
? "wrong reads:", w.Wrong
bad = 0
FOR i = 2 TO ALEN(h.Arr)
  IF h.Arr[i - 1] > h.Arr[i]
    bad = bad + 1
  ENDIF
ENDFOR
? "size:", ALEN(h.Arr), "out of order:", bad
* On one thread ASORT through the property sorts it in place, from a start element on.
DIMENSION h.Arr[5]
h.Arr[1] = 5
h.Arr[2] = 4
h.Arr[3] = 3
h.Arr[4] = 2
h.Arr[5] = 1
? ASORT(h.Arr, 3), h.Arr[1], h.Arr[2], h.Arr[3], h.Arr[4], h.Arr[5]

DEFINE CLASS Holder AS Custom
  Done = .F.
  DIMENSION Arr(60)
  FUNCTION Init()
    LOCAL i
    FOR i = 1 TO 60
      This.Arr[i] = 61 - i
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Reader AS Thread
  H = .NULL.
  Rounds = 0
  Errors = 0
  Wrong = 0
  FUNCTION Init(h)
    This.H = h
  ENDFUNC
  FUNCTION Run()
    LOCAL h, k, v
    h = This.H
    DO WHILE NOT h.Done
      FOR k = 1 TO 60
        TRY
          v = h.Arr[k]
          IF VARTYPE(v) <> "N" OR ALEN(h.Arr) <> 60
            This.Wrong = This.Wrong + 1
          ENDIF
        CATCH
          This.Errors = This.Errors + 1
        ENDTRY
      ENDFOR
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
