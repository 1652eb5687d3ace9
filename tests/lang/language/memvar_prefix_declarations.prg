* The M. and M-> prefixes in DIMENSION and RETURN @ name memory variables, as they do in LOCAL,
* in an argument and in an assignment: the array a, not a property a of a variable m.
DIMENSION m.a[3], M->b(2)
m.a[2] = "two"
? ALEN(a), ALEN(b), a[2]
DIMENSION m.a[2, 2]
? ALEN(a), ALEN(a, 2)
PRIVATE x
x = 1
? Twice(), x

FUNCTION Twice
  x = x * 2
  RETURN @m.x
ENDFUNC
