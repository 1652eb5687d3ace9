* Json.Encode keeps what it encodes alive: a property's access method that releases the variable
* (or the array) holding the value being encoded does not pull it away from under the encoder,
* which writes the value as it was when it reached it.
PUBLIC a, b
DIMENSION a[3]
a[1] = CREATEOBJECT("Releasing")
a[2] = "x"
a[3] = REPLICATE("y", 40)
? Json.Encode(@a)
? VARTYPE(a), a
* an object in the released array, reached again after its array property was encoded
DIMENSION b[2]
b[1] = "first"
b[2] = CREATEOBJECT("Releasing")
DIMENSION a[2]
a[1] = CREATEOBJECT("Empty")
ADDPROPERTY(a[1], "list", b)
ADDPROPERTY(a[1], "after", "kept")
a[2] = 2
? Json.Encode(@a)
? VARTYPE(a), VARTYPE(b)

DEFINE CLASS Releasing AS Empty
  p = 1
  FUNCTION p_access
    a = 5
    b = 6
    RETURN 1
  ENDFUNC
ENDDEFINE
