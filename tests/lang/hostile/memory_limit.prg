* Run under a limit of the address space (memory_limit.sh): every allocation that fails is error
* 43, caught by TRY, and the process goes on with its open table intact.
CREATE TABLE kept (name C(10))
APPEND BLANK
REPLACE name WITH "first"
s = REPLICATE("x", 1048576)
TRY
  DO WHILE .T.
    s = s + s
  ENDDO
CATCH TO e
  ? "doubling:", e.ErrorNo, e.Message
ENDTRY
s = ""
TRY
  t = FILETOSTR("/dev/zero")
CATCH TO e
  ? "device:", e.ErrorNo
ENDTRY
* Compiling a huge expression costs little memory: the bound is reached, not the limit.
m = "y = " + REPLICATE("1+", 4000000) + "1"
TRY
  &m
CATCH TO e
  ? "macro:", e.ErrorNo
ENDTRY
m = ""
? ALIAS(), RECCOUNT(), name
APPEND BLANK
REPLACE name WITH "second"
SCAN
  ? name
ENDSCAN
USE
USE kept
? RECCOUNT()
USE
