* Tables named without a folder while the current folder is gone (removed meanwhile): creating
* and opening fail with an error the program can catch, where the process ended.
LOCAL cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_table_gone_" + SYS(3)
MKDIR (cDir)
CD &cDir
RUN rmdir &cDir
TRY
  CREATE TABLE gone (ID N(5))
  ? "created"
CATCH TO e
  ? "CREATE", e.ErrorNo
ENDTRY
TRY
  USE gone
  ? "opened"
CATCH TO e
  ? "USE", e.ErrorNo
ENDTRY
CD &cHome
CREATE TABLE back (ID N(5))
APPEND BLANK
? RECCOUNT(), DBF() == ADDBS(cHome) + "back.dbf"
USE
DELETE FILE back.dbf
