* a * b of two integers and what the short way leaves to the full multiplication: a product past
* the 64-bit range (either sign), a numeric, money, a null and a text.
LOCAL a, b, c, e
LOCAL ARRAY cases[8, 2]
cases[1, 1] = 6
cases[1, 2] = -7
cases[2, 1] = 4294967296
cases[2, 2] = 4294967296
cases[3, 1] = -9223372036854775807
cases[3, 2] = 2
cases[4, 1] = 3
cases[4, 2] = 0.25
cases[5, 1] = $2.5
cases[5, 2] = 3
cases[6, 1] = .NULL.
cases[6, 2] = 5
cases[7, 1] = 5
cases[7, 2] = .NULL.
cases[8, 1] = 0
cases[8, 2] = -9223372036854775807
FOR c = 1 TO 8
  a = cases[c, 1]
  b = cases[c, 2]
  ? c, a * b, VARTYPE(a * b)
ENDFOR
a = 2
b = "x"
TRY
  ? a * b
CATCH TO e
  ? "error", e.ErrorNo
ENDTRY
