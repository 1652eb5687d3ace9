* Run under a file-size limit (file_limits.sh; the shell itself keeps SIGXFSZ from ending it):
* writes that meet the limit report error 1105 naming the file, and no partial text stays behind.
TRY
  ? STRTOFILE(REPLICATE("z", 200000), "new.txt")
CATCH TO e
  ? "new:", e.ErrorNo, e.Message
ENDTRY
? "new file left:", FILE("new.txt")
? STRTOFILE("kept", "old.txt")
TRY
  ? STRTOFILE(REPLICATE("z", 200000), "old.txt", 1)
CATCH TO e
  ? "append:", e.ErrorNo
ENDTRY
? "old file:", FILETOSTR("old.txt")
CREATE TABLE grow (name C(200))
TRY
  FOR i = 1 TO 1000
    APPEND BLANK
    REPLACE name WITH "row" + TRANSFORM(i)
  ENDFOR
CATCH TO e
  ? "table:", e.ErrorNo, e.Message
ENDTRY
n = RECCOUNT()
USE
USE grow
? "table reopened:", RECCOUNT() = n
GO BOTTOM
? TRIM(name)
USE
