* A DESTROY keeps THIS in a Collection, and another thread takes it from there at once and reads
* a property of it, while the first thread is still ending the object: each read gives the value
* or finds the object ended, and neither thread breaks or waits for ever. The main thread waits
* for each object to be taken before it makes the next.
LOCAL k, r, i, o, spins
k = CREATEOBJECT("Collection")
r = CREATEOBJECT("Reader", k)
r.Start()
FOR i = 1 TO 3000
  o = CREATEOBJECT("Kp", k)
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
? "objects", MIN(i, 3000), "taken", r.Taken, "wrong", r.Wrong

DEFINE CLASS Kp AS Custom
  Name = ""
  K = .NULL.
  FUNCTION Init(k)
    This.K = k
    This.Name = REPLICATE("N", 40)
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
    LOCAL x, v, j, e
    DO WHILE NOT This.Stop
      IF This.K.Count > 0
        x = This.K.Item(1)
        This.K.Remove(1)
        This.Taken = This.Taken + 1
        FOR j = 1 TO 50
          TRY
            v = x.Name
            IF IIF(VARTYPE(v) = "L", v, NOT v == REPLICATE("N", 40))
              This.Wrong = This.Wrong + 1
            ENDIF
          CATCH TO e
            IF e.ErrorNo <> 1924
              This.Wrong = This.Wrong + 1
            ENDIF
          ENDTRY
        ENDFOR
        x = .NULL.
      ENDIF
    ENDDO
  ENDFUNC
ENDDEFINE
