* __FILE__ and __DIR__ give the path of the program whatever its characters: a double quote or a
* line end in a folder name stays text and is never read as code.
LOCAL names[3], i, cBase
PRIVATE expected
cBase = ADDBS(SYS(2023)) + "qz_file_macro_" + SYS(3)
MKDIR (cBase)
names[1] = 'plain'
names[2] = 'q"+"injected"+"'
names[3] = 'two' + CHR(10) + 'lines "x" ' + "'y' [z]" + CHR(13)
FOR i = 1 TO 3
  expected = names[i]
  MKDIR (cBase + "/" + expected)
  STRTOFILE("? JUSTFNAME(__DIR__) == expected, JUSTFNAME(__FILE__), __FILE__ == __DIR__ + '/p.prg'" + CHR(10), ;
            cBase + "/" + expected + "/p.prg")
  DO (cBase + "/" + expected + "/p.prg")
ENDFOR
RUN rm -rf &cBase
? DIRECTORY(cBase)
