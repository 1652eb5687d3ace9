* A character the table's code page cannot hold, written into a character, varchar or memo field:
* the error names the code page and the field, and the field keeps the value it had.
PRIVATE cHome, cDir, cHan
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_lost_character_" + SYS(3)
MKDIR &cDir
CD &cDir

* U+4E2D, which Windows-1252 cannot hold.
cHan = CPCONVERT('utf-8', 0hE4B8AD)
CREATE TABLE t CODEPAGE = 1252 (name C(10), word V(10), note M)
APPEND BLANK
REPLACE name WITH "Ann"
REPLACE word WITH "Bob"
REPLACE note WITH "kept"
FOR EACH cField IN ARRAY("name", "word", "note")
  TRY
    REPLACE (cField) WITH "x" + cHan
  CATCH TO e
    ? cField, e.ErrorNo, e.Message
  ENDTRY
ENDFOR
? ALLTRIM(name), word, LEN(word), note
USE

CD &cHome
RUN rm -rf &cDir
