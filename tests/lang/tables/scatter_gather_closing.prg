* SCATTER NAME and GATHER NAME run the object's own ASSIGN and ACCESS methods; one that closes
* the table's work area ends the command with the closed table's error, never with a crash, and
* the area stays closed.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_scatter_gather_closing_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (a N(3), b N(3))
APPEND BLANK
REPLACE a WITH 7
REPLACE b WITH 8
PRIVATE o
o = CREATEOBJECT("CloseOnAccess")
check("GATHER NAME o")
? "after gather", USED("t")
USE t
? "on file", a, b
o = CREATEOBJECT("CloseOnAssign")
check("SCATTER NAME o ADDITIVE")
? "after scatter", USED("t"), o.a, o.b

CD &cHome
RUN rm -rf &cDir

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error"
  CATCH TO e
    ? cCommand, "->", e.ErrorNo
  ENDTRY
ENDPROC

DEFINE CLASS CloseOnAccess AS Custom
  a = 1
  b = 2
  FUNCTION a_ACCESS
    USE IN t
    RETURN 5
  ENDFUNC
ENDDEFINE

DEFINE CLASS CloseOnAssign AS Custom
  a = 1
  b = 2
  FUNCTION a_ASSIGN(v)
    USE IN t
    this.a = v
  ENDFUNC
ENDDEFINE
