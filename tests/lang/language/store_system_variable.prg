* STORE to a system variable goes through its writer, as an assignment does: the writer refuses,
* the targets before it keep the value and those after it are not reached. With "m." the name is
* an ordinary memory variable.
TRY
  STORE 1 TO _pageno
CATCH TO e
  ? "plain", e.ErrorNo, e.Message
ENDTRY
TRY
  STORE 2 TO a, _UNIX, b
CATCH TO e
  ? "second", e.ErrorNo, a, TYPE("b")
ENDTRY
TRY
  _UNIX = 2
CATCH TO e
  ? "assignment", e.ErrorNo
ENDTRY
STORE 3 TO m._unix, m.zz
? m._unix, _UNIX, zz
