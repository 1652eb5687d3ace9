* A function given an array property by reference (@h.Arr), called on one thread, writes its
* elements while another thread writes and reads them: every element read is a string, the array
* keeps its size, and the function's writes are in the property once it returns.
LOCAL h, w, i, n
h = CREATEOBJECT("Holder")
w = CREATEOBJECT("Writer", h)
w.Start()
DO WHILE w.Rounds = 0
ENDDO
FOR i = 1 TO 3000
  Fill(@h.Arr, i)
ENDFOR
h.Done = .T.
w.Join()
? "wrong reads:", w.Wrong
n = 0
FOR i = 1 TO ALEN(h.Arr)
  IF VARTYPE(h.Arr[i]) = "C"
    n = n + 1
  ENDIF
ENDFOR
? "size:", ALEN(h.Arr), "strings:", n
* On one thread: the function's writes, a redimension and a sort through the parameter, a
* parameter handed on by reference to a built-in, and DO ... WITH.
Fill(@h.Arr, 7)
? h.Arr[1], h.Arr[40]
Grow(@h.Arr)
? ALEN(h.Arr), h.Arr[41], h.Arr[42]
SortThrough(@h.Arr)
? h.Arr[1], h.Arr[42]
DO Fill WITH @h.Arr, 8
? h.Arr[1], h.Arr[40]
h.Check()
* The function reads and writes the property itself, and drops the only variable that holds the
* object: the object lives until the call is over and ends with the function's writes.
PRIVATE p
p = CREATEOBJECT("Keeper")
? Touch(@p.Arr)
? "after the call"

FUNCTION Fill(a, round)
  LOCAL k
  FOR k = 1 TO ALEN(a)
    a[k] = "f" + TRANSFORM(round) + "." + TRANSFORM(k)
  ENDFOR
ENDFUNC

FUNCTION Grow(a)
  DIMENSION a(42)
  a[41] = "forty-one"
  a[42] = "forty-two"
ENDFUNC

FUNCTION SortThrough(a)
  ASORT(a)
ENDFUNC

FUNCTION Touch(a)
  LOCAL v
  v = p.Arr[1]
  a[1] = "touched"
  p.Arr[2] = "direct"
  p = .NULL.
  RETURN v + " " + a[1]
ENDFUNC

DEFINE CLASS Holder AS Custom
  Done = .F.
  DIMENSION Arr(40)
  FUNCTION Init()
    LOCAL i
    FOR i = 1 TO 40
      This.Arr[i] = "item " + TRANSFORM(i)
    ENDFOR
  ENDFUNC
  FUNCTION Check()
    LOCAL a[3]
    a[1] = "x"
    a[2] = "y"
    a[3] = "z"
    DO Fill WITH @This.Arr, 9
    ? This.Arr[2]
    ACOPY(a, This.Arr, 1, 3, 2)
    ADEL(This.Arr, 1)
    ? This.Arr[1], This.Arr[3], ALEN(This.Arr)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Keeper AS Custom
  DIMENSION Arr(2)
  FUNCTION Init()
    This.Arr[1] = "kept"
  ENDFUNC
  FUNCTION Destroy()
    ? "destroyed with", This.Arr[1]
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
