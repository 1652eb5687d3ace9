* A literal the scanner cannot build (a date that does not exist, a number out of range) is a
* syntax error in a text built at run time, as in a program file: EVALUATE, TYPE, an Operand and a
* macro all refuse it, where the first three went on with a stand-in value (0, the largest
* integer, the date the day count ran over to). Literals just within range still work.
cmd = "? {^2024-02-31}"
TRY
  &cmd
CATCH TO e
  ? "statement", e.ErrorNo
ENDTRY
o = CREATEOBJECT("Operand")
TRY
  o.Expression = "{^2024-02-31}"
  ? "operand", o.evaluate()
CATCH TO e
  ? "operand", e.ErrorNo
ENDTRY
? TYPE("{^2024-02-31}"), TYPE("{^2024-02-29}")
LOCAL a[6]
a[1] = "$922337203685477.5808"
a[2] = "99999999999999999999"
a[3] = "{^2024-02-31}"
a[4] = "$922337203685477.5807"
a[5] = "9223372036854775807"
a[6] = "{^2024-02-29}"
FOR i = 1 TO 6
  TRY
    ? a[i], EVALUATE(a[i])
  CATCH TO e
    ? a[i], "error", e.ErrorNo
  ENDTRY
ENDFOR
