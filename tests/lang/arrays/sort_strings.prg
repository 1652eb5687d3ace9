* ASORT and ASCAN of strings by code point under SET EXACT OFF and ON: prefixes, trailing blanks, case,
* characters above ASCII (the euro sign, y with diaeresis) and a NUL, in the default text charset.
LOCAL i, n, s, k
DIMENSION w(16)
w[1] = "ab"
w[2] = "ab  "
w[3] = "a"
w[4] = "abc"
w[5] = "ABC"
w[6] = CHR(233)
w[7] = "e"
w[8] = ""
w[9] = "b"
w[10] = "a b"
w[11] = CHR(128)
w[12] = CHR(255)
w[13] = "ab" + CHR(0)
w[14] = "Ab"
w[15] = "ab "
w[16] = "abc"
n = ALEN(w)
FOR k = 1 TO 2
  IF k = 1
    SET EXACT OFF
  ELSE
    SET EXACT ON
  ENDIF
  DIMENSION a(n)
  FOR i = 1 TO n
    a[i] = w[i]
  ENDFOR
  ASORT(@a)
  s = ""
  FOR i = 1 TO n
    s = s + "[" + STRTRAN(a[i], CHR(0), "\0") + "]"
  ENDFOR
  ? SET("EXACT"), s
  * The compare operators agree with the order's neighbours.
  s = ""
  FOR i = 2 TO n
    s = s + IIF(a[i - 1] < a[i], "<", IIF(a[i - 1] == a[i], "=", IIF(a[i - 1] = a[i], "~", ">")))
  ENDFOR
  ? s
  ? ASCAN(w, "ab"), ASCAN(w, "ab", 3), ASCAN(w, "ab "), ASCAN(w, "a"), ASCAN(w, ""), ASCAN(w, CHR(255)), ASCAN(w, "zz")
ENDFOR
SET EXACT OFF
? UPPER("abc" + CHR(233) + CHR(255) + CHR(181) + CHR(128)) == "ABC" + CHR(201) + CHR(159) + CHR(26) + CHR(128)
? LOWER("ABC" + CHR(201) + CHR(159) + CHR(138)) == "abc" + CHR(233) + CHR(255) + CHR(154)
? ASC(UPPER(CHR(181))), ASC(LOWER(CHR(140))), LEN(UPPER(REPLICATE(CHR(223), 3)))
