# The work of sql.prg done by Python through the same SQLite ODBC driver (pyodbc): the peer that
# pays what the driver costs, beside sql.py, which reads the file with Python's own sqlite3 module.
import os
import pyodbc
c = pyodbc.connect("Driver=SQLite3;Database=" + os.getcwd() + "/x.db")
rows = c.cursor().execute("select id, name, city, amount, qty from t").fetchall()
print(1, len(rows))
c.close()
