* A fetched value that its cursor field cannot hold (SQLite's INTEGER columns become 4-byte
* integer fields) stops SQLEXEC with the field's error, which names the column and the row. The
* cursor is closed: nothing of the result stands under the requested name, the cursor of that
* name that was open before is gone as it would be after a successful fetch, and the work area
* that was selected before comes back. The same statement with the value in range fills its
* cursor as usual.
LOCAL h, e
h = SQLCONNECT("qz_sqlite")
? SQLEXEC(h, "CREATE TABLE big (id INTEGER, n INTEGER)")
? SQLEXEC(h, "INSERT INTO big VALUES (1, 10), (2, 2147483647), (3, 3000000000), (4, 40)")
? SQLEXEC(h, "SELECT id FROM big", "other")
? SQLEXEC(h, "SELECT * FROM big WHERE id < 3", "result")
? ALIAS(), SELECT(), RECCOUNT()
SELECT other
TRY
  ? SQLEXEC(h, "SELECT * FROM big ORDER BY id", "result")
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
? ALIAS(), SELECT(), USED("result"), RECCOUNT()

* the first row, below the range, from the current (empty) work area
SELECT 0
TRY
  ? SQLEXEC(h, "SELECT n, id FROM big WHERE id = 3 UNION ALL SELECT -3000000000, 9", "result")
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
? ALIAS(), SELECT(), USED("result")

? SQLEXEC(h, "UPDATE big SET n = 30 WHERE id = 3")
? SQLEXEC(h, "SELECT * FROM big ORDER BY id", "result")
? ALIAS(), RECCOUNT()
SCAN
  ? n
ENDSCAN
SQLDISCONNECT(h)
