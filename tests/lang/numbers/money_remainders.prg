* The remainder of money operands, by % and MOD: the money quotient is rounded to four places, so
* one just below a whole number (5.9999 / 2 = 2.99995) must still floor to the whole number below
* it; the remainder stays below the divisor and takes its sign.
? MOD($5.9999, 2), $5.9999 % 2, MOD($5.9999, -2), MOD(-$5.9999, 2), MOD(-$5.9999, -2)
* A quotient just beyond a whole number on the negative side (-3.00001) rounds to that number too.
? MOD(-$30.0001, $10), MOD($30.0001, -10), MOD(-$30.0001, -10), MOD(-$30.0001, 10.0)
? MOD($1.9999, 2.0), MOD(1.9999, $2), MOD($2.9999, $3), MOD(5.99995, $2), MOD($0.0001, $0.0003)
* Money against integers and numerics, exact divisions and the largest money value.
? MOD($7.5, 2), MOD(7, $2), MOD(-$7, $2), MOD($922337203685477.5807, 7), MOD(-$922337203685477.5807, $922337203685477.5807)
? VARTYPE(MOD($5.9999, 2)), VARTYPE(MOD(5, $2)), VARTYPE(5.5 % $2), VARTYPE(MOD($5, .NULL.))
* A zero money divisor is an error, also when the zero comes as an integer or a numeric.
LOCAL z[3], i
z[1] = $0
z[2] = 0
z[3] = 0.0
FOR i = 1 TO 3
  TRY
    ? MOD($5, z[i])
  CATCH TO e
    ? e.ErrorNo, e.Message
  ENDTRY
ENDFOR
