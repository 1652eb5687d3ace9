* As threads_destroy_keeps_this, with 300 properties that INIT adds to each object: the other
* thread reads two of them while the first ends the object. Each read gives the value, an empty
* value or error 1924, and nothing else.
LOCAL k, r, i, o, spins, n
n = 600
k = CREATEOBJECT("Collection")
r = CREATEOBJECT("Reader", k)
r.Start()
FOR i = 1 TO n
  o = CREATEOBJECT("Wide", k)
  o = .NULL.
  spins = 0
  DO WHILE k.Count > 0 AND spins < 5000000
    spins = spins + 1
  ENDDO
  IF spins >= 5000000
    ? "stuck at object", i, "count", k.Count
    EXIT
  ENDIF
ENDFOR
r.Stop = .T.
r.Join()
? "objects", MIN(i, n), "taken", r.Taken, "wrong", r.Wrong

DEFINE CLASS Wide AS Custom
  K = .NULL.
  FUNCTION Init(k)
    LOCAL i
    This.K = k
    FOR i = 1 TO 300
      ADDPROPERTY(This, "P" + TRANSFORM(i), "v" + TRANSFORM(i))
    ENDFOR
  ENDFUNC
  FUNCTION Destroy()
    This.K.Add(This)
    This.K = .NULL.
  ENDFUNC
ENDDEFINE

DEFINE CLASS Reader AS Thread
  K = .NULL.
  Stop = .F.
  Taken = 0
  Wrong = 0
  FUNCTION Init(k)
    This.K = k
  ENDFUNC
  FUNCTION Run()
    LOCAL x, j
    DO WHILE NOT This.Stop
      IF This.K.Count > 0
        x = This.K.Item(1)
        This.K.Remove(1)
        This.Taken = This.Taken + 1
        FOR j = 1 TO 25
          This.Check(x, "P7", "v7")
          This.Check(x, "P250", "v250")
        ENDFOR
        x = .NULL.
      ENDIF
    ENDDO
  ENDFUNC
  FUNCTION Check(x, cName, cValue)
    LOCAL v, e
    TRY
      v = IIF(cName == "P7", x.P7, x.P250)
      IF IIF(VARTYPE(v) = "L", v, NOT v == cValue)
        This.Wrong = This.Wrong + 1
      ENDIF
    CATCH TO e
      IF e.ErrorNo <> 1924
        This.Wrong = This.Wrong + 1
      ENDIF
    ENDTRY
  ENDFUNC
ENDDEFINE
