* ASCAN of numbers over arrays long enough to be scanned eight elements at a time: the first
* match wherever it falls (first, inside or last of a run of eight, in the short run at the end),
* from any start, among elements of other types, nulls, NaNs and infinities.
LOCAL a, b, m, t, arr, v, i, s, line, big, inf, nan, wrong
* Integers 1 to 37: a value is found at its place from every start up to it, then no more.
DIMENSION a(37)
FOR i = 1 TO 37
  a[i] = i
ENDFOR
line = ""
FOR s = 1 TO 10
  line = line + " " + TRANSFORM(ASCAN(a, 9, s))
ENDFOR
? line
line = ""
FOR EACH v IN ARRAY(1, 8, 9, 16, 17, 32, 33, 36, 37, 38, 0, -1, 9.0, $9, 9.5, 36.99999999999999, 9 + 10 ^ -15)
  line = line + " " + TRANSFORM(ASCAN(a, v))
ENDFOR
? line
? ASCAN(a, 37, 37), ASCAN(a, 36, 37), ASCAN(a, 33, 30), ASCAN(a, 29, 30)
* One element of another kind in a run decides on its own: a numeric or money element that
* equals the integer, a null, a text and a date before it are passed over.
a[3] = .NULL.
a[4] = "12"
a[5] = DATE(2024, 1, 12)
a[6] = 11.999999999999998
a[14] = $20
a[22] = .NULL.
? ASCAN(a, 12), ASCAN(a, 12, 7), ASCAN(a, 20), ASCAN(a, 20, 15), ASCAN(a, 22), ASCAN(a, 3), ASCAN(a, 4)
* Numerics: within the comparison's tolerance of the value (relative, and absolute around 0),
* never a NaN, an infinity only itself.
big = 9007199254740992
inf = 10 ^ 400
nan = inf - inf
DIMENSION b(43)
FOR i = 1 TO 43
  b[i] = i + 0.5
ENDFOR
b[2] = nan
b[9] = 1 + 10 ^ -14
b[10] = 1.0000000000000002
b[11] = -0.0
b[12] = 10 ^ -17
b[13] = -inf
b[17] = inf
b[18] = 1
b[19] = big + 8
b[20] = $1.5
b[25] = 10 ^ 300
b[26] = 10 ^ 300 * (1 + 2 ^ -52)
b[27] = 10 ^ -300
b[35] = big
b[36] = 9007199254740993.0
b[43] = 0
line = ""
FOR EACH v IN ARRAY(1, 1.0, 1.0000000000000004, 1 + 10 ^ -14, 0, 0.0, -0.0, 10 ^ -20, -10 ^ -16, 10 ^ -14, inf, -inf, nan, 10 ^ 300, 10 ^ 300 * (1 - 2 ^ -52), 1.5, $1.5, 43.5, big, big + 1, big + 8, 9007199254740992.0, 5, 7.5, -7.5)
  line = line + " " + TRANSFORM(ASCAN(b, v))
ENDFOR
? line
? ASCAN(b, 0.0, 12), ASCAN(b, 0.0, 14), ASCAN(b, 10 ^ -300, 12), ASCAN(b, inf, 14), ASCAN(b, 43.5, 43), ASCAN(b, 42.5, 42)
* Money against money exactly, against integers exactly, against numerics within tolerance.
DIMENSION m(20)
FOR i = 1 TO 20
  m[i] = NTOM(i / 100)
ENDFOR
m[7] = 7
m[12] = 0.12
m[15] = $0.1500001
? ASCAN(m, $0.05), ASCAN(m, $0.07), ASCAN(m, 7), ASCAN(m, $0.12), ASCAN(m, 0.12), ASCAN(m, $0.15), ASCAN(m, 0.1500001), ASCAN(m, $0.2), ASCAN(m, $0.2, 21), ASCAN(m, 0.2)
* A two-dimensional array answers element numbers, row by row.
DIMENSION t(6, 3)
FOR i = 1 TO 6
  FOR s = 1 TO 3
    t[i, s] = i * 10 + s
  ENDFOR
ENDFOR
? ASCAN(t, 52), ASCAN(t, 52, 15), ASCAN(t, 63), ASCAN(t, 11), ASCAN(t, 61.0)
* Every start against the general comparison: the first numeric element from the start that
* = calls equal.
wrong = 0
FOR EACH v IN ARRAY(0, 0.0, 1, 1.0, 1.5, $1.5, 12, 12.0, 20, $20, inf, -inf, nan, big, 10 ^ 300, 0.12, $0.12, 7)
  FOR s = 1 TO 44
    FOR EACH arr IN ARRAY(a, b, m)
      IF ASCAN(arr, v, s) != first_equal(arr, v, s)
        wrong = wrong + 1
        ? "differs:", v, s, ASCAN(arr, v, s), first_equal(arr, v, s)
      ENDIF
    ENDFOR
  ENDFOR
ENDFOR
? "differences:", wrong

FUNCTION first_equal(a, v, s)
  LOCAL i
  FOR i = MAX(s, 1) TO ALEN(a)
    IF VARTYPE(a[i]) $ "NY" AND !ISNULL(a[i])
      IF a[i] = v
        RETURN i
      ENDIF
    ENDIF
  ENDFOR
  RETURN 0
ENDFUNC
