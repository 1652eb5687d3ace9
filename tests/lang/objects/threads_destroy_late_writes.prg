* A DESTROY keeps THIS in a Collection; another thread takes it from there and stores new objects
* into a property of it until a store raises 1924, while the first thread is still ending it. For
* every other object a child's DESTROY, run while the object's values go, waits for such a store,
* so that one lands after them; for the rest the stores race the end as they come. Every object
* stored runs its DESTROY once: the one left in the object when it ends as well.
LOCAL n, k, made, ended, gate, w, i, o, spins
n = 400
k = CREATEOBJECT("Collection")
made = CREATEOBJECT("Collection")
ended = CREATEOBJECT("Collection")
gate = CREATEOBJECT("Gate")
w = CREATEOBJECT("Writer", k, made, ended, gate)
w.Start()
FOR i = 1 TO n
  o = CREATEOBJECT("Kp", k, gate, i % 2 = 0)
  o = .NULL.
  spins = 0
  DO WHILE k.Count > 0 AND spins < 5000000
    spins = spins + 1
  ENDDO
  IF spins >= 5000000
    ? "stuck at object", i
    EXIT
  ENDIF
ENDFOR
w.Stop = .T.
w.Join()
? "objects", n, "taken", w.Taken, "wrong", w.Wrong, "waited", gate.Waits
? "stored objects without their DESTROY", made.Count - ended.Count, "run twice", MAX(ended.Count - made.Count, 0)

DEFINE CLASS Gate AS Custom
  Stores = 0
  Waits = 0
ENDDEFINE

DEFINE CLASS Kp AS Custom
  K = .NULL.
  Other = .NULL.
  Child = .NULL.
  FUNCTION Init(k, gate, wait)
    This.K = k
    This.Child = CREATEOBJECT("Waiter", gate, wait)
  ENDFUNC
  FUNCTION Destroy()
    This.K.Add(This)
  ENDFUNC
ENDDEFINE

* Waits (a bounded while) for a store into the object whose values are going.
DEFINE CLASS Waiter AS Custom
  Gate = .NULL.
  Wait = .F.
  FUNCTION Init(gate, wait)
    This.Gate = gate
    This.Wait = wait
  ENDFUNC
  FUNCTION Destroy()
    LOCAL start, spins
    IF This.Wait
      start = This.Gate.Stores
      spins = 0
      DO WHILE This.Gate.Stores = start AND spins < 5000000
        spins = spins + 1
      ENDDO
      This.Gate.Waits = This.Gate.Waits + 1
    ENDIF
  ENDFUNC
ENDDEFINE

DEFINE CLASS Late AS Custom
  Ended = .NULL.
  FUNCTION Init(made, ended)
    made.Add(1)
    This.Ended = ended
  ENDFUNC
  FUNCTION Destroy()
    This.Ended.Add(1)
  ENDFUNC
ENDDEFINE

DEFINE CLASS Writer AS Thread
  K = .NULL.
  Made = .NULL.
  Ended = .NULL.
  Gate = .NULL.
  Stop = .F.
  Taken = 0
  Wrong = 0
  FUNCTION Init(k, made, ended, gate)
    This.K = k
    This.Made = made
    This.Ended = ended
    This.Gate = gate
  ENDFUNC
  FUNCTION Run()
    LOCAL x, e, live
    DO WHILE NOT (This.Stop AND This.K.Count = 0)
      IF This.K.Count > 0
        x = This.K.Item(1)
        This.K.Remove(1)
        This.Taken = This.Taken + 1
        live = .T.
        DO WHILE live
          TRY
            x.Other = CREATEOBJECT("Late", This.Made, This.Ended)
            This.Gate.Stores = This.Gate.Stores + 1
          CATCH TO e
            live = .F.
            IF e.ErrorNo <> 1924
              This.Wrong = This.Wrong + 1
            ENDIF
          ENDTRY
        ENDDO
        x = .NULL.
      ENDIF
    ENDDO
  ENDFUNC
ENDDEFINE
