* ACOPY over arrays longer than a few hundred elements: strings and objects among plain values in
* the source, in the target or in neither, ranges that start and end anywhere, a copy within one
* array, and arrays of tens of thousands of elements; the copied elements and the ones around them
* are what an element-by-element copy leaves, and what a replaced element held is released once.
LOCAL a, b, c, i, n, o, e
n = 700
DIMENSION a(n), b(n)
FOR i = 1 TO n
  a[i] = i
  b[i] = -i
ENDFOR
a[300] = "text 300"
o = CREATEOBJECT("Noisy", "in the source")
a[520] = o
o = .NULL.
? "all:", ACOPY(a, @b), b[1], b[256], b[257], b[300], b[520].Name, b[700]
FOR i = 1 TO n
  b[i] = -i
ENDFOR
? "inside:", ACOPY(a, @b, 250, 20, 600), b[599], b[600], b[619], b[620], b[650], b[651]
? "to the end:", ACOPY(a, @b, 690, -1, 10), b[9], b[10], b[20], b[21]
b[5] = CREATEOBJECT("Noisy", "replaced in the target")
b[6] = "old text"
? "over owned elements:", ACOPY(a, @b, 1, 10), b[5], b[6], b[11]
? "past the target:", ACOPY(a, @b, 1, n, 650), b[649], b[650], b[700]
c = b
? "shared target:", ACOPY(a, @b, 1, 3, 698), b[698], c[698]
? "within one array:", ACOPY(a, @a, 1, 400, 301), a[300], a[301], a[600], a[601], a[700]
? "within one array, backwards:", ACOPY(a, @a, 301, 300, 1), a[1], a[2], a[300], a[301]

* Tens of thousands of elements, copied, grown and shrunk.
n = 60000
DIMENSION a(n), b(n)
FOR i = 1 TO n
  a[i] = i * 3
ENDFOR
a[33333] = "middle"
? "large:", ACOPY(a, @b), b[1], b[33333], b[n], ALEN(b)
DIMENSION b(n * 2)
? "grown:", b[n], b[n + 1], ALEN(b)
DIMENSION b(10)
? "shrunk:", b[10], ALEN(b)
DIMENSION a(1)
a = .NULL.
b = .NULL.
? "done"

DEFINE CLASS Noisy AS Custom
  Name = ""
  FUNCTION Init(cName)
    This.Name = cName
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.Name
  ENDFUNC
ENDDEFINE
