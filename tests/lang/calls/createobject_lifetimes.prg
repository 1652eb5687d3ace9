* Objects CREATEOBJECT makes end when their last reference goes, wherever it is held: a DESTROY
* that keeps THIS in a variable leaves a reference to the ended object there; objects held by an
* array, a property and a collection end with them; one whose INIT fails ends as the error
* unwinds.
PUBLIC keep
LOCAL o, i, a[3], c, e
o = CREATEOBJECT("Keeper", 1)
o = CREATEOBJECT("Keeper", 2)
? VARTYPE(keep), TYPE("keep")
TRY
  ? keep.N
CATCH TO e
  ? "err", e.ErrorNo
ENDTRY
keep = .NULL.
o = .NULL.
? "--"
FOR i = 1 TO 3
  a[i] = CREATEOBJECT("Noisy", i)
ENDFOR
c = CREATEOBJECT("Collection")
c.Add(CREATEOBJECT("Noisy", 10))
o = CREATEOBJECT("Noisy", 20)
o.Child = CREATEOBJECT("Noisy", 21)
a[2] = .NULL.
? "-- a[2]"
a = .NULL.
? "-- a"
c = .NULL.
? "-- c"
o = .NULL.
? "-- o"
FOR i = 1 TO 2
  TRY
    o = CREATEOBJECT("Failing", i)
    ? "made", o.N
  CATCH TO e
    ? "err", e.ErrorNo
  ENDTRY
ENDFOR
o = .NULL.
? "end"

DEFINE CLASS Keeper AS Custom
  N = 0
  FUNCTION Init(k)
    This.N = k
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy keeper", This.N
    keep = This
  ENDFUNC
ENDDEFINE

DEFINE CLASS Noisy AS Custom
  N = 0
  Child = .NULL.
  FUNCTION Init(k)
    This.N = k
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.N
  ENDFUNC
ENDDEFINE

DEFINE CLASS Failing AS Noisy
  FUNCTION Init(k)
    This.N = k
    IF k = 1
      ERROR 1098, "init failed"
    ENDIF
  ENDFUNC
ENDDEFINE
