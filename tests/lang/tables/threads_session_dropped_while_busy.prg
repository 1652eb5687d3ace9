* A language thread works in a Session of its own, on a table with an index tag, while the main
* program drops the last reference to the Session: while a filter's function runs, while an index
* key's function runs, and while the thread appends and replaces records. The session lives on
* until the thread leaves it and then ends on that thread, closing its table.
PRIVATE cDir
cDir = ADDBS(SYS(2023)) + "qz_threads_busy_" + SYS(3)
MKDIR (cDir)

LOCAL c, w, i, aWays[3], aList[1]
aWays[1] = "filter"
aWays[2] = "index key"
aWays[3] = "appends"
FOR i = 1 TO 3
  c = CREATEOBJECT("Collection")
  w = CREATEOBJECT("Worker", c, cDir + "/t" + TRANSFORM(i), aWays[i])
  w.Start()
  DO WHILE NOT w.Busy
  ENDDO
  * The last reference to the worker's session goes here, on the main program's thread.
  c.Remove(1)
  w.Dropped = .T.
  w.Join()
  ? w.Way + ":", w.Result, "in session", w.WorkedIn, "then", w.After
ENDFOR
w = .NULL.
* The sessions ended with their tables: none is left, and each table opens for exclusive use.
? "sessions:", AINSTANCE(aList, "Session")
FOR i = 1 TO 3
  USE (cDir + "/t" + TRANSFORM(i)) EXCLUSIVE
  ? "reopened", i, RECCOUNT() > 0
  USE
ENDFOR
RUN rm -rf "&cDir"

DEFINE CLASS Worker AS Thread
  Shared = .NULL.
  Table = ""
  Way = ""
  Busy = .F.
  Armed = .F.
  Dropped = .F.
  Result = ""
  WorkedIn = 0
  After = ""
  FUNCTION Init(oShared, cTable, cWay)
    This.Shared = oShared
    This.Table = cTable
    This.Way = cWay
  ENDFUNC
  FUNCTION Run()
    LOCAL s, nId, k, nAppended, nAfter, e
    PRIVATE oMe
    oMe = This
    s = CREATEOBJECT("Session")
    nId = s.DataSessionId
    SET DATASESSION TO nId
    CREATE TABLE (This.Table) (n I)
    INDEX ON waits(n) TAG n
    This.Shared.Add(s)
    s = .NULL.
    nAppended = 0
    TRY
      DO CASE
      CASE This.Way == "filter"
        FOR k = 1 TO 3
          APPEND BLANK
          REPLACE n WITH k
        ENDFOR
        nAppended = 3
        SET FILTER TO waits(n) > 1
        This.Armed = .T.
        GO TOP
        SET FILTER TO
      CASE This.Way == "index key"
        This.Armed = .T.
        APPEND BLANK
        REPLACE n WITH 1
        nAppended = 1
      CASE This.Way == "appends"
        This.Busy = .T.
      ENDCASE
      * Work goes on in the session after the drop.
      nAfter = 0
      DO WHILE nAfter < 300
        APPEND BLANK
        REPLACE n WITH RECNO()
        nAppended = nAppended + 1
        IF This.Dropped
          nAfter = nAfter + 1
        ENDIF
      ENDDO
      SEEK nAppended
      This.Result = TRANSFORM(RECCOUNT() = nAppended AND FOUND() AND RECNO() = nAppended)
    CATCH TO e
      This.Result = "error " + TRANSFORM(e.ErrorNo) + " " + e.Message
    ENDTRY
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

* Once armed, the first call on the worker waits until the main program has dropped the session.
FUNCTION waits(n)
  IF TYPE("oMe") = "O" AND oMe.Armed
    oMe.Armed = .F.
    oMe.Busy = .T.
    DO WHILE NOT oMe.Dropped
    ENDDO
  ENDIF
  RETURN n
ENDFUNC
