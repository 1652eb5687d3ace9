* ADEL, ACOPY and ASORT on arrays that share their elements with another variable, that hold
* strings and objects, and at the edges of their ranges: the other variable keeps what it had,
* every value survives its move, and a DESTROY run by a removed or replaced element finds the
* array complete.
LOCAL a, b, c, i, s, e

* ADEL: a copy taken before keeps its elements; rows of strings move up whole.
a = ARRAY("a", "b", "c", "d")
b = a
ADEL(@a, 2)
? "adel:", a[1], a[2], a[3], a[4], "/", b[1], b[2], b[3], b[4]
DIMENSION m(3, 2)
FOR i = 1 TO 6
  m[i] = REPLICATE(CHR(96 + i), i)
ENDFOR
c = m
ADEL(@m, 1)
? "adel rows:", m[1, 1], m[1, 2], m[2, 1], m[2, 2], m[3, 1], m[3, 2], "/", c[1, 1], c[3, 2]
ADEL(@m, 3)
? "adel last row:", m[1, 1], m[3, 1], m[3, 2], ALEN(m, 1)
FOR EACH i IN ARRAY(0, 4, -1)
  TRY
    ADEL(@m, i)
  CATCH TO e
    ? "adel row", i, e.ErrorNo
  ENDTRY
ENDFOR
a = ARRAY(1)
ADEL(@a, 1)
? "adel only element:", ALEN(a), a[1]

* ACOPY: the target's copy taken before keeps its elements; the count stops at either end.
a = ARRAY("s1", "s2", "s3", "s4", "s5")
b = ARRAY(1, 2, 3)
c = b
? "acopy:", ACOPY(a, @b, 2), b[1], b[2], b[3], "/", c[1], c[2], c[3]
b = ARRAY(1, 2, 3)
? "acopy count:", ACOPY(a, @b, 1, 2, 2), b[1], b[2], b[3]
? "acopy past the target:", ACOPY(a, @b, 1, 5, 3), b[3], ACOPY(a, @b, 1, 5, 4)
? "acopy past the source:", ACOPY(a, @b, 5, -1), b[1], b[2], ACOPY(a, @b, 6, -1)
TRY
  ACOPY(a, @b, 1, -2)
CATCH TO e
  ? "acopy count -2:", e.ErrorNo
ENDTRY
TRY
  ACOPY(a, @b, 1, 1, 0)
CATCH TO e
  ? "acopy target start 0:", e.ErrorNo
ENDTRY
a = ARRAY(1, 2, 3, 4, 5)
? "acopy into itself, backwards:", ACOPY(a, @a, 2, 4, 1), a[1], a[2], a[3], a[4], a[5]

* ASORT of strings and of rows holding objects: every value is still itself afterwards.
a = ARRAY("pear", "apple", "fig", "kiwi")
b = a
ASORT(@a)
? "asort:", a[1], a[2], a[3], a[4], "/", b[1], b[4]
DIMENSION r(3, 2)
r[1, 1] = 3
r[2, 1] = 1
r[3, 1] = 2
FOR i = 1 TO 3
  r[i, 2] = CREATEOBJECT("Tagged", "t" + TRANSFORM(r[i, 1]))
ENDFOR
ASORT(@r)
? "asort rows:", r[1, 1], r[1, 2].Tag, r[2, 1], r[2, 2].Tag, r[3, 1], r[3, 2].Tag
r = 0

* Many rows of few integer keys: ascending, equal keys in their first order.
DIMENSION q(5000, 2)
FOR i = 1 TO 5000
  q[i, 1] = (i * 7) % 3 - 1
  q[i, 2] = i
ENDFOR
ASORT(@q)
e = 0
FOR i = 2 TO 5000
  IF q[i - 1, 1] > q[i, 1] OR (q[i - 1, 1] = q[i, 1] AND q[i - 1, 2] >= q[i, 2])
    e = e + 1
  ENDIF
ENDFOR
? "few keys:", q[1, 1], q[1, 2], q[5000, 1], q[5000, 2], "out of order:", e

* Removed and replaced objects go after the change, which they see complete.
PUBLIC pa
pa = ARRAY(1, 2, 3)
pa[1] = CREATEOBJECT("Tagged", "first")
ADEL(@pa, 1)
? "after adel"
pa = ARRAY(1, 2, 3)
pa[2] = CREATEOBJECT("Tagged", "second")
ACOPY(ARRAY(7, 8, 9), @pa)
? "after acopy"

DEFINE CLASS Tagged AS Custom
  Tag = ""
  PROCEDURE Init(cTag)
    This.Tag = cTag
  ENDPROC
  PROCEDURE Destroy
    IF TYPE("pa") = "A" AND ALEN(pa) = 3
      ? "destroy", This.Tag, "sees", pa[1], pa[2], pa[3]
    ENDIF
  ENDPROC
ENDDEFINE
