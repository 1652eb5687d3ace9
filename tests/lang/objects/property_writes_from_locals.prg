* Writes of properties whose object a LOCAL holds, of constants and of LOCALs: every kind of
* property, value and holder, and the errors, give what the full member operation gives.
LOCAL o, v, e, s, a[2], d, n
o = CREATEOBJECT("Plain")
o.Value = 7
? o.Value
o.Value = "text"
? o.Value
o.Value = 2.5
? o.Value
o.Value = .T.
? o.Value
o.Value = .NULL.
? o.Value
o.Value = {^2024-02-29}
? o.Value
o.Value = $12.34
? o.Value
s = "a string"
o.Value = s
s = "changed"
? o.Value, s
n = 42
o.Value = n
? o.Value
a[1] = "one"
a[2] = "two"
o.Value = a
? o.Value[2]
* A property that holds an array, then an object, written over with a plain value.
o.Value = 3
? o.Value
o.Value = CREATEOBJECT("Noisy", "first")
v = "over the object"
o.Value = v
? o.Value
* Through a reference to a LOCAL, and with a LOCAL object as the value.
SetThrough(@o, 99)
? o.Value
d = CREATEOBJECT("Noisy", "second")
o.Value = d
d = .NULL.
? "holds", o.Value.Tag
o.Value = 0
? "released"

* An assign method runs, also from a constant.
o = CREATEOBJECT("Guarded")
o.Value = 5
? o.Value, o.Writes
o.Value = -1
? o.Value, o.Writes

* Undeclared, read-only, protected and hidden properties, a method name, and holders that are no
* object: the errors as before.
o = CREATEOBJECT("Plain")
TRY
  o.Missing = 1
CATCH TO e
  ? "missing", e.ErrorNo, e.Message
ENDTRY
TRY
  o.Class = "x"
CATCH TO e
  ? "class", e.ErrorNo, e.Message
ENDTRY
TRY
  o.Shielded = 1
CATCH TO e
  ? "protected", e.ErrorNo, e.Message
ENDTRY
TRY
  o.Secret = 1
CATCH TO e
  ? "hidden", e.ErrorNo, e.Message
ENDTRY
TRY
  o.Show = 1
CATCH TO e
  ? "method", e.ErrorNo, e.Message
ENDTRY
o.Show()
n = 5
TRY
  n.Value = 1
CATCH TO e
  ? "number", e.ErrorNo, e.Message
ENDTRY
n = .NULL.
TRY
  n.Value = 1
CATCH TO e
  ? "null", e.ErrorNo, e.Message
ENDTRY
LOCAL never
TRY
  never.Value = 1
CATCH TO e
  ? "unset", e.ErrorNo, e.Message
ENDTRY

* A class with a parent: the parent's property, the child's hook over it, and code of each class.
o = CREATEOBJECT("Child")
o.Base = 11
o.Hooked = 12
? o.Base, o.Hooked
o.Fill(3)
? o.Base, o.Hooked, o.Own
o.SetSecret(4)
o.ShowSecret()
TRY
  o.Secret = 1
CATCH TO e
  ? "hidden of the parent", e.ErrorNo
ENDTRY

* An added property, a native object, WITH and m.
o = CREATEOBJECT("Plain")
ADDPROPERTY(o, "Added", 1)
o.Added = 2
o.Value = 3
? o.Added, o.Value
o = CREATEOBJECT("Custom")
o.Tag = "native"
? o.Tag
o = CREATEOBJECT("Plain")
WITH o
  .Value = 21
  v = 22
  .Other = v
ENDWITH
? o.Value, o.Other
m.o.Value = 23
? o.Value

* An open table's alias of the same name hides the LOCAL.
o = CREATEOBJECT("Plain")
CREATE CURSOR o (x I)
TRY
  o.Value = 1
CATCH TO e
  ? "alias", e.ErrorNo, e.Message
ENDTRY
USE
o.Value = 24
? o.Value

* The old value is an object: its DESTROY runs, and its error is caught where the write is.
o = CREATEOBJECT("Plain")
o.Value = CREATEOBJECT("Failing")
TRY
  o.Value = 1
CATCH TO e
  ? "destroy", e.ErrorNo
ENDTRY
? o.Value
? "done"
o.Nothing = 1
? "not reached"

PROCEDURE SetThrough(r, x)
  r.Value = x
ENDPROC

DEFINE CLASS Plain AS Custom
  Value = 1
  Other = 0
  PROTECTED Shielded
  Shielded = 0
  HIDDEN Secret
  Secret = 0
  PROCEDURE Show
    This.Shielded = 5
    This.Secret = 6
    ? "inside", This.Shielded, This.Secret
  ENDPROC
ENDDEFINE

DEFINE CLASS Guarded AS Custom
  Value = 0
  Writes = 0
  FUNCTION Value_Assign(v)
    This.Writes = This.Writes + 1
    IF v >= 0
      This.Value = v
    ENDIF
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
  Base = 0
  Hooked = 0
  HIDDEN Secret
  Secret = 0
  PROCEDURE SetSecret(x)
    This.Secret = x
  ENDPROC
  PROCEDURE ShowSecret
    ? "secret", This.Secret
  ENDPROC
ENDDEFINE

DEFINE CLASS Child AS Parent
  Own = 0
  PROCEDURE Hooked_Assign(v)
    This.Hooked = v * 10
  ENDPROC
  PROCEDURE Fill(k)
    LOCAL t
    t = k
    This.Base = t
    This.Hooked = t
    This.Own = 1
  ENDPROC
ENDDEFINE

DEFINE CLASS Failing AS Custom
  PROCEDURE Destroy
    ERROR 1098
  ENDPROC
ENDDEFINE
