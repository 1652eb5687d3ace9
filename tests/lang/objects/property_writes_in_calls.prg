* o.Value = o.Value + 1 with o a LOCAL of a function that another function called: the call goes
* on after the writes, and an error raised by the write (an assign method's) names the callee's
* line and leaves the caller's place alone.
LOCAL o, e
o = CREATEOBJECT("Box")
? Twice(o), o.Value
? Outer(o), o.Value
o = CREATEOBJECT("Strict")
TRY
  Twice(o)
CATCH TO e
  ? "caught", e.ErrorNo, e.Message
ENDTRY
? "after", o.Value

FUNCTION Outer(b)
   LOCAL r
   r = Twice(b) * 10
   RETURN r + Twice(b)

FUNCTION Twice(b)
   LOCAL x
   x = b
   x.Value = x.Value + 1
   x.Value = x.Value + 1
   RETURN x.Value

DEFINE CLASS Box AS Custom
   Value = 0
ENDDEFINE

DEFINE CLASS Strict AS Custom
   Value = 0
   PROCEDURE Value_Assign(v)
      IF v > 1
         ? Where()
         ERROR 1098, "too large"
      ENDIF
      This.Value = v
   ENDPROC
ENDDEFINE

* The program and line of each frame below the caller.
FUNCTION Where()
   LOCAL n, k, s
   DIMENSION st(1)
   n = ASTACKINFO(@st)
   s = ""
   FOR k = 2 TO n
      s = s + st[k, 3] + ":" + TRANSFORM(st[k, 5]) + " "
   ENDFOR
   RETURN s
