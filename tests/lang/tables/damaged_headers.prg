* A table whose header area is cut short, and one of a version this runtime does not read: each
* is an error that says what is wrong and names the file.
PRIVATE cHome, cDir, cImage, nHeader
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_damaged_headers_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t CODEPAGE = 1252 (name C(10), born D)
APPEND BLANK
REPLACE name WITH "Ann"
USE
cImage = FILETOSTR("t.dbf", "binary")
* Two fields: 32 bytes of header, two descriptors, the terminator and 263 bytes behind it.
nHeader = 32 + 2 * 32 + 1 + 263
? "header", nHeader, LEN(cImage)

* Cut inside the first header, the descriptors, at the terminator and inside the area behind it.
open_image("cut at 0", LEFT(cImage, 0))
open_image("cut at 20", LEFT(cImage, 20))
open_image("cut at 70", LEFT(cImage, 70))
open_image("cut at 96", LEFT(cImage, 96))
open_image("cut at 200", LEFT(cImage, 200))
open_image("cut a byte short", LEFT(cImage, nHeader - 1))
* Versions of other writers, and a first byte no table has.
open_image("version 0x83", 0h83 + SUBSTR(cImage, 2))
open_image("version 0x8B", 0h8B + SUBSTR(cImage, 2))
open_image("version 0x04", 0h04 + SUBSTR(cImage, 2))
open_image("first byte 'H'", 0h48 + SUBSTR(cImage, 2))
* The versions read stay as they were.
open_image("intact", cImage)

CD &cHome
RUN rm -rf &cDir

* Writes the image as t.dbf and opens it, read-write and NOUPDATE.
PROCEDURE open_image(cWhat, cBytes)
  LOCAL cMode, e
  STRTOFILE(cBytes, "t.dbf")
  FOR EACH cMode IN ARRAY("", "NOUPDATE")
    TRY
      USE t &cMode
      ? cWhat, cMode, "opened", RECCOUNT(), ALLTRIM(name)
      USE
    CATCH TO e
      ? cWhat, cMode, e.ErrorNo, STRTRAN(e.Message, ADDBS(cDir), "<dir>/")
    ENDTRY
  ENDFOR
ENDPROC
