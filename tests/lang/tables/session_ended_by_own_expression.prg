* A function run by a table's own expression ends the Session that owns the table: the session
* lasts until the command that ran the expression is done, then ends with its tables.
PRIVATE cHome, cDir, oS, cKind, lArm, cTable
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_session_ended_inside_" + SYS(3)
MKDIR &cDir
CD &cDir

LOCAL aKinds[5], i
aKinds[1] = "filter"
aKinds[2] = "locate"
aKinds[3] = "continue"
aKinds[4] = "index key"
aKinds[5] = "index for"
FOR i = 1 TO 5
  cKind = aKinds[i]
  oS = CREATEOBJECT("Session")
  SET DATASESSION TO oS.DataSessionId
  cTable = "t" + TRANSFORM(i)
  CREATE TABLE (cTable) (a N(3))
  FOR k = 1 TO 4
    APPEND BLANK
    REPLACE a WITH k
  ENDFOR
  lArm = .T.
  DO CASE
  CASE cKind == "filter"
    SET FILTER TO ender(a)
    GO TOP
    SKIP
  CASE cKind == "locate"
    LOCATE FOR ender(a) AND a > 2
  CASE cKind == "continue"
    lArm = .F.
    LOCATE FOR ender(a)
    lArm = .T.
    CONTINUE
  CASE cKind == "index key"
    INDEX ON STR(a) + IIF(ender(a), "", "") TAG k
  CASE cKind == "index for"
    INDEX ON a TAG k FOR ender(a)
  ENDCASE
  ? cKind, SET("DATASESSION"), USED(cTable), VARTYPE(oS)
ENDFOR

CD &cHome
RUN rm -rf &cDir

* Once armed, ends the session on the first record it sees beyond the first.
FUNCTION ender(n)
  IF lArm AND n > 1 AND VARTYPE(oS) = "O"
    oS = .NULL.
  ENDIF
  RETURN .T.
ENDFUNC
