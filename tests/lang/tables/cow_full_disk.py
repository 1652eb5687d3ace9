# Writes on a full copy-on-write file system: a loop-mounted btrfs image, where overwriting a block
# a file already has takes a new one, filled to the brim. Each change of a table of 3,000 records
# (a tag on name, a memo field), held exclusively and shared, with the fast paths on and off:
# - REPLACE of a record already on disk, a key change that rewrites a node of the tag in place, a
#   memo value replaced by a shorter and by a longer one, APPEND, INDEX ON and PACK;
# - each ends in error 1105 naming one of the table's files, caught by the program, which goes on
#   (no SIGBUS from a store into a mapping, no other signal);
# - the table and memo files stay exact (the header's records, the memo's next free block) and
#   every committed record is kept, whole, with its key, for qzsh reopening the table on the full
#   disk and for dbfread, Python's dbf and Perl's XBase;
# - once room is made again, the same change succeeds on the same open files.
# Usage: cow_full_disk.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile

from file_checks import memo_exact, mount_new_btrfs, numbered_table, run_program, table_exact, write_until_full

QZSH = sys.argv[1]
READERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tables", "interop")
RECORDS = 3000
failures = []

# Every record's fields are a function of its number.
SETUP = numbered_table(RECORDS)

# (name, a write made with room before the disk fills, the change). The setup leaves an old date
# in the table's header, so the first write of an open stamps the header alone first; a change
# made after a write with room meets the full disk at its own writes: a record, a tag's node, a
# memo's blocks. Each change puts back what was there, so that it can run again once room is made
# and leave the records as the check expects them.
ORIGINAL_7 = "REPLICATE(CHR(65 + 7 % 26), 50 + 7 % 300)"
STAMPED = "GO 1\n  REPLACE id WITH 0\n  REPLACE id WITH 1"
CHANGES = [
    ("header stamp", "", "GO 5\n  REPLACE id WITH 555\n  REPLACE id WITH 5"),
    ("record in place", STAMPED, "GO 5\n  REPLACE id WITH 555\n  REPLACE id WITH 5"),
    ("key in place", STAMPED, 'GO 5\n  REPLACE name WITH "name00005a"\n  REPLACE name WITH "name00005"'),
    ("memo same length", STAMPED,
     "GO 7\n  REPLACE note WITH REPLICATE(\"z\", 50 + 7 % 300)\n  REPLACE note WITH " + ORIGINAL_7),
    ("memo moved", STAMPED, 'GO 7\n  REPLACE note WITH REPLICATE("z", 3000)\n  REPLACE note WITH ' + ORIGINAL_7),
    ("append", STAMPED, "APPEND BLANK"),
    ("index on", "", "INDEX ON id TAG ids"),
    ("pack", STAMPED, "PACK"),
]

# The write made with room, then (once the test has filled the disk) the change, then (once the
# test has made room again) the change once more on the same open files. The files named by
# FILE() lie outside the full disk: "opened", "full", "ready", "room".
WRITER = """USE t %s
%s
STRTOFILE("", "%s/opened")
DO WHILE !FILE("%s/full")
  SLEEP(50)
ENDDO
TRY
  %s
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
? "count " + ALLTRIM(STR(RECCOUNT()))
STRTOFILE("", "%s/ready")
DO WHILE !FILE("%s/room")
  SLEEP(50)
ENDDO
TRY
  %s
  ? "then done"
CATCH TO e
  ? "then error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
USE
"""

# Every record as written (none changed its value: the changes write what was there, and an
# appended record is blank), and a SEEK of each name on the tag.
CHECK = """USE t %s
? "count " + ALLTRIM(STR(RECCOUNT()))
SET ORDER TO 0
bad = 0
SCAN FOR RECNO() <= %d
  IF id != RECNO() OR ALLTRIM(name) != "name" + PADL(ALLTRIM(STR(RECNO())), 5, "0") OR ;
      note != REPLICATE(CHR(65 + id %% 26), 50 + id %% 300)
    ? "record " + ALLTRIM(STR(RECNO())) + "|" + ALLTRIM(STR(id)) + "|" + ALLTRIM(name)
    bad = bad + 1
  ENDIF
ENDSCAN
SET ORDER TO TAG name
FOR r = 1 TO %d STEP 7
  SEEK "name" + PADL(ALLTRIM(STR(r)), 5, "0")
  IF !FOUND() OR RECNO() != r
    ? "seek " + ALLTRIM(STR(r))
    bad = bad + 1
  ENDIF
ENDFOR
? "bad " + ALLTRIM(STR(bad))
USE
"""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def qzsh(cwd, program, program_dir, env=None):
    return run_program(QZSH, cwd, program, program_dir, env)


def fill(mount):
    """Takes every block the file system will give, in big writes and then small ones, until a
    sync frees nothing more."""
    fd = os.open(os.path.join(mount, "filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        write_until_full(fd, mount)
    finally:
        os.close(fd)


def files_exact(where, folder):
    """The table file holds its header's records (and maybe the end-of-file mark), the memo file ends
    at its next free block; the count."""
    count, problem = table_exact(os.path.join(folder, "t.dbf"), eof_mark=True)
    for found in (problem, memo_exact(os.path.join(folder, "t.fpt"))):
        if found:
            failures.append(f"{where}: {found}")
    return count


def check_readers(where, dbf, count):
    for program, script in (("/usr/bin/python3", "read_dbfread.py"), ("/usr/bin/python3", "read_dbf.py"),
                            ("/usr/bin/perl", "read_xbase.pl")):
        done = run([program, os.path.join(READERS, script), dbf])
        records = done.stdout.split("record ")[1:]
        if done.returncode != 0 or len(records) != count:
            failures.append(f"{where}: {script} reads {len(records)} records of {count}: {done.stderr.strip()[-300:]}")
            continue
        for text in records[:RECORDS]:
            lines = text.splitlines()
            n = int(lines[0])
            fields = dict(line.split("=", 1) for line in lines[1:])
            want = chr(65 + n % 26) * (50 + n % 300)
            if fields.get("ID") != str(n) or fields.get("NAME") != "name" + str(n).rjust(5, "0") or \
                    fields.get("NOTE") != want:
                failures.append(f"{where}: {script} reads record {n} as {fields.get('ID')}, {fields.get('NAME')}")
                break


def wait_for(path, writer):
    for _ in range(6000):
        if os.path.exists(path) or writer.poll() is not None:
            break
        subprocess.run(["sleep", "0.05"])
    return os.path.exists(path)


def one_case(root, pristine, name, before, change, mode, slow):
    where = f"{name}, {mode.lower()}{', slow paths' if slow else ''}"
    image = os.path.join(root, "case.img")
    mount = os.path.join(root, "mnt")
    signals = os.path.join(root, "signals")
    work = os.path.join(root, "work")
    shutil.rmtree(signals, ignore_errors=True)
    os.makedirs(signals)
    shutil.copyfile(pristine, image)
    if run(["mount", "-o", "loop", image, mount]).returncode != 0:
        failures.append(f"{where}: the image did not mount")
        return
    env = {"QZ_TEST_SLOW_PATHS": "1"} if slow else {}
    writer = None
    try:
        real = os.path.realpath(mount)
        path = os.path.join(work, "p.prg")
        with open(path, "w") as f:
            f.write(WRITER % (mode, before, signals, signals, change, signals, signals, change))
        writer = subprocess.Popen([QZSH, path], cwd=mount, env=dict(os.environ, **env), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if wait_for(os.path.join(signals, "opened"), writer):
            fill(mount)
            open(os.path.join(signals, "full"), "w").close()
        # While the writer waits with its files open after the change: they are exact.
        if wait_for(os.path.join(signals, "ready"), writer):
            files_exact(where + ", open", mount)
        os.remove(os.path.join(mount, "filler"))
        run(["btrfs", "filesystem", "sync", mount])
        open(os.path.join(signals, "room"), "w").close()
        try:
            out, err = writer.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            writer.kill()
            out, err = writer.communicate()
        lines = out.splitlines()
        errors = [line for line in lines if line.startswith("error ")]
        if writer.returncode != 0 or err:
            failures.append(f"{where}: the writer ended with {writer.returncode}: {err.strip()[-300:]}")
        named = errors[0][len("error 1105|Error writing to file '"):-2] if errors else ""
        if len(errors) != 1 or not errors[0].startswith("error 1105|Error writing to file '") or \
                os.path.dirname(named) != real or not os.path.basename(named).startswith("t"):
            failures.append(f"{where}: {lines[:2]}, expected 1105 naming one of the table's files")
        if "then done" not in lines:
            failures.append(f"{where}: with room made the change gives {lines[-1:]}")
        # What the change made once there was room: a blank record appended.
        count = files_exact(where, mount)
        expected = RECORDS + (1 if name == "append" else 0)
        if count != expected:
            failures.append(f"{where}: {count} records, expected {expected}")
        check_readers(where, os.path.join(mount, "t.dbf"), count)
        for check_mode in ("EXCLUSIVE", "SHARED NOUPDATE"):
            done = qzsh(mount, CHECK % (check_mode, RECORDS, RECORDS), work)
            got = done.stdout.splitlines()
            if done.returncode != 0 or done.stderr or got[:1] != [f"count {count}"] or got[-1:] != ["bad 0"]:
                failures.append(f"{where}, reopened {check_mode.lower()}: {got[:6]} {done.stderr.strip()}")
        print(f"{where}: {errors[0] if errors else lines[:1]}")
    finally:
        if writer is not None and writer.poll() is None:
            writer.kill()
            writer.wait()
        run(["umount", mount])


def main():
    root = tempfile.mkdtemp()
    try:
        pristine = os.path.join(root, "pristine.img")
        mount = os.path.join(root, "mnt")
        work = os.path.join(root, "work")
        os.makedirs(mount)
        os.makedirs(work)
        why = mount_new_btrfs(pristine, 128 << 20, mount, "-M")
        if why is not None:
            print(f"skipped: {why}")
            return 77
        try:
            done = qzsh(mount, SETUP, work)
            if done.returncode != 0 or done.stderr:
                failures.append(f"setup failed: {done.stdout}{done.stderr}")
            with open(os.path.join(mount, "t.dbf"), "r+b") as f:
                f.seek(1)
                f.write(bytes([100, 1, 1]))  # last changed on 2000-01-01
        finally:
            run(["umount", mount])
        if not failures:
            for name, before, change in CHANGES:
                for mode in ("EXCLUSIVE",) if name == "pack" else ("EXCLUSIVE", "SHARED"):
                    for slow in (False, True):
                        one_case(root, pristine, name, before, change, mode, slow)
    finally:
        run(["umount", os.path.join(root, "mnt")])
        shutil.rmtree(root)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
