* obj.name(i) on a property holding an array (declared with DIMENSION, added as an array or
* assigned one) reads the element as obj.name[i] does, from outside, from THIS inside a method, in a
* WITH block and through an access method; where the member found first is a method it is called.
* Errors are those of the bracket form, or of a call of a missing method where no array is held.
LOCAL o, c, e, i, cases
o = CREATEOBJECT("Holder")
? "brackets", o.arr[2], o.grid[2,3]
? "parens", o.arr(2), o.grid(2,3), o.grid(1,2)
? "first", o.arr(1)
? "method", o.twice(4), o.arr_len()
? "inside", o.inner()
? "hooked", o.hooked(2), o.hooked[2]
? "assigned", o.later(3)
o.later = "text"
WITH o
  ? "with", .arr(3), .grid(2,3), .twice(5)
ENDWITH
* A method and a property of one name in one class: the method. A property of a subclass hides
* the parent's method of that name.
? "chained", CREATEOBJECT("Child").arr(2), CREATEOBJECT("Child").both(1), CREATEOBJECT("Hider").twice(2)
? "expression", o.arr(1) + "!", LEN(o.arr(3)), o.arr(o.twice(1))
? "argument", byvalue(o.grid(2,3))
c = CREATEOBJECT("Custom")
ADDPROPERTY(c, "lst(3)")
c.lst[1] = "a1"
ADDPROPERTY(c, "vals", o.arr)
? "added", c.lst(1), c.vals(2)

* Errors: out of range, too many indexes, no index, no array held, no such member, a hidden one,
* and an element passed by reference.
cases = CREATEOBJECT("Collection")
cases.Add("o.arr(4)")
cases.Add("o.arr(0)")
cases.Add("o.grid(3,1)")
cases.Add("o.grid(1,2,3)")
cases.Add("o.arr()")
cases.Add("o.later(1)")
cases.Add("o.nothing(1)")
cases.Add("o.secret(1)")
cases.Add("c.lst(4)")
cases.Add("byreference(@o.arr(1))")
FOR i = 1 TO cases.Count
  TRY
    ? cases.Item(i), EVALUATE(cases.Item(i))
  CATCH TO e
    ? cases.Item(i), "error", e.ErrorNo, e.Message
  ENDTRY
ENDFOR
? "secret inside", o.peek()
? "unchanged", o.arr[1]

FUNCTION byvalue(x)
  RETURN "got " + x

FUNCTION byreference(x)
  x = "changed"
  RETURN x

DEFINE CLASS Holder AS Custom
  DIMENSION arr(3)
  DIMENSION grid(2,3)
  DIMENSION hooked(2)
  HIDDEN secret
  DIMENSION secret(2)
  later = 0
  PROCEDURE Init
    This.arr[1] = "one"
    This.arr[2] = "two"
    This.arr[3] = "three"
    This.grid[1,2] = "g12"
    This.grid[2,3] = "g23"
    This.hooked[2] = 20
    This.secret[1] = "s1"
    DIMENSION aLocal(4)
    aLocal[3] = "x3"
    This.later = aLocal
  ENDPROC
  FUNCTION twice(n)
    RETURN n * 2
  ENDFUNC
  FUNCTION arr_len
    RETURN ALEN(This.arr)
  ENDFUNC
  FUNCTION inner
    RETURN This.arr(3) + "/" + This.grid(1, 2)
  ENDFUNC
  FUNCTION peek
    RETURN This.secret(1)
  ENDFUNC
  FUNCTION hooked_access(n)
    RETURN IIF(PCOUNT() = 0, This.hooked, "via hook " + TRANSFORM(This.hooked[n]))
  ENDFUNC
ENDDEFINE

DEFINE CLASS Child AS Holder
  DIMENSION both(2)
  FUNCTION both(n)
    RETURN "method " + TRANSFORM(n)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Hider AS Holder
  DIMENSION twice(2)
  PROCEDURE Init
    DODEFAULT()
    This.twice[2] = "hidden method"
  ENDPROC
ENDDEFINE
