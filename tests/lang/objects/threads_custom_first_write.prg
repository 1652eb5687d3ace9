* Objects of a class based on Custom go to a reader thread as they are made, while the main thread
* writes their Custom properties for the first time: every read finds the start value or the
* written one. The objects are dropped by either thread last, while both run; one the reader made
* and wrote outlives it and ends on the main thread alone.
LOCAL w, i, o, kept
w = CREATEOBJECT("Watcher")
w.Start()
DO WHILE w.Rounds = 0
ENDDO
i = 0
DO WHILE i < 400 OR w.Seen < 50
  i = i + 1
  o = CREATEOBJECT("Pt", i)
  w.Current = o
  o.Tag = "t" + TRANSFORM(i)
  o.Height = i
  o.Name = "n" + TRANSFORM(i)
ENDDO
o = .NULL.
w.Current = .NULL.
w.Done = .T.
w.Join()
? "reader errors:", w.Errors, "wrong reads:", w.Wrong, "read some:", w.Seen >= 50
kept = w.Made
w = .NULL.
? kept.Tag, kept.Height, kept.Name, kept.X, kept.Class
kept = .NULL.
? "end"

DEFINE CLASS Pt AS Custom
  X = 0
  FUNCTION Init(x)
    This.X = x
  ENDFUNC
ENDDEFINE

DEFINE CLASS Watcher AS Thread
  Current = .NULL.
  Made = .NULL.
  Done = .F.
  Rounds = 0
  Seen = 0
  Errors = 0
  Wrong = 0
  FUNCTION Run()
    LOCAL o, x, t, h, n, mine
    mine = CREATEOBJECT("Pt", 999)
    mine.Tag = "made on the thread"
    mine.Height = 9
    This.Made = mine
    mine = .NULL.
    DO WHILE NOT This.Done
      TRY
        o = This.Current
        IF VARTYPE(o) = "O"
          x = o.X
          t = o.Tag
          h = o.Height
          n = o.Name
          IF NOT INLIST(t, "", "t" + TRANSFORM(x)) OR NOT INLIST(h, 0, x) OR NOT INLIST(n, "Custom", "n" + TRANSFORM(x))
            This.Wrong = This.Wrong + 1
          ENDIF
          This.Seen = This.Seen + 1
        ENDIF
        o = .NULL.
      CATCH
        This.Errors = This.Errors + 1
      ENDTRY
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
