# Key changes of record writes stopped at each of their file changes: appends that split a tag's
# leaves (the root leaf first, then leaves below it, and in a tree of three levels its branches),
# REPLACEs that move keys across leaves and that empty leaves out of the tree, in shared and in
# exclusive use, killed (SIGKILL, QZ_TEST_KILL_AT_WRITE) or meeting a full disk
# (ENOSPC at the n-th write, QZ_TEST_FAIL_AT_WRITE), and appends under a file-size limit
# (RLIMIT_FSIZE, as `ulimit -f` sets it).
# - After every kill the table opens and SEEK finds every record's key but the one record being
#   written.
# - A failed write is error 1105 naming the file; afterwards the table opens, every record's key is
#   found and a walk of the tag visits every record once, in key order: the failed statement
#   changed nothing.
# - A REPLACE whose stamp of the header date fails leaves the record as it was, and the next
#   write of the same open stamps the date.
# - A walk of the tag after a kill visits every record once, in key order (the record being
#   written may lack its key): opening the table again sets the sibling links and branch entries
#   a change cut short left behind from the tree.
# Usage: index_write_faults.py QZSH
import datetime
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import index_rebuild_faults as faults  # noqa: E402  (run, sweep)

QZSH = sys.argv[1]
failures = []


def filling(opening, first, last, key):
    """A program that opens (or makes) t and appends records first to last, name set to key."""
    return f"""{opening}
FOR i = {first} TO {last}
  APPEND BLANK
  REPLACE id WITH i
  REPLACE name WITH {key}
ENDFOR
USE
"""


# 92 keys fill the root leaf nearly: the appends split it, then split a leaf below the new root.
KEY = 'PADL(ALLTRIM(STR(MOD(i * 7919, 20011))), 5, "0")'
SETUP = filling("CREATE TABLE t (id I, name C(12))\nINDEX ON name TAG name", 1, 92, KEY)
APPEND = filling("USE t %s", 93, 96, KEY)

# Keys moved to the front and to the end of the tag: its first and last leaves split.
MOVE = """USE t %s
FOR r = 1 TO 40 STEP 8
  GO r
  REPLACE name WITH IIF(MOD(r, 2) = 0, "0", "z") + ALLTRIM(name) + "moved"
ENDFOR
USE
"""

# Long keys, a few to a leaf: 700 of them make a tree of three levels, whose branches split as
# the appends split leaves.
DEEP_KEY = 'PADL(ALLTRIM(STR(MOD(i * 7919, 20011))), 5, "0") + REPLICATE(CHR(65 + MOD(i, 26)), 30)'
DEEP_SETUP = filling("CREATE TABLE t (id I, name C(40))\nINDEX ON name TAG name", 1, 700, DEEP_KEY)
DEEP_APPEND = filling("USE t %s", 701, 708, DEEP_KEY)

# The first leaves' keys moved to the end one by one: those leaves empty and leave the tree.
DEEP_EMPTY = """USE t %s
FOR r = 1 TO 700
  GO r
  IF name < "00300"
    REPLACE name WITH "z" + name
  ENDIF
ENDFOR
USE
"""

# name: (setup, records it makes, [(name, program, records it rewrites)]).
FIXTURES = {
    "short": (SETUP, 92, [("append", APPEND, set()), ("move", MOVE, set(range(1, 41, 8)))]),
    "deep": (DEEP_SETUP, 700, [("append", DEEP_APPEND, set()), ("empty", DEEP_EMPTY, set(range(1, 701)))]),
}


# The same statements, the first failure reported and the program ended there.
def trying(program):
    body = program.split("\n", 1)[1].rsplit("USE\n", 1)[0]
    head = program.split("\n", 1)[0]
    return f"""{head}
TRY
{body}CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
USE
"""


# Prints, for the table in folder d, its count, every record's SEEK and a walk of the tag.
CHECK = """PROCEDURE check_table
LPARAMETERS d
LOCAL lOpen, r, k, f, e
lOpen = .T.
TRY
  USE (d + "/t") SHARED
CATCH TO e
  lOpen = .F.
  ? "open " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
IF lOpen
  ? "count " + TRANSFORM(RECCOUNT())
  SET ORDER TO TAG name
  FOR r = 1 TO RECCOUNT()
    GO r
    k = name
    f = .F.
    TRY
      SEEK k
      DO WHILE FOUND() AND !EOF() AND name == k
        IF RECNO() = r
          f = .T.
          EXIT
        ENDIF
        SKIP
      ENDDO
    CATCH TO e
      ? "seekerror " + TRANSFORM(r) + "|" + TRANSFORM(e.ErrorNo)
    ENDTRY
    ? "seek " + TRANSFORM(r) + IIF(f, " found", " missing")
  ENDFOR
  TRY
    GO TOP
    DO WHILE !EOF()
      ? "walk " + TRANSFORM(RECNO()) + "|" + name
      SKIP
    ENDDO
  CATCH TO e
    ? "walkerror " + TRANSFORM(e.ErrorNo)
  ENDTRY
  USE
ENDIF
ENDPROC
"""


def check_all(where_folders):
    """One qzsh run checks every folder: {folder: parsed output}."""
    if not where_folders:
        return {}
    # A check that fails outside its own TRYs is one folder's finding, not the end of the run.
    body = "".join(f'? "folder {i}"\nTRY\n  DO check_table WITH "{folder}"\nCATCH TO e\n'
                   f'  ? "checkerror " + TRANSFORM(e.ErrorNo)\nENDTRY\nUSE\n' for i, folder in enumerate(where_folders))
    done = faults.run(os.path.dirname(where_folders[0]), body + CHECK)
    if done.returncode != 0 or done.stderr:
        failures.append(f"{where_folders[0]}: the checking run failed: {done.stderr.strip()}")
    outputs = {}
    for piece in done.stdout.split("folder ")[1:]:
        number, _, text = piece.partition("\n")
        outputs[where_folders[int(number)]] = parse(text)
    return outputs


def parse(output):
    out = {"count": None, "missing": [], "walk": [], "errors": []}
    for line in output.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "count":
            out["count"] = int(rest)
        elif kind == "seek" and rest.endswith("missing"):
            out["missing"].append(int(rest.split()[0]))
        elif kind == "walk":
            rec, key = rest.split("|", 1)
            out["walk"].append((key, int(rec)))
        elif kind in ("open", "seekerror", "walkerror", "checkerror"):
            out["errors"].append(line)
    return out


# Trials wait for one checking run per sweep: (where, folder, what to check).
pending = []


def after_kill(base, rewritten):
    """The table opens and every key is found but the record in flight's."""

    def check(where, n, folder, result):
        killed = result.returncode == -9
        if not killed and (result.returncode != 0 or result.stderr):
            failures.append(f"{where}: the writer failed: {result.stderr.strip()}")
        pending.append((where, folder, ("kill", (killed, base, rewritten))))
        return not killed

    return check


def judge_kill(where, out, arg):
    """Every committed record's key is found, and a walk of the tag visits each record once in key
    order; only the record being written may lack its key or keep its old one."""
    if out["errors"]:
        failures.append(f"{where}: {out['errors']}")
        return
    killed, base, rewritten = arg
    if len(out["missing"]) > (1 if killed else 0) or any(r <= base and r not in rewritten for r in out["missing"]):
        failures.append(f"{where}: records without their key: {out['missing']}")
        return
    walked = [r for _, r in out["walk"]]
    if len(walked) != len(set(walked)) or set(range(1, out["count"] + 1)) - set(walked) - set(out["missing"]):
        failures.append(f"{where}: the walk visits {sorted(walked)} of {out['count']} records")
    rest = [pair for pair in out["walk"] if pair[1] not in out["missing"]]
    if rest != sorted(rest):
        failures.append(f"{where}: the walk is out of order")


def judge_whole(where, out):
    """Every key found, the walk visits every record once in key order."""
    if out["errors"] or out["missing"]:
        failures.append(f"{where}: errors {out['errors']}, records without their key {out['missing']}")
    if out["count"] is None:
        return
    records = sorted(r for _, r in out["walk"])
    if records != list(range(1, out["count"] + 1)):
        failures.append(f"{where}: the walk visits {records} of {out['count']} records")
    if out["walk"] != sorted(out["walk"]):
        failures.append(f"{where}: the walk is out of order")


def judge_pending():
    outputs = check_all([folder for _, folder, _ in pending])
    for where, folder, (kind, arg) in pending:
        out = outputs.get(folder)
        if out is None:
            failures.append(f"{where}: no check output")
        elif kind == "kill":
            judge_kill(where, out, arg)
        else:
            judge_whole(where, out)
        # A change under way marks the index file; once the table was opened again, no mark is
        # left, and a run that ended undisturbed left none either.
        with open(os.path.join(folder, "t.cdx"), "rb") as f:
            f.seek(16)
            if f.read(4) != bytes(4):
                failures.append(f"{where}: the index file is left marked")
        shutil.rmtree(folder)
    pending.clear()


def named_failure(where, folder, line):
    real = os.path.realpath(folder)
    allowed = [f"error 1105|Error writing to file '{os.path.join(real, f)}'." for f in ("t.dbf", "t.cdx")]
    if line not in allowed:
        failures.append(f"{where}: {line!r}, expected 1105 naming t.dbf or t.cdx")


def after_full_disk(where, n, folder, result):
    """A failed statement is reported naming its file and changes nothing."""
    lines = result.stdout.splitlines()
    if result.returncode != 0 or result.stderr:
        failures.append(f"{where}: the writer failed: {result.stderr.strip()}")
    failed = [line for line in lines if line.startswith("error ")]
    for line in failed:
        named_failure(where, folder, line)
    pending.append((where, folder, ("whole", None)))
    return not failed


def file_size_limit(root, mode):
    """Appends under a file-size limit a few blocks above the index file's size: the split that
    needs more fails with 1105 naming t.cdx, and the table stays whole."""
    for extra in range(0, 4):
        folder = os.path.join(root, f"limit-{mode.lower()}-{extra}")
        shutil.copytree(os.path.join(root, "fixture"), folder)
        limit = os.path.getsize(os.path.join(folder, "t.cdx")) + extra * 512
        with open(os.path.join(folder, "p.prg"), "w") as f:
            f.write(trying(APPEND % mode))

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        result = subprocess.run([QZSH, "p.prg"], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, preexec_fn=limited)
        os.remove(os.path.join(folder, "p.prg"))
        where = f"limit {limit} ({mode.lower()})"
        failed = [line for line in result.stdout.splitlines() if line.startswith("error ")]
        if result.returncode != 0 or result.stderr:
            failures.append(f"{where}: the writer failed: {result.stderr.strip()}")
        if not failed and os.path.getsize(os.path.join(folder, "t.cdx")) > limit:
            failures.append(f"{where}: the index file outgrew the limit without an error")
        for line in failed:
            named_failure(where, folder, line)
        pending.append((where, folder, ("whole", None)))
    judge_pending()


STAMP = """USE %s %s
GO 5
TRY
  REPLACE id WITH 500
  ? "replaced"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
c = FILETOSTR("%s.dbf")
? "on disk " + TRANSFORM(ASC(SUBSTR(c, ASC(SUBSTR(c, 9)) + 256 * ASC(SUBSTR(c, 10)) + 4 * (ASC(SUBSTR(c, 11)) + 256 * ASC(SUBSTR(c, 12))) + 2, 1)))
REPLACE id WITH 600
USE
USE %s
GO 5
? "id " + TRANSFORM(id)
"""


def stamp_failure(root):
    """The first write of an open is the header date's: when it fails, the record on the disk
    keeps its value, and the next write of the same open stamps the date before its record (a table with a tag,
    shared and exclusive, and one without, whose exclusive REPLACE may go straight into the
    file)."""
    for table, mode in (("t", "SHARED"), ("t", "EXCLUSIVE"), ("plain", "SHARED"), ("plain", "EXCLUSIVE")):
        where = f"stamp ({table}, {mode.lower()})"
        folder = os.path.join(root, f"stamp-{table}-{mode.lower()}")
        shutil.copytree(os.path.join(root, "fixture"), folder)
        if table == "plain":
            made = faults.run(folder, filling("CREATE TABLE plain (id I, name C(12))", 1, 5, KEY))
            if made.returncode != 0 or made.stderr:
                failures.append(f"{where}: setup failed: {made.stdout}{made.stderr}")
                continue
        dbf = os.path.join(folder, f"{table}.dbf")
        with open(dbf, "r+b") as f:
            f.seek(1)
            f.write(bytes([99, 1, 1]))  # 1999-01-01: any stamp of this run changes it
        before = datetime.date.today()
        result = faults.run(folder, STAMP % (table, mode, table, table), {"QZ_TEST_FAIL_AT_WRITE": "1"})
        after = datetime.date.today()
        lines = result.stdout.splitlines()
        real = os.path.realpath(dbf)
        if lines != [f"error 1105|Error writing to file '{real}'.", "on disk 5", "id 600"] or result.stderr:
            failures.append(f"{where}: {lines} {result.stderr.strip()}")
        with open(dbf, "rb") as f:
            stamp = tuple(f.read(4)[1:])
        if stamp not in {(d.year % 100, d.month, d.day) for d in (before, after)}:
            failures.append(f"{where}: the header date reads {stamp} after the write that followed the failed stamp")
        shutil.rmtree(folder)


def foreign_kept_bytes(root):
    """Bytes another program keeps where the mark goes are left as they are: the appends run,
    the tag stays whole, and the four bytes read back unchanged."""
    folder = os.path.join(root, "foreign")
    shutil.copytree(os.path.join(root, "fixture"), folder)
    with open(os.path.join(folder, "t.cdx"), "r+b") as f:
        f.seek(16)
        f.write(b"kept")
    for mode, records in (("SHARED", "93 TO 100"), ("EXCLUSIVE", "101 TO 108")):
        result = faults.run(folder, APPEND.replace("93 TO 96", records) % mode)
        if result.returncode != 0 or result.stderr:
            failures.append(f"foreign ({mode.lower()}): {result.stdout}{result.stderr}")
    with open(os.path.join(folder, "t.cdx"), "rb") as f:
        f.seek(16)
        if f.read(4) != b"kept":
            failures.append("foreign: the kept bytes changed")
    out = check_all([folder])[folder]
    judge_whole("foreign", out)
    if out["count"] != 108:
        failures.append(f"foreign: {out['count']} records")


CURSOR_COPY = """CREATE CURSOR cur (id I, note M)
APPEND BLANK
REPLACE id WITH 1
REPLACE note WITH "memo"
TRY
  COPY TO sq
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
"""

PACK = """CREATE TABLE t (id I, name C(10), note M)
INDEX ON name TAG name
APPEND BLANK
REPLACE name WITH "a"
USE
USE t EXCLUSIVE
TRY
  PACK
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
"""


def full_file_system(root):
    """On a file system that has no room for one more file (a tmpfs out of inodes, where the
    system lets this test mount one), the file a rebuild could not create is the one named."""
    mount = os.path.join(root, "full")
    os.makedirs(mount)
    # inodes: the folder, then one per file that can still be made.
    for program, inodes, named in ((CURSOR_COPY, 1, "sq.dbf"), (CURSOR_COPY, 2, "sq.fpt"), (PACK, 5, "t.fpt"),
                                   (PACK, 6, "t.cdx")):
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size=1m,nr_inodes={inodes}", "tmpfs", mount],
                              capture_output=True)
        if made.returncode != 0:
            print("full file system: skipped (no tmpfs can be mounted here)")
            return
        try:
            source = os.path.join(root, "full.prg")  # outside: it would take an inode
            with open(source, "w") as f:
                f.write(program)
            done = subprocess.run([QZSH, source], cwd=mount, stdin=subprocess.DEVNULL, capture_output=True, text=True)
            lines = done.stdout.splitlines()
            expected = f"error 1105|Error writing to file '{os.path.join(os.path.realpath(mount), named)}'."
            if expected not in lines:
                failures.append(f"full file system ({inodes} inodes): {lines} {done.stderr.strip()}, expected {expected}")
        finally:
            subprocess.run(["umount", mount], capture_output=True)


def main():
    root = tempfile.mkdtemp()
    try:
        for fixture_name, (setup, made, programs) in FIXTURES.items():
            fixture = os.path.join(root, f"fixture-{fixture_name}")
            os.makedirs(fixture)
            done = faults.run(fixture, setup)
            if done.returncode != 0:
                print(f"setup failed: {done.stdout}{done.stderr}")
                return 1
            for mode in ("SHARED", "EXCLUSIVE"):
                for name, program, rewritten in programs:
                    # Every write the kill sweep found fails in turn: a write whose failure is
                    # rightly not the statement's (taking a mark away) does not end the sweep.
                    writes = 0

                    def full_disk(where, n, folder, result):
                        return after_full_disk(where, n, folder, result) and n > writes

                    for env, check, text in (("QZ_TEST_KILL_AT_WRITE", after_kill(made, rewritten), program % mode),
                                             ("QZ_TEST_FAIL_AT_WRITE", full_disk, trying(program % mode))):
                        base = os.path.join(root, f"{fixture_name}-{name}-{mode.lower()}-{env[8:12].lower()}")
                        shutil.copytree(fixture, os.path.join(base, "fixture"))
                        points = faults.sweep(base, text, env, check)
                        writes = max(writes, points or 0)
                        judge_pending()
        shutil.copytree(os.path.join(root, "fixture-short"), os.path.join(root, "fixture"))
        for mode in ("SHARED", "EXCLUSIVE"):
            file_size_limit(root, mode)
        stamp_failure(root)
        foreign_kept_bytes(root)
        full_file_system(root)
    finally:
        shutil.rmtree(root)
    for failure in failures + faults.failures:
        print(failure)
    return 1 if failures or faults.failures else 0


if __name__ == "__main__":
    sys.exit(main())
