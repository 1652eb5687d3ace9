* File errors name their real cause and the file: a name longer than the system takes is an
* invalid name (202), a write to a full device an error writing (1105).
long = REPLICATE("n", 300)
TRY
  ? STRTOFILE("abc", long + ".txt")
CATCH TO e
  ? "STRTOFILE:", e.ErrorNo, LEN(e.Message), RIGHT(e.Message, 8)
ENDTRY
TRY
  ? FILETOSTR(long + ".txt")
CATCH TO e
  ? "FILETOSTR:", e.ErrorNo, LEFT(e.Message, 27)
ENDTRY
TRY
  CREATE TABLE (long) (f C(10))
CATCH TO e
  ? "CREATE TABLE:", e.ErrorNo, LEFT(e.Message, 27)
ENDTRY
TRY
  USE (long)
CATCH TO e
  ? "USE:", e.ErrorNo, LEFT(e.Message, 27)
ENDTRY
TRY
  ? STRTOFILE("abc", "/dev/full")
CATCH TO e
  ? "full device:", e.ErrorNo, e.Message
ENDTRY
