* While two language threads each make Sessions one after another, work in each with a table and
* drop it, the main program lists the sessions with AINSTANCE and lets the list go. A session whose
* last reference goes with the list lives on until its thread leaves it; every round of the
* threads sees all of its records.
PRIVATE cDir
cDir = ADDBS(SYS(2023)) + "qz_threads_listed_" + SYS(3)
MKDIR (cDir)

LOCAL w1, w2, n, nLists
w1 = CREATEOBJECT("Churner", cDir + "/a")
w2 = CREATEOBJECT("Churner", cDir + "/b")
w1.Start()
w2.Start()
nLists = 0
DO WHILE NOT (w1.Done AND w2.Done)
  DIMENSION aList(1)
  n = AINSTANCE(aList, "Session")
  aList = .F.
  nLists = nLists + 1
ENDDO
w1.Join()
w2.Join()
? "rounds:", w1.Rounds, w2.Rounds, "wrong:", w1.Wrong + w2.Wrong, "listed:", nLists > 0
RUN rm -rf &cDir

DEFINE CLASS Churner AS Thread
  Stem = ""
  Rounds = 0
  Wrong = 0
  Done = .F.
  FUNCTION Init(cStem)
    This.Stem = cStem
  ENDFUNC
  FUNCTION Run()
    LOCAL s, i, k, nCount
    FOR i = 1 TO 60
      s = CREATEOBJECT("Session")
      SET DATASESSION TO s.DataSessionId
      s = .NULL.
      CREATE TABLE (This.Stem + TRANSFORM(i)) (n I)
      FOR k = 1 TO 40
        APPEND BLANK
        REPLACE n WITH k
      ENDFOR
      nCount = 0
      SCAN FOR n > 0
        nCount = nCount + 1
      ENDSCAN
      IF nCount <> 40 OR RECCOUNT() <> 40
        This.Wrong = This.Wrong + 1
      ENDIF
      SET DATASESSION TO 1
      This.Rounds = This.Rounds + 1
    ENDFOR
    This.Done = .T.
  ENDFUNC
ENDDEFINE
