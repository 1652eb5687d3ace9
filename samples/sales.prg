* sales.prg - text processing: reads the UTF-8 file sales.csv beside this program, totals the
* sales per region, prints them sorted, and writes the totals to a new CSV file that it reads back.
* Run it with: scripts/run.sh --codepage utf-8 samples/sales.prg
*
* The default code page comes from the locale and is a single-byte one (windows-1252 for en_US):
* text read without a character set, and text made by CHR() or STR(), is in it, and STRTOFILE
* writes a text's bytes as they are. With --codepage utf-8 all of it is UTF-8.
IF CPCURRENT() <> 65001
  ? "Run this sample with --codepage utf-8."
  RETURN
ENDIF
PRIVATE cWork
LOCAL cText, nLines, i, k, nAt, nAmount, cRegion, cOut, cLongest
LOCAL aLines[1], aFields[1], aTotals[1, 2]

* FILETOSTR's second argument names the file's character set (here the default one too).
cText = FILETOSTR(__DIR__ + "/sales.csv", "utf-8")
nLines = ALINES(aLines, cText, 1)
? "Lines read:", nLines - 1, "(after the header)"

cLongest = ""
DIMENSION aTotals[1, 2]
aTotals[1, 1] = ""
FOR i = 2 TO nLines
  ALINES(aFields, aLines[i], 0, ",")
  cRegion = aFields[1]
  nAmount = VAL(aFields[4]) * VAL(aFields[5])
  IF LEN(aFields[2]) > LEN(cLongest)
    cLongest = aFields[2]
  ENDIF
  * One row per region: found in column 1, or added.
  nAt = 0
  FOR k = 1 TO ALEN(aTotals, 1)
    IF aTotals[k, 1] == cRegion
      nAt = k
    ENDIF
  ENDFOR
  IF nAt = 0
    IF !EMPTY(aTotals[1, 1])
      DIMENSION aTotals[ALEN(aTotals, 1) + 1, 2]
    ENDIF
    nAt = ALEN(aTotals, 1)
    aTotals[nAt, 1] = cRegion
    aTotals[nAt, 2] = 0
  ENDIF
  aTotals[nAt, 2] = aTotals[nAt, 2] + nAmount
ENDFOR
? "Longest seller name:", cLongest, "(" + TRANSFORM(LEN(cLongest)) + " characters)"

ASORT(aTotals, 1)
?
? PADR("Region", 8) + PADL("Total", 10)
cOut = "region,total" + CHR(10)
FOR i = 1 TO ALEN(aTotals, 1)
  ? PADR(aTotals[i, 1], 8) + STR(aTotals[i, 2], 10, 2)
  cOut = cOut + aTotals[i, 1] + "," + LTRIM(STR(aTotals[i, 2], 10, 2)) + CHR(10)
ENDFOR

cWork = ADDBS(SYS(2023)) + "qz_sales_" + SYS(3) + ".csv"
? "Bytes written:", STRTOFILE(cOut, cWork)
?
? FILETOSTR(cWork, "utf-8")
DELETE FILE &cWork
