* Methods called on objects LOCALs hold, from the program and from functions: how they end
* (values, references, errors raised inside them, at their frame's end and by DESTROY code,
* THROWs, the frame limit) and the member context their callers get back afterwards.
LOCAL o, e, r
o = CREATEOBJECT("Node", 1)
? o.Sum(4), o.Nested(3), Indirect(o, 5)
* An error inside the method, caught by the caller: the caller's context again, so the protected
* member stays out of reach.
TRY
  ? o.Fail(2)
CATCH TO e
  ? "caught", e.ErrorNo, e.Message
ENDTRY
TRY
  ? o.Secret(1)
CATCH TO e
  ? "outside", e.ErrorNo, e.Message
ENDTRY
* A DESTROY raising as the method's frame ends.
TRY
  ? o.Leaves(7)
CATCH TO e
  ? "at the end", e.ErrorNo, e.Message
ENDTRY
TRY
  ? o.Secret(1)
CATCH TO e
  ? "outside again", e.ErrorNo, e.Message
ENDTRY
* A THROW passing through two methods and a function.
TRY
  ? Indirect(o, -1)
CATCH TO e
  ? "thrown", e.UserValue
ENDTRY
* Methods calling themselves until the frame limit, caught at the top.
TRY
  ? o.Down(1)
CATCH TO e
  ? "deep", e.ErrorNo, o.Depth > 100
ENDTRY
? o.Sum(1), o.Count
* THIS replaced inside the method; the object lives on in o.
? o.Drop(), VARTYPE(o), o.Count
* A method's argument passed by reference.
r = 1
o.Bump(@r)
? r
r = o
? r.Sum(2), Indirect(r, 2)
? "done"

FUNCTION Indirect(x, k)
   LOCAL y
   y = x
   IF k < 0
      RETURN y.Raise(k)
   ENDIF
   RETURN y.Sum(k) * 10

DEFINE CLASS Node AS Custom
   Count = 0
   Depth = 0
   PROTECTED Hidden
   Hidden = 5
   FUNCTION Init(n)
      This.Count = n
   ENDFUNC
   FUNCTION Sum(k)
      This.Count = This.Count + 1
      RETURN k + This.Hidden
   ENDFUNC
   FUNCTION Nested(k)
      LOCAL me
      me = This
      RETURN me.Sum(k) + me.Secret(k)
   ENDFUNC
   PROTECTED FUNCTION Secret(k)
      RETURN k * 100
   ENDFUNC
   FUNCTION Fail(k)
      LOCAL a
      a = k + "text"
      RETURN a
   ENDFUNC
   FUNCTION Leaves(k)
      LOCAL t
      t = CREATEOBJECT("Loud")
      RETURN k
   ENDFUNC
   FUNCTION Raise(k)
      LOCAL me
      me = This
      RETURN me.Raise2(k)
   ENDFUNC
   FUNCTION Raise2(k)
      THROW "from Raise2 " + TRANSFORM(k)
   ENDFUNC
   FUNCTION Down(k)
      LOCAL me
      me = This
      This.Depth = k
      RETURN me.Down(k + 1)
   ENDFUNC
   FUNCTION Drop()
      This = .NULL.
      RETURN VARTYPE(This)
   ENDFUNC
   FUNCTION Bump(v)
      v = v + This.Hidden
   ENDFUNC
ENDDEFINE

DEFINE CLASS Loud AS Custom
   FUNCTION Destroy()
      ERROR 1098, "loud end"
   ENDFUNC
ENDDEFINE
