* Four language threads run recursive functions at once, errors raised deep in each caught in
* its Run, and the frame limit reached in one of them: each thread keeps its own frames.
LOCAL w, i
DIMENSION w(4)
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("Worker", i)
ENDFOR
FOR i = 1 TO 4
  w[i].Start()
ENDFOR
FOR i = 1 TO 4
  w[i].Join()
ENDFOR
FOR i = 1 TO 4
  ? i, w[i].Result
ENDFOR

FUNCTION fib(k)
  IF k < 2
    RETURN k
  ENDIF
  RETURN fib(k - 1) + fib(k - 2)
ENDFUNC

FUNCTION fails_at(k, at)
  IF k = at
    ERROR 1098, "at " + TRANSFORM(k)
  ENDIF
  RETURN fails_at(k + 1, at)
ENDFUNC

FUNCTION endless(k)
  RETURN endless(k + 1)
ENDFUNC

DEFINE CLASS Worker AS Thread
  Id = 0
  Result = ""
  FUNCTION Init(id)
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, s, e, caught
    s = 0
    caught = 0
    FOR i = 1 TO 30
      s = s + fib(10 + This.Id)
      TRY
        fails_at(1, i % 7 + 1)
      CATCH TO e
        caught = caught + 1
      ENDTRY
    ENDFOR
    IF This.Id = 3
      TRY
        endless(1)
      CATCH TO e
        caught = caught + e.ErrorNo
      ENDTRY
    ENDIF
    This.Result = TRANSFORM(s) + " " + TRANSFORM(caught)
  ENDFUNC
ENDDEFINE
