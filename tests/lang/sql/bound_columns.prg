* Fixed-size columns (integer, real, date, timestamp, logical, money) arrive bound with each fetch,
* between text, long text and binary columns read around them: the values and nulls are those
* read one by one, with SQLite and with PostgreSQL; the handle then runs statements of other
* columns, several results in one batch among them.
LOCAL h
h = SQLCONNECT("qz_sqlite")
? SQLEXEC(h, "CREATE TABLE b (x TEXT, i INTEGER, big TEXT, r REAL, d DATE, bl BLOB, t TIMESTAMP, " + ;
  "bo BOOLEAN, n NUMERIC(10,2), y TEXT)")
? SQLEXEC(h, "INSERT INTO b VALUES ('a', 1, replace(hex(zeroblob(3000)), '00', 'xy'), 1.5, '2024-02-29', " + ;
  "x'00ff41', '2024-02-29 23:59:58', 1, 12.34, 'end')")
? SQLEXEC(h, "INSERT INTO b VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
? SQLEXEC(h, "INSERT INTO b VALUES ('', -5, '', -0.25, '1999-12-31', x'', '2000-01-01 00:00:00', 0, -0.5, 'é')")
show(h, .F., "rowid")
SQLDISCONNECT(h)

h = SQLSTRINGCONNECT(FILETOSTR(GETENV("QZ_SQL_STATE") + "/pg.conn"))
? SQLEXEC(h, "CREATE TEMP TABLE b (x TEXT, i INT, big TEXT, r DOUBLE PRECISION, d DATE, bl BYTEA, " + ;
  "t TIMESTAMP, bo BOOLEAN, n NUMERIC(10,2), y VARCHAR(5), k SERIAL)")
? SQLEXEC(h, "INSERT INTO b (x, i, big, r, d, bl, t, bo, n, y) VALUES ('a', 1, repeat('xy', 3000), 1.5, " + ;
  "'2024-02-29', '\x00ff41', '2024-02-29 23:59:58', true, 12.34, 'end')")
? SQLEXEC(h, "INSERT INTO b (x) VALUES (NULL)")
? SQLEXEC(h, "INSERT INTO b (x, i, big, r, d, bl, t, bo, n, y) VALUES ('', -5, '', -0.25, '1999-12-31', " + ;
  "'', '2000-01-01 00:00:00', false, -0.5, 'é')")
show(h, .T., "k")
SQLDISCONNECT(h)

* batch: the two selects in one statement (PostgreSQL), else one after the other; order: the
* column of the rows' order
PROCEDURE show(h, batch, order)
  ? SQLEXEC(h, "SELECT x, i, big, r, d, bl, t, bo, n, y FROM b ORDER BY " + order, "cur")
  SCAN
    ? RECNO(), NVL(x, "<null>"), i, LEN(big), RIGHT(NVL(big, "<null>"), 4), r, d, LEN(bl), t, bo, n, y
  ENDSCAN
  IF batch
    ? SQLEXEC(h, "SELECT y, i FROM b WHERE i IS NOT NULL ORDER BY i; SELECT r, x FROM b WHERE r < 0", "c")
  ELSE
    ? SQLEXEC(h, "SELECT y, i FROM b WHERE i IS NOT NULL ORDER BY i", "c"), ;
      SQLEXEC(h, "SELECT r, x FROM b WHERE r < 0", "c2")
  ENDIF
  SELECT c
  ? ALIAS(), RECCOUNT(), y, i
  SELECT c2
  ? ALIAS(), RECCOUNT(), r, x
  ? SQLEXEC(h, "SELECT 'only text' AS w", "cur"), w
ENDPROC
