* Four language threads each append to a table of their own in their own data session: every
* append re-reads the header and its date, on all threads at once. The counts are exact and the
* header date is today's.
PRIVATE cHome, cDir
LOCAL w, i
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_threads_append_" + SYS(3)
MKDIR &cDir
CD &cDir
DIMENSION w(4)
FOR i = 1 TO 4
  w[i] = CREATEOBJECT("Appender", i)
ENDFOR
FOR i = 1 TO 4
  w[i].Start()
ENDFOR
FOR i = 1 TO 4
  w[i].Join()
  ? i, w[i].Count, w[i].Sum, w[i].Today
ENDFOR
CD &cHome
RUN rm -rf &cDir

DEFINE CLASS Appender AS Thread
  Id = 0
  Count = 0
  Sum = 0
  Today = .F.
  FUNCTION Init(id)
    This.Id = id
  ENDFUNC
  FUNCTION Run()
    LOCAL i, name, s
    name = "t" + TRANSFORM(This.Id)
    CREATE TABLE (name) (n N(6))
    FOR i = 1 TO 300
      APPEND BLANK
      REPLACE n WITH i * This.Id
    ENDFOR
    USE
    USE (name)
    This.Today = LUPDATE() = DATE()
    s = 0
    SCAN
      s = s + n
    ENDSCAN
    This.Sum = s
    This.Count = RECCOUNT()
    USE
  ENDFUNC
ENDDEFINE
