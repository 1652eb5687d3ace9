* A regular expression that backtracks without end on its text stops at the matching engine's time
* limit with error 9017, in every built-in that matches, and the program goes on; the same
* pattern on texts it decides quickly answers as usual, and a simple pattern still goes through a
* text of a megabyte whole.
LOCAL e, cHard, nCount, cOut
cHard = REPLICATE("a", 40) + "b"
TRY
  ? UMATCH("(a+)+$", cHard)
CATCH TO e
  ? "UMATCH", e.ErrorNo, e.Message
ENDTRY
cOut = "unchanged"
TRY
  cOut = UREPLACE("(a+)+$", cHard, "x")
CATCH TO e
  ? "UREPLACE", e.ErrorNo, e.Message
ENDTRY
? cOut

* PRIVATE ALL LIKE matches memory variable names with the pattern as it is
PRIVATE aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 1
TRY
  PRIVATE ALL LIKE (a+)+b
CATCH TO e
  ? "PRIVATE", e.ErrorNo, e.Message
ENDTRY

* quick answers from the same pattern
? UMATCH("(a+)+$", REPLICATE("a", 40)), UMATCH("(a+)+$", REPLICATE("a", 12) + "b")
? UREPLACE("(a+)+$", REPLICATE("a", 12) + "b", "x")

* a long text with a simple pattern
nCount = 0
cOut = UREPLACE("\w+", REPLICATE("word ", 200000), "x", 0, @nCount)
? nCount, LEN(cOut)
