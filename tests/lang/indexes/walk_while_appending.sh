#!/usr/bin/env bash
# Walkers of a shared tag while others append: three writers append records (APPEND BLANK, then
# REPLACE gives the record its key, so each record stands at the top of the tags with a blank key
# for a moment before it moves to its place) while five walkers go through a tag again and again,
# each its own way: GO TOP and SKIP; GO BOTTOM and SKIP -1; SKIP 3; descending order by SCAN;
# SEEK with SET NEAR and SCAN REST WHILE. The table has two tags in one order, one on the field
# and one on an expression of it; some walkers take one, some the other. A walker may miss
# records appended behind it and meet new ones ahead of it, but the keys it reads from the
# records (blank ones left aside) never go the wrong way and no record comes twice in one walk.
# Run with language threads (each in a data session of its own, one process) and with processes.
# Usage: walk_while_appending.sh QZSH [ROUNDS [threads|processes|both [RECORDS]]]
# Prints one line per round and "walks: F of N rounds"; fails when any round failed.
set -eu
qzsh=$1
rounds=${2:-2}
modes=${3:-both}
records=${4:-300}
. "$(dirname "$0")/../tables/work_dir.sh"

cat > make.prg <<'PRG'
CREATE TABLE shared (k N(10), w N(2))
INDEX ON STR(k, 10) TAG ks
INDEX ON k TAG k
USE
PRG

# The writer's and the walkers' work, shared by the programs below. Writer n appends the keys
# n * 10^9 + 1, + 2, ... A walker walks until every writer is done and then once more, and tells
# its walks, the records it met and each fault (up to three): the walk, the step, the key and
# record before and the key and record met.
cat > work.prg <<PRG
PROCEDURE append_keys(nId, cDone)
  LOCAL i
  USE shared SHARED
  FOR i = 1 TO $records
    APPEND BLANK
    REPLACE k WITH nId * 1000000000 + i
  ENDFOR
  USE
  STRTOFILE("x", cDone)
ENDPROC

FUNCTION walk_keys(cKind, cDonePrefix)
  LOCAL lDone, lLast, i
  * Seen by walk_step.
  PRIVATE nWalks, nMet, nBad, cBad, lDown, nPrev, nPrevRec, nStep, aSeen
  DIMENSION aSeen($((3 * records + 20)))
  USE shared SHARED
  DO CASE
    CASE cKind == "descending"
      SET ORDER TO k DESCENDING
    CASE INLIST(cKind, "backward", "skip3")
      SET ORDER TO ks
    OTHERWISE
      SET ORDER TO k
  ENDCASE
  SET NEAR ON
  lDown = INLIST(cKind, "backward", "descending")
  STORE 0 TO nWalks, nMet, nBad
  cBad = ""
  lLast = .F.
  DO WHILE !lLast
    lLast = lDone
    lDone = FILE(cDonePrefix + "1") AND FILE(cDonePrefix + "2") AND FILE(cDonePrefix + "3")
    FOR i = 1 TO ALEN(aSeen)
      aSeen[i] = .F.
    ENDFOR
    nWalks = nWalks + 1
    nPrev = IIF(lDown, 10000000000, -1)
    STORE 0 TO nPrevRec, nStep
    DO CASE
      CASE cKind == "backward"
        GO BOTTOM
        DO WHILE !BOF()
          walk_step()
          SKIP -1
        ENDDO
      CASE cKind == "skip3"
        GO TOP
        DO WHILE !EOF()
          walk_step()
          SKIP 3
        ENDDO
      CASE cKind == "seek"
        SEEK 2000000000
        SCAN REST WHILE k < 3000000000 OR k = 0
          walk_step()
        ENDSCAN
      CASE cKind == "descending"
        SCAN
          walk_step()
        ENDSCAN
      OTHERWISE
        GO TOP
        DO WHILE !EOF()
          walk_step()
          SKIP
        ENDDO
    ENDCASE
  ENDDO
  USE
  RETURN cKind + " walks " + IIF(nWalks > 1, "many", "one") + " met " + IIF(nMet > 0, "some", "none") + ;
    " faults " + TRANSFORM(nBad) + cBad
ENDFUNC

* One record of a walk, checked against the one met before it (walk_keys' private variables).
PROCEDURE walk_step()
  LOCAL nKey
  nStep = nStep + 1
  nKey = k
  IF nKey = 0
    RETURN
  ENDIF
  nMet = nMet + 1
  IF IIF(lDown, nKey >= nPrev, nKey <= nPrev) OR aSeen[RECNO()]
    nBad = nBad + 1
    IF nBad <= 3
      cBad = cBad + " [walk " + TRANSFORM(nWalks) + " step " + TRANSFORM(nStep) + ": " + TRANSFORM(nPrev) + ;
        " rec " + TRANSFORM(nPrevRec) + " then " + TRANSFORM(nKey) + " rec " + TRANSFORM(RECNO()) + ;
        IIF(aSeen[RECNO()], " again", "") + "]"
    ENDIF
  ENDIF
  aSeen[RECNO()] = .T.
  nPrev = nKey
  nPrevRec = RECNO()
ENDPROC
PRG

kinds=(forward backward skip3 descending seek)
{ printf 'LPARAMETERS argc, argv\nappend_keys(VAL(argv[2]), argv[3])\n'; cat work.prg; } > writer.prg
{ printf 'LPARAMETERS argc, argv\n? walk_keys(argv[2], argv[3])\n'; cat work.prg; } > walker.prg

# The same eight as language threads of one process.
{ cat <<PRG
LOCAL w, i, aKinds[${#kinds[@]}]
$(for i in "${!kinds[@]}"; do echo "aKinds[$((i + 1))] = \"${kinds[$i]}\""; done)
DIMENSION w(3 + ALEN(aKinds))
FOR i = 1 TO ALEN(w)
  w[i] = CREATEOBJECT("Worker", IIF(i <= 3, "write", aKinds[MAX(i - 3, 1)]), i)
ENDFOR
FOR i = 1 TO ALEN(w)
  w[i].Start()
ENDFOR
FOR i = 1 TO ALEN(w)
  w[i].Join()
ENDFOR
FOR i = 4 TO ALEN(w)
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
      This.Result = walk_keys(This.Kind, "done")
    ENDIF
  ENDFUNC
ENDDEFINE

PRG
cat work.prg; } > threads.prg

# Every walker reports, none met a fault, and each walked more than once and met records.
expected=$(for kind in "${kinds[@]}"; do echo "$kind walks many met some faults 0"; done)

failed=0
total=0
for mode in threads processes; do
  [ "$modes" = both ] || [ "$modes" = "$mode" ] || continue
  for round in $(seq "$rounds"); do
    rm -f shared.* done* out.*
    "$qzsh" make.prg > make.out 2>&1 || { cat make.out; fail "the table could not be made"; }
    if [ "$mode" = threads ]; then
      "$qzsh" threads.prg > out.threads 2>&1 || true
      walkers=$(grep -v '^$' out.threads || true)
    else
      pids=()
      for id in 1 2 3; do "$qzsh" writer.prg "$id" "done$id" > "out.w$id" 2>&1 & pids+=($!); done
      for kind in "${kinds[@]}"; do "$qzsh" walker.prg "$kind" done > "out.r.$kind" 2>&1 & pids+=($!); done
      for p in "${pids[@]}"; do wait "$p" || true; done
      walkers=$(cat out.w1 out.w2 out.w3 $(for kind in "${kinds[@]}"; do echo "out.r.$kind"; done) | grep -v '^$' || true)
    fi
    total=$((total + 1))
    verdict=ok
    if [ "$walkers" != "$expected" ]; then
      verdict=FAILED
      failed=$((failed + 1))
    fi
    echo "$mode round $round: $verdict"
    [ "$verdict" = ok ] || echo "$walkers" | cut -c1-600
  done
done
echo "walks: $failed of $total rounds"
[ "$failed" = 0 ] || fail "$failed of $total rounds failed"
