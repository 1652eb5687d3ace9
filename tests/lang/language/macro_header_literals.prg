* The header of an IF, DO WHILE or SCAN given by a macro is compiled when it runs; a literal in it
* that cannot be built (a date that does not exist, a number out of range) or a repeated clause is
* a syntax error, as in a program file, not a condition on a stand-in value.
LOCAL n
c = "{^2024-02-31} > {^2000-01-01}"
TRY
  IF &c
    ? "if taken"
  ELSE
    ? "if not taken"
  ENDIF
CATCH TO e
  ? "if", e.ErrorNo
ENDTRY
n = 0
c = "n < 99999999999999999999"
TRY
  DO WHILE &c
    n = n + 1
    IF n > 2
      EXIT
    ENDIF
  ENDDO
  ? "while ran", n
CATCH TO e
  ? "while", e.ErrorNo
ENDTRY
CREATE CURSOR t (a N(3))
APPEND BLANK
c = "FOR {^2024-02-30} > {^2000-01-01}"
TRY
  SCAN &c
    ? "scan row"
  ENDSCAN
CATCH TO e
  ? "scan", e.ErrorNo
ENDTRY
c = "FOR a = 0 FOR a = 1"
TRY
  SCAN &c
    ? "scan row"
  ENDSCAN
CATCH TO e
  ? "scan twice", e.ErrorNo
ENDTRY
* Literals just within range still work.
c = "{^2024-02-29} > {^2000-01-01} AND n < 9223372036854775807"
IF &c
  ? "if taken"
ENDIF
c = "FOR a = 0"
SCAN &c
  ? "scan row", a
ENDSCAN
