* Join before Start returns at once and leaves the thread known to the runtime: the end of the
* program waits for the thread started afterwards, whose work is not lost.
LOCAL w
w = CREATEOBJECT("Late")
w.Join()
? "joined before start"
w.Start()

DEFINE CLASS Late AS Thread
  FUNCTION Run()
    LOCAL i, s
    s = 0
    FOR i = 1 TO 200000
      s = s + i
    ENDFOR
    ? "worker", s
  ENDFUNC
ENDDEFINE
