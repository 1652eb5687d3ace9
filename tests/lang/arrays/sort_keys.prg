* ASORT of arrays long enough to sort by the texts' leading characters first: the order, equal
* keys in their first order, must be what comparing the whole texts gives. Texts share eight-byte
* stems and differ before, at or after the eighth byte, end in blanks, tabs or NULs, hold bytes
* above 0x7F, or are shorter than eight bytes; in the default charset, in UTF-8 and as binary
* text, under SET EXACT OFF and ON.
LOCAL i, n, seed, s, k, m, cs
DIMENSION stems(7), tails(12)
stems[1] = "abcdefgh"
stems[2] = "abcdefg"
stems[3] = "abcdefgH"
stems[4] = "abcd" + CHR(233) + "fgh"
stems[5] = "abcd" + CHR(128) + "fgh"
stems[6] = "ABCDEFGH"
stems[7] = "abcdefgh" + CHR(255)
tails[1] = ""
tails[2] = " "
tails[3] = "  "
tails[4] = CHR(9)
tails[5] = CHR(0)
tails[6] = "a"
tails[7] = " a"
tails[8] = CHR(233)
tails[9] = CHR(255)
tails[10] = "zz"
tails[11] = "A "
tails[12] = CHR(0) + " "
n = 160
DIMENSION w(n)
seed = 7
FOR i = 1 TO n
  seed = MOD(seed * 75 + 74, 65537)
  k = MOD(seed, 10)
  DO CASE
    CASE k < 7
      * A stem, cut or whole, then a tail.
      s = stems[MOD(INT(seed / 10), 7) + 1]
      m = MOD(INT(seed / 70), 12)
      IF m < LEN(s)
        s = LEFT(s, m)
      ENDIF
      s = s + tails[MOD(INT(seed / 840), 12) + 1]
    CASE k < 9
      * Two letters and a tail: short texts.
      s = CHR(97 + MOD(seed, 3)) + CHR(97 + MOD(INT(seed / 3), 2)) + tails[MOD(INT(seed / 7), 12) + 1]
    OTHERWISE
      s = stems[MOD(INT(seed / 10), 7) + 1] + stems[MOD(INT(seed / 70), 7) + 1]
  ENDCASE
  w[i] = s
ENDFOR
FOR cs = 1 TO 3
  FOR k = 1 TO 2
    IF k = 1
      SET EXACT OFF
    ELSE
      SET EXACT ON
    ENDIF
    DIMENSION a(n, 2)
    FOR i = 1 TO n
      DO CASE
        CASE cs = 1
          a[i, 1] = w[i]
        CASE cs = 2
          a[i, 1] = CPCONVERT('utf-8', w[i])
        OTHERWISE
          a[i, 1] = CPCONVERT('binary', w[i])
      ENDCASE
      a[i, 2] = i
    ENDFOR
    ASORT(@a)
    s = ""
    FOR i = 1 TO n
      s = s + " " + LTRIM(STR(a[i, 2]))
    ENDFOR
    ? cs, SET("EXACT"), s
  ENDFOR
ENDFOR
* From the middle of a one-dimensional array, with nulls among the texts.
SET EXACT OFF
DIMENSION b(n)
FOR i = 1 TO n
  b[i] = IIF(MOD(i, 17) = 0, .NULL., w[i] + STR(i, 3))
ENDFOR
ASORT(@b, 31)
s = ""
FOR i = 1 TO n
  s = s + IIF(ISNULL(b[i]), " .", " " + RIGHT(b[i], 3))
ENDFOR
? s
* A number among the texts: the sort fails and the array is left as it was.
b[100] = 5
TRY
  ASORT(@b)
CATCH TO e
  ? e.ErrorNo
ENDTRY
? b[1], b[100], b[160]
