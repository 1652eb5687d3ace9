* An error no TRY takes, raised three calls down from a loop: reported at its place with the
* place of each call that led there.
LOCAL i, s
s = 0
FOR i = 1 TO 3
  s = s + first(i)
ENDFOR
? s

FUNCTION first(k)
  RETURN middle(k) + 1
ENDFUNC

FUNCTION middle(k)
  LOCAL t
  t = "x"
  RETURN IIF(k < 3, k, k + t)
ENDFUNC
