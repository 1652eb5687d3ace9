* Property reads and writes of an object a LOCAL holds, Collection keys and integer remainders.
LOCAL o, c, i, k, v, n, s
o = CREATEOBJECT("Box")
n = 5
o.Count = n
o.Label = "box"
o.Count = o.Count + 1
? o.Count, o.Label, o.Twice()
o.Label = CREATEOBJECT("Box")
o.Label.Count = 3
? o.Label.Count, TYPE("o.Label.Count")
c = CREATEOBJECT("Collection")
FOR i = 1 TO 20
  c.Add(i * i, CHR(65 + MOD(i * 7, 26)) + TRANSFORM(i % 3))
ENDFOR
? c.Count, c.Item("H1"), c.GetKey(3)
c.Remove("H1")
c.KeySort = 2
s = ""
FOR EACH k IN c
  s = s + TRANSFORM(k) + " "
ENDFOR
? s
? MOD(-7, 3), -7 % 3, 7 % -3, MOD(2^53, 7), MOD(7, 0.5), 9007199254740993 % 10
TRY
  ? 5 % 0
CATCH TO v
  ? v.ErrorNo
ENDTRY

DEFINE CLASS Box AS Custom
  Count = 0
  Label = ""
  FUNCTION Twice
    RETURN This.Count * 2
  ENDFUNC
ENDDEFINE
