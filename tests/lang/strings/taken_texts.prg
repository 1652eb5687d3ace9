* Trims and slices whose result reuses the argument's text: the variables passed keep their
* values, by value and by reference, and texts joined to themselves or to their own slices come
* out whole. Blanks: spaces, tabs, no-break spaces and other characters, in the default charset,
* in UTF-8 (ASCII and beyond) and as binary text.
LOCAL x, y, z, u, s, i, cs, t
x = "  ab c  "
y = LTRIM(x)
z = RTRIM(x)
? "[" + x + "]", "[" + y + "]", "[" + z + "]", "[" + ALLTRIM(x) + "]", "[" + TRIM(x) + "]"
u = LTRIM(@x)
? "[" + x + "]", "[" + u + "]"
x = LTRIM(x)
? "[" + x + "]", "[" + y + "]"
DIMENSION t(8)
t[1] = CHR(9) + " " + CHR(9) + "x" + CHR(9) + " "
t[2] = CHR(160) + " y " + CHR(160)
t[3] = CHR(0) + " z " + CHR(0)
t[4] = "   "
t[5] = ""
t[6] = CHR(13) + CHR(10) + " w " + CHR(10)
t[7] = CHR(233) + " " + CHR(233)
t[8] = " " + CHR(128) + " "
FOR cs = 1 TO 3
  s = ""
  FOR i = 1 TO ALEN(t)
    DO CASE
      CASE cs = 1
        x = t[i]
      CASE cs = 2
        x = CPCONVERT('utf-8', t[i])
      OTHERWISE
        x = CPCONVERT('binary', t[i])
    ENDCASE
    s = s + " " + TRANSFORM(LEN(LTRIM(x))) + "/" + TRANSFORM(LEN(RTRIM(x))) + "/" + TRANSFORM(LEN(ALLTRIM(x))) + "/" + TRANSFORM(LEN(x))
  ENDFOR
  ? cs, s
ENDFOR
* Upper, slices and numbers joined.
s = ""
FOR i = 1 TO 12
  s = s + UPPER(SUBSTR("hello world", i % 5 + 1, 5)) + LTRIM(STR(i * 1000 - 6000))
ENDFOR
? s
? STR(-9223372036854775807 - 1, 21), STR(9223372036854775807, 20), STR(0), STR(-5, 3), STR(123, 2), STR(2^64, 21)
* Texts joined to themselves and their slices.
s = "ab"
FOR i = 1 TO 5
  s = s + s
ENDFOR
? LEN(s), LEFT(s, 6), RIGHT(s, 6)
s = "0123456789"
s = s + SUBSTR(s, 3, 4) + LTRIM(s) + RTRIM(SUBSTR(s, 9))
? s
