* a % b of two integers takes the floored remainder (the divisor's sign); what the short way leaves
* to the full one: -1 with the smallest integer, numerics, money and nulls.
LOCAL a, b, c, e
LOCAL ARRAY cases[11, 2]
cases[1, 1] = 17
cases[1, 2] = 5
cases[2, 1] = -17
cases[2, 2] = 5
cases[3, 1] = 17
cases[3, 2] = -5
cases[4, 1] = -17
cases[4, 2] = -5
cases[5, 1] = 15
cases[5, 2] = -5
cases[6, 1] = -9223372036854775807 - 1
cases[6, 2] = -1
cases[7, 1] = 9223372036854775807
cases[7, 2] = 10
cases[8, 1] = 7.5
cases[8, 2] = 2
cases[9, 1] = $7
cases[9, 2] = 3
cases[10, 1] = .NULL.
cases[10, 2] = 3
cases[11, 1] = 3
cases[11, 2] = .NULL.
FOR c = 1 TO 11
  a = cases[c, 1]
  b = cases[c, 2]
  ? c, a % b, MOD(a, b), VARTYPE(a % b)
ENDFOR
