* One set of method calls made through each way a call reaches a program class's method: on an
* object a LOCAL holds (run by the caller's own loop, or held when the fast paths are off), on a
* PRIVATE and on an array element (a loop of its own), and from an expression EVALUATE runs. After
* each call the caller's member context is back (a protected member is out of reach again) and so
* is its data session; errors, THROW, FINALLY and the frame limit cross each way as they cross a
* function's call; QUIT inside a method releases what the frames on the way hold.
LOCAL o, e, via, m, oSession
oSession = CREATEOBJECT("Session")
SET DATASESSION TO oSession.DataSessionId
o = CREATEOBJECT("Probe")
SET DATASESSION TO 1
FOR via = 1 TO 4
   ? "via", via
   FOR m = 1 TO 5
      TRY
         ? " act", m, Run(via, o, m, 10)
      CATCH TO e
         ? " caught", m, e.ErrorNo, IIF(m = 3, e.UserValue, e.Message)
      ENDTRY
      ?? " session", SET("DATASESSION")
      TRY
         ? " secret", o.Secret
      CATCH TO e
         ? " secret out of reach", e.ErrorNo
      ENDTRY
   ENDFOR
ENDFOR
? "calls", o.Calls
Run(1, o, 6, 0)
? "never"

* The method Act of o, called through one way: 1 a LOCAL, 2 a PRIVATE, 3 an array element, 4 an
* expression.
FUNCTION Run(via, o, m, k)
   LOCAL a[1], r
   PRIVATE pv
   pv = o
   a[1] = o
   DO CASE
   CASE via = 1
      r = o.Act(m, k, via)
   CASE via = 2
      r = pv.Act(m, k, via)
   CASE via = 3
      r = a[1].Act(m, k, via)
   OTHERWISE
      r = EVALUATE("o.Act(m, k, via)")
   ENDCASE
   RETURN TRANSFORM(r) + " pcount " + TRANSFORM(PCOUNT())

DEFINE CLASS Probe AS Custom
   Calls = 0
   PROTECTED Secret
   Secret = "hidden"
   * 1: a value, with the session and the protected member seen inside; 2: an error; 3: a THROW;
   * 4: FINALLY on the way out of an error; 5: the frame limit, recursing through the same way;
   * 6: QUIT, with an object held by the method's frame.
   FUNCTION Act(m, k, via)
      LOCAL t
      This.Calls = This.Calls + 1
      DO CASE
      CASE m = 1
         RETURN k * 2 + PCOUNT() + IIF(This.Secret == "hidden", 1000, 0) + 100 * SET("DATASESSION")
      CASE m = 2
         RETURN k + "text"
      CASE m = 3
         THROW "thrown at " + TRANSFORM(k)
      CASE m = 4
         TRY
            RETURN k / "x"
         FINALLY
            ?? " finally in", SET("DATASESSION")
         ENDTRY
      CASE m = 5
         RETURN Run(via, This, 5, k + 1)
      ENDCASE
      t = CREATEOBJECT("Loud")
      QUIT
   ENDFUNC
ENDDEFINE

DEFINE CLASS Loud AS Custom
   FUNCTION Destroy()
      ? "released as QUIT passes"
   ENDFUNC
ENDDEFINE
