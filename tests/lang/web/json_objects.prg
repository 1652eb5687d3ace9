* Json.Encode of objects: plain objects (made by Json.Decode or CREATEOBJECT("Empty")) nested in
* others and holding others, values of every type, text needing escapes or in another character
* set, names as added, and the depth limit through plain objects and through others.
LOCAL o, p, q, u, i, x
o = Json.Decode('{"Name": "Ann \"A\" \\ x", "tab": "a' + CHR(9) + 'b", "euro": "\u20ac", "empty": {}, ' + ;
                '"list": [1, {"k": null}, [], "t"], "n": -12.5, "big": 12345678901234567890, "yes": true}')
? Json.Encode(o)
p = CREATEOBJECT("Empty")
ADDPROPERTY(p, "When", DATE(2024, 2, 29))
ADDPROPERTY(p, "At", DATETIME(2024, 2, 29, 23, 59, 58))
ADDPROPERTY(p, "Money", $12.3400)
ADDPROPERTY(p, "Ratio", 1/3)
ADDPROPERTY(p, "Nothing", .NULL.)
ADDPROPERTY(p, "NoObject", .NULL.)
ADDPROPERTY(p, "Cp", CPCONVERT("windows-1252", "é€"))
ADDPROPERTY(p, "Bin", CPCONVERT("binary", "a" + CHR(255) + "b"))
ADDPROPERTY(p, "Ctl", CHR(1) + CHR(31) + CHR(127))
? Json.Encode(p)
* plain objects inside an object of a class and the other way round
u = CREATEOBJECT("Holder")
u.inner = p
ADDPROPERTY(o, "holder", u)
ADDPROPERTY(o, "custom", CREATEOBJECT("Custom"))
q = CREATEOBJECT("Empty")
ADDPROPERTY(q, "o", o)
? Json.Encode(q)
* an array property of a plain object, and the object inside an array
DIMENSION arr[2]
arr[1] = q
arr[2] = CREATEOBJECT("Empty")
ADDPROPERTY(arr[2], "a", "x")
REMOVEPROPERTY(o, "holder")
REMOVEPROPERTY(o, "custom")
REMOVEPROPERTY(o, "list")
? Json.Encode(@arr)
* 513 levels of plain objects are too deep; 512 are not
? nest(512), nest(513)
? nestheld(512), nestheld(513)

FUNCTION nest(n)
  LOCAL top, o, i, x
  top = CREATEOBJECT("Empty")
  o = top
  FOR i = 2 TO n
    ADDPROPERTY(o, "c", CREATEOBJECT("Empty"))
    o = o.c
  ENDFOR
  TRY
    RETURN LEN(Json.Encode(top))
  CATCH TO x
    RETURN TRANSFORM(x.ErrorNo) + " " + x.Message
  ENDTRY
ENDFUNC

* every other level an object of a class
FUNCTION nestheld(n)
  LOCAL top, o, i, x
  top = CREATEOBJECT("Empty")
  o = top
  FOR i = 2 TO n
    IF i % 2 = 0
      ADDPROPERTY(o, "c", CREATEOBJECT("Holder"))
      o = o.c
    ELSE
      o.inner = CREATEOBJECT("Empty")
      o = o.inner
    ENDIF
  ENDFOR
  TRY
    RETURN LEN(Json.Encode(top))
  CATCH TO x
    RETURN TRANSFORM(x.ErrorNo) + " " + x.Message
  ENDTRY
ENDFUNC

DEFINE CLASS Holder AS Empty
  inner = .F.
  hidden secret
  secret = 1
  PROTECTED guarded
  guarded = 2
ENDDEFINE
