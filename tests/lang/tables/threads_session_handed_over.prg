* A language thread makes a Session, works in it and keeps it only in a Collection shared with the
* main program, which removes it while the thread still works there. The session lives on until
* the thread leaves it, then ends on that thread with its tables: each way of working in it below
* (records, an index, a filter, a LOCATE, a method of an object of another session) goes on
* undisturbed.
PRIVATE cDir
cDir = ADDBS(SYS(2023)) + "qz_threads_handed_" + SYS(3)
MKDIR (cDir)

LOCAL c, w, i, aWays[4]
aWays[1] = "records"
aWays[2] = "index"
aWays[3] = "filter"
aWays[4] = "method"
FOR i = 1 TO 4
  c = CREATEOBJECT("Collection")
  w = CREATEOBJECT("Worker", c, cDir + "/t" + TRANSFORM(i), aWays[i])
  w.Start()
  DO WHILE NOT w.Ready
  ENDDO
  * The last reference to the worker's session goes here, on the main program's thread.
  c.Remove(1)
  w.Go = .T.
  w.Join()
  ? w.Way, w.Result, "in session", w.WorkedIn, "then", w.After
ENDFOR
w = .NULL.
* Nothing of the workers' sessions is left behind, and their tables were closed.
DIMENSION aList(1)
? "sessions:", AINSTANCE(aList, "Session")
USE (cDir + "/t1") EXCLUSIVE
? "reopened:", RECCOUNT()
USE
RUN rm -rf &cDir

DEFINE CLASS Worker AS Thread
  Shared = .NULL.
  Table = ""
  Way = ""
  Ready = .F.
  Go = .F.
  Result = ""
  WorkedIn = 0
  After = ""
  FUNCTION Init(oShared, cTable, cWay)
    This.Shared = oShared
    This.Table = cTable
    This.Way = cWay
  ENDFUNC
  FUNCTION Run()
    LOCAL s, i, nCount, nSum, nId, oHelper
    oHelper = CREATEOBJECT("Helper")
    s = CREATEOBJECT("Session")
    nId = s.DataSessionId
    SET DATASESSION TO nId
    CREATE TABLE (This.Table) (n I)
    This.Shared.Add(s)
    s = .NULL.
    This.Ready = .T.
    DO WHILE NOT This.Go
    ENDDO
    FOR i = 1 TO 500
      APPEND BLANK
      REPLACE n WITH i
    ENDFOR
    nCount = 0
    nSum = 0
    DO CASE
    CASE This.Way == "records"
      SCAN
        nCount = nCount + 1
        nSum = nSum + n
      ENDSCAN
    CASE This.Way == "index"
      INDEX ON -n TAG down
      GO TOP
      nSum = n
      SEEK -250
      nCount = RECNO()
    CASE This.Way == "filter"
      SET FILTER TO MOD(n, 5) = 0
      SCAN
        nCount = nCount + 1
      ENDSCAN
      LOCATE FOR n > 400
      nSum = n
    CASE This.Way == "method"
      * The helper works in the thread's default session; this one is current again afterwards.
      FOR i = 1 TO 200
        nCount = nCount + oHelper.Session()
      ENDFOR
      GO BOTTOM
      nSum = n
    ENDCASE
    This.Result = TRANSFORM(nCount) + " " + TRANSFORM(nSum) + " " + TRANSFORM(RECCOUNT())
    This.WorkedIn = SET("DATASESSION")
    SET DATASESSION TO 1
    * Left: it has ended on this thread.
    TRY
      SET DATASESSION TO nId
      This.After = "still there"
    CATCH TO e
      This.After = "gone " + TRANSFORM(e.ErrorNo)
    ENDTRY
  ENDFUNC
ENDDEFINE

DEFINE CLASS Helper AS Custom
  FUNCTION Session()
    RETURN SET("DATASESSION")
  ENDFUNC
ENDDEFINE
