# Statements refused by a full copy-on-write file system leave the table's files as they were.
# Two loop-mounted images, each made and mounted once a run: a btrfs (mkfs.btrfs -M, 128 MiB),
# where every overwrite of a block takes a new one, and an XFS (mkfs.xfs -m reflink=1, 300 MiB)
# where each point's files share their blocks with the pristine copy (cp --reflink=always), so
# that their first overwrite of a block takes a new one. The table t (id I, name C(30), note M),
# 3,000 records with a tag on name, is built once and copied into a folder of its own for each
# point. A writer opens it (exclusive or shared, fast paths on or off), writes a record with room,
# and waits while the test fills the disk to the brim and leaves a room (a file of that size
# written before the filler and deleted after it). The writer then runs its statement on record
# after record until one is refused:
# - key: GO r, REPLACE name WITH "R" + SUBSTR(name, 2), the records taken one per block of the
#   table file (2, 107, 212, ..., then 3, 108, ...) so that each takes new blocks and the room is
#   spent in a few statements;
# - cross: REPLACE id WITH -RECNO() on each record whose bytes cross a 4096-byte boundary of the
#   file (record n lies at the header's length + (n - 1) * 39): each needs one block more than the
#   one before it, so the refused one is a short write;
# - crosskey: REPLACE name with a text that differs from the old one in every byte, on the same
#   records: the keys first, then the record's write, which may be short (a tear shows);
# - delete: DELETE, alternately of a record inside a block and of one crossing a boundary;
# - append: APPEND BLANK (a blank key into the tag, a blank memo pointer).
# The checks:
# - the refused statement ends in error 1105 naming t.dbf, t.fpt or t.cdx, caught by the program's
#   TRY; the writer ends with 0 and nothing on stderr (no signal);
# - once room is made the writer reads the table (where a take-back still pending is finished)
#   and waits: the files are then as before the refused statement, the table and memo files of
#   exact length, every record's bytes as committed (the raw file, dbfread, qzsh), every key as
#   committed (a tag walk that visits each record once in key order, and a SEEK of every record's
#   key that finds it), read by the writer, by the test and, in shared use, by another qzsh;
# - the same statement then succeeds in the same session; a new session runs it once more and the
#   next one of the list, and reads the table as the writer did: the files as after them.
# A statement that succeeds after all (room enough) is checked as done: what must never happen is
# a refusal that leaves the files changed.
# In a quit point the writer closes the table and ends while the disk is still full. The files
# must then hold no torn record: each record its committed bytes or, for the refused one alone,
# its new bytes, whole; dbfread reads every committed record. What a process killed at that write
# would leave is allowed too, and nothing else: the refused record may lack its key, keep its old
# key or carry its new key over its old bytes, and a whole blank record may lie behind the count
# after a refused APPEND BLANK (the next read-write open counts it in). Once room is made, a new
# session's statement must succeed.
#
# The matrix. The full product (2 file systems x 5 statements x 4 rooms x exclusive or shared x
# fast paths on or off) would be 160 points of 1 to 10 s, too slow for a 2-core machine. Instead
# each file system runs each statement at each room (0, 16, 48 and 96 KiB) once, with the four
# pairs of (exclusive or shared, fast paths on or off) laid over the rooms as a Latin square that
# shifts with the statement and the file system: on each file system each statement meets each
# room, both modes and both settings, and each room meets every pair. On btrfs the appends take
# smaller rooms (BTRFS_APPEND_ROOMS). Each statement and file system also has one quit point (16
# or 48 KiB in turn, the pairs rotated). 50 points: some 75 s in a Release tree, 260 s under the
# sanitizers.
# QZ_COW_POINTS=REGEX runs only the points whose names (as printed) match.
# Usage: cow_refusals.py QZSH
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import dbfread
from file_checks import (memo_exact, mount_new_btrfs, mount_new_xfs, numbered_table, run_program, sync_fs, table_exact,
                         write_until_full)

QZSH = sys.argv[1]
RECORDS = 3000
KIB = 1024
ROOMS = (0, 16 * KIB, 48 * KIB, 96 * KIB)
# Near the brim btrfs flushes and commits before each write to find it room, some 15 ms a write: the
# appends that fill 48 KiB would take 20 s and those of 96 KiB a minute. There the rooms are smaller.
BTRFS_APPEND_ROOMS = (0, 8 * KIB, 16 * KIB, 32 * KIB)
PER_BLOCK = 105  # records of 39 bytes in a block of 4096
PAIRS = (("EXCLUSIVE", False), ("SHARED", True), ("EXCLUSIVE", True), ("SHARED", False))
KINDS = ("key", "cross", "crosskey", "delete", "append")
APPENDS = 8000  # at most, for a room the appends do not fill
failures = []

# Every record's fields are a function of its number.
SETUP = numbered_table(RECORDS)

# The statements, on record r (the append takes none).
STATEMENTS = {
    "key": 'GO r\n    REPLACE name WITH "R" + SUBSTR(name, 2)',
    "cross": "GO r\n    REPLACE id WITH -RECNO()",
    "crosskey": 'GO r\n    REPLACE name WITH PADL(ALLTRIM(name), 30, "x")',
    "delete": "GO r\n    DELETE",
    "append": "APPEND BLANK",
}

# Prints every record (number, id, name, deletion mark, the memo's length and letter, "!" where the
# memo is not one letter repeated), then the tag in key order ("walk" and the record; "disorder"
# where a key sorts before the one before it), then each record whose key a SEEK does not lead to.
# Its variables are apart from the writer's.
CHECK = """? "count " + TRANSFORM(RECCOUNT())
SET ORDER TO 0
GO TOP
DO WHILE !EOF()
  ? "rec " + TRANSFORM(RECNO()) + "|" + TRANSFORM(id) + "|" + ALLTRIM(name) + "|" + ;
    IIF(DELETED(), "*", " ") + "|" + TRANSFORM(LEN(note)) + "|" + LEFT(note, 1) + ;
    IIF(note == REPLICATE(LEFT(note, 1), LEN(note)), "", "!")
  SKIP
ENDDO
SET ORDER TO TAG name
cprev = ""
GO TOP
DO WHILE !EOF()
  ? "walk " + TRANSFORM(RECNO()) + IIF(name < cprev, " disorder", "")
  cprev = name
  SKIP
ENDDO
FOR cr = 1 TO RECCOUNT()
  GO cr
  ckey = name
  SEEK ckey
  cfound = FOUND()
  IF cfound AND !EMPTY(ckey)
    DO WHILE !EOF() AND name == ckey AND RECNO() != cr
      SKIP
    ENDDO
    cfound = !EOF() AND RECNO() = cr
  ENDIF
  IF !cfound
    ? "seek " + TRANSFORM(cr)
  ENDIF
ENDFOR
? "check end"
"""

# The writer: a write with room first (the open's first write stamps the header's date alone), then
# the statement on each target until one is refused.
WRITER = """targets = "@TARGETS@"
USE t @MODE@
GO 1
REPLACE id WITH 0
REPLACE id WITH 1
STRTOFILE("", "@SIG@/opened")
DO WHILE !FILE("@SIG@/full")
  SLEEP(20)
ENDDO
refused = .F.
j = 0
DO WHILE !refused AND j < @COUNT@
  j = j + 1
  r = VAL(SUBSTR(targets, j * 5 - 4, 5))
  TRY
    @STATEMENT@
  CATCH TO e
    ? "refused " + TRANSFORM(j) + "|" + TRANSFORM(e.ErrorNo) + "|" + e.Message
    refused = .T.
  ENDTRY
ENDDO
? "tried " + TRANSFORM(j)
STRTOFILE("", "@SIG@/refused")
@TAIL@
"""

# The writer once room is made: it reads the table (the check), waits while the test looks at the
# files, then runs the refused statement again.
TAIL_ROOM = """DO WHILE !FILE("@SIG@/room")
  SLEEP(20)
ENDDO
TRY
@CHECK@
CATCH TO e
  ? "check error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
STRTOFILE("", "@SIG@/settled")
DO WHILE !FILE("@SIG@/checked")
  SLEEP(20)
ENDDO
IF refused
  TRY
    @STATEMENT@
    ? "again done"
  CATCH TO e
    ? "again error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY
ENDIF
USE
"""

# The writer ends while the disk is still full.
TAIL_QUIT = """TRY
  USE
  ? "closed"
CATCH TO e
  ? "close error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
QUIT
"""

# A new session: the statement on each target, then the check.
NEW_SESSION = """USE t @MODE@
targets = "@TARGETS@"
FOR j = 1 TO LEN(targets) / 5
  r = VAL(SUBSTR(targets, j * 5 - 4, 5))
  TRY
    @STATEMENT@
    ? "new done"
  CATCH TO e
    ? "new error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY
ENDFOR
@CHECK@
USE
"""

REFUSED = re.compile(r"^refused (\d+)\|1105\|Error writing to file '(.*)'\.$")


def fill_in(text, **values):
    for key, value in values.items():
        text = text.replace("@" + key + "@", value)
    return text


def wait_for(path, process, seconds=120):
    end = time.monotonic() + seconds
    while not os.path.exists(path) and process.poll() is None and time.monotonic() < end:
        time.sleep(0.01)
    return os.path.exists(path)


def fill(mount, room):
    """Fills the disk to the brim and then frees room bytes: a file of that size written first and
    deleted once the filler has taken every block the file system gives (an allocation of nearly
    all the free space, then writes ever smaller until a sync frees nothing more)."""
    if room:
        with open(os.path.join(mount, "room"), "wb") as f:
            f.write(b"r" * room)
            f.flush()
            os.fsync(f.fileno())
    fd = os.open(os.path.join(mount, "filler"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        st = os.statvfs(mount)
        free = st.f_bavail * st.f_frsize
        for spare in (4 << 20, 16 << 20):
            if free > 2 * spare:
                try:
                    os.posix_fallocate(fd, 0, free - spare)
                    break
                except OSError:
                    pass
        os.lseek(fd, 0, os.SEEK_END)
        write_until_full(fd, mount)
    finally:
        os.close(fd)
    if room:
        os.remove(os.path.join(mount, "room"))
    sync_fs(mount)


def make_room(mount):
    for name in ("filler", "room"):
        try:
            os.remove(os.path.join(mount, name))
        except FileNotFoundError:
            pass
    sync_fs(mount)


class Table:
    """The pristine table's layout and records, and what each statement makes of a record."""

    def __init__(self, dbf):
        with open(dbf, "rb") as f:
            self.raw = f.read()
        self.hlen = int.from_bytes(self.raw[8:10], "little")
        self.rlen = int.from_bytes(self.raw[10:12], "little")
        assert self.rlen == 39, self.rlen  # mark, id 4, name 30, memo pointer 4
        self.records = [self.raw[self.hlen + (n - 1) * self.rlen:self.hlen + n * self.rlen]
                        for n in range(1, RECORDS + 1)]
        self.crossing = [n for n in range(1, RECORDS + 1)
                         if (self.start(n)) // 4096 != (self.start(n) + self.rlen - 1) // 4096]
        inside = []
        for i, n in enumerate(self.crossing):
            if i % 2 == 0:
                low = self.crossing[i - 1] if i else 1
                inside.append((low + n) // 2)  # a record wholly in the block before n's boundary
                inside.append(n)
        self.targets = {
            "key": [n for first in range(2, 2 + PER_BLOCK) for n in range(first, RECORDS + 1, PER_BLOCK)],
            "cross": self.crossing,
            "crosskey": self.crossing,
            "delete": inside,
            "append": [0] * APPENDS,
        }

    def start(self, n):
        return self.hlen + (n - 1) * self.rlen

    @staticmethod
    def old_fields(n):
        return (" ", n, "name%05d" % n, chr(65 + n % 26) * (50 + n % 300))

    @staticmethod
    def new_fields(kind, n):
        mark, id_, name, note = Table.old_fields(n)
        if kind == "key":
            return (mark, id_, "R" + name[1:], note)
        if kind == "cross":
            return (mark, -id_, name, note)
        if kind == "crosskey":
            return (mark, id_, name.rjust(30, "x"), note)
        if kind == "delete":
            return ("*", id_, name, note)
        raise ValueError(kind)

    def old_bytes(self, n):
        return self.records[n - 1]

    def new_bytes(self, kind, n):
        old = self.records[n - 1]
        mark, id_, name, _ = self.new_fields(kind, n)
        return mark.encode() + id_.to_bytes(4, "little", signed=True) + name.ljust(30).encode() + old[35:]


BLANK = (" ", 0, "", "")
BLANK_BYTES = b" " + b"\0" * 4 + b" " * 30 + b"\0" * 4


class Model:
    """What the table holds: the records changed by a committed statement and the blank records
    appended."""

    def __init__(self, table, kind):
        self.table = table
        self.kind = kind
        self.changed = set()
        self.appended = 0

    def count(self):
        return RECORDS + self.appended

    def commit(self, n):
        if self.kind == "append":
            self.appended += 1
        else:
            self.changed.add(n)

    def fields(self, n):
        if n > RECORDS:
            return BLANK
        return self.table.new_fields(self.kind, n) if n in self.changed else self.table.old_fields(n)

    def bytes(self, n):
        if n > RECORDS:
            return BLANK_BYTES
        return self.table.new_bytes(self.kind, n) if n in self.changed else self.table.old_bytes(n)

    def other_bytes(self, n):
        """The record's bytes had the statement on it gone the other way."""
        if n > RECORDS:
            return None
        return self.table.old_bytes(n) if n in self.changed else self.table.new_bytes(self.kind, n)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


class Point:
    def __init__(self, root, fs, mount, table, kind, room, mode, slow, quit):
        self.fs, self.mount, self.table, self.kind = fs, mount, table, kind
        self.room, self.mode, self.slow, self.quit = room, mode, slow, quit
        self.where = "%s %s, %d KiB, %s, fast paths %s%s" % (
            fs, kind, room // KIB, mode.lower(), "off" if slow else "on", ", quit while full" if quit else "")
        self.work = os.path.join(root, "work")
        self.signals = os.path.join(root, "signals")
        self.folder = os.path.join(mount, "p")
        self.env = {"QZ_TEST_SLOW_PATHS": "1"} if slow else {}
        self.model = Model(table, kind)
        self.suspect = None  # a record a quit writer may have left half keyed
        self.summary = []

    def note(self, text):
        if text not in self.summary:
            self.summary.append(text)

    def fail(self, text):
        failures.append(f"{self.where}: {text}")

    def qzsh(self, program):
        return run_program(QZSH, self.folder, program, self.work, self.env)

    # The checks.

    def check_files(self, phase, torn_only=False, folder=None):
        """The table and memo files' lengths and every record's bytes (raw and through dbfread)
        against the model; torn_only allows the suspect record its other whole bytes and a whole
        blank record behind the count."""
        folder = folder or self.folder
        dbf = os.path.join(folder, "t.dbf")
        count, problem = table_exact(dbf, eof_mark=True)
        with open(dbf, "rb") as f:
            raw = f.read()
        behind = len(raw) - self.table.hlen - count * self.table.rlen
        tail = raw[self.table.hlen + count * self.table.rlen:]
        if torn_only and problem and behind in (self.table.rlen, self.table.rlen + 1) and \
                tail[:self.table.rlen] == BLANK_BYTES and self.kind == "append":
            problem = None
            self.suspect = count + 1
            self.note("a blank record behind the count")
        if problem:
            self.fail(f"{phase}: {problem} (behind the count: {tail[:self.table.rlen + 1]!r})")
        memo = memo_exact(os.path.join(folder, "t.fpt"))
        if memo:
            self.fail(f"{phase}: {memo}")
        if count != self.model.count():
            self.fail(f"{phase}: the header counts {count} records, expected {self.model.count()}")
            return
        bad = []
        for n in range(1, count + 1):
            got = raw[self.table.start(n):self.table.start(n) + self.table.rlen]
            if got == self.model.bytes(n):
                continue
            if torn_only and n == self.suspect and got == self.model.other_bytes(n):
                self.note(f"record {n} left new")
                continue
            bad.append(f"record {n} is {got!r}, expected {self.model.bytes(n)!r}")
        if bad:
            self.fail(f"{phase}: {len(bad)} records wrong: {'; '.join(bad[:3])}")
        self.check_dbfread(phase, dbf, count, torn_only)

    def check_dbfread(self, phase, dbf, count, torn_only):
        try:
            table = dbfread.DBF(dbf, encoding="cp1252", char_decode_errors="strict",
                                  lowernames=True)
            live = [(r["id"], (r["name"] or "").rstrip(), r["note"] or "") for r in table.records]
            deleted = [(r["id"], (r["name"] or "").rstrip(), r["note"] or "") for r in table.deleted]
        except Exception as e:  # a reader that cannot read the file is the failure reported
            self.fail(f"{phase}: dbfread fails: {e!r}")
            return
        want_live, want_deleted = [], []
        for n in range(1, count + 1):
            mark, id_, name, note = self.model.fields(n)
            if torn_only and n == self.suspect:
                continue
            (want_deleted if mark == "*" else want_live).append((id_, name, note))
        if torn_only and self.suspect:
            # The suspect record once, whole, old or new; behind the count, blank.
            n = self.suspect
            allowed = [self.table.old_fields(n), self.table.new_fields(self.kind, n)] if n <= RECORDS else [BLANK]
            for mark, id_, name, note in allowed:
                got = deleted if mark == "*" else live
                if (id_, name, note) in got:
                    got.remove((id_, name, note))
                    break
        if live != want_live or deleted != want_deleted:
            self.fail(f"{phase}: dbfread reads {len(live)} live and {len(deleted)} deleted records, expected "
                      f"{len(want_live)} and {len(want_deleted)}: "
                      f"{first_difference(live, want_live) or first_difference(deleted, want_deleted)}")

    def check_qzsh_output(self, phase, lines, torn_only=False):
        """The output of CHECK: every record, the tag walk and the SEEKs."""
        if "check end" not in lines:
            self.fail(f"{phase}: the check stopped: {brief(lines)}")
            return
        count = self.model.count()
        # A reader takes a whole record behind the count for one just appended: RECCOUNT() may
        # count it or not, a walk of the records meets it, and the tag may hold its key.
        behind = torn_only and self.suspect == count + 1
        if behind and f"count {count + 1}" in lines:
            count += 1
        if f"count {count}" not in lines:
            self.fail(f"{phase}: qzsh counts {[x for x in lines if x.startswith('count ')]}, expected {count}")
        bad = []
        recs = [x[4:].split("|") for x in lines if x.startswith("rec ")]
        for got in recs:
            n = int(got[0])
            options = [self.model.fields(n)]
            if torn_only and n == self.suspect and n <= RECORDS:
                options.append(self.table.new_fields(self.kind, n) if n not in self.model.changed
                               else self.table.old_fields(n))
            ok = False
            for mark, id_, name, note in options:
                letter = note[:1]
                if got[1:] == [str(id_), name, mark, str(len(note)), letter]:
                    ok = True
            if not ok:
                bad.append("record " + "|".join(got))
        if len(recs) != count and not (behind and len(recs) == count + 1):
            bad.append(f"{len(recs)} records read")
        walk = [x[5:].split() for x in lines if x.startswith("walk ")]
        visits = {}
        for i, item in enumerate(walk):
            n = int(item[0])
            visits[n] = visits.get(n, 0) + 1
            near_suspect = torn_only and self.suspect in (n, int(walk[i - 1][0]) if i else None)
            if len(item) > 1 and not near_suspect:
                bad.append(f"record {n} out of key order")
        for n in range(1, count + 1):
            if visits.get(n, 0) != 1 and not (torn_only and n == self.suspect and visits.get(n, 0) == 0):
                bad.append(f"the tag walk visits record {n} {visits.get(n, 0)} times")
        for n in set(visits) - set(range(1, count + 1)) - ({count + 1} if behind else set()):
            bad.append(f"the tag walk visits record {n} of {count}")
        for x in lines:
            if x.startswith("seek ") and not (torn_only and int(x[5:]) == self.suspect):
                bad.append(f"no SEEK finds record {x[5:]}")
        if bad:
            self.fail(f"{phase}: {len(bad)} faults: {'; '.join(bad[:4])}")

    def check_qzsh(self, phase, torn_only=False):
        done = self.qzsh("USE t SHARED NOUPDATE\n" + CHECK + "USE\n")
        if done.returncode != 0 or done.stderr:
            self.fail(f"{phase}: qzsh check ends with {done.returncode}: {brief(done.stderr)}")
        self.check_qzsh_output(phase, done.stdout.splitlines(), torn_only)

    def check_refusal(self, line):
        found = REFUSED.match(line)
        named = found.group(2) if found else ""
        if not found or os.path.dirname(named) != os.path.realpath(self.folder) or \
                os.path.basename(named) not in ("t.dbf", "t.fpt", "t.cdx"):
            self.fail(f"refused with {line!r}, expected 1105 naming one of the table's files")
        return os.path.basename(named)

    # The point.

    def run(self):
        started = time.monotonic()
        shutil.rmtree(self.signals, ignore_errors=True)
        os.makedirs(self.signals)
        os.makedirs(self.folder)
        source = os.path.join(self.mount, "pristine")
        for name in ("t.dbf", "t.fpt", "t.cdx"):
            # On XFS the point's files share their blocks with the pristine copy.
            copy = run(["cp", "--reflink=always" if self.fs == "xfs" else "--reflink=never",
                        os.path.join(source, name), self.folder])
            if copy.returncode != 0:
                self.fail(f"cannot copy {name}: {copy.stderr.strip()}")
                return
        sync_fs(self.mount)
        targets = self.table.targets[self.kind]
        statement = STATEMENTS[self.kind]
        tail = TAIL_QUIT if self.quit else fill_in(TAIL_ROOM, CHECK=CHECK)
        program = fill_in(WRITER, TAIL=tail, TARGETS="".join("%05d" % n for n in targets), MODE=self.mode,
                          SIG=self.signals, COUNT=str(len(targets)), STATEMENT=statement)
        path = os.path.join(self.work, "writer.prg")
        with open(path, "w") as f:
            f.write(program)
        # The writer's output goes to files: it prints its check while the test waits for it.
        self.out_path, self.err_path = os.path.join(self.work, "writer.out"), os.path.join(self.work, "writer.err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            writer = subprocess.Popen([QZSH, path], cwd=self.folder, env=dict(os.environ, **self.env),
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            self.drive(writer, targets, statement)
        finally:
            if writer.poll() is None:
                writer.kill()
                writer.wait()
            make_room(self.mount)
            shutil.rmtree(self.folder, ignore_errors=True)
            sync_fs(self.mount)
        print(f"{self.where}: {'; '.join(self.summary)} ({time.monotonic() - started:.1f} s)", flush=True)

    def drive(self, writer, targets, statement):
        if not wait_for(os.path.join(self.signals, "opened"), writer):
            out, err = self.writer_output(writer)
            self.fail(f"the writer did not open the table: {brief(out)} {brief(err)}")
            return
        fill(self.mount, self.room)
        open(os.path.join(self.signals, "full"), "w").close()
        if not wait_for(os.path.join(self.signals, "refused"), writer, 300):
            self.fail("the writer neither ended its statements nor was refused")
            return
        if self.quit:
            out, err = self.writer_output(writer)
            lines = out.splitlines()
            tried, refused = self.writer_result(writer, lines, err)
            if tried is None:
                return
            if "closed" not in lines:
                self.note(str([x for x in lines if x.startswith("close")]))
            if refused:
                self.suspect = targets[tried - 1] if self.kind != "append" else None
            self.check_files("left by the writer, disk full", torn_only=True)
            self.check_qzsh("left by the writer, disk full", torn_only=True)
            make_room(self.mount)
            if self.suspect and self.kind == "append":
                self.model.appended += 1  # counted in by the next read-write open
            # The next statement of the list (the refused one's record may lack its key, as after a kill).
            self.new_session(targets[tried:tried + 1], statement, torn_only=True)
            return
        make_room(self.mount)
        open(os.path.join(self.signals, "room"), "w").close()
        settled = wait_for(os.path.join(self.signals, "settled"), writer, 60)
        if not settled:
            writer.kill()
            out, err = self.writer_output(writer)
            self.fail(f"the writer did not read the table once room was made: {brief(out)} {brief(err)}")
            return
        # Which statements committed is known from the writer's output once it ends: the files
        # are copied (and another process reads them) while it waits, and checked afterwards.
        snapshot = self.snapshot()
        shared_check = None
        if self.mode == "SHARED":
            shared_check = self.qzsh("USE t SHARED NOUPDATE\n" + CHECK + "USE\n")
        open(os.path.join(self.signals, "checked"), "w").close()
        out, err = self.writer_output(writer)
        lines = out.splitlines()
        tried, refused = self.writer_result(writer, lines, err)
        if tried is None:
            return
        # As before the refused statement, from the files as they were while the writer waited.
        self.check_files("with room made, before the statement again", folder=snapshot)
        shutil.rmtree(snapshot, ignore_errors=True)
        self.check_qzsh_output("the writer's own reading with room made", writer_check(lines))
        if shared_check is not None:
            if shared_check.returncode != 0 or shared_check.stderr:
                self.fail(f"another process's check ends with {shared_check.returncode}: "
                          f"{brief(shared_check.stderr)}")
            self.check_qzsh_output("another process's reading with room made", shared_check.stdout.splitlines())
        if refused:
            if "again done" in lines:
                self.model.commit(targets[tried - 1])
            else:
                self.fail(f"the same statement in the same session with room: "
                          f"{[x for x in lines if x.startswith('again')]}")
        self.check_files("after the statement again")
        # The refused statement (or the last done) once more, and the next of the list.
        self.new_session(targets[tried - 1:tried + 1], statement)

    def writer_output(self, writer):
        try:
            writer.wait(timeout=300)
        except subprocess.TimeoutExpired:
            writer.kill()
            writer.wait()
            self.fail("the writer does not end")
        with open(self.out_path) as out, open(self.err_path) as err:
            return out.read(), err.read()

    def snapshot(self):
        """A copy of the files as they are now, outside the image, for the checks."""
        copy = tempfile.mkdtemp(dir=self.work)
        for name in ("t.dbf", "t.fpt", "t.cdx"):
            shutil.copyfile(os.path.join(self.folder, name), os.path.join(copy, name))
        return copy

    def writer_result(self, writer, lines, err):
        """(the number of statements tried, whether the last was refused); commits the rest."""
        if writer.returncode != 0 or err:
            self.fail(f"the writer ended with {writer.returncode}: {brief(err)}")
        tried = [x for x in lines if x.startswith("tried ")]
        if not tried:
            self.fail(f"the writer's output: {brief(lines)}")
            return None, False
        tried = int(tried[0][6:])
        refusals = [x for x in lines if x.startswith("refused ")]
        targets = self.table.targets[self.kind]
        for n in targets[:tried - len(refusals)]:
            self.model.commit(n)
        if refusals:
            name = self.check_refusal(refusals[0])
            what = "an append" if self.kind == "append" else f"record {targets[tried - 1]}"
            self.summary.append(f"statement {tried} ({what}) refused naming {name}")
        else:
            self.summary.append(f"all {tried} statements done")
        return tried, bool(refusals)

    def new_session(self, targets, statement, torn_only=False):
        if not targets:
            self.summary.append("no statement left for a new session")
            return
        done = self.qzsh(fill_in(NEW_SESSION, MODE=self.mode, TARGETS="".join("%05d" % n for n in targets),
                                 STATEMENT=statement, CHECK=CHECK))
        results = [x for x in done.stdout.splitlines() if x.startswith("new ")]
        if done.returncode != 0 or done.stderr or len(results) != len(targets):
            self.fail(f"a new session ends with {done.returncode}: {brief(done.stdout)} {brief(done.stderr)}")
        for n, result in zip(targets, results):
            if result == "new done":
                self.model.commit(n)
            else:
                self.fail(f"the statement on {n or 'an append'} in a new session: {result}")
        self.check_files("after a new session's statements", torn_only)
        self.check_qzsh_output("the new session's reading", done.stdout.splitlines(), torn_only)


def brief(output):
    """The end of a program's output (a text or its lines) without the lines of the check's
    listing."""
    lines = output.splitlines() if isinstance(output, str) else output
    return "|".join(x for x in lines if not x.startswith(("rec ", "walk ")))[-300:]


def writer_check(lines):
    """The writer's own CHECK output (after the "tried" line)."""
    start = next((i for i, x in enumerate(lines) if x.startswith("tried ")), len(lines))
    return [x for x in lines[start + 1:] if not x.startswith(("again ",))]


def first_difference(got, want):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return f"#{i + 1}: {a!r}, expected {b!r}"
    if len(got) != len(want):
        return f"lengths {len(got)} and {len(want)}"
    return ""


def build_table(root, work):
    folder = os.path.join(root, "built")
    os.makedirs(folder)
    done = run_program(QZSH, folder, SETUP, work)
    if done.returncode != 0 or done.stderr:
        failures.append(f"setup failed: {done.stdout}{done.stderr}")
        return None
    return folder


def points():
    """(file system, statement, room, mode, fast paths off, quit)."""
    for f, fs in enumerate(("btrfs", "xfs")):
        for s, kind in enumerate(KINDS):
            for j, room in enumerate(BTRFS_APPEND_ROOMS if (fs, kind) == ("btrfs", "append") else ROOMS):
                mode, slow = PAIRS[(j + s + 2 * f) % 4]
                yield fs, kind, room, mode, slow, False
            mode, slow = PAIRS[(s + f) % 4]
            yield fs, kind, (16 * KIB, 48 * KIB)[(s + f) % 2], mode, slow, True


def image_folder():
    """Where the images go: a tmpfs with room to spare where there is one (near the brim btrfs
    commits before each write, which there costs no disk writes: the run takes a quarter less),
    else the temporary folder. The images are sparse: the fillers are allocated, not written."""
    try:
        st = os.statvfs("/dev/shm")
        kind = run(["stat", "-f", "-c", "%T", "/dev/shm"]).stdout.strip()
        if kind == "tmpfs" and st.f_bavail * st.f_frsize >= 1 << 30 and os.access("/dev/shm", os.W_OK):
            return "/dev/shm"
    except OSError:
        pass
    return None


def mount_image(root, fs, built):
    """Makes, mounts and fills with the pristine table one image; returns its mount point, or why
    it cannot."""
    mount = os.path.join(root, fs)
    os.makedirs(mount)
    image = os.path.join(root, fs + ".img")
    if fs == "btrfs":
        why = mount_new_btrfs(image, 128 << 20, mount, "-M")
    else:
        why = mount_new_xfs(image, 300 << 20, mount)
    if why is not None:
        return None, why
    kind = run(["stat", "-f", "-c", "%T", mount]).stdout.strip()
    if kind != fs:
        failures.append(f"the {fs} image mounted as {kind!r}")
        return mount, None
    pristine = os.path.join(mount, "pristine")
    os.makedirs(pristine)
    for name in ("t.dbf", "t.fpt", "t.cdx"):
        shutil.copyfile(os.path.join(built, name), os.path.join(pristine, name))
    sync_fs(mount)
    return mount, None


def main():
    root = tempfile.mkdtemp(dir=image_folder())
    mounts = {}
    skipped = []
    started = time.monotonic()
    try:
        work = os.path.join(root, "work")
        os.makedirs(work)
        built = build_table(root, work)
        if built is None:
            return report()
        table = Table(os.path.join(built, "t.dbf"))
        for fs in ("btrfs", "xfs"):
            mount, why = mount_image(root, fs, built)
            if mount is not None:
                mounts[fs] = mount
            if why is not None:
                skipped.append(why)
        if failures:
            return report()
        only = os.environ.get("QZ_COW_POINTS")
        for fs, kind, room, mode, slow, quit in points():
            if fs not in mounts:
                continue
            point = Point(root, fs, mounts[fs], table, kind, room, mode, slow, quit)
            if only and not re.search(only, point.where):
                continue
            point.run()
    finally:
        for mount in mounts.values():
            run(["umount", mount])
        shutil.rmtree(root, ignore_errors=True)
    print(f"{time.monotonic() - started:.0f} s")
    code = report()
    if code == 0 and skipped:
        # What could not be mounted is not tested: a skip, never a pass.
        print("skipped: " + "; ".join(skipped))
        return 77
    return code


def report():
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
