* Tables named without a folder while the current folder is gone (removed meanwhile): creating
* and opening fail with an error the program can catch, where the process ended. The table made
* afterwards goes into a folder of its own, never the test's, which another run may share.
LOCAL cHome, cDir, cBack
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_table_gone_" + SYS(3)
cBack = ADDBS(SYS(2023)) + "qz_table_back_" + SYS(3)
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
MKDIR (cBack)
CD &cBack
CREATE TABLE back (ID N(5))
APPEND BLANK
? RECCOUNT(), DBF() == ADDBS(cBack) + "back.dbf"
USE
DELETE FILE back.dbf
CD &cHome
RUN rmdir &cBack
