* Objects made on producer threads and ended on consumer threads (each consumer takes the objects
* of one producer's queue). Their DESTROYs keep THIS in a Collection or a Map that other threads
* take it from and read at once, hand THIS to a thread they start, or start the object's own
* thread. Every read of an object taken from a queue gives its values; every read of an object
* kept or handed over gives the value, an empty value or error 1924; every object ends once.
LOCAL n, log, bin, map, workers, p1, p2, c1, c2, s, r, w, handed, peekwrong
n = 400
log = CREATEOBJECT("Collection")
bin = CREATEOBJECT("Collection")
map = CREATEOBJECT("Map")
workers = CREATEOBJECT("Collection")
p1 = CREATEOBJECT("Producer", 1, n, log, bin, map, workers)
p2 = CREATEOBJECT("Producer", 2, n, log, bin, map, workers)
c1 = CREATEOBJECT("Consumer", p1.Q)
c2 = CREATEOBJECT("Consumer", p2.Q)
s = CREATEOBJECT("Sweeper", bin)
r = CREATEOBJECT("MapReader", map, n)
c1.Start()
c2.Start()
s.Start()
r.Start()
p1.Start()
p2.Start()
p1.Join()
p2.Join()
c1.Stop = .T.
c2.Stop = .T.
c1.Join()
c2.Join()
s.Stop = .T.
s.Join()
r.Join()
handed = 0
peekwrong = 0
FOR EACH w IN workers
  w.Join()
  handed = handed + 1
  peekwrong = peekwrong + w.Wrong
ENDFOR
? "made", p1.Made + p2.Made, "ended", log.Count
? "taken from the queues", c1.Taken + c2.Taken, "wrong", c1.Wrong + c2.Wrong
? "kept in the collection", s.Swept, "wrong", s.Wrong
? "kept in the map", r.Found, "wrong", r.Wrong
? "handed to threads", handed, "wrong", peekwrong

* Kind 0 ends plainly, 1 keeps THIS in the collection, 2 in the map, 3 hands it to a thread.
DEFINE CLASS Item AS Custom
  Id = 0
  Kind = 0
  Name = ""
  Child = .NULL.
  Log = .NULL.
  Bin = .NULL.
  Map = .NULL.
  Workers = .NULL.
  FUNCTION Init(id, kind, log, bin, map, workers)
    This.Id = id
    This.Kind = kind
    This.Name = REPLICATE("n", 30)
    This.Child = CREATEOBJECT("Custom")
    ADDPROPERTY(This.Child, "Value", id)
    This.Log = log
    This.Bin = bin
    This.Map = map
    This.Workers = workers
  ENDFUNC
  FUNCTION Destroy()
    LOCAL t
    This.Log.Add(This.Id)
    DO CASE
      CASE This.Kind = 1
        This.Bin.Add(This)
      CASE This.Kind = 2
        This.Map[This.Id] = This
      CASE This.Kind = 3
        t = CREATEOBJECT("Peek", This)
        t.Start()
        This.Workers.Add(t)
    ENDCASE
  ENDFUNC
ENDDEFINE

* Kind 4: its DESTROY starts its own thread, which reads THIS until it finds it ended.
DEFINE CLASS SelfRunner AS Thread
  Id = 0
  Name = ""
  FUNCTION Init(id, log)
    This.Id = id
    This.Name = REPLICATE("s", 30)
    ADDPROPERTY(This, "Log", log)
  ENDFUNC
  FUNCTION Destroy()
    This.Log.Add(This.Id)
    This.Start()
  ENDFUNC
  FUNCTION Run()
    LOCAL i, v, e
    FOR i = 1 TO 20
      TRY
        v = This.Name
      CATCH TO e
        EXIT
      ENDTRY
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Producer AS Thread
  Q = .NULL.
  No = 0
  N = 0
  Made = 0
  FUNCTION Init(no, n, log, bin, map, workers)
    This.Q = CREATEOBJECT("Collection")
    This.No = no
    This.N = n
    ADDPROPERTY(This, "Log", log)
    ADDPROPERTY(This, "Bin", bin)
    ADDPROPERTY(This, "Map", map)
    ADDPROPERTY(This, "Workers", workers)
  ENDFUNC
  FUNCTION Run()
    LOCAL i, o, id
    FOR i = 1 TO This.N
      id = This.No * 100000 + i
      IF i % 5 = 4
        o = CREATEOBJECT("SelfRunner", id, This.Log)
      ELSE
        o = CREATEOBJECT("Item", id, i % 5, This.Log, This.Bin, This.Map, This.Workers)
      ENDIF
      This.Q.Add(o)
      o = .NULL.
      This.Made = This.Made + 1
      DO WHILE This.Q.Count > 20
      ENDDO
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Consumer AS Thread
  Q = .NULL.
  Stop = .F.
  Taken = 0
  Wrong = 0
  FUNCTION Init(q)
    This.Q = q
  ENDFUNC
  FUNCTION Run()
    LOCAL x
    DO WHILE NOT (This.Stop AND This.Q.Count = 0)
      IF This.Q.Count > 0
        x = This.Q.Item(1)
        This.Q.Remove(1)
        This.Taken = This.Taken + 1
        IF NOT x.Name == REPLICATE(IIF(UPPER(x.Class) == "SELFRUNNER", "s", "n"), 30)
          This.Wrong = This.Wrong + 1
        ENDIF
        IF UPPER(x.Class) == "ITEM" AND x.Child.Value <> x.Id
          This.Wrong = This.Wrong + 1
        ENDIF
        x = .NULL.
      ENDIF
    ENDDO
  ENDFUNC
ENDDEFINE

* Reads of an object that may be ending on another thread: 1 for a read that gives neither the
* value nor an empty value nor error 1924.
DEFINE CLASS Checker AS Thread
  FUNCTION Odd(x)
    LOCAL v, e
    TRY
      v = x.Name
      IF IIF(VARTYPE(v) = "L", v, NOT v == REPLICATE("n", 30))
        RETURN 1
      ENDIF
      v = x.Child
      IF VARTYPE(v) = "O"
        IF v.Value <> INT(v.Value) OR v.Value < 100000
          RETURN 1
        ENDIF
      ENDIF
    CATCH TO e
      IF e.ErrorNo <> 1924
        RETURN 1
      ENDIF
    ENDTRY
    RETURN 0
  ENDFUNC
ENDDEFINE

DEFINE CLASS Sweeper AS Checker
  Bin = .NULL.
  Stop = .F.
  Swept = 0
  Wrong = 0
  FUNCTION Init(bin)
    This.Bin = bin
  ENDFUNC
  FUNCTION Run()
    LOCAL x, j
    DO WHILE NOT (This.Stop AND This.Bin.Count = 0)
      IF This.Bin.Count > 0
        x = This.Bin.Item(1)
        This.Bin.Remove(1)
        This.Swept = This.Swept + 1
        FOR j = 1 TO 10
          This.Wrong = This.Wrong + This.Odd(x)
        ENDFOR
        x = .NULL.
      ENDIF
    ENDDO
  ENDFUNC
ENDDEFINE

* Waits for each object of kind 2 in the map in turn, reads it and takes it out.
DEFINE CLASS MapReader AS Checker
  Map = .NULL.
  N = 0
  Found = 0
  Wrong = 0
  FUNCTION Init(map, n)
    This.Map = map
    This.N = n
  ENDFUNC
  FUNCTION Run()
    LOCAL p, i, id, x, e, j, tries, found
    FOR p = 1 TO 2
      FOR i = 2 TO This.N STEP 5
        id = p * 100000 + i
        found = .F.
        tries = 0
        DO WHILE NOT found AND tries < 20000000
          tries = tries + 1
          TRY
            x = This.Map.Item(id)
            found = .T.
          CATCH TO e
          ENDTRY
        ENDDO
        IF found
          This.Found = This.Found + 1
          FOR j = 1 TO 10
            This.Wrong = This.Wrong + This.Odd(x)
          ENDFOR
          This.Map.Remove(id)
        ENDIF
        x = .NULL.
      ENDFOR
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Peek AS Checker
  Target = .NULL.
  Wrong = 0
  FUNCTION Init(target)
    This.Target = target
  ENDFUNC
  FUNCTION Run()
    LOCAL j
    FOR j = 1 TO 10
      This.Wrong = This.Wrong + This.Odd(This.Target)
    ENDFOR
    This.Target = .NULL.
  ENDFUNC
ENDDEFINE
