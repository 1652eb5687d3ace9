* A UNIQUE tag holds the first record of each key value: INDEX ON and REINDEX take the first in
* record order; an append or a change adds a key only when no key of that value is in the tag,
* and a record that changes away from the value it held takes its key out.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_unique_tags_" + SYS(3)
MKDIR &cDir
CD &cDir

CREATE TABLE places (city C(8), n N(3))
LOCAL k, aCity, aTags
aCity = ARRAY("Basel", "Aarau", "Basel", "Zug", "Aarau", "Bern", "Basel")
FOR k = 1 TO ALEN(aCity)
  APPEND BLANK
  REPLACE city WITH aCity[k]
  REPLACE n WITH k
ENDFOR
INDEX ON city TAG city UNIQUE
walk("built")
ATAGINFO(aTags)
? "type", aTags[1, 2]
INDEX ON city TAG down UNIQUE DESCENDING
walk("descending")
INDEX ON city TAG big UNIQUE FOR n > 2
walk("for n > 2")
INDEX ON city TAG every
walk("not unique")

* Appends: a new value enters, a known one does not.
SET ORDER TO city
APPEND BLANK
REPLACE city WITH "Basel"
REPLACE n WITH 8
APPEND BLANK
REPLACE city WITH "Chur"
REPLACE n WITH 9
walk("appended Basel 8, Chur 9")
* Changes of records whose key is not in the tag.
GO 3
REPLACE city WITH "Genf"
walk("3 Basel -> Genf")
GO 5
REPLACE city WITH "Basel"
walk("5 Aarau -> Basel")
* Changes of records that hold their value: the value leaves with them.
GO 4
REPLACE city WITH "Aarau"
walk("4 Zug -> Aarau")
GO 2
REPLACE city WITH "Uri"
walk("2 Aarau -> Uri")
* A change that keeps the key changes nothing.
GO 1
REPLACE n WITH 10
walk("1 n -> 10")
SEEK "Basel"
? "seek Basel", FOUND(), RECNO()
SEEK "Aarau"
? "seek Aarau", FOUND(), EOF()

* The tags stay so in the file; REINDEX takes the first record of each value again.
USE
USE places EXCLUSIVE
SET ORDER TO city
walk("reopened")
REINDEX
walk("reindexed")
SET ORDER TO down
walk("descending reindexed")
SET ORDER TO big
walk("for n > 2 reindexed")
ATAGINFO(aTags)
? "types", aTags[1, 2], aTags[2, 2], aTags[3, 2], aTags[4, 2]
USE

CD &cHome
RUN rm -rf &cDir

PROCEDURE walk(cWhat)
  LOCAL cList
  cList = ""
  SCAN
    cList = cList + " " + RTRIM(city) + STR(RECNO(), 2)
  ENDSCAN
  ? PADR(cWhat, 26) + ":" + cList
ENDPROC
