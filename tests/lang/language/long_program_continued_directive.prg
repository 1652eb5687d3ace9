* A program file is read in pieces; a '#' line that goes on from the line before (after a ';') is
* part of that line, not a directive, also where a piece may end. Each program below is long
* enough to be read in several pieces and runs as the same program does when it is short.
LOCAL cDir, aJoin[3], i, k, cText, cFill, cSkipped
cDir = ADDBS(SYS(2023)) + "qz_continued_directive_" + SYS(3)
MKDIR (cDir)
aJoin[1] = "x = 1 ;"
aJoin[2] = "* a comment ;"
aJoin[3] = "x = 1 && note ;"
cFill = ""
FOR k = 1 TO 1000
  cFill = cFill + "* filler line ......................................................." + CHR(10)
ENDFOR
cSkipped = ""
FOR k = 1 TO 12000
  cSkipped = cSkipped + '? "skipped"' + CHR(10)
ENDFOR
FOR i = 1 TO 3
  cText = '? "start"' + CHR(10) + cFill + "#ifdef NOTDEFINED" + CHR(10) + aJoin[i] + CHR(10) + "#endif" + CHR(10) + ;
          cSkipped + "#endif" + CHR(10) + '? "end"' + CHR(10)
  STRTOFILE(cText, cDir + "/p" + STR(i, 1) + ".prg")
  ? i, LEN(cText) > 196608
  DO (cDir + "/p" + STR(i, 1) + ".prg")
ENDFOR
RUN rm -rf &cDir
