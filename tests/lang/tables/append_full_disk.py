# Appends that run into a real end of room: a small tmpfs that fills (ENOSPC from the file system
# itself, not the test hook) and a file-size limit (RLIMIT_FSIZE, as `ulimit -f` sets it). An
# exclusive writer appends through the descriptor and claims memo blocks with an allocating call,
# then stores records and memo values through its mappings; a shared one writes through the
# descriptor.
# - The writer never dies of it (no SIGBUS from a store into the mapping, no SIGXFSZ): the
#   append that finds no room fails with error 1105 naming the table, memo or index file, and the
#   program goes on.
# - The files left hold exactly the committed records behind the header's count, no tail;
#   dbfread, Python's dbf and Perl's XBase read those records, and qzsh reopens them on the full
#   disk (exclusive and shared read-only) with every field, memo and key as written.
# - Under a file-size limit every record that fits below the limit is appended, in exclusive and
#   shared use and with the fast paths off, and the records' bytes are the same every way.
# - Memo values appended, and moved to new blocks by REPLACE, until a small tmpfs of several sizes
#   is full, exclusive and shared, fast paths on and off: error 1105 naming the memo file, never a
#   signal; the table and memo files exact while open (as the program reads them) and after; every
#   record keeps the last value written whole for it.
# Usage: append_full_disk.py QZSH
import os
import resource
import shutil
import subprocess
import sys
import tempfile

from file_checks import memo_exact, run_program, table_exact, table_header

QZSH = sys.argv[1]
READERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tables", "interop")
failures = []

# A tag on name; the appended records carry an id, a name and (memo > 0) a memo of that many
# bytes, each a function of the id so that any record can be checked alone.
SETUP = """CREATE TABLE t (id I, name C(12), %s note M)
INDEX ON name TAG name
USE
"""

WRITER = """USE t %s
TRY
  FOR i = 1 TO 1000000
    APPEND BLANK
    REPLACE id WITH i
    REPLACE name WITH "n" + PADL(ALLTRIM(STR(i)), 7, "0")
    %s
    IF %d > 0
      REPLACE note WITH REPLICATE(CHR(65 + i %% 26), %d)
    ENDIF
  ENDFOR
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
? "count " + ALLTRIM(STR(RECCOUNT()))
USE
"""

# Every record (the last one appended may lack the fields after the one whose write failed),
# then, where the table has its tag, a SEEK of each written name.
CHECK = """USE t %s
? "count " + ALLTRIM(STR(RECCOUNT()))
SET ORDER TO 0
bad = 0
SCAN
  IF id != RECNO() OR ALLTRIM(name) != "n" + PADL(ALLTRIM(STR(RECNO())), 7, "0") OR !(%s)
    ? "record " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(name)
    bad = bad + 1
  ENDIF
ENDSCAN
IF %s
  SET ORDER TO TAG name
  FOR r = 1 TO RECCOUNT()
    GO r
    IF !EMPTY(name)
      k = name
      SEEK k
      IF !FOUND() OR RECNO() != r
        ? "seek " + ALLTRIM(STR(r))
        bad = bad + 1
      ENDIF
    ENDIF
  ENDFOR
ENDIF
? "bad " + ALLTRIM(STR(bad))
USE
"""
NOTE_WHOLE = "EMPTY(note) OR note == REPLICATE(CHR(65 + id %% 26), %d)"


# (name, tmpfs size, extra fields, memo bytes): records alone (the table and index files fill),
# short memo values (one write with their block header), long ones (two writes), and wide
# records whose growths are larger than the room left.
CASES = [
    ("records", "256k", "", 0),
    ("short memo", "512k", "", 200),
    ("long memo", "1m", "", 5000),
    ("wide records", "1m", "w1 C(250), w2 C(250), w3 C(250), w4 C(250),", 0),
]


def qzsh(cwd, program, env=None, preexec_fn=None, program_dir=None):
    # The program lies outside a full file system: it would take room there.
    return run_program(QZSH, cwd, program, program_dir, env, preexec_fn)


def counted(where, result, names):
    """The writer's count, after checking it ended as a program does and named the full file."""
    if result.returncode != 0 or result.stderr:
        failures.append(f"{where}: the writer ended with {result.returncode}: {result.stderr.strip()}")
    lines = result.stdout.splitlines()
    errors = [line for line in lines if line.startswith("error ")]
    if [e for e in errors if e not in [f"error 1105|Error writing to file '{n}'." for n in names]] or not errors:
        failures.append(f"{where}: {errors}, expected one 1105 naming one of {names}")
    counts = [int(line[6:]) for line in lines if line.startswith("count ")]
    return counts[0] if counts else -1


def check_exact_size(where, dbf):
    count, problem = table_exact(dbf, eof_mark=True)
    if problem:
        failures.append(f"{where}: {problem}")
    return count


def check_readers(where, dbf, count, memo):
    """The three readers read the counted records; the last may lack its memo."""
    for program, script in (("/usr/bin/python3", "read_dbfread.py"), ("/usr/bin/python3", "read_dbf.py"),
                            ("/usr/bin/perl", "read_xbase.pl")):
        done = subprocess.run([program, os.path.join(READERS, script), dbf], capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{where}: {script} refused the table: {done.stderr.strip()[-300:]}")
            continue
        records = done.stdout.split("record ")[1:]
        if len(records) != count:
            failures.append(f"{where}: {script} reads {len(records)} records, the header counts {count}")
        for text in records:
            lines = text.splitlines()
            n = int(lines[0])
            fields = dict(line.split("=", 1) for line in lines[1:])
            note = fields.get("NOTE", "")
            want_note = chr(65 + n % 26) * memo if memo else ""
            if fields.get("ID") != str(n) or fields.get("NAME") != "n" + str(n).rjust(7, "0") or \
                    note not in (want_note, "") or (note == "" and memo and n != count):
                failures.append(f"{where}: {script} reads record {n} as {fields.get('ID')}, "
                                f"{fields.get('NAME')}, a memo of {len(note)}")
                break


def check_reopened(where, folder, program_dir, count, memo):
    """memo None: a table without memo field and tag."""
    for mode in ("EXCLUSIVE", "SHARED NOUPDATE"):
        note = ".T." if memo is None else NOTE_WHOLE % memo
        done = qzsh(folder, CHECK % (mode, note, ".F." if memo is None else ".T."), program_dir=program_dir)
        lines = done.stdout.splitlines()
        if done.returncode != 0 or done.stderr or lines[:1] != [f"count {count}"] or lines[-1:] != ["bad 0"]:
            failures.append(f"{where}, reopened {mode.lower()}: {lines[:6]} {done.stderr.strip()}")


def full_disk(root):
    mount = os.path.join(root, "full")
    os.makedirs(mount)
    work = os.path.join(root, "programs")
    os.makedirs(work)
    for name, size, extra, memo in CASES:
        for mode in ("EXCLUSIVE", "SHARED"):
            where = f"full disk, {name}, {mode.lower()}"
            made = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", mount], capture_output=True)
            if made.returncode != 0:
                print("full disk: skipped (no tmpfs can be mounted here)")
                return
            try:
                done = qzsh(mount, SETUP % extra, program_dir=work)
                if done.returncode != 0 or done.stderr:
                    failures.append(f"{where}: setup failed: {done.stdout}{done.stderr}")
                    continue
                real = os.path.realpath(mount)
                fill = "REPLACE w1 WITH REPLICATE(CHR(97 + i % 26), 250)" if extra else ""
                result = qzsh(mount, WRITER % (mode, fill, memo, memo), program_dir=work)
                count = counted(where, result, [os.path.join(real, f"t.{x}") for x in ("dbf", "fpt", "cdx")])
                dbf = os.path.join(mount, "t.dbf")
                if check_exact_size(where, dbf) != count or count < 100:
                    failures.append(f"{where}: the writer counted {count}, the header {table_header(dbf)[0]}")
                check_readers(where, dbf, count, memo)
                check_reopened(where, mount, work, count, memo)
                named = [line.rsplit("/", 1)[-1][:-2] for line in result.stdout.splitlines() if line.startswith("error ")]
                print(f"{where}: {count} records, {' '.join(named)} full")
            finally:
                subprocess.run(["umount", mount], capture_output=True)


# Memo values on a full disk: the appends of a table of an id and a memo, each value some 20 KB,
# and REPLACEs that move the memo values of five records to new blocks, until the disk is full.
MEMO_SETUP = """CREATE TABLE m (id I, note M)
FOR i = 1 TO %d
  APPEND BLANK
  REPLACE note WITH "start"
ENDFOR
USE
"""
MEMO_APPEND = """FOR i = 1 TO 100000
    APPEND BLANK
    REPLACE id WITH i
    REPLACE note WITH REPLICATE("x", 20000 + i)
  ENDFOR"""
MEMO_MOVE = """FOR i = 1 TO 100000
    GO (i % 5) + 1
    REPLACE note WITH REPLICATE(CHR(65 + i % 26), 20000 + i)
    REPLACE id WITH i
  ENDFOR"""
# The writer, then a look at its own open files (copied to the folder of the programs: the full
# disk has no room for them).
MEMO_WRITER = """USE m %s
TRY
  %s
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
? "count " + ALLTRIM(STR(RECCOUNT()))
STRTOFILE(FILETOSTR("m.dbf"), "%s/open.dbf")
STRTOFILE(FILETOSTR("m.fpt"), "%s/open.fpt")
USE
"""
# Each record's memo is the last value written whole for it (the record being appended when the
# disk filled may have none).
MEMO_CHECK = """USE m %s
? "count " + ALLTRIM(STR(RECCOUNT()))
bad = 0
SCAN
  IF !(%s)
    ? "record " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(STR(LEN(note)))
    bad = bad + 1
  ENDIF
ENDSCAN
? "bad " + ALLTRIM(STR(bad))
USE
"""
MEMO_CASES = [
    # (name, records made first, writer, the check of a record, tmpfs sizes)
    ("memo appends", 0, MEMO_APPEND,
     'note == REPLICATE("x", 20000 + id) OR (EMPTY(note) AND RECNO() = RECCOUNT())', ("256k", "400k", "700k", "1m")),
    ("memo moves", 5, MEMO_MOVE,
     'note == IIF(id = 0, "start", REPLICATE(CHR(65 + id % 26), 20000 + id))', ("256k", "640k", "1m")),
]


def exact_files(where, dbf, fpt):
    """The table file holds its header's records and the memo file ends at its next free block."""
    count, problem = table_exact(dbf)
    for found in (problem, memo_exact(fpt)):
        if found:
            failures.append(f"{where}: {found}")
    return count


def memo_full_disk(root):
    """Memo values stored until a real tmpfs is full, held exclusively and shared, with the fast
    paths on and off: the store that finds no room ends in error 1105 naming the memo file, never
    in a signal; the files are exact while open and after; every record keeps its last whole value
    for qzsh (reopened on the full disk) and the other readers."""
    mount = os.path.join(root, "memo-full")
    os.makedirs(mount)
    work = os.path.join(root, "memo-programs")
    os.makedirs(work)
    for name, made, writer, record_ok, sizes in MEMO_CASES:
        for size in sizes:
            for mode in ("EXCLUSIVE", "SHARED"):
                for slow in (False, True):
                    where = f"{name}, {size}, {mode.lower()}{', slow paths' if slow else ''}"
                    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", mount],
                                             capture_output=True)
                    if mounted.returncode != 0:
                        print("memo full disk: skipped (no tmpfs can be mounted here)")
                        return
                    try:
                        env = {"QZ_TEST_SLOW_PATHS": "1"} if slow else {}
                        done = qzsh(mount, MEMO_SETUP % made, program_dir=work)
                        if done.returncode != 0 or done.stderr:
                            failures.append(f"{where}: setup failed: {done.stdout}{done.stderr}")
                            continue
                        opened = [os.path.join(work, "open." + x) for x in ("dbf", "fpt")]
                        for left in opened:
                            if os.path.exists(left):
                                os.remove(left)
                        result = qzsh(mount, MEMO_WRITER % (mode, writer, work, work), env=env, program_dir=work)
                        fpt = os.path.join(os.path.realpath(mount), "m.fpt")
                        count = counted(where, result, [fpt])
                        if all(os.path.exists(x) for x in opened):
                            exact_files(where + ", open", *opened)
                        else:
                            failures.append(f"{where}: the writer took no copy of its open files")
                            continue
                        if exact_files(where, os.path.join(mount, "m.dbf"), os.path.join(mount, "m.fpt")) != count:
                            failures.append(f"{where}: the writer counted {count}")
                        for reader in ("read_dbfread.py", "read_dbf.py"):
                            read = subprocess.run(["/usr/bin/python3", os.path.join(READERS, reader),
                                                   os.path.join(mount, "m.dbf")], capture_output=True, text=True)
                            if read.returncode != 0 or read.stdout.count("record ") != count:
                                failures.append(f"{where}: {reader} reads {read.stdout.count('record ')} records "
                                                f"of {count}: {read.stderr.strip()[-300:]}")
                        for check_mode in ("EXCLUSIVE", "SHARED NOUPDATE"):
                            checked = qzsh(mount, MEMO_CHECK % (check_mode, record_ok), env=env, program_dir=work)
                            lines = checked.stdout.splitlines()
                            if checked.returncode != 0 or checked.stderr or lines[:1] != [f"count {count}"] or \
                                    lines[-1:] != ["bad 0"]:
                                failures.append(f"{where}, reopened {check_mode.lower()}: {lines[:6]} "
                                                f"{checked.stderr.strip()}")
                        print(f"{where}: {count} records")
                    finally:
                        subprocess.run(["umount", mount], capture_output=True)


LIMITED = """USE t %s
TRY
  FOR i = 1 TO 1000000
    APPEND BLANK
    REPLACE id WITH i
    REPLACE name WITH "n" + PADL(ALLTRIM(STR(i)), 7, "0")
    REPLACE pad WITH REPLICATE(CHR(97 + i %% 26), 190)
  ENDFOR
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
? "count " + ALLTRIM(STR(RECCOUNT()))
USE
"""


def size_limit(root):
    """A table without memo or index under a file-size limit: every record that fits below it is
    appended (nothing reserved ahead asks for room past it), the next fails naming the table, and
    the records are the same bytes whichever way they went to the file."""
    fixture = os.path.join(root, "limit-fixture")
    os.makedirs(fixture)
    done = qzsh(fixture, "CREATE TABLE t (id I, name C(12), pad C(190))\nUSE\n")
    if done.returncode != 0 or done.stderr:
        failures.append(f"limit: setup failed: {done.stdout}{done.stderr}")
        return
    os.remove(os.path.join(fixture, "p.prg"))
    _, hlen, rlen = table_header(os.path.join(fixture, "t.dbf"))
    for limit in (hlen + 300 * rlen + rlen // 2, 300 << 10, (2 << 20) + 7):
        fits = (limit - hlen) // rlen
        records = {}
        for mode, slow in (("EXCLUSIVE", False), ("EXCLUSIVE", True), ("SHARED", False)):
            where = f"limit {limit}, {mode.lower()}{', slow paths' if slow else ''}"
            folder = os.path.join(root, f"limit-{limit}-{mode.lower()}-{int(slow)}")
            shutil.copytree(fixture, folder)
            program_dir = os.path.join(folder, "program")
            os.makedirs(program_dir)

            def limited():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            result = qzsh(folder, LIMITED % mode, env={"QZ_TEST_SLOW_PATHS": "1"} if slow else {},
                          preexec_fn=limited, program_dir=program_dir)
            count = counted(where, result, [os.path.join(os.path.realpath(folder), "t.dbf")])
            dbf = os.path.join(folder, "t.dbf")
            if count != fits or check_exact_size(where, dbf) != fits:
                failures.append(f"{where}: {count} records appended, {fits} fit below the limit")
            with open(dbf, "rb") as f:
                records[where] = f.read()[hlen:hlen + fits * rlen]
            check_reopened(where, folder, program_dir, fits, None)
            shutil.rmtree(folder)
        if len(set(records.values())) != 1:
            failures.append(f"limit {limit}: the records differ between {list(records)}")
        print(f"limit {limit}: {fits} records")


def main():
    root = tempfile.mkdtemp()
    try:
        full_disk(root)
        memo_full_disk(root)
        size_limit(root)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
