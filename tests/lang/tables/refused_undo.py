# Statements refused by a full disk that also refuses the writes taking them back, as a full
# copy-on-write file system does (there an overwrite or a cut inside a block needs new space). The
# test's full disk refuses every write of the process from the n-th on (QZ_TEST_FAIL_AT_WRITE=n):
# either while a flag file exists (QZ_TEST_FULL_WHILE), which the program deletes to make room,
# or for k writes (QZ_TEST_FAIL_WRITES=k), so that room comes back half way through taking the
# statement back. A refused write that crosses a page boundary first writes what lies before it
# (QZ_TEST_SHORT_WRITES=1), as such a file system with room for one page does. The statements: a
# key REPLACE, a REPLACE of a field that a page boundary of the table file splits, a
# DELETE of a record that crosses one, and APPEND BLANK on a table with a tag and a memo field;
# held exclusively and shared, with the fast paths on and off, for every n from the first write
# of the statement until it runs undisturbed:
# - room made after the refusal, then the table closed: the files are as before the statement
#   (the table and memo files byte for byte but for the header's date, which the first write of
#   an open stamps by itself; the tag holds the same keys in the same order).
# - room made after the refusal, then the statement again in the same session, or tried until it
#   succeeds while room comes back half way (k = 2): it succeeds, and the table and memo files are
#   byte for byte those of an undisturbed run, the tag's keys the same (its bytes may differ: keys
#   taken back by a change of their own raise its version).
# - no room until the end: the process leaves at worst what a process killed at that write
#   leaves. No record is torn: each is, whole, what it held before the statement or after it; the
#   header counts the records it counted before or after, and at most one whole record lies
#   behind them. Opened again, the table finds every record's key but at most the written
#   record's, and a walk of the tag visits every record once in key order.
# Every refusal is error 1105 naming one of the table's files.
# Usage: refused_undo.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from file_checks import memo_exact, run_program, table_exact, table_header

QZSH = sys.argv[1]
RECORDS = 700
failures = []

SETUP = """CREATE TABLE t (id I, name C(30), code C(20), note M)
INDEX ON name TAG name
FOR i = 1 TO %d
  APPEND BLANK
  REPLACE id WITH i
  REPLACE name WITH "name" + PADL(ALLTRIM(STR(i)), 5, "0")
  REPLACE code WITH "code" + PADL(ALLTRIM(STR(i)), 5, "0")
  REPLACE note WITH REPLICATE(CHR(65 + i %% 26), 50 + i %% 300)
ENDFOR
USE
""" % RECORDS

# The statement once, then (where the disk refused it) room made and, for AGAIN, the statement
# once more in the same session.
ONCE = """USE t %s
TRY
  %s
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  %s
ENDTRY
USE
"""
ROOM = 'DELETE FILE ("%s")'
AGAIN = """TRY
    %s
    ? "done"
  CATCH TO e
    ? "again " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY"""

# Tried until it succeeds, each refusal printed.
TRIED = """USE t %s
ok = .F.
FOR k = 1 TO 12
  TRY
    %s
    ok = .T.
  CATCH TO e
    ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY
  IF ok
    EXIT
  ENDIF
ENDFOR
? IIF(ok, "done", "refused")
USE
"""

# Every record's key sought, and the tag walked.
CHECK = """USE t SHARED
? "count " + TRANSFORM(RECCOUNT())
SET ORDER TO TAG name
FOR r = 1 TO RECCOUNT()
  GO r
  k = name
  f = .F.
  SEEK k
  DO WHILE FOUND() AND !EOF() AND name == k
    IF RECNO() = r
      f = .T.
      EXIT
    ENDIF
    SKIP
  ENDDO
  IF !f
    ? "missing " + TRANSFORM(r)
  ENDIF
ENDFOR
GO TOP
DO WHILE !EOF()
  ? "walk " + TRANSFORM(RECNO()) + "|" + name
  SKIP
ENDDO
USE
"""


def crossed_record(dbf, low, high, taken):
    """A record, not among taken, with a page boundary of the file between its bytes low and
    high (the bytes before the boundary in one page, the rest in the next)."""
    count, hlen, rlen = table_header(dbf)
    for n in range(1, count + 1):
        inside = 4096 - (hlen + (n - 1) * rlen) % 4096
        if low <= inside <= high and n not in taken:
            return n
    raise RuntimeError(f"no record of {dbf} has a page boundary between its bytes {low} and {high}")


def records(dbf):
    """(count, header length, record length, the bytes behind the header cut in records)."""
    count, hlen, rlen = table_header(dbf)
    with open(dbf, "rb") as f:
        data = f.read()[hlen:]
    return count, hlen, rlen, [data[i:i + rlen] for i in range(0, len(data) - len(data) % rlen, rlen)]


def undated(path):
    """The file's bytes, a table file's date of change (bytes 1 to 3) left out."""
    with open(path, "rb") as f:
        data = f.read()
    return data[:1] + data[4:] if path.endswith(".dbf") else data


checks = {}


def check_run(folder):
    done = run_program(QZSH, folder, CHECK)
    return done.stdout if done.returncode == 0 and not done.stderr else f"check failed: {done.stdout}{done.stderr}"


def parse_check(text):
    missing, walk, count = [], [], None
    for line in text.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "count":
            count = int(rest)
        elif kind == "missing":
            missing.append(int(rest))
        elif kind == "walk":
            record, key = rest.split("|", 1)
            walk.append((key, int(record)))
    return count, missing, walk


def refusals_named(where, folder, lines):
    real = os.path.realpath(folder)
    allowed = {f"error 1105|Error writing to file '{os.path.join(real, f)}'." for f in ("t.dbf", "t.cdx", "t.fpt")}
    for line in lines:
        if line.startswith("error ") and line not in allowed:
            failures.append(f"{where}: {line!r}, expected 1105 naming a file of the table")


def same_files(where, folder, other, what):
    """The table and memo files as other's (the table's date aside), and its tag's keys."""
    for name in ("t.dbf", "t.fpt"):
        if undated(os.path.join(folder, name)) != undated(os.path.join(other, name)):
            failures.append(f"{where}: {name} is not as {what}")
    if other not in checks:
        checks[other] = check_run(other)
    if check_run(folder) != checks[other]:
        failures.append(f"{where}: the tag is not as {what}")


def judge_room_again(where, folder, result, fixture, reference, kind):
    lines = result.stdout.splitlines()
    refusals_named(where, folder, lines)
    ended = lines[-1].startswith("error ") if kind == "before" else lines[-1] == "done"
    if result.returncode != 0 or result.stderr or not ended:
        failures.append(f"{where}: {lines} {result.stderr.strip()}")
        return
    if kind == "before":
        same_files(where, folder, fixture, "before the statement")
    else:
        same_files(where, folder, reference, "after the statement")


def judge_still_full(where, folder, result, fixture, reference, written):
    lines = result.stdout.splitlines()
    if result.returncode != 0 or result.stderr:
        failures.append(f"{where}: the writer failed: {result.stderr.strip()}")
    refusals_named(where, folder, lines)
    dbf = os.path.join(folder, "t.dbf")
    count, hlen, rlen, now = records(dbf)
    before_count, _, _, before = records(os.path.join(fixture, "t.dbf"))
    after_count, _, _, after = records(os.path.join(reference, "t.dbf"))
    if count not in (before_count, after_count):
        failures.append(f"{where}: the header counts {count} records")
    size = os.path.getsize(dbf)
    if size not in (hlen + count * rlen, hlen + (count + 1) * rlen):
        failures.append(f"{where}: the table file is {size} bytes for {count} records")
    for i, record in enumerate(now):
        if record not in (before[i] if i < len(before) else None, after[i] if i < len(after) else None):
            failures.append(f"{where}: record {i + 1} is torn: {record!r}")
    # Opened for writing again: a record left behind the count is counted in, links repaired.
    out = check_run(folder)
    opened_count, missing, walk = parse_check(out)
    if opened_count is None:
        failures.append(f"{where}: {out}")
        return
    if [r for r in missing if r != written] or len(missing) > 1:
        failures.append(f"{where}: records without their key: {missing}")
    walked = [r for _, r in walk]
    if len(walked) != len(set(walked)) or set(range(1, opened_count + 1)) - set(walked) - set(missing):
        failures.append(f"{where}: the walk visits {sorted(walked)} of {opened_count} records")
    rest = [pair for pair in walk if pair[1] != written]
    if rest != sorted(rest):
        failures.append(f"{where}: the walk is out of order")
    _, problem = table_exact(dbf)
    for wrong in (problem, memo_exact(os.path.join(folder, "t.fpt"))):
        if wrong:
            failures.append(f"{where}: {wrong}")


# How each run meets the full disk: (name, the program for a statement and the flag file's path,
# the refusal's environment beyond QZ_TEST_FAIL_AT_WRITE).
def program_for(kind, mode, statement, flag):
    if kind == "retried":
        return TRIED % (mode, statement)
    if kind == "before":
        return ONCE % (mode, statement, ROOM % flag)
    if kind == "again":
        return ONCE % (mode, statement, ROOM % flag + "\n  " + AGAIN % statement)
    return ONCE % (mode, statement, "")


def sweep(root, fixture, label, kind, mode, statement, env, written):
    """Runs the statement with the writes from the n-th on refused, for n = 1, 2, ... until a run
    is not refused at all."""
    reference = os.path.join(root, f"{label}-reference")
    shutil.copytree(fixture, reference)
    done = run_program(QZSH, reference, ONCE % (mode, statement, ""), env=env)
    if done.stdout.splitlines() != ["done"] or done.stderr:
        failures.append(f"{label}: the undisturbed run gave {done.stdout!r} {done.stderr.strip()}")
        return

    def trial(n):
        folder = os.path.join(root, f"{label}-{n}")
        shutil.copytree(fixture, folder)
        flag = os.path.join(folder, "full")
        faults = {"QZ_TEST_FAIL_AT_WRITE": str(n), "QZ_TEST_SHORT_WRITES": "1"}
        if kind == "retried":
            faults["QZ_TEST_FAIL_WRITES"] = "2"
        else:
            faults["QZ_TEST_FULL_WHILE"] = flag
            open(flag, "w").close()
        return n, folder, run_program(QZSH, folder, program_for(kind, mode, statement, flag), env=dict(env, **faults))

    n = 1
    with ThreadPoolExecutor(max_workers=4) as pool:
        while n < 200:
            for k, folder, result in sorted(pool.map(trial, range(n, n + 4))):
                refused = "error " in result.stdout
                where = f"{label} refused from write {k}"
                if not refused:
                    if result.stdout.splitlines() != ["done"] or result.stderr:
                        failures.append(f"{where}: {result.stdout!r} {result.stderr.strip()}")
                elif kind == "full":
                    judge_still_full(where, folder, result, fixture, reference, written)
                else:
                    judge_room_again(where, folder, result, fixture, reference, kind)
                shutil.rmtree(folder)
                if not refused:
                    print(f"{label}: {k - 1} points")
                    shutil.rmtree(reference)
                    checks.pop(reference, None)
                    return
            n += 4
    failures.append(f"{label}: never ran undisturbed")


# The key REPLACE refused in shared use, its undo owed, while another process seeks the record's
# key: the other waits for the locks the refused writer keeps until it has made room and taken its
# change back, and finds the old key, never a tag half changed.
WRITER = """USE t SHARED
TRY
  %s
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
STRTOFILE("", "refused")
DO WHILE !FILE("go")
  SLEEP(20)
ENDDO
DELETE FILE ("%s")
GO TOP
USE
"""
SEEKER = """USE t SHARED
SET ORDER TO TAG name
SEEK "%s"
? "old", FOUND(), RECNO()
SEEK "%s"
? "new", FOUND()
USE
"""


def beside(root, fixture, statement, record, old_key, new_key, env):
    for n in range(1, 60):
        folder = os.path.join(root, f"beside-{n}")
        shutil.copytree(fixture, folder)
        flag = os.path.join(folder, "full")
        open(flag, "w").close()
        faults = {"QZ_TEST_FAIL_AT_WRITE": str(n), "QZ_TEST_FULL_WHILE": flag, "QZ_TEST_SHORT_WRITES": "1"}
        with open(os.path.join(folder, "w.prg"), "w") as f:
            f.write(WRITER % (statement, flag))
        writer = subprocess.Popen([QZSH, "w.prg"], cwd=folder, env=dict(os.environ, **env, **faults),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        while not os.path.exists(os.path.join(folder, "refused")) and writer.poll() is None:
            time.sleep(0.02)
        with open(os.path.join(folder, "s.prg"), "w") as f:
            f.write(SEEKER % (old_key, new_key))
        seeker = subprocess.Popen([QZSH, "s.prg"], cwd=folder, env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.3)
        open(os.path.join(folder, "go"), "w").close()
        written, werr = writer.communicate(timeout=120)
        sought, serr = seeker.communicate(timeout=120)
        where = f"beside ({'slow' if env else 'fast'}) refused from write {n}"
        refused = "error " in written
        if writer.returncode != 0 or werr or seeker.returncode != 0 or serr:
            failures.append(f"{where}: {written!r} {werr.strip()} {sought!r} {serr.strip()}")
        elif refused and sought.splitlines() != [f"old true {record}", "new false"]:
            failures.append(f"{where}: the other process sought {sought.splitlines()}")
        elif refused:
            same_files(where, folder, fixture, "before the statement")
        shutil.rmtree(folder)
        if not refused:
            print(f"beside: {n - 1} points")
            return
    failures.append("beside: the writer never ran undisturbed")


def main():
    root = tempfile.mkdtemp()
    try:
        fixture = os.path.join(root, "fixture")
        os.makedirs(fixture)
        made = run_program(QZSH, fixture, SETUP)
        if made.returncode != 0 or made.stderr:
            print(f"setup failed: {made.stdout}{made.stderr}")
            return 1
        os.remove(os.path.join(fixture, "p.prg"))
        # An old date in the header: the first write of each run stamps it, alone, first.
        with open(os.path.join(fixture, "t.dbf"), "r+b") as f:
            f.seek(1)
            f.write(bytes([99, 1, 1]))
        dbf = os.path.join(fixture, "t.dbf")
        # The name (bytes 5 to 34) split by the boundary, the code (35 to 54) split by it, and
        # any record across one.
        key_record = crossed_record(dbf, 6, 34, [])
        record = crossed_record(dbf, 36, 54, [key_record])
        deleted = crossed_record(dbf, 1, 58, [key_record, record])
        statements = [
            ("key", f'GO {key_record}\n  REPLACE name WITH "Rame{key_record:05d}"', key_record),
            ("record", f'GO {record}\n  REPLACE code WITH "Xode{record:05d}" + REPLICATE("x", 11)', record),
            ("delete", f"GO {deleted}\n  DELETE", deleted),
            ("append", "APPEND BLANK", RECORDS + 1),
        ]
        for name, statement, written in statements:
            for mode in ("EXCLUSIVE", "SHARED"):
                for fast, env in (("fast", {}), ("slow", {"QZ_TEST_SLOW_PATHS": "1"})):
                    for kind in ("before", "again", "retried", "full"):
                        label = f"{name}-{mode.lower()}-{fast}-{kind}"
                        sweep(root, fixture, label, kind, mode, statement, env, written)
        for env in ({}, {"QZ_TEST_SLOW_PATHS": "1"}):
            beside(root, fixture, statements[0][1], key_record, f"name{key_record:05d}", f"Rame{key_record:05d}", env)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
