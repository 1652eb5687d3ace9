* Add and Item called on a Collection held by a LOCAL, with arguments of constants, variables,
* operators and text functions: the call sees the object the LOCAL held when the statement began,
* whatever kind of value the LOCAL holds, and errors on either side of the call leave the stack as
* it was.
LOCAL c, d, i, n, x, cKey
c = CREATEOBJECT("Collection")
FOR i = 1 TO 5
  c.Add(i * 2, "k" + TRANSFORM(i))
  c.Add(-i)
ENDFOR
n = 0
FOR i = 1 TO 5
  n = n + c.Item("k" + ALLTRIM(STR(i))) + c.Item(2 * i)
ENDFOR
? "sum", n, c.Count
* Errors from the call and from the arguments, many times over: the loop's stack stays balanced.
cKey = "x"
n = 0
FOR i = 1 TO 50
  TRY
    c.Item("missing" + TRANSFORM(i))
  CATCH TO x
    n = n + IIF(x.ErrorNo = 2061, 1, 100)
  ENDTRY
  TRY
    c.Add(i, UPPER(i))
  CATCH TO x
    n = n + IIF(x.ErrorNo = 11, 1, 100)
  ENDTRY
  TRY
    c.Add(i, "k" + SUBSTR("abc", cKey))
  CATCH TO x
    n = n + IIF(x.ErrorNo = 11, 1, 100)
  ENDTRY
ENDFOR
? "errors", n, c.Count
* The LOCAL holding something else: a program's class derived from Collection, another object,
* nothing.
d = c
c = CREATEOBJECT("Tally")
c.Add(7, "k" + TRANSFORM(1))
? "derived", c.Item("k1"), c.Calls
c = CREATEOBJECT("Custom")
TRY
  c.Add(1, "k" + TRANSFORM(1))
CATCH TO x
  ? "custom", x.ErrorNo
ENDTRY
c = .NULL.
TRY
  c.Item("k" + TRANSFORM(1))
CATCH TO x
  ? "null", x.ErrorNo
ENDTRY
c = d
* Program code in an argument may rebind the LOCAL: the call still goes to the object read first.
? "evaluated", c.Item(EVALUATE("Rebind(@c)")), VARTYPE(c)
c = d
? "udf", c.Item(Rebind(@c)), VARTYPE(c)
c = d
* A table open under the LOCAL's name: the name reads the table.
CREATE CURSOR c (f N(3))
TRY
  c.Add(1, "k" + TRANSFORM(9))
CATCH TO x
  ? "alias", x.ErrorNo
ENDTRY
USE
c.Add(1, "k" + TRANSFORM(9))
? "after alias", c.Count, d.Count

FUNCTION Rebind(o)
  o = .NULL.
  RETURN "k3"
ENDFUNC

DEFINE CLASS Tally AS Collection
  Calls = 0
  PROCEDURE Add(v, k)
    THIS.Calls = THIS.Calls + 1
    DODEFAULT(v, k)
  ENDPROC
  FUNCTION Item(k)
    THIS.Calls = THIS.Calls + 10
    RETURN DODEFAULT(k)
  ENDFUNC
ENDDEFINE
