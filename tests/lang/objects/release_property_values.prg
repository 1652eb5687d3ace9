* The end of an object of a program class: the objects its properties hold (directly, in an
* array, in its parent's link) go with it and run their DESTROY, whatever else it holds (texts,
* numbers, dates); an object holding only such plain values just goes.
LOCAL o, a
o = CREATEOBJECT("Holder", "one")
o.Held = CREATEOBJECT("Loud", "direct")
DIMENSION a(2)
a[1] = CREATEOBJECT("Loud", "in an array")
a[2] = "text"
o.List = a
a = .NULL.
o.Inherited = CREATEOBJECT("Loud", "in the parent's link")
? "releasing"
o = .NULL.
? "released"
o = CREATEOBJECT("Holder", "plain")
o.Held = {^2024-01-02}
o.List = 12.5
o = .NULL.
? "plain released"
o = CREATEOBJECT("Holder", "text")
o.Held = REPLICATE("x", 100)
o = CREATEOBJECT("Holder", "again")
? o.Label, LEN(o.Held)

DEFINE CLASS Base AS Custom
   Inherited = .NULL.
ENDDEFINE

DEFINE CLASS Holder AS Base
   Label = ""
   Held = .NULL.
   List = 0
   FUNCTION Init(c)
      This.Label = c
   ENDFUNC
   FUNCTION Destroy()
      ? "holder", This.Label, "goes"
   ENDFUNC
ENDDEFINE

DEFINE CLASS Loud AS Custom
   Tag = ""
   FUNCTION Init(c)
      This.Tag = c
   ENDFUNC
   FUNCTION Destroy()
      ? "destroy", This.Tag
   ENDFUNC
ENDDEFINE
