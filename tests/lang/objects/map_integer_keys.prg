* Map with integer keys: they order by value among the other numbers (3 and 3.0 are one key), a
* key not there is 2061, and the objects the map alone holds are destroyed with it, each once,
* whether it held nothing else, other texts, or values replaced and removed before.
LOCAL m, k, v, e, i, t
m = CREATEOBJECT("Map")
FOR EACH k IN ARRAY(5, -3, 9007199254740993, 0, -2^62, 17, 3, -9007199254740993)
  m[k] = k * 2
ENDFOR
m[2.5] = "two and a half"
m[3.0] = "three"
m[-3] = m[-3] + 1
FOR EACH KEY k VALUE v IN m
  ? k, v
ENDFOR
FOR EACH k IN ARRAY(4, 3.5, -4)
  TRY
    ? m[k]
  CATCH TO e
    ? "key", k, e.ErrorNo
  ENDTRY
ENDFOR
TRY
  m.Add(17, 1)
CATCH TO e
  ? "present", e.ErrorNo
ENDTRY
TRY
  m["17"] = 1
CATCH TO e
  ? "text among numbers", e.ErrorNo
ENDTRY

* Only plain values: nothing to destroy; then objects replaced, removed and left in place.
m = CREATEOBJECT("Map")
FOR i = 1 TO 1000
  m[(i * 7919) % 1009] = i
ENDFOR
t = 0
FOR i = 1 TO 1000
  t = t + m[(i * 7919) % 1009]
ENDFOR
? "sum", t
m = .NULL.
? "plain map released"
m = CREATEOBJECT("Map")
m[1] = CREATEOBJECT("Noisy", "replaced by a number")
m[1] = 1
m[2] = CREATEOBJECT("Noisy", "removed")
m.Remove(2)
m[3] = CREATEOBJECT("Noisy", "kept, key 3")
m[-1] = CREATEOBJECT("Noisy", "kept, key -1")
m[4] = "text"
m[4] = 4
m = .NULL.
? "map released"

DEFINE CLASS Noisy AS Custom
  Name = ""
  FUNCTION Init(cName)
    This.Name = cName
  ENDFUNC
  FUNCTION Destroy()
    ? "destroy", This.Name
  ENDFUNC
ENDDEFINE
