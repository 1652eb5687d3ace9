* A handle reached again from within a call that runs on it (a parameter's expression) raises
* 1887; the call goes on failing with that error and leaves the handle usable. Other handles,
* also on the same connection, can be used there.
LOCAL h, h2, e, i, a[1]
DIMENSION aCalls[4]
h = SQLCONNECT("qz_sqlite")
aCalls[1] = "SQLEXEC(h, 'SELECT 2 AS y')"
aCalls[2] = "SQLPREPARE(h, 'SELECT 2 AS y')"
aCalls[3] = "SQLMORERESULTS(h)"
aCalls[4] = "SQLDISCONNECT(h)"
FOR i = 1 TO 4
  TRY
    ? SQLEXEC(h, "SELECT ?(EVALUATE(aCalls[i])) AS x")
  CATCH TO e
    ? aCalls[i], e.ErrorNo, e.Message
  ENDTRY
ENDFOR
* the same with a statement prepared first
? SQLPREPARE(h, "SELECT ?(SQLEXEC(h, 'SELECT 3 AS z')) AS x")
TRY
  ? SQLEXEC(h)
CATCH TO e
  ? "prepared", e.ErrorNo, e.Message
ENDTRY
* the handle is still there and works
? ASQLHANDLES(a), SQLEXEC(h, "SELECT 4 AS w"), w
* a new handle on the connection, and a query on it, from within a parameter
? SQLEXEC(h, "SELECT ?(SQLCONNECT(h)) AS nNew")
h2 = nNew
? h2 > h, SQLGETPROP(h2, "ODBCHDBC") == SQLGETPROP(h, "ODBCHDBC")
? SQLEXEC(h, "SELECT ?(SQLEXEC(h2, 'SELECT 5 AS v', 'inner')) AS n", "outer")
? ALIAS(), n
SELECT inner
? v
* disconnecting the other handle from within a parameter
? SQLEXEC(h, "SELECT ?(SQLDISCONNECT(h2)) AS d"), d, ASQLHANDLES(a)
? SQLDISCONNECT(h), ASQLHANDLES(a)
