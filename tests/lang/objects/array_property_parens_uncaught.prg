* An index out of range in obj.name(i) inside a method is reported with the method's place.
o = CREATEOBJECT("Holder")
? o.arr(2)
? o.last()
? "never printed"

DEFINE CLASS Holder AS Custom
  DIMENSION arr(3)
  PROCEDURE Init
    This.arr[2] = "two"
  ENDPROC
  FUNCTION last
    RETURN This.arr(ALEN(This.arr) + 1)
  ENDFUNC
ENDDEFINE
