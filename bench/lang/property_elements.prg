* An array property of an object filled element by element (o.Arr[i] = i), then summed through the
* property. Argument: the element count (default 20000). Prints the count, the seconds of the
* fill and the sum.
LPARAMETERS argc, argv
LOCAL o, i, n, s, t
n = IIF(argc < 2, 20000, VAL(argv[2]))
o = CREATEOBJECT("Holder", n)
t = SECONDS()
FOR i = 1 TO n
  o.Arr[i] = i
ENDFOR
t = SECONDS() - t
s = 0
FOR i = 1 TO n
  s = s + o.Arr[i]
ENDFOR
? n, t, s

DEFINE CLASS Holder AS Custom
  DIMENSION Arr(1)
  FUNCTION Init(n)
    LOCAL a
    DIMENSION a(n)
    This.Arr = a
  ENDFUNC
ENDDEFINE
