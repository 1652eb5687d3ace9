* DIMENSION of an object's property makes the property an array, as it does a variable: in a
* method through THIS, from outside, two at once inside WITH, and with two dimensions.
o = CREATEOBJECT("Holder")
? o.Fill()
DIMENSION o.arr[2, 3]
? ALEN(o.arr), ALEN(o.arr, 1), ALEN(o.arr, 2)
o.arr[2, 3] = "z"
? o.arr[2, 3]
WITH o
  DIMENSION .arr[4], .other[2]
ENDWITH
? ALEN(o.arr), ALEN(o.other), TYPE("o.other[1]")
x = 5
TRY
  DIMENSION x.arr[2]
CATCH TO e
  ? "not an object", e.ErrorNo
ENDTRY

DEFINE CLASS Holder AS Custom
  arr = .F.
  other = 0
  FUNCTION Fill
    DIMENSION this.arr[3]
    this.arr[2] = "b"
    RETURN STR(ALEN(this.arr), 1) + this.arr[2]
ENDDEFINE
