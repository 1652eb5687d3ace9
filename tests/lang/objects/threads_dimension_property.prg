* An array property grown one element at a time by DIMENSION on the main program while four
* threads take copies of it and grow their copies on their own: every copy reads element i as i
* up to the size it was taken at, its own new elements start empty and keep what it writes, and the
* property ends with every element the main program wrote.
LOCAL h, w, i, n, bad, total
h = CREATEOBJECT("Holder")
DIMENSION w(4)
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("Grower", h, i)
  w[i].Start()
ENDFOR
FOR i = 1 TO 4
  DO WHILE w[i].Rounds = 0
  ENDDO
ENDFOR
FOR n = 11 TO 3000
  DIMENSION h.Arr[n]
  h.Arr[n] = n
ENDFOR
h.Done = .T.
total = 0
FOR i = 1 TO 4
  w[i].Join()
  total = total + w[i].Wrong + w[i].Errors
ENDFOR
? "wrong copies:", total
bad = 0
FOR i = 1 TO ALEN(h.Arr)
  IF h.Arr[i] <> i
    bad = bad + 1
  ENDIF
ENDFOR
? "size:", ALEN(h.Arr), "wrong elements:", bad

DEFINE CLASS Holder AS Custom
  Done = .F.
  DIMENSION Arr(10)
  FUNCTION Init()
    LOCAL i
    FOR i = 1 TO 10
      This.Arr[i] = i
    ENDFOR
  ENDFUNC
ENDDEFINE

DEFINE CLASS Grower AS Thread
  H = .NULL.
  Mark = 0
  Rounds = 0
  Wrong = 0
  Errors = 0
  FUNCTION Init(h, nMark)
    This.H = h
    This.Mark = -nMark
  ENDFUNC
  FUNCTION Run()
    LOCAL h, k, n, m, mine
    h = This.H
    DO WHILE NOT h.Done
      TRY
        mine = h.Arr
        n = ALEN(mine)
        FOR k = n + 1 TO n + 20
          DIMENSION mine(k)
          IF VARTYPE(mine[k]) <> "L" OR mine[k]
            This.Wrong = This.Wrong + 1
          ENDIF
          mine[k] = This.Mark
        ENDFOR
        FOR k = 1 TO n + 20
          m = IIF(k <= n, k, This.Mark)
          IF VARTYPE(mine[k]) <> "N" OR mine[k] <> m
            * the last element of the copy may be one the main program had not written yet
            IF NOT (k = n AND VARTYPE(mine[k]) = "L")
              This.Wrong = This.Wrong + 1
            ENDIF
          ENDIF
        ENDFOR
      CATCH
        This.Errors = This.Errors + 1
      ENDTRY
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
