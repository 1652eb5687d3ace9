* customers.prg - customers and their orders in two DBF tables with CDX index tags: SEEK finds a
* customer, SCAN walks the orders in tag order, and a report prints one formatted line each.
* Run it with: scripts/run.sh samples/customers.prg
* The tables are made in a folder of their own under the temporary directory and removed at the end.
* (cHome and cWork are PRIVATE: the & of a command line substitutes private and public variables.)
PRIVATE cHome, cWork
LOCAL nTotal, nAll
cHome = CURDIR()
cWork = ADDBS(SYS(2023)) + "qz_customers_" + SYS(3)
MKDIR &cWork
CD &cWork

CREATE TABLE customers (id I, name C(20), city C(15))
INDEX ON id TAG id
add_customer(3, "Eva Fox", "Basel")
add_customer(1, "Ann Baker", "Bern")
add_customer(2, "Carl Dunn", "Zürich")

CREATE TABLE orders (customer I, item C(20), qty N(4), price N(8, 2))
INDEX ON customer TAG customer
add_order(2, "Desk lamp", 2, 24.90)
add_order(1, "Notebook", 10, 3.50)
add_order(3, "Chair", 4, 89.00)
add_order(1, "Pencils", 30, 0.80)
add_order(2, "Paper, 500 sheets", 5, 6.40)

* Look one customer up by key.
SELECT customers
SEEK 2
? "Customer 2:", ALLTRIM(name), "from", ALLTRIM(city), FOUND()
SEEK 9
? "Customer 9 found:", FOUND()

* The report: every customer with its orders, in customer order.
?
? PADR("Customer", 12) + PADR("Item", 20) + PADL("Qty", 5) + PADL("Amount", 10)
? REPLICATE("-", 47)
nAll = 0
SCAN
  nTotal = 0
  SELECT orders
  SEEK customers.id
  SCAN WHILE customer = customers.id
    ? PADR(customers.name, 12) + item + STR(qty, 5) + STR(qty * price, 10, 2)
    nTotal = nTotal + qty * price
  ENDSCAN
  ? PADL("Total " + ALLTRIM(customers.name) + ":", 37) + STR(nTotal, 10, 2)
  nAll = nAll + nTotal
  SELECT customers
ENDSCAN
? REPLICATE("-", 47)
? PADL("All customers:", 37) + STR(nAll, 10, 2)
? RECCOUNT("customers"), "customers,", RECCOUNT("orders"), "orders"

USE IN customers
USE IN orders
CD &cHome
RUN rm -rf &cWork

PROCEDURE add_customer(nId, cName, cCity)
  SELECT customers
  APPEND BLANK
  REPLACE id WITH nId
  REPLACE name WITH cName
  REPLACE city WITH cCity
ENDPROC

PROCEDURE add_order(nCustomer, cItem, nQty, nPrice)
  SELECT orders
  APPEND BLANK
  REPLACE customer WITH nCustomer
  REPLACE item WITH cItem
  REPLACE qty WITH nQty
  REPLACE price WITH nPrice
ENDPROC
