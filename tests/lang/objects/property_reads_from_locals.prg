* Reads of properties whose object a LOCAL holds: every kind of property and holder, and the
* errors, give what the full member operation gives.
LOCAL o, p, e, n, r
o = CREATEOBJECT("Plain")
? o.Value, o.Other, o.Text
o.Value = CREATEOBJECT("Noisy", "inner")
? o.Value.Tag
r = o.Value
o.Value = 0
? "still held", r.Tag
r = .NULL.
? "released"
o.Other = {^2024-02-29}
? o.Other + 1
r = o.Other
? r

* A read hook runs; inside it the property reads the stored value.
p = CREATEOBJECT("Guarded")
? p.Value, p.Reads
? p.Value, p.Reads

* Undeclared, protected and hidden properties, a method name, the Class member, and holders that
* are no object.
TRY
  ? o.Missing
CATCH TO e
  ? "missing", e.ErrorNo, e.Message
ENDTRY
TRY
  ? o.Shielded
CATCH TO e
  ? "protected", e.ErrorNo, e.Message
ENDTRY
TRY
  ? o.Secret
CATCH TO e
  ? "hidden", e.ErrorNo, e.Message
ENDTRY
TRY
  ? o.Show
CATCH TO e
  ? "method", e.ErrorNo, e.Message
ENDTRY
? o.Class
o.Show()
n = 5
TRY
  ? n.Value
CATCH TO e
  ? "number", e.ErrorNo, e.Message
ENDTRY
n = .NULL.
TRY
  ? n.Value
CATCH TO e
  ? "null", e.ErrorNo, e.Message
ENDTRY

* A class with a parent, an added property, a native object, WITH and m.
o = CREATEOBJECT("Child")
? o.Base, o.Hooked, o.Own
o.ShowAll()
TRY
  ? o.Secret
CATCH TO e
  ? "hidden of the parent", e.ErrorNo
ENDTRY
ADDPROPERTY(o, "Added", "added")
? o.Added, o.Base
o = CREATEOBJECT("Custom")
? o.Name
o = CREATEOBJECT("Plain")
WITH o
  ? .Value, .Text
ENDWITH
? m.o.Value

* An open table's alias of the same name hides the LOCAL.
CREATE CURSOR o (x I)
APPEND BLANK
REPLACE x WITH 77
TRY
  ? o.x
CATCH TO e
  ? "alias", e.ErrorNo, e.Message
ENDTRY
USE
? o.Value
? o.Nothing
? "not reached"

DEFINE CLASS Plain AS Custom
  Value = 1
  Other = 2
  Text = "three"
  PROTECTED Shielded
  Shielded = 4
  HIDDEN Secret
  Secret = 5
  PROCEDURE Show
    ? "inside", This.Shielded, This.Secret
  ENDPROC
ENDDEFINE

DEFINE CLASS Guarded AS Custom
  Value = 6
  Reads = 0
  FUNCTION Value_Access()
    This.Reads = This.Reads + 1
    RETURN This.Value * 100
  ENDFUNC
ENDDEFINE

DEFINE CLASS Noisy AS Custom
  Tag = ""
  PROCEDURE Init(t)
    This.Tag = t
  ENDPROC
  PROCEDURE Destroy
    ? "destroy", This.Tag
  ENDPROC
ENDDEFINE

DEFINE CLASS Parent AS Custom
  Base = 7
  Hooked = 8
  HIDDEN Secret
  Secret = 9
  PROCEDURE ShowSecret
    ? "secret", This.Secret
  ENDPROC
ENDDEFINE

DEFINE CLASS Child AS Parent
  Own = 10
  FUNCTION Hooked_Access()
    RETURN "hooked"
  ENDFUNC
  PROCEDURE ShowAll
    ? "child", This.Base, This.Hooked, This.Own
    This.ShowSecret()
  ENDPROC
ENDDEFINE
