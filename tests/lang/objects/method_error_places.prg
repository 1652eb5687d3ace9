* An error no TRY catches, raised inside a method that a function calls on an object its LOCAL
* holds: the report names the method's line and each caller's.
LOCAL o
o = CREATEOBJECT("Acc")
? Outer(o, 2)
? Outer(o, 0)
? "not reached"

FUNCTION Outer(x, k)
   LOCAL y
   y = x
   RETURN y.Ratio(k) + 1

DEFINE CLASS Acc AS Custom
   Total = 10
   FUNCTION Ratio(k)
      LOCAL r
      r = This.Total / k
      r = r + This.Missing
      RETURN r
   ENDFUNC
ENDDEFINE
