* AINSTANCE on one thread while another thread makes objects whose INIT takes a while: only
* objects whose construction has finished are listed.
LOCAL w, i, made, n
w = CREATEOBJECT("Lister")
w.Start()
DO WHILE w.Lists = 0
ENDDO
DIMENSION made(300)
FOR i = 1 TO 300
  made[i] = CREATEOBJECT("Slow", i)
ENDFOR
w.Stop = .T.
w.Join()
? "unfinished seen:", w.Unfinished
DIMENSION list(1)
n = AINSTANCE(@list, "Slow")
? n, list[1].Ready, list[300].Ready

DEFINE CLASS Slow AS Custom
  Ready = .F.
  Id = 0
  FUNCTION Init(id)
    LOCAL i, s
    s = 0
    FOR i = 1 TO 2000
      s = s + i
    ENDFOR
    This.Id = id
    This.Ready = .T.
  ENDFUNC
ENDDEFINE

DEFINE CLASS Lister AS Thread
  Stop = .F.
  Unfinished = 0
  Lists = 0
  FUNCTION Run()
    LOCAL n, i, o
    DO WHILE NOT This.Stop
      DIMENSION seen(1)
      n = AINSTANCE(@seen, "Slow")
      This.Lists = This.Lists + 1
      FOR i = 1 TO n
        o = seen[i]
        IF NOT o.Ready
          This.Unfinished = This.Unfinished + 1
        ENDIF
      ENDFOR
      o = .NULL.
      seen = .F.
    ENDDO
  ENDFUNC
ENDDEFINE
