* EMPTY() of an array looks at its first element, which may be an array again, to any depth: a
* chain of a million arrays each holding the next as its first element is tested without running
* out of native stack. The innermost element decides.
LOCAL a, b, i, inner
LOCAL v[2]
v[1] = ""
v[2] = 5
FOR EACH inner IN v
  a = .F.
  DIMENSION a[1]
  a[1] = inner
  FOR i = 1 TO 1000000
    b = .F.
    DIMENSION b[2]
    b[1] = a
    b[2] = "not empty"
    a = b
  ENDFOR
  ? VARTYPE(inner), EMPTY(a)
ENDFOR
