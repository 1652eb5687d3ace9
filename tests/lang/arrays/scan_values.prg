* ASCAN of numbers, texts and other values over arrays that mix types: only an element that
* compares equal to the value matches; nulls and elements of other types are passed over.
LOCAL a, i, s, big
* Integers, numerics and money against each other: integers exactly, a numeric within the
* comparison's tolerance, money exactly against integers.
a = ARRAY(0, "2", DATE(2024, 1, 2), .T., 2.0000000000000004, $2, 2, 3.5, $3.5, 0.1 + 0.2, 10 ^ -20, $2.0001)
a[1] = .NULL.
? ASCAN(a, 2), ASCAN(a, 2.0), ASCAN(a, $2), ASCAN(a, 2, 6), ASCAN(a, 2, 7), ASCAN(a, 2, 8)
? ASCAN(a, 3.5), ASCAN(a, $3.5), ASCAN(a, 0.3), ASCAN(a, 0), ASCAN(a, 0.0), ASCAN(a, $2.0001)
? ASCAN(a, $0), ASCAN(a, 7), ASCAN(a, -2), ASCAN(a, "2"), ASCAN(a, .T.), ASCAN(a, DATE(2024, 1, 2))
* Integers beyond a double's precision: exact against integers, within tolerance against numerics.
big = 9007199254740992
a = ARRAY(big + 1, big, -big)
? ASCAN(a, big), ASCAN(a, big + 1), ASCAN(a, 9007199254740992.0), ASCAN(a, -9007199254740992.0)
* A start beyond the last element, below 1, on the last element; an empty search.
a = ARRAY(5, 6, 5)
? ASCAN(a, 5, 4), ASCAN(a, 5, 0), ASCAN(a, 5, 3), ASCAN(a, 5, -1), ASCAN(a, 6, 3)
* Texts under SET EXACT OFF (a prefix matches) and ON (trailing blanks pad: the space, the tab,
* the no-break space; not a NUL), in the default charset, in UTF-8, as binary text and mixed.
DIMENSION w(9)
w[1] = 5
w[2] = .NULL.
w[3] = "abc"
w[4] = "ab" + CHR(0)
w[5] = "ab" + CHR(160)
w[6] = "ab " + CHR(9)
w[7] = "x" + CHR(233)
w[8] = CHR(233) + "x"
w[9] = ""
FOR i = 1 TO 2
  IF i = 1
    SET EXACT OFF
  ELSE
    SET EXACT ON
  ENDIF
  ? SET("EXACT"), ASCAN(w, "ab"), ASCAN(w, "ab", 4), ASCAN(w, "ab", 5), ASCAN(w, "ab  "), ASCAN(w, "abc "), ASCAN(w, "a"), ASCAN(w, "")
  ? SET("EXACT"), ASCAN(w, "x"), ASCAN(w, "x" + CHR(233)), ASCAN(w, CPCONVERT("utf-8", "x" + CHR(233))), ASCAN(w, CHR(233)), ASCAN(w, "X"), ASCAN(w, "ab" + CHR(0))
  DIMENSION u(ALEN(w))
  FOR s = 1 TO ALEN(w)
    u[s] = IIF(VARTYPE(w[s]) = "C", CPCONVERT("utf-8", w[s]), w[s])
  ENDFOR
  ? SET("EXACT"), ASCAN(u, CPCONVERT("utf-8", "ab")), ASCAN(u, CPCONVERT("utf-8", "ab"), 4), ASCAN(u, CPCONVERT("utf-8", "ab"), 5), ASCAN(u, "ab"), ASCAN(u, CPCONVERT("utf-8", CHR(233))), ASCAN(u, CHR(233)), ASCAN(u, CPCONVERT("utf-8", "")), ASCAN(u, CPCONVERT("utf-8", "ab" + CHR(0)))
  FOR s = 1 TO ALEN(w)
    u[s] = IIF(VARTYPE(w[s]) = "C", CPCONVERT("binary", w[s]), w[s])
  ENDFOR
  ? SET("EXACT"), ASCAN(u, CPCONVERT("binary", "ab")), ASCAN(u, CPCONVERT("binary", "ab"), 4), ASCAN(u, CPCONVERT("binary", "ab"), 5), ASCAN(u, CPCONVERT("binary", CHR(233))), ASCAN(u, CPCONVERT("binary", "ab" + CHR(0)))
ENDFOR
SET EXACT OFF
* A long search over texts that share their first bytes.
DIMENSION k(3000)
FOR i = 1 TO 3000
  k[i] = "key" + TRANSFORM(i)
ENDFOR
? ASCAN(k, "key2999"), ASCAN(k, "key3000"), ASCAN(k, "key30000"), ASCAN(k, "key300"), ASCAN(k, "key"), ASCAN(k, "key", 2999)
* Dates, date-times and logicals go through the general comparison.
a = ARRAY(DATE(2024, 1, 1), .F., .T., DATE(2024, 1, 2), DATETIME(2024, 1, 2, 3, 4, 5))
? ASCAN(a, DATE(2024, 1, 2)), ASCAN(a, .T.), ASCAN(a, .F.), ASCAN(a, DATETIME(2024, 1, 2, 3, 4, 5))
