* Result sets fetched into cursors keep every value the driver gives: each column type SQLite
* reports, a null in each, text of ASCII alone and beyond it, empty text, long text into memos,
* an empty result, and results of many rows whose records and memos fill several megabytes of
* the cursor's in-memory files. A cursor emptied by ZAP and filled again reads back what was
* written last.
LOCAL h, e, aF[1], aRows[6], nI, nF, qBin, nBad, nLen, nSum, nNull, cWant
h = SQLCONNECT("qz_sqlite")
qBin = 0h00FF41
? SQLEXEC(h, "CREATE TABLE v (i INTEGER, g INTEGER, r REAL, x TEXT, b BLOB, c VARCHAR(12), " + ;
  "n NUMERIC(12,3), d DATE, t TIMESTAMP, tm TIME, bo BOOLEAN, s SMALLINT, dbl DOUBLE, vc VARCHAR(300))")
? SQLEXEC(h, "INSERT INTO v VALUES (1, 2147483647, 0.1, 'plain', ?qBin, 'short', 12.345, " + ;
  "'2024-02-29', '2023-12-31 23:59:58', '13:45:30', 1, -7, 1e-300, 'tab' || char(9) || 'end')")
? SQLEXEC(h, "INSERT INTO v VALUES (-2147483648, -2147483648, -1.5e300, 'Zoë € ~' || char(127), " + ;
  "?(0h), 'été', -7.5, '1900-01-01', '2000-01-01 00:00:00', '00:00:00', 0, 32767, 123456789.125, 'ü')")
? SQLEXEC(h, "INSERT INTO v VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, " + ;
  "NULL, NULL, NULL)")
? SQLEXEC(h, "INSERT INTO v VALUES (0, 0, 0, '', ?(0h41), '', 0, NULL, NULL, NULL, NULL, 0, -0.0, '')")
? SQLEXEC(h, "INSERT INTO v (i, x, vc) VALUES (2, replace(hex(zeroblob(5000)), '00', 'ab'), " + ;
  "replace(hex(zeroblob(299)), '00', 'q') || 'é')")
? SQLEXEC(h, "SELECT * FROM v ORDER BY rowid")
nF = AFIELDS(aF)
FOR nI = 1 TO nF
  ? aF[nI, 1], aF[nI, 2], aF[nI, 3], aF[nI, 4], aF[nI, 5]
ENDFOR
SCAN
  ? RECNO(), i, g, r, "[" + LEFT(NVL(x, "<null>"), 20) + "]", LEN(x), ISNULL(b), LEN(b)
  ? "[" + NVL(c, "<null>") + "]", n, d, t, tm, bo, s, dbl, LEN(vc), RIGHT(NVL(vc, "<null>"), 5)
ENDSCAN
GO 1
? ASC(SUBSTR(b, 1, 1)), ASC(SUBSTR(b, 3, 1)), LEN(b)

* an integer beyond the field's range raises the error, naming its column and row; no cursor of
* the requested name stays, and the work area selected before is current again
TRY
  ? SQLEXEC(h, "SELECT 5 AS w UNION ALL SELECT 9223372036854775807 UNION ALL SELECT 6", "wide")
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY
? ALIAS(), USED("wide"), RECCOUNT()

* a BIGINT column, whose concise type the SQLite driver gives as a C type, is character of width 20
? SQLEXEC(h, "CREATE TABLE bg (g BIGINT)")
? SQLEXEC(h, "INSERT INTO bg VALUES (9223372036854775807), (-9223372036854775807), (0), (NULL)")
TRY
  ? SQLEXEC(h, "SELECT * FROM bg", "bg")
  ? TYPE("g"), LEN(g), RECCOUNT()
  SCAN
    ? "[" + g + "]", ISNULL(g)
  ENDSCAN
CATCH TO e
  ? e.ErrorNo, e.Message
ENDTRY

* an empty result, with every type
? SQLEXEC(h, "SELECT * FROM v WHERE 0 = 1", "none")
? ALIAS(), RECCOUNT(), EOF(), AFIELDS(aF)

* many rows: integers, doubles, short and long text, nulls
? SQLEXEC(h, "WITH RECURSIVE q(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM q WHERE k < 40001) " + ;
  "SELECT k, 'name ' || k AS nm, CASE WHEN k % 997 = 0 THEN replace(hex(zeroblob(2500 + k % 7)), '00', 'w') " + ;
  "WHEN k % 101 = 0 THEN 'ñ' || k ELSE substr('abcdefghij', 1 + k % 10) END AS m, k * 0.25 AS f, " + ;
  "CASE WHEN k % 13 = 0 THEN NULL ELSE k * 3 END AS z FROM q", "big")
? ALIAS(), RECCOUNT()
nF = AFIELDS(aF)
FOR nI = 1 TO nF
  ? aF[nI, 1], aF[nI, 2], aF[nI, 3], aF[nI, 4], aF[nI, 5]
ENDFOR
nBad = 0
nLen = 0
nSum = 0
nNull = 0
SCAN
  nSum = nSum + k + f
  nLen = nLen + LEN(m) + LEN(nm)
  IF ISNULL(z)
    nNull = nNull + 1
  ENDIF
  DO CASE
  CASE k % 997 = 0
    cWant = REPLICATE("w", 2500 + k % 7)
  CASE k % 101 = 0
    cWant = "ñ" + LTRIM(STR(k))
  OTHERWISE
    cWant = SUBSTR("abcdefghij", 1 + k % 10)
  ENDCASE
  IF !(nm == "name " + LTRIM(STR(k))) OR !(m == cWant) OR f <> k * 0.25 OR ;
     (k % 13 <> 0 AND z <> k * 3) OR (k % 13 = 0 AND !ISNULL(z)) OR RECNO() <> k
    nBad = nBad + 1
  ENDIF
ENDSCAN
? nBad, nLen, nSum, nNull
aRows[1] = 1
aRows[2] = 997
aRows[3] = 1994
aRows[4] = 20200
aRows[5] = 39881
aRows[6] = 40001
FOR nI = 1 TO 6
  GO aRows[nI]
  ? k, nm, LEN(m), LEFT(m, 12), f, z
ENDFOR

* a cursor filled past a megabyte, emptied and filled again
CREATE CURSOR grow (n I, m M)
FOR nI = 1 TO 20000
  APPEND BLANK
  REPLACE n WITH nI
  REPLACE m WITH REPLICATE(CHR(65 + nI % 26), nI % 90)
ENDFOR
ZAP
? RECCOUNT()
FOR nI = 1 TO 15000
  APPEND BLANK
  REPLACE n WITH nI * 2
  REPLACE m WITH REPLICATE(CHR(97 + nI % 26), 100 - nI % 70)
ENDFOR
nBad = 0
SCAN
  IF n <> RECNO() * 2 OR !(m == REPLICATE(CHR(97 + RECNO() % 26), 100 - RECNO() % 70))
    nBad = nBad + 1
  ENDIF
ENDSCAN
? RECCOUNT(), nBad
? SQLDISCONNECT(h)
