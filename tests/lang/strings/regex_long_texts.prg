* A valid pattern goes through a long text whose match saves the engine's state at every
* character, in every built-in that matches: the room the engine may take grows with the text. A
* pattern that keeps more state a character than that stops with 9018, which names the limit, and
* changes nothing; a pattern the engine refuses is still 9007.
LOCAL aCases[6, 2], i, e, cText, nCount, cOut, aGroups
cText = REPLICATE("ab", 500000)
aCases[1, 1] = "\w+"
aCases[1, 2] = cText
aCases[2, 1] = "\w+"
aCases[2, 2] = LEFT(cText, 500000)
aCases[3, 1] = "(\w)+$"
aCases[3, 2] = cText
aCases[4, 1] = "(?:a|b)+"
aCases[4, 2] = cText
aCases[5, 1] = "((((((((((\w))))))))))+"
aCases[5, 2] = cText
aCases[6, 1] = "\w+("
aCases[6, 2] = "ab"
FOR i = 1 TO 6
  TRY
    ? aCases[i, 1], LEN(aCases[i, 2]), UMATCH(aCases[i, 1], aCases[i, 2])
  CATCH TO e
    ? aCases[i, 1], LEN(aCases[i, 2]), e.ErrorNo, e.Message
  ENDTRY
ENDFOR

* The groups and the rest of a long match.
aGroups = .F.
? UMATCH("^(\w+)\s(\w+)$", cText + " " + cText, @aGroups), LEN(aGroups[2]), LEN(aGroups[3])

* UREPLACE of the whole text, and a replacement left undone by the limit.
nCount = 0
cOut = UREPLACE("\w+", cText, "x", 0, @nCount)
? "replaced", nCount, LEN(cOut)
cOut = "unchanged"
TRY
  cOut = UREPLACE("((((((((((\w))))))))))+", cText, "x")
CATCH TO e
  ? "UREPLACE", e.ErrorNo
ENDTRY
? cOut
