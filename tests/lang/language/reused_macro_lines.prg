* The same macro text run at several places: an error it raises is reported where it ran each
* time, after it ran (and failed) elsewhere before.
LOCAL i, e, cmd
PRIVATE v
v = "a"
cmd = "t = 1 / v"
FOR i = 1 TO 3
  TRY
    &cmd
  CATCH TO e
    ? "caught", i, e.ErrorNo
  ENDTRY
ENDFOR
TRY
  run_it(cmd)
CATCH TO e
  ? "caught in run_it", e.ErrorNo
ENDTRY
? "now uncaught"
run_it(cmd)

FUNCTION run_it(c)
  ? "running", c
     &c
ENDFUNC
