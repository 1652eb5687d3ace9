# A qzsh writer killed (SIGKILL, through the test-only QZ_TEST_KILL_AT_WRITE countdown of the file
# layer) before each of its file changes: an append and an update of an indexed field with a memo,
# in shared and in exclusive use, and PACK. After every kill the table must open, count every
# committed record, read back every record and memo, visit every record once in each tag's order,
# SEEK every committed key and take an append. As the kill left it, the table file is exactly its
# header's records, and at most the one record in flight behind them, in every mode: dbfread, and
# a reader that takes the record count from the file's length, both read exactly those; the memo
# file ends at its next free block (and at most the blocks of the one value in flight, zeros,
# behind it). After reopening both are exact.
# Then appends of wide records in exclusive use, killed before each change (each record, count
# and field) and meeting a full disk at each write (QZ_TEST_FAIL_AT_WRITE): a read-only reader of
# the table as left visits exactly the records the next writer keeps; every committed record and
# field reads back whole, the table reopens at the size of its records, a failed write is error
# 1105 naming the file.
# Last, memo stores meeting a full disk at each write, shared and exclusive: the table and memo
# files are exact after the failed statement, and every record holds one of its whole values.
# Usage: kill_writes.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import dbfread

QZSH = sys.argv[1]
failures = []

SETUP = """CREATE TABLE t (id I, name C(10), note M)
INDEX ON name TAG name
INDEX ON id TAG id
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE id WITH i
  REPLACE name WITH "n" + ALLTRIM(STR(i))
  REPLACE note WITH "memo " + ALLTRIM(STR(i))
ENDFOR
%s
USE
"""

# An append (APPEND BLANK, then its indexed fields and memo), then a change of record 3's indexed
# field and memo.
WRITE = """USE t %s
APPEND BLANK
REPLACE id WITH 6
REPLACE name WITH "n6"
REPLACE note WITH "memo 6"
GO 3
REPLACE name WITH "x3"
REPLACE note WITH "changed 3"
USE
"""

PACK = """USE t EXCLUSIVE
PACK
USE
"""

# Every record, each tag's order, a SEEK of each record's keys, an append, then REINDEX and the
# orders again.
CHECK = """USE (d + "/t") %s
? "count " + ALLTRIM(STR(RECCOUNT()))
SET ORDER TO 0
GO TOP
DO WHILE !EOF()
  ? "rec " + ALLTRIM(STR(RECNO())) + "|" + IIF(DELETED(), "*", " ") + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(name) + "|" + ALLTRIM(note)
  SKIP
ENDDO
DO walk WITH ""
DO seek_each WITH "name"
DO seek_each WITH "id"
APPEND BLANK
REPLACE id WITH 99
REPLACE name WITH "n99"
REPLACE note WITH "memo 99"
? "after " + ALLTRIM(STR(RECCOUNT()))
USE (d + "/t") EXCLUSIVE
REINDEX
DO walk WITH "re"
USE
"""

WALK = """PROCEDURE seek_each
LPARAMETERS cTag
SET ORDER TO TAG &cTag
FOR r = 1 TO RECCOUNT()
  GO r
  k = EVALUATE(cTag)
  SEEK k
  ? "seek" + cTag + " " + ALLTRIM(STR(r)) + "|" + IIF(FOUND(), ALLTRIM(STR(RECNO())), "-")
ENDFOR
ENDPROC

PROCEDURE walk
LPARAMETERS prefix
SET ORDER TO TAG name
GO TOP
DO WHILE !EOF()
  ? prefix + "name " + ALLTRIM(STR(RECNO()))
  SKIP
ENDDO
SET ORDER TO TAG id
GO TOP
DO WHILE !EOF()
  ? prefix + "id " + ALLTRIM(STR(RECNO()))
  SKIP
ENDDO
SET ORDER TO 0
ENDPROC
"""


def run(cwd, program, kill_at=None):
    path = os.path.join(cwd, "p.prg")
    with open(path, "w") as f:
        f.write(program)
    env = dict(os.environ)
    if kill_at is not None:
        env["QZ_TEST_KILL_AT_WRITE"] = str(kill_at)
    return subprocess.run([QZSH, path], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)


def header(dbf):
    with open(dbf, "rb") as f:
        raw = f.read(12)
    return int.from_bytes(raw[4:8], "little"), int.from_bytes(raw[8:10], "little"), int.from_bytes(raw[10:12], "little")


def records_by_length(dbf):
    """The records as a reader that takes their count from the file's length sees them: every
    whole record from the header's end to the end of the file (an end-of-file mark not counted)."""
    _, hlen, rlen = header(dbf)
    with open(dbf, "rb") as f:
        data = f.read()
    body = data[hlen:]
    if len(body) % rlen == 1 and body[-1:] == b"\x1a":
        body = body[:-1]
    return [body[i:i + rlen] for i in range(0, len(body) - len(body) % rlen, rlen)], len(body) % rlen


def check_file(where, dbf, strict):
    """The file ends with the header's records. Not strict (as a killed writer left it), one more
    record may be in flight behind them. dbfread reads the records (the one in flight too), and so
    does a reader that takes the count from the file's length; both see the same records."""
    count, hlen, rlen = header(dbf)
    with open(dbf, "rb") as f:
        f.seek(hlen + count * rlen)
        tail = f.read()
    allowed = {count} if strict else {count, count + 1}
    if os.path.getsize(dbf) < hlen + count * rlen:
        failures.append(f"{where}: size {os.path.getsize(dbf)} short of {count} records of {rlen} bytes")
    if not strict and len(tail) == rlen and tail[:1] in (b" ", b"*"):
        tail = b""
    if tail:
        failures.append(f"{where}: {len(tail)} bytes behind {count} records of {rlen} bytes: {tail[:16]!r}...")
    by_length, left_over = records_by_length(dbf)
    if len(by_length) not in allowed or left_over or any(r[:1] not in (b" ", b"*") for r in by_length):
        failures.append(f"{where}: a reader that counts by the length finds {len(by_length)} records "
                        f"({left_over} bytes over), the header counts {count}")
    try:
        table = dbfread.DBF(dbf, encoding="cp1252", load=True)
        rows = len(table.records) + len(table.deleted)
        if rows not in allowed or rows != len(by_length):
            failures.append(f"{where}: dbfread reads {rows} records, the header counts {count}, "
                            f"the length {len(by_length)}")
    except Exception as e:  # any refusal is the failure being looked for
        failures.append(f"{where}: dbfread refused the table: {e!r}")
    check_memo(where, os.path.splitext(dbf)[0] + ".fpt", strict)
    return count


def check_memo(where, fpt, strict):
    """The memo file ends at its next free block; not strict, zero bytes may follow: the blocks a
    writer killed between claiming them and writing the header took for its value."""
    if not os.path.exists(fpt):
        return
    with open(fpt, "rb") as f:
        data = f.read()
    end = int.from_bytes(data[0:4], "big") * int.from_bytes(data[6:8], "big")
    tail = data[end:]
    if len(data) < end or (tail and (strict or tail.count(0) != len(tail))):
        failures.append(f"{where}: the memo file is {len(data)} bytes, its next free block is at {end}")


def parse(output):
    out = {"rec": {}, "name": [], "id": [], "rename": [], "reid": [], "seekname": {}, "seekid": {}}
    for line in output.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "count" or kind == "after":
            out[kind] = int(rest)
        elif kind == "rec":
            n, deleted, ident, name, note = rest.split("|")
            out["rec"][int(n)] = (deleted == "*", int(ident), name, note)
        elif kind in ("name", "id", "rename", "reid"):
            out[kind].append(int(rest))
        elif kind in ("seekname", "seekid"):
            r, found = rest.split("|")
            out[kind][int(r)] = None if found == "-" else int(found)
    return out


def check_orders(where, result, loose, prefix=""):
    records = result["rec"]
    for tag, key in (("name", lambda r: records[r][2].ljust(10)), ("id", lambda r: records[r][1])):
        visited = result[prefix + tag]
        if len(visited) != len(set(visited)):
            failures.append(f"{where}: tag {tag} visits a record twice: {visited}")
        expected = set(records) - loose
        if not expected <= set(visited) or not set(visited) <= set(records):
            failures.append(f"{where}: tag {tag} visits {visited}, the table holds {sorted(records)}")
        keys = [key(r) for r in visited if r not in loose and r in records]
        if keys != sorted(keys):
            failures.append(f"{where}: tag {tag} visits {visited} out of order")


def check_write(where, output, committed_before):
    """After a killed append-and-update: records 1-5 (3 old or new), 6 blank or new if counted."""
    result = parse(output)
    records = result["rec"]
    count = result.get("count")
    if count not in (5, 6) or sorted(records) != list(range(1, count + 1)):
        failures.append(f"{where}: count {count}, records {sorted(records)}")
        return
    if committed_before and count != 6:
        failures.append(f"{where}: the committed append is lost")
    for n in (1, 2, 4, 5):
        if records[n] != (False, n, f"n{n}", f"memo {n}"):
            failures.append(f"{where}: record {n} reads {records[n]}")
    deleted, ident, name, note = records[3]
    if deleted or ident != 3 or name not in ("n3", "x3") or note not in ("memo 3", "changed 3"):
        failures.append(f"{where}: record 3 reads {records[3]}")
    if count == 6:
        deleted, ident, name, note = records[6]
        if deleted or ident not in (0, 6) or name not in ("", "n6") or note not in ("", "memo 6"):
            failures.append(f"{where}: record 6 reads {records[6]}")
    # The record whose indexed field was being changed may disagree with its key until REINDEX.
    loose = {3, 6}
    check_orders(where, result, loose)
    for kind in ("seekname", "seekid"):
        for r in set(records) - loose:
            if result[kind].get(r) != r:
                failures.append(f"{where}: {kind} of record {r} finds {result[kind].get(r)}")
    if result.get("after") != count + 1:
        failures.append(f"{where}: the append after the kill gives {result.get('after')} records")
    records[count + 1] = (False, 99, "n99", "memo 99")
    check_orders(where + " after REINDEX", result, set(), "re")


def check_pack(where, output):
    """After a killed PACK: the table as before (record 2 deleted) or as after (record 2 gone)."""
    result = parse(output)
    records = result["rec"]
    live = [(i, n, m) for d, i, n, m in records.values() if not d]
    if live != [(n, f"n{n}", f"memo {n}") for n in (1, 3, 4, 5)]:
        failures.append(f"{where}: live records {live}")
    if result.get("count") not in (4, 5) or len(records) != result.get("count"):
        failures.append(f"{where}: count {result.get('count')}, records {sorted(records)}")
        return
    check_orders(where, result, set())
    for kind in ("seekname", "seekid"):
        for r in records:
            if result[kind].get(r) != r:
                failures.append(f"{where}: {kind} of record {r} finds {result[kind].get(r)}")
    if result.get("after") != result["count"] + 1:
        failures.append(f"{where}: the append after the kill gives {result.get('after')} records")
    records[result["count"] + 1] = (False, 99, "n99", "memo 99")
    check_orders(where + " after REINDEX", result, set(), "re")


def scenario(root, name, setup_extra, program, mode, check):
    base = os.path.join(root, name)
    fixture = os.path.join(base, "fixture")
    os.makedirs(fixture)
    done = run(fixture, SETUP % setup_extra)
    if done.returncode != 0:
        failures.append(f"{name}: setup failed: {done.stdout}{done.stderr}")
        return
    os.remove(os.path.join(fixture, "p.prg"))

    def trial(n):
        trial_dir = os.path.join(base, str(n))
        shutil.copytree(fixture, trial_dir)
        result = run(trial_dir, program, n)
        os.remove(os.path.join(trial_dir, "p.prg"))
        return n, result.returncode, result.stderr

    # Kill at the 1st, 2nd, ... change until a run completes (every change was a kill point).
    trials = []
    with ThreadPoolExecutor(max_workers=4) as pool:
        start = 1
        while not trials or trials[-1][1] == -9:
            trials += sorted(pool.map(trial, range(start, start + 4)))
            start += 4
            if start > 400:
                failures.append(f"{name}: the writer never completed")
                return
    last = next(n for n, rc, _ in trials if rc != -9)
    for n, rc, err in trials:
        if n < last and rc != -9:
            failures.append(f"{name}: run {n} ended with {rc} before its kill: {err}")
        if n > last:
            shutil.rmtree(os.path.join(base, str(n)))
    kills = list(range(1, last + 1))
    committed = {}
    for n in kills:
        where = f"{name}, killed at change {n}" if n < last else f"{name}, not killed"
        dbf = os.path.join(base, str(n), "t.dbf")
        if os.path.exists(os.path.join(base, str(n), "t~new.dbf")):
            committed[n] = None  # a file swap under way: the next open completes it
        else:
            committed[n] = check_file(where + " (as left)", dbf, strict=False)
    # One checking run over every trial folder.
    body = "".join(f'd = "{os.path.join(base, str(n))}"\n? "trial {n}"\n' + CHECK % mode for n in kills)
    done = run(base, body + WALK)
    if done.returncode != 0 or done.stderr:
        failures.append(f"{name}: the checking run failed: {done.stderr}")
    pieces = done.stdout.split("trial ")[1:]
    outputs = {int(p.split("\n", 1)[0]): p.split("\n", 1)[1] for p in pieces}
    for n in kills:
        where = f"{name}, killed at change {n}" if n < last else f"{name}, not killed"
        if n not in outputs:
            failures.append(f"{where}: no check output")
            continue
        check(where, outputs[n], committed[n])
        trial_dir = os.path.join(base, str(n))
        check_file(where + " (after reopening)", os.path.join(trial_dir, "t.dbf"), strict=True)
        left = sorted(f for f in os.listdir(trial_dir) if f not in ("t.dbf", "t.fpt", "t.cdx"))
        if left:
            failures.append(f"{where}: files left behind: {left}")
    print(f"{name}: {last - 1} kills checked")


# Records of some 32000 bytes: the first append of a session reserves what it needs and a piece of
# 64 KiB ahead, which holds two more of them; the fourth reserves again.
WIDE_FIELDS = ", ".join(f"w{k} C(250)" for k in range(1, 129))
WIDE_SETUP = f"""CREATE TABLE t (id I, name C(10), {WIDE_FIELDS})
INDEX ON name TAG name
FOR i = 1 TO 5
  DO fill WITH i
ENDFOR
USE
"""
WIDE_APPEND = """USE t EXCLUSIVE
TRY
  FOR i = 6 TO 10
    DO fill WITH i
  ENDFOR
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
USE
"""
WIDE_FILL = """PROCEDURE fill
LPARAMETERS i
APPEND BLANK
REPLACE id WITH i
REPLACE name WITH "n" + PADL(ALLTRIM(STR(i)), 3, "0")
REPLACE w1 WITH REPLICATE(CHR(64 + i), 250)
REPLACE w128 WITH REPLICATE(CHR(96 + i), 250)
ENDPROC
"""
# First as a reader that changes nothing sees the table as left (shared, read-only): the count and
# every record's fields. Then opened to write: every record's fields, a SEEK of each record's name,
# an append.
WIDE_CHECK = """USE (d + "/t") SHARED NOUPDATE
? "ro count " + ALLTRIM(STR(RECCOUNT()))
SCAN
  ? "ro rec " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(name) + "|" + LEFT(w1, 1) + STR(LEN(TRIM(w1)), 3) + "|" + LEFT(w128, 1) + STR(LEN(TRIM(w128)), 3) + "|" + IIF(EMPTY(w2 + w127), "", "dirty")
ENDSCAN
USE (d + "/t") EXCLUSIVE
? "count " + ALLTRIM(STR(RECCOUNT()))
SET ORDER TO 0
SCAN
  ? "rec " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(name) + "|" + LEFT(w1, 1) + STR(LEN(TRIM(w1)), 3) + "|" + LEFT(w128, 1) + STR(LEN(TRIM(w128)), 3) + "|" + IIF(EMPTY(w2 + w127), "", "dirty")
ENDSCAN
SET ORDER TO TAG name
FOR r = 1 TO RECCOUNT()
  GO r
  k = name
  SEEK k
  ? "seek " + ALLTRIM(STR(r)) + "|" + IIF(FOUND(), ALLTRIM(STR(RECNO())), "-")
ENDFOR
DO fill WITH 99
? "after " + ALLTRIM(STR(RECCOUNT()))
USE
"""


def wide_expected(i):
    return (i, "n" + str(i).rjust(3, "0"), chr(64 + i) + "250", chr(96 + i) + "250", "")


def judge_wide(where, output, committed, full_disk):
    """Every record but the last holds every field; the last (the one being written, or one the
    reopening counted in) holds each field or its blank; no committed record is lost; every
    record whose name was written is found by its key; a read-only reader before the reopening
    visited the same records (its count may lack the one the reopening counted in)."""
    records, seeks, count, after = {}, {}, None, None
    read_only, read_only_count, plain = {}, None, {}
    for line in output.splitlines():
        if line.startswith("ro count "):
            read_only_count = int(line[9:])
            continue
        if line.startswith("ro rec "):
            n, rest = line[7:].split("|", 1)
            read_only[int(n)] = rest
            continue
        kind, _, rest = line.partition(" ")
        if kind == "count":
            count = int(rest)
        elif kind == "after":
            after = int(rest)
        elif kind == "rec":
            plain[int(rest.split("|", 1)[0])] = rest.split("|", 1)[1]
            n, ident, name, w1, w128, dirty = rest.split("|")
            records[int(n)] = (int(ident), name, w1.replace(" ", ""), w128.replace(" ", ""), dirty)
        elif kind == "seek":
            r, found = rest.split("|")
            seeks[int(r)] = found
    if count is None or sorted(records) != list(range(1, count + 1)):
        failures.append(f"{where}: count {count}, records {sorted(records)}")
        return
    # The reader visits the records the writing open keeps, also a whole record behind the count
    # (as one another writer appended), which the writing open counts in.
    if read_only_count not in (count, count - 1) or read_only != plain:
        failures.append(f"{where}: a read-only reader sees {read_only_count} records {read_only}, "
                        f"the writing open {count}")
    if not committed <= count <= committed + (0 if full_disk else 1):
        failures.append(f"{where}: {count} records, {committed} were committed")
    blank = (0, "", "0", "0", "")
    for n, got in records.items():
        want = wide_expected(n)
        if n < count and got != want:
            failures.append(f"{where}: record {n} reads {got}")
        elif n == count and any(g not in (w, b) for g, w, b in zip(got, want, blank)):
            failures.append(f"{where}: the last record reads {got}")
        if got[1] == want[1] and seeks.get(n) != str(n):
            failures.append(f"{where}: the key of record {n} finds {seeks.get(n)}")
    if after != count + 1:
        failures.append(f"{where}: the append after gives {after} records")


def wide_appends(root):
    """The wide appends killed before each change, then meeting a full disk at each write (the
    kill sweep's count of changes bounds the writes)."""
    base = os.path.join(root, "wide")
    fixture = os.path.join(base, "fixture")
    os.makedirs(fixture)
    done = run(fixture, WIDE_SETUP + WIDE_FILL)
    if done.returncode != 0:
        failures.append(f"wide: setup failed: {done.stdout}{done.stderr}")
        return
    os.remove(os.path.join(fixture, "p.prg"))

    def trial(env, n):
        folder = os.path.join(base, f"{env[8:12].lower()}-{n}")
        shutil.copytree(fixture, folder)
        path = os.path.join(folder, "p.prg")
        with open(path, "w") as f:
            f.write(WIDE_APPEND + WIDE_FILL)
        result = subprocess.run([QZSH, path], cwd=folder, env=dict(os.environ, **{env: str(n)}),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        os.remove(path)
        return n, folder, result

    points = 0
    for env in ("QZ_TEST_KILL_AT_WRITE", "QZ_TEST_FAIL_AT_WRITE"):
        full_disk = env == "QZ_TEST_FAIL_AT_WRITE"
        results = []
        with ThreadPoolExecutor(max_workers=4) as pool:
            if full_disk:
                results = list(pool.map(lambda n: trial(env, n), range(1, points + 2)))
            else:
                while not results or results[-1][2].returncode == -9:
                    start = len(results) + 1
                    results += sorted(pool.map(lambda n: trial(env, n), range(start, start + 4)), key=lambda t: t[0])
                    if start > 400:
                        failures.append("wide: the writer never completed")
                        return
                last = next(n for n, _, result in results if result.returncode != -9)
                for n, folder, _ in results[last:]:
                    shutil.rmtree(folder)
                results = results[:last]
                points = last - 1
        trials = {}
        for n, folder, result in results:
            where = f"wide, {'full disk' if full_disk else 'killed'} at change {n}"
            killed = result.returncode == -9
            if not killed and (result.returncode != 0 or result.stderr):
                failures.append(f"{where}: the writer failed: {result.stderr.strip()}")
            real = os.path.realpath(folder)
            for line in result.stdout.splitlines():
                if line.startswith("error ") and line not in (
                        f"error 1105|Error writing to file '{os.path.join(real, name)}'." for name in ("t.dbf", "t.cdx")):
                    failures.append(f"{where}: {line!r}, expected 1105 naming t.dbf or t.cdx")
            if n == len(results) and (killed or "error " in result.stdout):
                failures.append(f"{where}: the last run did not complete")
            trials[n] = (where, folder, check_file(where + " (as left)", os.path.join(folder, "t.dbf"),
                                                   strict=not killed))
        body = "".join(f'd = "{folder}"\n? "trial {n}"\n' + WIDE_CHECK for n, (_, folder, _) in trials.items())
        done = run(base, body + WIDE_FILL)
        if done.returncode != 0 or done.stderr:
            failures.append(f"wide: the checking run failed: {done.stderr}")
        outputs = {int(p.split("\n", 1)[0]): p.split("\n", 1)[1] for p in done.stdout.split("trial ")[1:]}
        for n, (where, folder, committed) in trials.items():
            judge_wide(where, outputs.get(n, ""), committed, full_disk)
            check_file(where + " (after reopening)", os.path.join(folder, "t.dbf"), strict=True)
            left = sorted(f for f in os.listdir(folder) if f not in ("t.dbf", "t.cdx"))
            if left:
                failures.append(f"{where}: files left behind: {left}")
            shutil.rmtree(folder)
        print(f"wide ({env[8:].lower()}): {len(trials) - 1} points checked")


MEMO_SETUP = """CREATE TABLE t (id I, note M)
FOR i = 1 TO 3
  APPEND BLANK
  REPLACE id WITH i
  REPLACE note WITH REPLICATE(CHR(96 + i), 100 * i)
ENDFOR
USE
"""
# An append with a memo value, then a memo value moved to new blocks, one write of them refused.
MEMO_WRITE = """USE t %s
TRY
  APPEND BLANK
  REPLACE id WITH 4
  REPLACE note WITH REPLICATE("d", 300)
  GO 2
  REPLACE note WITH REPLICATE("B", 700)
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
STRTOFILE(FILETOSTR("t.dbf"), "open.dbf")
STRTOFILE(FILETOSTR("t.fpt"), "open.fpt")
USE
USE t %s
SCAN
  ? "rec " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + LEFT(note, 1) + "|" + ALLTRIM(STR(LEN(note)))
ENDSCAN
USE
"""
# Each record's id and memo as they may be: the appended record may lack its id and its memo.
MEMO_VALUES = {1: {"1|a|100"}, 2: {"2|b|200", "2|B|700"}, 3: {"3|c|300"}, 4: {"0||0", "4||0", "4|d|300"}}


def memo_faults(root):
    """Memo stores meeting a full disk at each of their writes (the claim of the blocks, the
    header, the value) and at the table's writes around them, shared and exclusive: error 1105
    naming the table or memo file, the table file exact and the memo file ending at its next free
    block after the failed statement (as the program reads them while open, and after), and every
    record holding one of its whole values."""
    for mode in ("SHARED", "EXCLUSIVE"):
        base = os.path.join(root, f"memo-{mode.lower()}")
        fixture = os.path.join(base, "fixture")
        os.makedirs(fixture)
        done = run(fixture, MEMO_SETUP)
        if done.returncode != 0 or done.stderr:
            failures.append(f"memo: setup failed: {done.stdout}{done.stderr}")
            return
        os.remove(os.path.join(fixture, "p.prg"))
        for n in range(1, 100):
            where = f"memo, {mode.lower()}, full disk at write {n}"
            folder = os.path.join(base, str(n))
            shutil.copytree(fixture, folder)
            path = os.path.join(folder, "p.prg")
            with open(path, "w") as f:
                f.write(MEMO_WRITE % (mode, mode))
            result = subprocess.run([QZSH, path], cwd=folder, env=dict(os.environ, QZ_TEST_FAIL_AT_WRITE=str(n)),
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True)
            os.remove(path)
            lines = result.stdout.splitlines()
            real = os.path.realpath(folder)
            errors = [line for line in lines if line.startswith("error ")]
            if result.returncode != 0 or result.stderr or any(
                    e not in (f"error 1105|Error writing to file '{os.path.join(real, x)}'." for x in ("t.dbf", "t.fpt"))
                    for e in errors):
                failures.append(f"{where}: {errors} {result.returncode} {result.stderr.strip()[:300]}")
            # As the program saw its open files after the failed statement, and after it.
            check_file(where + " (open)", os.path.join(folder, "open.dbf"), strict=True)
            check_file(where, os.path.join(folder, "t.dbf"), strict=True)
            records = {int(r.split("|")[0]): r.split("|", 1)[1] for r in (x[4:] for x in lines if x.startswith("rec "))}
            if set(records) - set(MEMO_VALUES) or {1, 2, 3} - set(records) or any(
                    v not in MEMO_VALUES[k] for k, v in records.items()):
                failures.append(f"{where}: the records read {records}")
            shutil.rmtree(folder)
            if not errors:
                print(f"memo ({mode.lower()}): {n - 1} full-disk points checked")
                break
        else:
            failures.append(f"memo, {mode.lower()}: the writer never completed")


def main():
    root = tempfile.mkdtemp()
    try:
        for mode in ("SHARED", "EXCLUSIVE"):
            scenario(root, f"write-{mode.lower()}", "", WRITE % mode, mode,
                     lambda where, out, count: check_write(where, out, count == 6))
        scenario(root, "pack", "GO 2\nDELETE", PACK, "EXCLUSIVE", lambda where, out, count: check_pack(where, out))
        wide_appends(root)
        memo_faults(root)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
