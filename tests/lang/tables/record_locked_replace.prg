* A REPLACE or DELETE on a record that another session holds locked is error 109, naming the
* record and the table; nothing is written, the record shows what the file holds, and the same
* command goes through once the lock is released.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_record_locked_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE t (name C(10), n N(3))
APPEND BLANK
REPLACE name WITH "Ann"
REPLACE n WITH 1
APPEND BLANK
REPLACE name WITH "Bob"
REPLACE n WITH 2
USE t SHARED
GO 2
? "holder locks 2", LOCK()

LOCAL oOther, e, nTries
oOther = CREATEOBJECT("Session")
SET DATASESSION TO oOther.DataSessionId
USE t SHARED
GO 2
? "other locks 2", LOCK()
attempt([REPLACE name WITH "Carl"])
? "record 2 reads", name, n, DELETED()
attempt([DELETE])
? "record 2 reads", name, n, DELETED()
* Another record is free.
GO 1
attempt([REPLACE name WITH "Anna"])

* The holder sees its record unchanged, and releases it.
SET DATASESSION TO 1
GO 2
? "holder reads", name, n
UNLOCK

* A program that retries after the error gets through once the record is free.
SET DATASESSION TO oOther.DataSessionId
GO 2
nTries = 0
DO WHILE .T.
  TRY
    nTries = nTries + 1
    REPLACE name WITH "Carl"
    EXIT
  CATCH TO e
    ? "retry after", e.ErrorNo
  ENDTRY
ENDDO
? "written after", nTries, "try", name, n
USE
SET DATASESSION TO 1
GO 2
? "holder reads", name, n
GO 1
? "record 1", name
USE
oOther = .NULL.

CD &cHome
RUN rm -rf &cDir

PROCEDURE attempt(cCommand)
  LOCAL e
  TRY
    &cCommand
    ? cCommand, "-> no error"
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, STRTRAN(e.Message, ADDBS(cDir), "<dir>/")
  ENDTRY
ENDPROC
