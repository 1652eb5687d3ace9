* ADDPROPERTY of a name whose member has no setter (Class, a method, a read-only property) adds a
* property that member hides; adding the same name again gives that property the new value.
LOCAL o, c, x
o = CREATEOBJECT("Custom")
? ADDPROPERTY(o, "Class", "x"), o.Class
? ADDPROPERTY(o, "Class", "y"), o.Class
? REMOVEPROPERTY(o, "Class"), o.Class
TRY
  REMOVEPROPERTY(o, "Class")
CATCH TO x
  ? x.ErrorNo, x.Message
ENDTRY
* The value given up is released then: its DESTROY runs.
? ADDPROPERTY(o, "Class", CREATEOBJECT("Loud"))
? ADDPROPERTY(o, "Class", 1)
? "replaced"
c = CREATEOBJECT("Collection")
? ADDPROPERTY(c, "Add", 1), ADDPROPERTY(c, "Add", 2)
c.Add("v")
? c.Count, c.Item(1)
? ADDPROPERTY(c, "Count(2)"), ADDPROPERTY(c, "Count(3)"), c.Count

DEFINE CLASS Loud AS Custom
  FUNCTION Destroy
    ? "destroy"
  ENDFUNC
ENDDEFINE
