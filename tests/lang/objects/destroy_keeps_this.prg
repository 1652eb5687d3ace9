* A DESTROY that keeps THIS (in a Collection, a Map and a PUBLIC): the object still ends there.
* Its properties' values go at its end (the child's DESTROY runs then, and still finds the object,
* whose values are gone), every later use of it finds no object, and letting go of the kept
* references runs no second DESTROY.
PUBLIC keep, bin, last
keep = CREATEOBJECT("Collection")
bin = CREATEOBJECT("Map")
o = CREATEOBJECT("Kp", "first")
o.Child = CREATEOBJECT("Noisy")
o = .NULL.
? "released"
x = keep.Item(1)
? VARTYPE(x), VARTYPE(bin[1]), VARTYPE(last), ISNULL(x), TYPE("x.Name")
TRY
  ? x.Name
CATCH TO e
  ? "read", e.ErrorNo
ENDTRY
TRY
  x.Name = "again"
CATCH TO e
  ? "write", e.ErrorNo
ENDTRY
TRY
  x.Hello()
CATCH TO e
  ? "call", e.ErrorNo
ENDTRY
DIMENSION a(1)
? AINSTANCE(a, "Kp"), INCREMENTREF(x), DECREMENTREF(x)
keep.Remove(1)
bin.Remove(1)
last = .NULL.
? "kept references let go"
x = .NULL.
? "done"
DEFINE CLASS Kp AS Custom
  Name = ""
  Child = .NULL.
  FUNCTION Init(cName)
    This.Name = cName
  ENDFUNC
  FUNCTION Hello()
    ? "hello"
  ENDFUNC
  FUNCTION Destroy()
    keep.Add(This)
    bin[1] = This
    last = This
    ? "DESTROY Kp", This.Name, VARTYPE(This.Child)
  ENDFUNC
ENDDEFINE
DEFINE CLASS Noisy AS Custom
  FUNCTION Destroy()
    ? "DESTROY Noisy", VARTYPE(last), last.Name
    last.Name = "late"
    ? "written", last.Name
  ENDFUNC
ENDDEFINE
