* A table held exclusively for writing is mapped, with its memo and index files, while the fast
* paths are on; with them off (QZ_TEST_SLOW_PATHS) none of the three is, and a shared table never is.
PRIVATE cHome, cDir, m, lFast
cHome = CURDIR()
cDir = ADDBS(SYS(2023)) + "qz_mapped_files_" + SYS(3)
MKDIR &cDir
CD &cDir
lFast = EMPTY(GETENV("QZ_TEST_SLOW_PATHS"))
CREATE TABLE t (id I, note M)
INDEX ON id TAG id
APPEND BLANK
REPLACE note WITH "x"
USE
USE t EXCLUSIVE
m = FILETOSTR("/proc/self/maps")
? "exclusive:", ("/t.dbf" $ m) = lFast, ("/t.fpt" $ m) = lFast, ("/t.cdx" $ m) = lFast
USE t SHARED
m = FILETOSTR("/proc/self/maps")
? "shared:", "/t.dbf" $ m, "/t.fpt" $ m, "/t.cdx" $ m
USE
DELETE FILE t.dbf
DELETE FILE t.fpt
DELETE FILE t.cdx
CD &cHome
