* sqlite.prg - SQL over ODBC: a connection to an in-memory SQLite database through the SQLite ODBC
* driver, a table filled through parameters, and a query whose result becomes a cursor (an
* in-memory table in a work area) that SCAN walks like any table.
* Run it with: scripts/run.sh samples/sqlite.prg
* (scripts/install-deps.sh installs the driver, which registers itself as "SQLite3".)
LOCAL h, i, cName, nPrice, aNames[3], aPrices[3]

h = SQLSTRINGCONNECT("Driver=SQLite3;Database=:memory:")
IF h < 1
  ? "No connection: is the SQLite ODBC driver installed?"
  RETURN
ENDIF
? "Connected:", h > 0

SQLEXEC(h, "CREATE TABLE products (name VARCHAR(20), price NUMERIC(8,2))")
aNames[1] = "Kaffee"
aNames[2] = "Tee"
aNames[3] = "Kakao"
aPrices[1] = 4.50
aPrices[2] = 3.20
aPrices[3] = 6.75
FOR i = 1 TO 3
  cName = aNames[i]
  nPrice = aPrices[i]
  * ?name and ?price pass the variables as parameters: no quoting, no injection.
  SQLEXEC(h, "INSERT INTO products VALUES (?cName, ?nPrice)")
ENDFOR

* A SELECT makes a cursor, here named "cheap", and selects its work area.
? "Result sets:", SQLEXEC(h, "SELECT name, price FROM products WHERE price < 5 ORDER BY price", "cheap")
? "Cursor", ALIAS(), "has", RECCOUNT(), "records"
SCAN
  ? PADR(name, 10) + STR(price, 8, 2)
ENDSCAN

* An error of the database comes back as -1; AERROR tells what it was.
LOCAL aErr[1]
IF SQLEXEC(h, "SELECT * FROM no_such_table") < 0
  AERROR(aErr)
  ? "Failed:", aErr[1, 2]
ENDIF
SQLDISCONNECT(h)
