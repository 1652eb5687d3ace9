* A V or Q field that no REPLACE has touched is empty: its varlen bit is set and its length 0,
* in the record buffer at once, on disk and after reopening; the flags byte and the length byte
* on disk show it.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_varlen_blank_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE vq (name V(10), data Q(6), opt V(4) NULL, code C(3), bin V(5) NOCPTRANS)
APPEND BLANK
show("appended")
APPEND BLANK
REPLACE name WITH "abc"
REPLACE data WITH 0h0102
REPLACE opt WITH "wxyz"
REPLACE bin WITH "hi"
APPEND BLANK
REPLACE name WITH "x"
REPLACE name WITH ""
GO 1
show("record 1")
USE
USE vq
show("reopened")
SCAN
  ? RECNO(), "[" + name + "]", LEN(name), LEN(data), data, "[" + opt + "]", "[" + bin + "]"
ENDSCAN
* The same through a cursor, which lives in memory.
CREATE CURSOR c (name V(10), data Q(6))
APPEND BLANK
? "cursor", LEN(name), EMPTY(name), LEN(data), EMPTY(data)
USE
USE IN vq
* On disk: the record's flags byte (varlen bits of name, data, opt, bin: 1, 2, 4, 16) and the
* length byte that ends name.
cFile = FILETOSTR("vq.dbf")
nHeader = ASC(SUBSTR(cFile, 9, 1)) + 256 * ASC(SUBSTR(cFile, 10, 1))
? "flags", ASC(SUBSTR(cFile, nHeader + 1 + 10 + 6 + 4 + 3 + 5 + 1, 1))
? "length", ASC(SUBSTR(cFile, nHeader + 1 + 10, 1)), "[" + SUBSTR(cFile, nHeader + 2, 9) + "]"

CD &cHome
RUN rm -rf &cDir

PROCEDURE show(cWhen)
  ? cWhen, LEN(name), EMPTY(name), LEN(data), EMPTY(data), VARTYPE(data), LEN(opt), ISNULL(opt), EMPTY(opt), ;
    LEN(code), LEN(bin), EMPTY(bin)
ENDPROC
