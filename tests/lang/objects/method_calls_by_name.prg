* A call on a variable read by name finds, each time the same call runs, what the name denotes
* then: the LOCAL of each frame in recursion, the PRIVATE of the innermost caller that declares
* one, an open table of that alias (before any variable), and error 12 once no variable has it.
LOCAL e
? Depth(3)
Run()
TRY
  ? "after", Probe()
CATCH TO e
  ? "after", "error", e.ErrorNo, e.Message
ENDTRY

FUNCTION Run
  LOCAL k, e
  PRIVATE oBag
  oBag = Bag("outer")
  FOR k = 1 TO 4
    DO CASE
      CASE k = 2
        Hiding()
        LOOP
      CASE k = 3
        CREATE CURSOR oBag (Item C(10))
        APPEND BLANK
        REPLACE Item WITH "field"
      CASE k = 4
        USE
    ENDCASE
    TRY
      ? k, Probe()
    CATCH TO e
      ? k, "error", e.ErrorNo, e.Message
    ENDTRY
  NEXT
ENDFUNC

FUNCTION Probe
  RETURN oBag.Item(1)
ENDFUNC

FUNCTION Hiding
  PRIVATE oBag
  oBag = Bag("inner")
  ? 2, Probe()
ENDFUNC

FUNCTION Bag(cName)
  LOCAL b
  b = CREATEOBJECT("Collection")
  b.Add(cName)
  RETURN b
ENDFUNC

FUNCTION Depth(n)
  LOCAL o, s
  o = Bag("level" + TRANSFORM(n))
  s = IIF(n > 1, Depth(n - 1) + " ", "")
  RETURN s + o.Item(1)
ENDFUNC
