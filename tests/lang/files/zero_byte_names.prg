* A name with a zero byte in it names no file. The system would read such a name only up to the
* zero and answer for another file (utf8.txt, adir_fixture here), so the tests find nothing, FDATE
* and FTIME fail, ADIR lists nothing, and MKDIR and DELETE FILE refuse the name (202) and make or
* remove nothing.
LOCAL z, cDir
z = CHR(0)
? FILE("utf8.txt"), FILE("utf8.txt" + z + "x")
? DIRECTORY("adir_fixture"), DIRECTORY("adir_fixture" + z + "x")
DIMENSION a(1)
a[1] = "kept"
? ADIR(@a, "adir_fixture" + z + "/*", "D"), a[1]
? ADIR(@a, "utf8.txt" + z + "*"), a[1]
TRY
  ? FDATE("utf8.txt" + z + "x")
CATCH TO e
  ? "FDATE", e.ErrorNo
ENDTRY
TRY
  ? FTIME("utf8.txt" + z + "x")
CATCH TO e
  ? "FTIME", e.ErrorNo
ENDTRY

cDir = ADDBS(SYS(2023)) + "qz_zero_byte_" + SYS(3)
MKDIR (cDir)
TRY
  MKDIR (cDir + "/made" + z + "x")
CATCH TO e
  ? "MKDIR", e.ErrorNo
ENDTRY
? DIRECTORY(cDir + "/made")
STRTOFILE("kept", cDir + "/kept.txt")
TRY
  DELETE FILE (cDir + "/kept.txt" + z + "x")
CATCH TO e
  ? "DELETE FILE", e.ErrorNo
ENDTRY
? FILE(cDir + "/kept.txt")
RUN rm -rf &cDir

* FOPEN reports such a name like any other it cannot open: -1 and FERROR() 2, nothing raised.
? FOPEN("utf8.txt" + z + "x"), FERROR()
