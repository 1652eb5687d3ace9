* An index key whose text holds a character the tag's code page lacks is an error of the
* statement, not the end of the program.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_key_cannot_convert_" + SYS(3)
MKDIR &cDir
CD &cDir

* U+4E2D, which Windows-1252 cannot hold.
PRIVATE cHan, aTags
cHan = CPCONVERT('utf-8', 0hE4B8AD)
CREATE TABLE w CODEPAGE = 1252 (word C(10))
APPEND BLANK
REPLACE word WITH "abc"
try_it([INDEX ON cHan + word TAG g COLLATE "GENERAL"])
try_it([INDEX ON cHan + word TAG m])
? "tags", ATAGINFO(aTags)
* A key that is whole for every record so far, and cannot be built for a new value.
INDEX ON IIF(word = "x", cHan, word) TAG k COLLATE "GENERAL"
try_it([SEEK cHan])
try_it([SEEK "abc"])
? "found", FOUND(), RECNO()
try_it([REPLACE word WITH "x"])
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE try_it(cCmd)
  TRY
    &cCmd
    ? cCmd, "done"
  CATCH TO e
    ? cCmd, "error", e.ErrorNo
  ENDTRY
ENDPROC
