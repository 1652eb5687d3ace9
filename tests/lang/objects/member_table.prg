* Members found through a class's chain: inherited ones, overridden ones, ones hidden by a
* property added under their name, PROTECTED and HIDDEN ones, access and assign methods, and THIS
* given a new value inside a method.
LOCAL o, p, e, k, a, s
o = CREATEOBJECT("Leaf", 5)
? o.Calc(2), o.Base, o.Level
* ADDPROPERTY under an inherited method's name hides the method until the property goes.
ADDPROPERTY(o, "Calc", 7)
TRY
  ? o.Calc(2)
CATCH TO e
  ? "hidden method:", e.ErrorNo, e.Message
ENDTRY
? o.Calc
REMOVEPROPERTY(o, "Calc")
? o.Calc(3)
* Protected and hidden members of the parent, from outside and from inside.
TRY
  ? o.Secret
CATCH TO e
  ? "protected from outside:", e.ErrorNo
ENDTRY
TRY
  o.Secret = o.Base + 1
CATCH TO e
  ? "protected write from outside:", e.ErrorNo
ENDTRY
? o.Reveal()
TRY
  ? o.PeekHidden()
CATCH TO e
  ? "parent's hidden from the child:", e.ErrorNo
ENDTRY
* One call site, one read and one write meeting several classes.
DIMENSION a(3)
a[1] = CREATEOBJECT("Root", 1)
a[2] = CREATEOBJECT("Leaf", 2)
a[3] = CREATEOBJECT("Other")
s = ""
FOR k = 1 TO 3
  p = a[k]
  TRY
    s = s + TRANSFORM(p.Calc(k)) + ";"
    p.Base = p.Base + k
    s = s + TRANSFORM(p.Base) + ";"
  CATCH TO e
    s = s + "e" + TRANSFORM(e.ErrorNo) + ";"
  ENDTRY
ENDFOR
? s
* The assign method of a property the parent declares runs for o.Base = o.Base + 1.
p = CREATEOBJECT("Guarded")
p.Base = p.Base + 1
p.Base = p.Base + 1
? p.Base, p.Writes
* THIS given another value inside a method leaves the caller's object as it was.
? o.Drop(), VARTYPE(o), o.Level
? o.Again(), o.Level
p = CREATEOBJECT("Root", 3)
? p.Level

DEFINE CLASS Root AS Custom
  PROTECTED Secret
  HIDDEN Inner
  Secret = "s"
  Inner = "i"
  Base = 10
  Level = 0
  FUNCTION Init(n)
    This.Level = n
  ENDFUNC
  FUNCTION Calc(k)
    RETURN k * 100
  ENDFUNC
  FUNCTION Drop()
    This = .NULL.
    RETURN VARTYPE(This)
  ENDFUNC
  FUNCTION Again()
    LOCAL me
    me = This
    This = me
    This.Level = This.Level + 1
    RETURN "again"
  ENDFUNC
ENDDEFINE

DEFINE CLASS Leaf AS Root
  FUNCTION Reveal()
    RETURN This.Secret + TRANSFORM(This.Base)
  ENDFUNC
  FUNCTION PeekHidden()
    RETURN This.Inner
  ENDFUNC
ENDDEFINE

DEFINE CLASS Other AS Custom
  Base = "x"
  FUNCTION Calc(k)
    RETURN "other" + TRANSFORM(k)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Guarded AS Root
  Writes = 0
  FUNCTION Base_Assign(v)
    This.Writes = This.Writes + 1
    This.Base = v * 2
  ENDFUNC
ENDDEFINE
