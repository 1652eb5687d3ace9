* The remainder of two integers, by % and MOD, against the same pairs as numbers: signs, exact
* divisions, a zero divisor, and magnitudes about 2^52 and beyond, where a double quotient can no
* longer tell the integers apart: the remainder stays below the divisor and takes its sign.
LOCAL i, j, a, b, x, y, s
DIMENSION a(18), b(9)
a[1] = 0
a[2] = 1
a[3] = -1
a[4] = 7
a[5] = -7
a[6] = 12
a[7] = -12
a[8] = 1000003
a[9] = -1000003
a[10] = 4503599627370495
a[11] = 4503599627370496
a[12] = 4503599627370497
a[13] = -4503599627370496
a[14] = -4503599627370497
a[15] = 9007199254740993
a[16] = -9007199254740993
a[17] = 9223372036854775807
a[18] = -9223372036854775807 - 1
b[1] = 1
b[2] = -1
b[3] = 3
b[4] = -3
b[5] = 7
b[6] = 4503599627370496
b[7] = -4503599627370497
b[8] = 9007199254740993
b[9] = 0
FOR i = 1 TO ALEN(a)
  s = ""
  FOR j = 1 TO ALEN(b)
    TRY
      x = a[i] % b[j]
      y = MOD(a[i], b[j])
      s = s + " " + TRANSFORM(x) + IIF(TYPE("x") = TYPE("y") AND x == y, "", "/" + TRANSFORM(y)) + ":" + TYPE("x")
    CATCH TO e
      s = s + " E" + TRANSFORM(e.ErrorNo)
    ENDTRY
  ENDFOR
  ? TRANSFORM(a[i]), s
ENDFOR
* Integers against numerics keep the general way.
? 7 % 2.5, MOD(-7, 2.5), 7.0 % 3, MOD(2^53, 3)
* Numerics of whole values give the whole remainder, below the divisor and of its sign, where the
* general steps rounded the quotient or the product (2^53 % 7 gave -4, 2^60 % 7 gave 0); a
* quotient of 2^52 or more likewise. Fractional pairs keep the general way, tolerance and all.
? MOD(2^53, 7), MOD(2^53, -7), MOD(-(2^53), 7), (2^53) % 7, MOD(2^60, 7), MOD(2^54, 3), MOD(-(2^60), -3)
? MOD(-6, 3.0), MOD(6, -3.0), MOD(2^53, 2^53), MOD(10, 3.0), MOD(-10, 3.0), MOD(2^53 + 0, 7) % 5
? MOD(0.3, 0.1), MOD(5.3, 2), MOD(-5.3, 2), MOD(2^51 + 0.5, 2), MOD(1000.5, 2^-50), 7 % 2.5
