* inventory.prg - classes, errors and JSON: a Stock class keeps items in a Collection and THROWs
* its own errors; TRY ... CATCH takes them and the runtime's errors alike; the stock goes to JSON
* and an order comes back from JSON.
* Run it with: scripts/run.sh samples/inventory.prg
LOCAL oStock, oOrder, oLine, e, cJson

oStock = CREATEOBJECT("Stock")
oStock.Receive("apple", 40)
oStock.Receive("pear", 15)
oStock.Receive("apple", 10)
? "In stock:", oStock.Quantity("apple"), "apples,", oStock.Quantity("pear"), "pears"

* An order as a JSON text: each line is taken; the text a THROW gave is caught (WHEN picks it
* by its UserValue) and reported.
cJson = '{"customer": "Ann", "lines": [{"item": "apple", "qty": 30}, ' + ;
  '{"item": "pear", "qty": 20}, {"item": "plum", "qty": 1}]}'
oOrder = Json.Decode(cJson)
? "Order of", oOrder.customer + ":", ALEN(oOrder.lines), "lines"
FOR EACH oLine IN oOrder.lines
  TRY
    oStock.Take(oLine.item, oLine.qty)
    ? "  took", oLine.qty, oLine.item
  CATCH TO e WHEN VARTYPE(e.UserValue) = "C"
    ? "  refused:", e.UserValue
  ENDTRY
ENDFOR

* Errors of the runtime are caught the same way; ErrorNo and Message say what went wrong.
TRY
  oStock.Receive("apple", "ten")
CATCH TO e
  ? "Error", e.ErrorNo, e.Message
ENDTRY

? "Stock as JSON:", oStock.ToJson()

DEFINE CLASS Stock AS Custom
  Items = .NULL.

  FUNCTION Init()
    This.Items = CREATEOBJECT("Collection")
  ENDFUNC

  FUNCTION Quantity(cItem)
    RETURN IIF(This.Items.GetKey(cItem) > 0, This.Items.Item(cItem), 0)
  ENDFUNC

  PROCEDURE Receive(cItem, nQty)
    IF VARTYPE(nQty) <> "N"
      ERROR 11
    ENDIF
    IF This.Items.GetKey(cItem) > 0
      This.Items[cItem] = This.Items[cItem] + nQty
    ELSE
      This.Items.Add(nQty, cItem)
    ENDIF
  ENDPROC

  PROCEDURE Take(cItem, nQty)
    LOCAL nHave
    nHave = This.Quantity(cItem)
    IF nHave < nQty
      THROW cItem + ": " + TRANSFORM(nQty) + " wanted, " + TRANSFORM(nHave) + " in stock"
    ENDIF
    This.Items[cItem] = nHave - nQty
  ENDPROC

  * The stock as an array of objects; property names come out in upper case.
  FUNCTION ToJson()
    LOCAL aList[1], oLine, i
    DIMENSION aList[This.Items.Count]
    FOR i = 1 TO This.Items.Count
      oLine = Json.Decode("{}")
      ADDPROPERTY(oLine, "item", This.Items.GetKey(i))
      ADDPROPERTY(oLine, "qty", This.Items.Item(i))
      aList[i] = oLine
    ENDFOR
    RETURN Json.Encode(@aList)
  ENDFUNC
ENDDEFINE
