* A DESTROY hands THIS to a thread it starts, which reads it once the object has ended: the reads
* raise 1924 and the value is no object. Last, a DESTROY that starts the object's own thread: its
* "run" still runs, and finds the object ended.
LOCAL o, gate, workers, w
gate = CREATEOBJECT("Gate")
workers = CREATEOBJECT("Collection")
o = CREATEOBJECT("Kp", gate, workers)
o = .NULL.
gate.Open = .T.
FOR EACH w IN workers
  w.Join()
  ? "worker sees", w.Type, w.Seen
ENDFOR
w = .NULL.
workers = .NULL.
o = CREATEOBJECT("Kt")
o = .NULL.

DEFINE CLASS Gate AS Custom
  Open = .F.
ENDDEFINE

DEFINE CLASS Kp AS Custom
  Name = "kp"
  Gate = .NULL.
  Workers = .NULL.
  FUNCTION Init(gate, workers)
    This.Gate = gate
    This.Workers = workers
  ENDFUNC
  FUNCTION Destroy()
    LOCAL t
    t = CREATEOBJECT("Peek", This, This.Gate)
    t.Start()
    This.Workers.Add(t)
    This.Workers = .NULL.
  ENDFUNC
ENDDEFINE

DEFINE CLASS Peek AS Thread
  Target = .NULL.
  Gate = .NULL.
  Seen = 0
  Type = ""
  FUNCTION Init(target, gate)
    This.Target = target
    This.Gate = gate
  ENDFUNC
  FUNCTION Run()
    LOCAL e, v
    DO WHILE NOT This.Gate.Open
    ENDDO
    This.Type = VARTYPE(This.Target)
    TRY
      v = This.Target.Name
    CATCH TO e
      This.Seen = e.ErrorNo
    ENDTRY
    This.Target = .NULL.
  ENDFUNC
ENDDEFINE

DEFINE CLASS Kt AS Thread
  Name = "kt"
  FUNCTION Run()
    LOCAL i, e, v, n
    n = 0
    FOR i = 1 TO 10000000
      TRY
        v = This.Name
      CATCH TO e
        n = e.ErrorNo
      ENDTRY
      IF n <> 0
        EXIT
      ENDIF
    ENDFOR
    ? "run finds its object ended:", n
  ENDFUNC
  FUNCTION Destroy()
    This.Start()
  ENDFUNC
ENDDEFINE
