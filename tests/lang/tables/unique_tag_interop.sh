#!/usr/bin/env bash
# A UNIQUE tag qzsh built, appended to and changed, read back by Perl's XBase::Index: it holds
# one (key, record) pair per value, the first record to have it, in key order.
# Usage: unique_tag_interop.sh QZSH SOURCE_DIR (SOURCE_DIR: tests/, which holds tables/interop/)
set -eu
qzsh=$1
reader=$2/tables/interop/read_cdx.pl
. "$(dirname "$0")/work_dir.sh"

cat > make.prg <<'PRG'
LOCAL i
CREATE TABLE towns CODEPAGE = 1252 (city C(8), n N(5))
FOR i = 1 TO 300
  APPEND BLANK
  REPLACE city WITH "T" + PADL(ALLTRIM(STR(MOD(i * 7, 40))), 3, "0")
  REPLACE n WITH i
ENDFOR
INDEX ON city TAG city UNIQUE
INDEX ON n TAG n
* T000 is first held by record 40; it moves away, and records 80 and 120 change to new values.
GO 40
REPLACE city WITH "U001"
GO 80
REPLACE city WITH "U002"
GO 120
REPLACE city WITH "T001"
APPEND BLANK
REPLACE city WITH "T005"
REPLACE n WITH 301
APPEND BLANK
REPLACE city WITH "V000"
REPLACE n WITH 302
USE
PRG
"$qzsh" make.prg > make.out 2>&1 || { cat make.out; fail "qzsh could not write the table"; }

# Record i holds T(7i mod 40); each value first at the smallest such i (1 to 40, 7 is prime to
# 40). Record 40 held T000 and left it (T000 is gone), record 80 held nothing and brings U002,
# record 120 held nothing and changes to a value already there; U001 is record 40's new value,
# T005 is held already, V000 is new.
python3 - > expected.txt <<'PY'
first = {}
for i in range(1, 301):
    first.setdefault("T%03d" % (i * 7 % 40), i)
del first["T000"]
first["U001"] = 40
first["U002"] = 80
first["V000"] = 302
for key in sorted(first):
    print(key, first[key])
PY
/usr/bin/perl "$reader" pairs towns.cdx CITY C > pairs.raw || fail "XBase::Index refused the tag"
awk '{ print $1 " " $2 }' pairs.raw > pairs.txt
diff -u expected.txt pairs.txt || fail "XBase::Index reads other pairs"
echo "unique tag interop: ok"
