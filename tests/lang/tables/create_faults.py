# CREATE TABLE stopped at each of its file changes: by a kill (SIGKILL, through the test-only
# QZ_TEST_KILL_AT_WRITE countdown of the file layer) and by a full disk (the n-th write failing
# with ENOSPC, QZ_TEST_FAIL_AT_WRITE). The table has memo fields, and in one program an INDEX ON
# follows at once. After every stop either the table opens whole (its fields, memo values that
# can be written and read back, a tag that SEEKs when it was made) or no table is under its name:
# USE says there is no such file, no memo or index file without its table is left but one the
# next create replaces, and the same CREATE TABLE then succeeds and leaves the table's files
# alone. A full disk is error 1105 naming the table's file or its memo file (never a build name),
# and leaves nothing behind.
# Usage: create_faults.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

QZSH = sys.argv[1]
failures = []

CREATE = "CREATE TABLE n (id I, name C(10), note M, more M)\n"
INDEX = "INDEX ON name TAG name\n"

# Opens the table (or tells why not), writes a record with memos and reads it back.
CHECK = """lOpen = .T.
TRY
  USE n EXCLUSIVE
CATCH TO e
  ? "open " + TRANSFORM(e.ErrorNo)
  lOpen = .F.
ENDTRY
IF lOpen
  DO check_table
ENDIF

PROCEDURE check_table
DIMENSION aFields(1), aTags(1)
? "fields " + TRANSFORM(AFIELDS(aFields)) + " " + aFields[1, 1] + aFields[2, 1] + aFields[3, 1] + aFields[4, 1]
? "records " + TRANSFORM(RECCOUNT())
? "tags " + TRANSFORM(ATAGINFO(aTags))
APPEND BLANK
REPLACE id WITH 7
REPLACE name WITH "seven"
REPLACE note WITH "a memo"
REPLACE more WITH REPLICATE("m", 300)
IF ATAGINFO(aTags) > 0
  SET ORDER TO TAG name
  SEEK "seven"
  ? "seek " + TRANSFORM(FOUND())
ENDIF
USE
USE n
? "row " + TRANSFORM(id) + "|" + name + "|" + note + "|" + TRANSFORM(LEN(more))
USE
ENDPROC
"""

AGAIN = """TRY
  %s
  ? "created"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
"""


def run(cwd, program, env_extra=None):
    path = os.path.join(cwd, "..", os.path.basename(cwd) + ".prg")
    with open(path, "w") as f:
        f.write(program)
    env = dict(os.environ)
    env.update(env_extra or {})
    result = subprocess.run([QZSH, path], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    os.remove(path)
    return result


def table_files(folder):
    return sorted(f for f in os.listdir(folder) if f.lower().startswith("n.") or f.lower().startswith("n~"))


def check_whole(where, folder, program):
    """The table opens with its four fields, takes a record with memos and reads it back."""
    done = run(folder, CHECK)
    lines = done.stdout.splitlines()
    indexed = INDEX in program
    expected_tags = ["tags 1", "tags 0"] if indexed else ["tags 0"]
    if done.returncode != 0 or done.stderr or lines[:2] != ["fields 4 idnamenotemore", "records 0"] or \
            len(lines) < 3 or lines[2] not in expected_tags:
        failures.append(f"{where}: the table does not open whole: {lines} {done.stderr.strip()}")
        return
    rest = lines[3:]
    if lines[2] == "tags 1":
        if rest[:1] != ["seek true"]:
            failures.append(f"{where}: the tag does not find the new record: {rest}")
        rest = rest[1:]
    if rest != ["row 7|seven     |a memo|300"]:
        failures.append(f"{where}: the record reads {rest}")


def check_stopped(where, folder, program, status_line):
    """After a stop: a whole table, or none under the name and the same create succeeds."""
    names = table_files(folder)
    if "n.dbf" in names:
        check_whole(where, folder, program)
        again = run(folder, AGAIN % CREATE.strip())
        if again.stdout.splitlines()[:1] != ["error 7|File 'n' already exists."]:
            failures.append(f"{where}: CREATE TABLE over the whole table: {again.stdout.strip()}")
        return
    # No table: whatever is left must not look like one, nor stand in the way.
    strays = [f for f in names if f not in ("n.fpt", "n~build.dbf", "n~build.fpt")]
    if strays:
        failures.append(f"{where}: left under the table's name: {names}")
    if status_line is not None and "n.fpt" in names:
        failures.append(f"{where}: a failed create left a memo file: {names}")
    opened = run(folder, CHECK)
    if opened.stdout.splitlines()[:1] != ["open 1"]:
        failures.append(f"{where}: USE of the missing table: {opened.stdout.strip()} {opened.stderr.strip()}")
    again = run(folder, program)
    if again.returncode != 0 or again.stderr:
        failures.append(f"{where}: the same CREATE TABLE again failed: {again.stderr.strip()}")
        return
    want = ["n.cdx", "n.dbf", "n.fpt"] if INDEX in program else ["n.dbf", "n.fpt"]
    if table_files(folder) != want:
        failures.append(f"{where}: after the second create: {table_files(folder)}")
    check_whole(where + " (created again)", folder, program)


def sweep(root, name, program, env_name):
    base = os.path.join(root, name)
    os.makedirs(base)

    def trial(n):
        folder = os.path.join(base, str(n))
        os.makedirs(folder)
        return n, folder, run(folder, program, {env_name: str(n)})

    n = 1
    with ThreadPoolExecutor(max_workers=4) as pool:
        while n <= 200:
            results = sorted(pool.map(trial, range(n, n + 4)), key=lambda t: t[0])
            for k, folder, result in results:
                where = f"{name} at change {k}"
                lines = result.stdout.splitlines()
                if env_name == "QZ_TEST_KILL_AT_WRITE":
                    stopped = result.returncode == -9
                    if not stopped and (result.returncode != 0 or result.stderr):
                        failures.append(f"{where}: the run failed: {result.stderr.strip()}")
                    status = None
                else:
                    status = lines[0] if lines else ""
                    stopped = status != "created"
                    if stopped and status not in [f"error 1105|Error writing to file '{os.path.realpath(folder)}/{f}'."
                                                   for f in ("n.dbf", "n.fpt", "n.cdx")]:
                        failures.append(f"{where}: {status!r}, expected 1105 naming one of the table's files")
                    if result.returncode != 0 or result.stderr:
                        failures.append(f"{where}: the run failed: {result.stderr.strip()}")
                if not stopped:
                    if table_files(folder) != (["n.cdx", "n.dbf", "n.fpt"] if INDEX in program else
                                               ["n.dbf", "n.fpt"]):
                        failures.append(f"{where}: files {table_files(folder)}")
                    check_whole(where, folder, program)
                    print(f"{name}: {k - 1} points checked")
                    return
                check_stopped(where, folder, program, status)
            n += 4
    failures.append(f"{name}: never completed")


def main():
    root = tempfile.mkdtemp()
    try:
        sweep(root, "create-killed", CREATE, "QZ_TEST_KILL_AT_WRITE")
        sweep(root, "create-index-killed", CREATE + INDEX, "QZ_TEST_KILL_AT_WRITE")
        sweep(root, "create-full-disk", AGAIN % CREATE.strip(), "QZ_TEST_FAIL_AT_WRITE")
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
