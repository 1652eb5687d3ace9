* Language threads running the same macro lines and EVALUATE texts at once, and texts of their
* own: each gets the value its own variables give, the texts compiled by one used by the others.
LOCAL w[4], i
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("MacroWorker", i)
ENDFOR
FOR i = 1 TO 4
  w[i].Start()
ENDFOR
FOR i = 1 TO 4
  w[i].Join()
ENDFOR
FOR i = 1 TO 4
  ? w[i].Id, w[i].Total, w[i].Own
ENDFOR

DEFINE CLASS MacroWorker AS Thread
  Id = 0
  Total = 0
  Own = 0
  FUNCTION Init(id)
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, t, o, cName, cOwn
    PRIVATE amount
    amount = This.Id
    cName = "amount"
    t = 0
    o = 0
    FOR i = 1 TO 3000
      t = t + &cName
      t = t + EVALUATE("amount * 2")
      cOwn = "o = o + " + TRANSFORM(i % 50 + This.Id * 100)
      &cOwn
    NEXT
    This.Total = t
    This.Own = o
  ENDFUNC
ENDDEFINE
