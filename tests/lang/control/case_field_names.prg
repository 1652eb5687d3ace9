* A plain name in a CASE or IF test reads the selected table's field of that name before a LOCAL
* of the same name; once no table is open, the LOCAL again. A LOCAL that holds no integer is
* compared as the operator compares it.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_case_field_names_" + SYS(3)
MKDIR &cDir
CD &cDir

LOCAL k, i, s, e
CREATE TABLE nums (k I)
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE k WITH i * 10
ENDFOR
GO TOP
s = ""
FOR i = 1 TO 6
  k = i % 3
  DO CASE
  CASE k = 0
    s = s + "z"
  CASE k = 10
    s = s + "t"
  CASE k < 30
    s = s + "u"
  OTHERWISE
    s = s + "o"
  ENDCASE
  IF i = 3
    SKIP
  ENDIF
  IF i = 5
    USE
  ENDIF
ENDFOR
? s
FOR i = 1 TO 4
  k = IIF(i = 1, 2.0, IIF(i = 2, "x", IIF(i = 3, .NULL., 2)))
  TRY
    IF k = 2
      ? i, "two"
    ELSE
      ? i, "not two"
    ENDIF
  CATCH TO e
    ? i, "error", e.ErrorNo
  ENDTRY
ENDFOR

CD &cHome
RUN rm -rf &cDir
