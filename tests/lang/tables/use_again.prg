* USE ... AGAIN of a table this process already holds. Beside an exclusive hold every second
* open is refused with 1705 naming the file, and the first area goes on as it was; shared opens
* share the file and see each other's changes, appends included.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_use_again_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE items (name C(10), qty N(4), notes M)
APPEND BLANK
REPLACE name WITH "first"
REPLACE notes WITH "memo 1"
USE
SET EXCLUSIVE ON
USE items
check("USE items AGAIN IN 0 ALIAS t2")
check("USE items IN 0 AGAIN EXCLUSIVE ALIAS second")
check("USE items IN 0 AGAIN SHARED ALIAS second")
check("USE items IN 0")
? "kept", ALIAS(), USED("t2"), USED("second"), RECCOUNT(), name, notes
REPLACE qty WITH 4
APPEND BLANK
REPLACE name WITH "second"
? "written", RECCOUNT(), qty
USE
* The refused opens left nothing behind: the file opens exclusively again.
USE items
? "reopened", RECCOUNT(), name, qty
USE
SET EXCLUSIVE OFF

USE items SHARED
USE items IN 0 AGAIN SHARED ALIAS second
? "again", ALIAS(1), ALIAS(2), RECCOUNT("items"), RECCOUNT("second"), second.name, second.notes

* Appends from both areas: each area counts the other's, none overwrites another.
APPEND BLANK IN second
REPLACE name WITH "from 2" IN second
REPLACE notes WITH "memo 2" IN second
? "counts", RECCOUNT("items"), RECCOUNT("second")
APPEND BLANK
REPLACE name WITH "from 1"
REPLACE notes WITH "memo 3"
? "counts", RECCOUNT("items"), RECCOUNT("second")
SELECT second
SCAN
  ? RECNO(), name, notes
ENDSCAN
SELECT items
GO 1
REPLACE qty WITH 5
SELECT second
GO 1
? "seen", qty

* A record one area has locked is refused to the other at once rather than waited for: this
* thread would otherwise wait on itself for ever.
SELECT items
GO 2
? "lock", LOCK()
SELECT second
GO 2
check("REPLACE qty WITH 7")
SELECT items
UNLOCK
SELECT second
check("REPLACE qty WITH 8")
GO 2 IN items
? "after unlock", items.qty

* Without AGAIN the file is still refused; an exclusive open beside shared ones is refused too.
check("USE items IN 0")
check("USE items IN 0 AGAIN EXCLUSIVE ALIAS third")
check("USE items IN 0 AGAIN SHARED ALIAS third")
USE IN items
USE IN third
? "one left", USED("items"), USED("second"), RECCOUNT("second")
USE IN second

CD &cHome
RUN rm -rf &cDir

PROCEDURE check(cCommand)
  TRY
    &cCommand
    ? cCommand, "-> no error"
  CATCH TO e
    ? cCommand, "->", e.ErrorNo, shown(e.Message)
  ENDTRY
ENDPROC

* The message names the table's full path, which differs from run to run.
FUNCTION shown(cMessage)
  IF " of " + ADDBS(cDir) $ cMessage
    RETURN STRTRAN(cMessage, ADDBS(cDir), ".../")
  ENDIF
  IF RIGHT(cMessage, 11) == "/items.dbf."
    RETURN LEFT(cMessage, AT("/", cMessage) - 1) + ".../items.dbf."
  ENDIF
  RETURN cMessage
ENDFUNC
