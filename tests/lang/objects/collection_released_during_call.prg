* The object a member is called on lives until the call is over, even when the variable it was read
* from lets go of it meanwhile (in an argument, or in DESTROY code the call runs); its DESTROY then
* runs once, after the call.
LOCAL c, x
PRIVATE pCol
* A variable given away while the arguments are worked out.
c = CREATEOBJECT("Noisy", "first")
c.Add(Drop(@c), "k")
? "after Add:", VARTYPE(c)
* A temporary object.
? CREATEOBJECT("Noisy", "temporary").Add(5), "after temporary"
* DESTROY of a removed value lets go of the last reference to the collection.
pCol = CREATEOBJECT("Noisy", "private")
pCol.Add(CREATEOBJECT("Dropper"), "d")
pCol.Add(7, "seven")
pCol.Remove("d")
? "after Remove:", VARTYPE(pCol)
* The same on a plain Collection read from a LOCAL, through Item.
c = CREATEOBJECT("Collection")
c.Add(3, "x")
? c.Item(Drop2(@c)), VARTYPE(c)
* Errors leave the object as it was.
c = CREATEOBJECT("Noisy", "error")
TRY
  ? c.Item(Drop(@c))
CATCH TO x
  ? "error", x.ErrorNo, VARTYPE(c)
ENDTRY
? "end"

FUNCTION Drop(o)
  ? "dropping", o.Name
  o = .NULL.
  RETURN "value"
ENDFUNC

FUNCTION Drop2(o)
  o = .NULL.
  RETURN "x"
ENDFUNC

DEFINE CLASS Noisy AS Collection
  Name = ""
  PROCEDURE Init(cName)
    THIS.Name = cName
  ENDPROC
  PROCEDURE Destroy
    ? "destroy", THIS.Name, THIS.Count
  ENDPROC
ENDDEFINE

DEFINE CLASS Dropper AS Custom
  PROCEDURE Destroy
    ? "dropper lets go of", pCol.Name, pCol.Count
    pCol = .NULL.
  ENDPROC
ENDDEFINE
