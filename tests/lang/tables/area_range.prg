* An area number past the 32-bit range is out of range (17): it never wraps onto a valid area
* (2^32 + 1 is not area 1, 2^32 not area 0), in commands and in functions alike.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_area_range_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (a C(3))
APPEND BLANK
check("SELECT 4294967297")
check("SELECT 4294967296")
check("SELECT -4294967295")
check("SELECT 4294967297.5")
check("USE t IN 4294967297 AGAIN SHARED ALIAS t2")
check("GO TOP IN 4294967297")
value("USED(4294967297)")
value("USED(4294967296)")
value("RECNO(4294967297)")
value("ALIAS(4294967296)")
value("RECCOUNT(-4294967295)")
* Numbers inside the range still name their areas.
? "still", SELECT(), USED("t"), USED("t2"), USED(1), RECNO(1), ALIAS(1.9)

CD &cHome
RUN rm -rf &cDir

PROCEDURE value(cExpr)
  TRY
    ? cExpr, "=", EVALUATE(cExpr)
  CATCH TO e
    ? cExpr, "->", e.ErrorNo, e.Message
  ENDTRY
ENDPROC

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error"
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, e.Message
  ENDTRY
ENDPROC
