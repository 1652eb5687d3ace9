* A Thread whose Run switches between data sessions of its own while the main program calls one of
* its methods: the session numbers of the thread's stack are not the main program's, so the method
* runs in the session the object was made in on the main program's side.
LOCAL w, oMine, i, nWrong
* The main program has a session 2 of its own as well.
oMine = CREATEOBJECT("Session")
w = CREATEOBJECT("Switcher")
w.Start()
* Each call made while the thread is in its session 2.
nWrong = 0
FOR i = 1 TO 200
  DO WHILE NOT w.InTwo
  ENDDO
  IF w.Where() <> 1
    nWrong = nWrong + 1
  ENDIF
  w.InTwo = .F.
ENDFOR
? "calls while the thread is in its session 2, run elsewhere:", nWrong
* Calls while the thread switches freely.
w.Free = .T.
DO WHILE w.Rounds < 2
ENDDO
nWrong = 0
FOR i = 1 TO 3000
  IF w.Where() <> 1
    nWrong = nWrong + 1
  ENDIF
ENDFOR
w.Stop = .T.
w.Join()
? "calls while the thread switches, run elsewhere:", nWrong, "thread ended in", w.Last
? "main in", SET("DATASESSION")

DEFINE CLASS Switcher AS Thread
  InTwo = .F.
  Free = .F.
  Stop = .F.
  Rounds = 0
  Last = 0
  FUNCTION Run()
    LOCAL s, k
    s = CREATEOBJECT("Session")
    DO WHILE NOT This.Free
      SET DATASESSION TO s.DataSessionId
      This.InTwo = .T.
      DO WHILE This.InTwo AND NOT This.Free
      ENDDO
      SET DATASESSION TO 1
    ENDDO
    DO WHILE NOT This.Stop
      SET DATASESSION TO s.DataSessionId
      FOR k = 1 TO 50
      ENDFOR
      SET DATASESSION TO 1
      This.Rounds = This.Rounds + 1
    ENDDO
    SET DATASESSION TO s.DataSessionId
    This.Last = SET("DATASESSION")
  ENDFUNC
  FUNCTION Where()
    RETURN SET("DATASESSION")
  ENDFUNC
ENDDEFINE
