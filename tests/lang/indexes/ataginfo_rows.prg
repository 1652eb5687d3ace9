* ATAGINFO gives one row of six columns per tag: a table without tags leaves its array with no
* rows (whatever it held before), and a count of 0. Without any table the array is kept.
PRIVATE cHome, cDir
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_ataginfo_rows_" + SYS(3)
MKDIR &cDir
CD &cDir

LOCAL aTags
DIMENSION aTags(3)
aTags[1] = "old"
CREATE TABLE t (a C(3), b N(2))
? "no tags", ATAGINFO(aTags), ALEN(aTags), ALEN(aTags, 1), ALEN(aTags, 2)
INDEX ON a TAG ta
INDEX ON b TAG tb DESCENDING
? "two tags", ATAGINFO(aTags), ALEN(aTags, 1), ALEN(aTags, 2), aTags[1, 1], aTags[2, 1], aTags[2, 5]
DELETE TAG ALL
? "all dropped", ATAGINFO(aTags), ALEN(aTags), ALEN(aTags, 1), ALEN(aTags, 2)
USE
DIMENSION aTags(2)
? "no table", ATAGINFO(aTags), ALEN(aTags)

CD &cHome
RUN rm -rf &cDir
