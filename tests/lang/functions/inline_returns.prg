* The return of a function its caller's loop runs, whatever the frame's slots and the arguments
* hold: plain values, texts, an object whose last holder is the argument (its DESTROY runs as the
* argument goes, before the caller goes on), a reference, and arguments left out.
LOCAL n, s, o
n = 10
? three(1, 2, 3), three(1, "two", 3), three("one", 2, 3)
? three(1, 2, CREATEOBJECT("Noisy", "last")), "after"
o = CREATEOBJECT("Noisy", "kept")
? three(1, 2, o), "after"
? three(1), three(), three(1, 2)
? bump(@n), n, bump(n), n
? texts(2), texts(0)
? depth(5)
o = .NULL.
? "end"

FUNCTION three(a, b, c)
  LOCAL x, y
  x = 7
  y = a
  RETURN PCOUNT() * 100 + IIF(VARTYPE(b) = "N", b, 50) + IIF(VARTYPE(c) = "N", c, 60)
ENDFUNC

FUNCTION bump(k)
  k = k + 1
  RETURN k
ENDFUNC

FUNCTION texts(k)
  LOCAL t
  t = REPLICATE("ab", k)
  RETURN LEN(t) + k
ENDFUNC

FUNCTION depth(k)
  IF k < 1
    RETURN 0
  ENDIF
  RETURN depth(k - 1) + three(k, k, k)
ENDFUNC

DEFINE CLASS Noisy AS Custom
  Label = ""
  FUNCTION Init(cLabel)
    This.Label = cLabel
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.Label
  ENDFUNC
ENDDEFINE
