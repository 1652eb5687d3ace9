* SCATTER TO, SCATTER MEMVAR and AFIELDS release what their target held before they fill it; an
* object released there whose DESTROY closes the table's work area ends the command with the
* closed table's error, never with a crash.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_destroy_closes_table_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (a N(3), b N(3))
APPEND BLANK
REPLACE a WITH 4
USE
PRIVATE arr, a
DIMENSION arr(1)

prepare()
check("SCATTER TO arr")
prepare()
check("n = AFIELDS(arr)")
prepare()
a = arr[1]
arr[1] = .F.
check("SCATTER MEMVAR")
* Without such an object the commands work as ever.
USE t
arr[1] = 1
SCATTER TO arr
? "plain", USED("t"), ALEN(arr), arr[1], AFIELDS(arr), arr[1, 1]

CD &cHome
RUN rm -rf &cDir

* Opens t and leaves the only reference to a Closer in arr[1].
PROCEDURE prepare
  LOCAL x
  USE t
  x = CREATEOBJECT("Closer")
  arr[1] = x
ENDPROC

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error", USED("t")
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, USED("t")
  ENDTRY
ENDPROC

DEFINE CLASS Closer AS Custom
  PROCEDURE Destroy
    USE IN t
  ENDPROC
ENDDEFINE
