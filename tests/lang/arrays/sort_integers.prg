* ASORT of integer keys, short and long: ascending, equal keys in their first order, the rows
* before the start where they were; keys of any sign and range up to the whole 64 bits; integers
* among numerics, money and nulls.
LOCAL i, n, seed, bad, big

big = 4611686018427387904
DIMENSION m(1)
* Long arrays: small keys with many repeats, negative keys, wide ranges.
fill(@m, 1000, 37, 0, 1)
ASORT(@m)
check_rows(@m, 1, "repeats")
fill(@m, 1000, 5000, 2500, 1)
ASORT(@m)
check_rows(@m, 1, "signs")
fill(@m, 700, 997, 498, 9007199254740993)
ASORT(@m)
check_rows(@m, 1, "wide")
fill(@m, 600, 3, 1, big)
m[7, 1] = big + (big - 1)
m[8, 1] = -big - big
m[9, 1] = -big - big
ASORT(@m)
check_rows(@m, 1, "full")
? m[1, 2], m[2, 2], m[600, 2]
* One key everywhere: the order stays.
fill(@m, 500, 1, 0, 1)
ASORT(@m)
check_rows(@m, 1, "same")
* From row 201 on, keyed by the second column (start element 402): rows before it stay.
fill(@m, 800, 50, 25, 1)
FOR i = 1 TO 800
  m[i, 2] = 801 - i
ENDFOR
ASORT(@m, 402)
bad = 0
FOR i = 2 TO 800
  IF i <= 200 AND m[i, 2] <> 801 - i
    bad = bad + 1
  ENDIF
  IF i > 201 AND m[i - 1, 2] > m[i, 2]
    bad = bad + 1
  ENDIF
ENDFOR
? "column 2 from row 201", bad, m[201, 2], m[800, 2]
* A one-dimensional array from element 300 on.
n = 1000
DIMENSION a(n)
seed = 99
FOR i = 1 TO n
  seed = MOD(seed * 75 + 74, 65537)
  a[i] = seed - 30000
ENDFOR
big = a[299]
ASORT(@a, 300)
bad = IIF(a[299] = big, 0, 1)
FOR i = 301 TO n
  IF a[i - 1] > a[i]
    bad = bad + 1
  ENDIF
ENDFOR
? "one dimension", bad, a[300], a[n]
* Integers with a numeric, money or a null among them: the general order; 2, 2.0 and $2 are equal
* and keep their order.
FOR i = 1 TO 3
  fill(@m, 300, 7, 3, 1)
  m[10, 1] = IIF(i = 1, 2.0, IIF(i = 2, $2, .NULL.))
  m[20, 1] = 2
  m[30, 1] = IIF(i = 1, -0.5, IIF(i = 2, -$0.5, .NULL.))
  ASORT(@m)
  IF i = 3
    ? "nulls first", ISNULL(m[1, 1]), m[1, 2], ISNULL(m[2, 1]), m[2, 2]
  ELSE
    check_rows(@m, 1, IIF(i = 1, "numeric", "money"))
  ENDIF
ENDFOR
* Short arrays sort the same way.
a = ARRAY(3, -1, 3, 0, -1, 2)
ASORT(@a)
? a[1], a[2], a[3], a[4], a[5], a[6]

* Rows of (key, first position) from a generator: many equal keys, then checked pairwise.
FUNCTION check_rows(m, first, label)
  LOCAL r, bad, before
  bad = 0
  FOR r = first + 1 TO ALEN(m, 1)
    IF m[r - 1, 1] > m[r, 1] OR (m[r - 1, 1] = m[r, 1] AND m[r - 1, 2] > m[r, 2])
      bad = bad + 1
    ENDIF
  ENDFOR
  before = 0
  FOR r = 1 TO first - 1
    IF m[r, 2] <> r
      before = before + 1
    ENDIF
  ENDFOR
  ? label, ALEN(m, 1), bad, before, m[first, 1], m[ALEN(m, 1), 1]
  RETURN bad
ENDFUNC

FUNCTION fill(m, n, modulus, offset, scale)
  LOCAL r, seed
  DIMENSION m(n, 2)
  seed = 12345
  FOR r = 1 TO n
    seed = MOD(seed * 75 + 74, 65537)
    m[r, 1] = (MOD(seed, modulus) - offset) * scale
    m[r, 2] = r
  ENDFOR
  RETURN m
ENDFUNC
