* DIMENSION that grows, shrinks and empties an array, one-dimensional and two-dimensional: the
* elements kept by position, new ones .F., the old ones past the new size released then and
* there; arrays that share their elements with another variable keep theirs.
LOCAL a, b, c, i, n, s, ok, bad

* Grown one element at a time, then read back.
n = 3000
bad = 0
DIMENSION a(1)
FOR i = 1 TO n
  DIMENSION a(i)
  IF VARTYPE(a[i]) <> "L" OR a[i]
    bad = bad + 1
  ENDIF
  a[i] = "v" + LTRIM(STR(i))
ENDFOR
ok = 0
FOR i = 1 TO n
  ok = ok + IIF(a[i] == "v" + LTRIM(STR(i)), 1, 0)
ENDFOR
? "grown:", ALEN(a), ok, "new elements not empty:", bad

* Shrunk, then grown again: the elements past the shrink come back empty.
DIMENSION a(10)
DIMENSION a(12)
? "shrunk and grown:", ALEN(a), a[10], a[11], a[12]

* Zero rows: an empty array, which can grow again.
DIMENSION a(0)
? "zero rows:", ALEN(a), ALEN(a, 1), ALEN(a, 2), TYPE("a[1]")
TRY
  ? a[1]
CATCH TO e
  ? "element of an empty array:", e.ErrorNo
ENDTRY
DIMENSION a(2)
? "grown from empty:", ALEN(a), a[1], a[2]
DIMENSION c(0)
? "new empty:", ALEN(c), VARTYPE(c)
FOR EACH s IN c
  ? "never"
ENDFOR
TRY
  DIMENSION c(-1)
CATCH TO e
  ? "negative rows:", e.ErrorNo, ALEN(c)
ENDTRY
TRY
  DIMENSION c(2, -1)
CATCH TO e
  ? "negative columns:", e.ErrorNo, ALEN(c)
ENDTRY

* Two copies of one array: each grows and writes on its own.
DIMENSION a(3)
a[1] = 1
a[2] = 2
a[3] = 3
b = a
DIMENSION a(4)
a[4] = "a4"
DIMENSION b(5)
? "copies:", ALEN(a), ALEN(b), a[4], b[4], b[5], b[3]
b = a
DIMENSION b(5)
DIMENSION a(6)
? "both grown:", ALEN(a), ALEN(b), a[5], b[5], a[6]
b[5] = "b5"
a[5] = "a5"
? "written:", a[4], a[5], b[4], b[5]
* A copy that grew before the other was dropped: the other's later growth is empty.
b = a
DIMENSION b(7)
b[7] = "b7"
a = .F.
DIMENSION b(8)
? "after the drop:", ALEN(b), b[7], b[8]
c = b
DIMENSION c(5)
DIMENSION c(8)
? "shrunk copy regrown:", c[5], c[6], c[7], c[8], b[7]

* Two dimensions: rows added keep every row; a change of columns carries them by position.
DIMENSION m(2, 3)
FOR i = 1 TO 6
  m[i] = i
ENDFOR
DIMENSION m(4, 3)
? "rows added:", ALEN(m, 1), ALEN(m, 2), m[1, 1], m[2, 3], m[3, 1], m[4, 3]
DIMENSION m(1, 3)
? "rows removed:", ALEN(m), m[1, 1], m[1, 3]
DIMENSION m(3, 3)
? "rows again:", m[1, 2], m[2, 1], m[3, 3]
m[2, 2] = "x"
DIMENSION m(3, 2)
? "columns removed:", ALEN(m), m[1, 1], m[1, 2], m[2, 1], m[2, 2]
DIMENSION m(6)
? "one dimension:", ALEN(m), ALEN(m, 2), m[1], m[2], m[3], m[4]
DIMENSION m(3, 1)
? "one column:", ALEN(m), ALEN(m, 2), m[1, 1], m[2, 1], m[3, 1]

* The elements past the new size go at once: their DESTROY runs during the DIMENSION, which is
* complete by then.
PUBLIC pa
DIMENSION pa(4)
FOR i = 1 TO 4
  pa[i] = CREATEOBJECT("Noisy", "n" + LTRIM(STR(i)))
ENDFOR
? "shrink to 2"
DIMENSION pa(2)
? "after:", ALEN(pa)
? "zero rows"
DIMENSION pa(0)
? "after:", ALEN(pa)
* A copy still holds them: nothing goes until the copy does.
DIMENSION pa(2)
pa[1] = CREATEOBJECT("Noisy", "kept")
b = pa
DIMENSION pa(0)
? "copy holds:", ALEN(pa), ALEN(b)
b = .F.
? "copy dropped"

* An array property grown by DIMENSION one element at a time.
o = CREATEOBJECT("Holder")
FOR i = 1 TO 500
  DIMENSION o.Items[i]
  o.Items[i] = i
ENDFOR
s = 0
FOR i = 1 TO ALEN(o.Items)
  s = s + o.Items[i]
ENDFOR
? "property:", ALEN(o.Items), s

DEFINE CLASS Noisy AS Custom
  Tag = ""
  PROCEDURE Init(cTag)
    This.Tag = cTag
  ENDPROC
  PROCEDURE Destroy
    ? "destroy", This.Tag, "array has", ALEN(pa)
  ENDPROC
ENDDEFINE

DEFINE CLASS Holder AS Custom
  DIMENSION Items(1)
ENDDEFINE
