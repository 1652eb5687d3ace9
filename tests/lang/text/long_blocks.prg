* A TEXT block of any length compiles and runs: 30,000 lines (more values than the stack holds
* at once) give the text that one cycle of their six lines gives, repeated, with each kind of
* option: merged expressions, PRETEXT flags and a PRETEXT text, SET TEXTMERGE ON.
LOCAL aOptions[6], cCycle, cOne, cLong, i
cCycle = "alpha" + CHR(10) + "  beta <<x>>" + CHR(10) + CHR(10) + "   " + CHR(10) + ;
  CHR(9) + "tabbed <<1 + 1>> <<x * 2>>" + CHR(10) + "  omega" + CHR(10)
aOptions[1] = ""
aOptions[2] = "TEXTMERGE"
aOptions[3] = "PRETEXT 1 + 4"
aOptions[4] = "TEXTMERGE PRETEXT 15"
aOptions[5] = "TEXTMERGE PRETEXT [> ]"
aOptions[6] = "SET"
FOR i = 1 TO 6
  cOne = run_block(aOptions[i], cCycle, 1)
  cLong = run_block(aOptions[i], cCycle, 5000)
  ? aOptions[i], STRTRAN(STRTRAN(cOne, CHR(10), "|"), CHR(9), "~"), LEN(cLong), ;
    cLong == IIF(aOptions[i] == "TEXTMERGE PRETEXT 15", REPLICATE(cOne, 5000), ;
    REPLICATE(cOne + CHR(10), 4999) + cOne)
ENDFOR

* The block as a script of its own: "SET" runs a plain block under SET TEXTMERGE ON.
FUNCTION run_block(cOptions, cLines, nCycles)
  LOCAL cScript
  cScript = "x = 7" + CHR(10) + IIF(cOptions == "SET", "SET TEXTMERGE ON" + CHR(10), "") + ;
    "TEXT TO c NOSHOW " + IIF(cOptions == "SET", "", cOptions) + CHR(10) + REPLICATE(cLines, nCycles) + ;
    "ENDTEXT" + CHR(10) + "SET TEXTMERGE OFF" + CHR(10) + "RETURN c" + CHR(10)
  RETURN EXECSCRIPT(cScript)
ENDFUNC
