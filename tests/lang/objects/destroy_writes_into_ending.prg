* A child's DESTROY, run while its parent's values go (the parent's DESTROY kept THIS in a PUBLIC),
* stores a new object into the parent: a property, an added one, an element of a property's array,
* a Collection's item, a Map's value or key. That object stays in the parent while the parent is
* held, and its DESTROY runs once when the parent goes (the first count is taken before, the second
* after); also where the child lets go of the parent itself, so that the parent goes as its own end
* finishes. Last, a Map's keys, which stay in it to its end: their DESTROY runs when it goes.
PUBLIC keep, mode, runs
LOCAL o, before, where
DIMENSION where[9]
where[1] = "a property"
where[2] = "an added property"
where[3] = "an element of a property"
where[4] = "an element of an added array"
where[5] = "a property, parent let go"
where[6] = "a Collection's item"
where[7] = "a Map's value"
where[8] = "a Map's key"
where[9] = "a key of a Map that ends"
FOR mode = 1 TO 9
  runs = 0
  DO CASE
    CASE mode = 6
      o = CREATEOBJECT("KeptBag")
      o.Add(CREATEOBJECT("Child"))
    CASE mode = 7
      o = CREATEOBJECT("KeptMap")
      o["child"] = CREATEOBJECT("Child")
    CASE mode = 8
      o = CREATEOBJECT("KeptMap")
      o[CREATEOBJECT("Custom")] = CREATEOBJECT("Child")
    CASE mode = 9
      o = CREATEOBJECT("Map")
      o[CREATEOBJECT("Late")] = "key"
    OTHERWISE
      o = CREATEOBJECT("Kept")
      o.Child = CREATEOBJECT("Child")
  ENDCASE
  o = .NULL.
  before = runs
  keep = .NULL.
  ? PADR(where[mode], 30), "late DESTROY runs:", before, runs
ENDFOR

DEFINE CLASS Kept AS Custom
  Child = .NULL.
  Other = .NULL.
  DIMENSION Arr[2]
  FUNCTION Destroy()
    keep = This
  ENDFUNC
ENDDEFINE

DEFINE CLASS KeptBag AS Collection
  FUNCTION Destroy()
    keep = This
  ENDFUNC
ENDDEFINE

DEFINE CLASS KeptMap AS Map
  FUNCTION Destroy()
    keep = This
  ENDFUNC
ENDDEFINE

DEFINE CLASS Child AS Custom
  FUNCTION Destroy()
    DO CASE
      CASE mode = 1
        keep.Other = CREATEOBJECT("Late")
      CASE mode = 2
        ADDPROPERTY(keep, "Added", CREATEOBJECT("Late"))
      CASE mode = 3
        DIMENSION keep.Arr[3]
        keep.Arr[3] = CREATEOBJECT("Late")
      CASE mode = 4
        ADDPROPERTY(keep, "Grid[2]")
        keep.Grid[2] = CREATEOBJECT("Late")
      CASE mode = 5
        keep.Other = CREATEOBJECT("Late")
        keep = .NULL.
      CASE mode = 6
        keep.Add(CREATEOBJECT("Late"))
      CASE mode = 7
        keep["late"] = CREATEOBJECT("Late")
      CASE mode = 8
        keep[CREATEOBJECT("Late")] = "late"
    ENDCASE
  ENDFUNC
ENDDEFINE

DEFINE CLASS Late AS Custom
  FUNCTION Destroy()
    runs = runs + 1
  ENDFUNC
ENDDEFINE
