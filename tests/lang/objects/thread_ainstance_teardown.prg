* AINSTANCE on one thread while two threads make objects and drop them again: every element of
* the list is a live object of the class, also when its last other reference went while the list
* was made (an object whose end has begun is never listed).
LOCAL w1, w2, i, n, rounds, wrong, o
w1 = CREATEOBJECT("Churner")
w2 = CREATEOBJECT("Churner")
w1.Start()
w2.Start()
DO WHILE w1.Rounds = 0 OR w2.Rounds = 0
ENDDO
wrong = 0
rounds = 0
FOR rounds = 1 TO 30000
  DIMENSION list(1)
  n = AINSTANCE(@list, "Item")
  FOR i = 1 TO n
    o = list[i]
    IF VARTYPE(o) <> "O" OR o.Mark <> "item"
      wrong = wrong + 1
    ENDIF
  ENDFOR
  o = .NULL.
  list = .F.
ENDFOR
w1.Done = .T.
w2.Done = .T.
w1.Join()
w2.Join()
? "wrong elements:", wrong
DIMENSION list(1)
? "left:", AINSTANCE(@list, "Item")

DEFINE CLASS Item AS Custom
  Mark = "item"
  FUNCTION Destroy()
    LOCAL i, s
    s = 0
    FOR i = 1 TO 20
      s = s + i
    ENDFOR
    This.Mark = "gone"
  ENDFUNC
ENDDEFINE

DEFINE CLASS Churner AS Thread
  Done = .F.
  Rounds = 0
  FUNCTION Run()
    LOCAL o
    DO WHILE NOT This.Done
      o = CREATEOBJECT("Item")
      o = .NULL.
      This.Rounds = This.Rounds + 1
    ENDDO
  ENDFUNC
ENDDEFINE
