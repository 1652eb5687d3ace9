* Calls of user functions inside a loop, nested and recursive: errors, THROWs and QUIT-free
* interrupts raised frames below the TRY that takes them, FINALLY on the way, values passed by
* reference, PRIVATE and PARAMETERS names seen by callees, PCOUNT and PARAMETERS, and the frames
* released on the way out (objects destroyed newest first).
LOCAL e, i, k, n, s, x
PRIVATE pv
pv = "main"

* A plain loop of calls, the result of each one used by the next statement.
s = 0
FOR i = 1 TO 50
  s = s + twice(i) - twice(i - 1)
ENDFOR
? "loop", s

* Deep and branching recursion.
? "fib", fib(15), "depth", depth(100)

* Errors raised in a callee, caught by the caller, by a middle frame, or not at all by the frame
* that raises them.
FOR i = 1 TO 4
  TRY
    ? "raise", i, raise_at(1, i)
  CATCH TO e
    ? "caught", i, e.ErrorNo, e.Message, pv
  ENDTRY
ENDFOR
TRY
  ? "middle", catches_in_middle()
CATCH TO e
  ? "never"
ENDTRY

* A THROW three frames down with FINALLY in each frame between.
TRY
  through(3)
CATCH TO e
  ? "thrown", e.UserValue
ENDTRY

* Type errors and division by zero inside a callee's expression, caught around the call.
FOR i = 1 TO 4
  TRY
    ? "operator", i, operate(i)
  CATCH TO e
    ? "operator caught", i, e.ErrorNo
  ENDTRY
ENDFOR

* Too many arguments, the callee's arguments left as they were.
TRY
  ? twice(1, 2, 3)
CATCH TO e
  ? "arguments", e.ErrorNo
ENDTRY

* By reference, PCOUNT and PARAMETERS, PRIVATE names seen by the callee and hidden again.
x = 5
bump(@x, 10)
? "reference", x, PCOUNT(), PARAMETERS()
n = 3
k = counts(1, 2)
? "counts", k, PARAMETERS()
? "private", sees_private(), pv
? "parameters", outer_parameters("p1"), TYPE("pp")

* Objects held by frames are released as each frame ends, also when an error leaves them.
TRY
  holds(3)
CATCH TO e
  ? "held", e.ErrorNo
ENDTRY
? "end"

FUNCTION twice(a)
  RETURN a * 2
ENDFUNC

FUNCTION fib(k)
  IF k < 2
    RETURN k
  ENDIF
  RETURN fib(k - 1) + fib(k - 2)
ENDFUNC

FUNCTION depth(k)
  IF k = 0
    RETURN 0
  ENDIF
  RETURN 1 + depth(k - 1)
ENDFUNC

FUNCTION raise_at(level, at)
  IF level = at
    ERROR 1098, "level " + TRANSFORM(level)
  ENDIF
  IF level = 3
    RETURN "none"
  ENDIF
  RETURN raise_at(level + 1, at)
ENDFUNC

FUNCTION catches_in_middle()
  LOCAL e
  TRY
    RETURN raise_at(1, 2) + "never"
  CATCH TO e
    RETURN "took " + TRANSFORM(e.ErrorNo)
  ENDTRY
ENDFUNC

FUNCTION through(k)
  TRY
    IF k = 0
      THROW "from the bottom " + pv
    ENDIF
    through(k - 1)
  FINALLY
    ?? "finally" + TRANSFORM(k) + " "
  ENDTRY
ENDFUNC

FUNCTION operate(k)
  LOCAL big, text
  big = 9223372036854775807
  text = "a"
  DO CASE
  CASE k = 1
    RETURN k + text
  CASE k = 2
    RETURN 10 / (k - 2)
  CASE k = 3
    RETURN big + k
  OTHERWISE
    RETURN -k
  ENDCASE
ENDFUNC

PROCEDURE bump(r, by)
  r = r + by
ENDPROC

FUNCTION counts(a, b, c)
  RETURN PCOUNT() * 10 + PARAMETERS()
ENDFUNC

FUNCTION sees_private()
  PRIVATE pv
  pv = "callee"
  RETURN reads_pv()
ENDFUNC

FUNCTION reads_pv()
  RETURN pv
ENDFUNC

FUNCTION outer_parameters
  PARAMETERS pp
  RETURN inner_reads_pp()
ENDFUNC

FUNCTION inner_reads_pp()
  RETURN pp + "!"
ENDFUNC

FUNCTION holds(k)
  LOCAL o
  o = CREATEOBJECT("Noisy", k)
  IF k = 0
    ERROR 1098
  ENDIF
  RETURN holds(k - 1)
ENDFUNC

DEFINE CLASS Noisy AS Custom
  n = 0
  PROCEDURE Init(k)
    This.n = k
  ENDPROC
  PROCEDURE Destroy
    ?? "released" + TRANSFORM(This.n) + " "
  ENDPROC
ENDDEFINE
