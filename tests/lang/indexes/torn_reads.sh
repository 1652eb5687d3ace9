#!/usr/bin/env bash
# Readers of a shared tag while others append to it: three writers append records whose keys
# fall all over the tag (so its leaves split everywhere) while two readers SEEK keys that were
# there from the start, and walk a few keys on from each. The readers take no lock, so they
# meet nodes in the middle of a writer's change; that is never reported as a damaged index
# (error 2066), every key sought is found, and afterwards the tag holds every record once, in
# order. Run with language threads (each in a data session of its own, one process) and with
# processes.
# Usage: torn_reads.sh QZSH [ROUNDS [threads|processes|both]]
# Prints one line per round and "torn reads: F of N rounds"; fails when any round failed.
set -eu
qzsh=$1
rounds=${2:-2}
modes=${3:-both}
. "$(dirname "$0")/../tables/work_dir.sh"

cat > make.prg <<'PRG'
LOCAL i
CREATE TABLE shared (name C(12), k N(8))
FOR i = 1 TO 300
  APPEND BLANK
  REPLACE name WITH "K" + PADL(TRANSFORM(MOD(i * 7919, 100003)), 7, "0") + "0"
  REPLACE k WITH -i
ENDFOR
INDEX ON name TAG name
USE
PRG

# The writer's and the reader's work, shared by the programs below. A writer appends keys that
# fall between the first records' keys; a reader SEEKs the first records' keys and steps on from
# each until every writer is done, and tells its SEEKs, the keys it missed and each error
# (number and message) it caught.
cat > work.prg <<'PRG'
PROCEDURE append_keys(nId, cDone)
  LOCAL i
  USE shared SHARED
  FOR i = 1 TO 600
    APPEND BLANK
    REPLACE name WITH "K" + PADL(TRANSFORM(MOD((i * 3 + nId) * 4099, 100003)), 7, "0") + TRANSFORM(nId)
    REPLACE k WITH nId * 1000 + i
  ENDFOR
  USE
  STRTOFILE("x", cDone)
ENDPROC

FUNCTION seek_keys(cDonePrefix)
  LOCAL i, j, nSeeks, nMissed, cErrors, e, cKey, lDone
  USE shared SHARED
  SET ORDER TO name
  STORE 0 TO nSeeks, nMissed
  cErrors = ""
  lDone = .F.
  DO WHILE !lDone AND nSeeks < 200000
    lDone = FILE(cDonePrefix + "1") AND FILE(cDonePrefix + "2") AND FILE(cDonePrefix + "3")
    FOR i = 1 TO 300 STEP 7
      cKey = "K" + PADL(TRANSFORM(MOD(i * 7919, 100003)), 7, "0") + "0"
      nSeeks = nSeeks + 1
      TRY
        SEEK cKey
        IF !FOUND()
          nMissed = nMissed + 1
        ENDIF
        FOR j = 1 TO 3
          IF !EOF()
            SKIP
          ENDIF
        ENDFOR
      CATCH TO e
        cErrors = cErrors + " [" + TRANSFORM(e.ErrorNo) + " " + e.Message + "]"
      ENDTRY
    ENDFOR
  ENDDO
  USE
  RETURN "seeks " + TRANSFORM(nSeeks) + " missed " + TRANSFORM(nMissed) + " errors" + cErrors
ENDFUNC
PRG

{ printf 'LPARAMETERS argc, argv\nappend_keys(VAL(argv[2]), argv[3])\n'; cat work.prg; } > writer.prg
{ printf 'LPARAMETERS argc, argv\n? seek_keys(argv[2])\n'; cat work.prg; } > reader.prg

# The same five as language threads of one process.
{ cat <<'PRG'
LOCAL w, i
DIMENSION w(5)
FOR i = 1 TO 5
  w[i] = CREATEOBJECT("Worker", IIF(i <= 3, "write", "read"), i)
ENDFOR
FOR i = 1 TO 5
  w[i].Start()
ENDFOR
FOR i = 1 TO 5
  w[i].Join()
ENDFOR
FOR i = 4 TO 5
  ? w[i].Result
ENDFOR

DEFINE CLASS Worker AS Thread
  Kind = ""
  Id = 0
  Result = ""
  FUNCTION Init(cKind, nId)
    This.Kind = cKind
    This.Id = nId
  ENDFUNC
  FUNCTION Run()
    IF This.Kind == "write"
      append_keys(This.Id, "done" + TRANSFORM(This.Id))
    ELSE
      This.Result = seek_keys("done")
    ENDIF
  ENDFUNC
ENDDEFINE

PRG
cat work.prg; } > threads.prg

check() {
  cat > check.prg <<'PRG'
LOCAL nKeys, nBad, cPrev, aSeen[2200]
USE shared
SET ORDER TO TAG name
STORE 0 TO nKeys, nBad
cPrev = ""
SCAN
  nKeys = nKeys + 1
  IF name < cPrev OR aSeen[RECNO()] == .T.
    nBad = nBad + 1
  ENDIF
  aSeen[RECNO()] = .T.
  cPrev = name
ENDSCAN
? RECCOUNT(), nKeys, nBad
USE
PRG
  "$qzsh" check.prg 2>&1 | tail -n 1
}

failed=0
total=0
for mode in threads processes; do
  [ "$modes" = both ] || [ "$modes" = "$mode" ] || continue
  for round in $(seq "$rounds"); do
    rm -f shared.* done* out.*
    "$qzsh" make.prg > make.out 2>&1 || { cat make.out; fail "the table could not be made"; }
    if [ "$mode" = threads ]; then
      "$qzsh" threads.prg > out.threads 2>&1 || true
      readers=$(grep -v '^$' out.threads || true)
    else
      pids=()
      for id in 1 2 3; do "$qzsh" writer.prg "$id" "done$id" > "out.w$id" 2>&1 & pids+=($!); done
      for id in 4 5; do "$qzsh" reader.prg done > "out.r$id" 2>&1 & pids+=($!); done
      for p in "${pids[@]}"; do wait "$p" || true; done
      readers=$(cat out.w1 out.w2 out.w3 out.r4 out.r5 | grep -v '^$' || true)
    fi
    after=$(check)
    total=$((total + 1))
    verdict=ok
    if grep -q 'errors \[' <<< "$readers" || ! grep -q '^seeks' <<< "$readers" || \
       grep -qv '^seeks [0-9]* missed 0 errors$' <<< "$readers" || [ "$after" != "2100 2100 0" ]; then
      verdict=FAILED
      failed=$((failed + 1))
    fi
    echo "$mode round $round: $verdict; after: $after; $(tr '\n' ';' <<< "$readers" | cut -c1-400)"
  done
done
echo "torn reads: $failed of $total rounds"
[ "$failed" = 0 ] || fail "$failed of $total rounds failed"
