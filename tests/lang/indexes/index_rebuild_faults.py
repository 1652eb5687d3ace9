# REINDEX, INDEX ON and COPY TO stopped at each of their file changes: by a kill (SIGKILL, through
# the test-only QZ_TEST_KILL_AT_WRITE countdown of the file layer) and by a full disk (the n-th
# write or truncation failing with ENOSPC, QZ_TEST_FAIL_AT_WRITE).
# - REINDEX: after every kill and every failure the table opens with all its tags, each walking
#   its records in order; a failure is error 1105 naming the index file, and the table goes on
#   with its tags in the same run; no file is left beside the table's own three.
# - INDEX ON: a failure leaves the new tag absent and the others whole, and names the file whose
#   write failed; no failure leaves it complete.
# - COPY TO: after every kill the target is the old one or the new one, whole, once it has been
#   opened; a second COPY TO to it succeeds; no file of the stopped copy stays behind, and no memo
#   or index file of the target is ever left without a table file that owns it.
# Usage: index_rebuild_faults.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

QZSH = sys.argv[1]
failures = []

NAMES = ["delta", "alpha", "echo", "charlie", "bravo"]

SETUP = """CREATE TABLE t (id I, name C(10), note M)
FOR i = 1 TO 5
  APPEND BLANK
  REPLACE id WITH i
  REPLACE name WITH aNames[i]
  REPLACE note WITH "memo " + ALLTRIM(STR(i))
ENDFOR
%s
USE
"""

TAGS = """INDEX ON name TAG name
INDEX ON id TAG id DESCENDING
INDEX ON id TAG odd FOR MOD(id, 2) = 1
"""

NAME_ARRAY = "DIMENSION aNames(5)\n" + "".join(f'aNames[{i + 1}] = "{n}"\n' for i, n in enumerate(NAMES))

# Prints every tag (name, key, FOR) and each one's walk, then every record.
CHECK_PROC = """PROCEDURE show_table
LOCAL aTags, n, k, cTag
DIMENSION aTags(1)
n = ATAGINFO(aTags)
? "tags " + TRANSFORM(n)
FOR k = 1 TO n
  ? "tag " + aTags[k, 1] + "|" + aTags[k, 3] + "|" + aTags[k, 4]
ENDFOR
FOR k = 1 TO n
  cTag = aTags[k, 1]
  SET ORDER TO TAG &cTag
  GO TOP
  DO WHILE !EOF()
    ? "walk " + cTag + " " + TRANSFORM(RECNO())
    SKIP
  ENDDO
ENDFOR
SET ORDER TO 0
GO TOP
DO WHILE !EOF()
  ? "rec " + TRANSFORM(RECNO()) + "|" + TRANSFORM(id) + "|" + ALLTRIM(name) + "|" + ALLTRIM(note)
  SKIP
ENDDO
ENDPROC
"""

# The expected tags: name -> (key, FOR, records in the tag's order).
ALL_TAGS = {
    "NAME": ("name", "", sorted(range(1, 6), key=lambda r: NAMES[r - 1])),
    "ID": ("id", "", [5, 4, 3, 2, 1]),
    "ODD": ("id", "MOD(id, 2) = 1", [1, 3, 5]),
}
UPNAME = ("UPPER(name)", "", sorted(range(1, 6), key=lambda r: NAMES[r - 1]))


def run(cwd, program, env_extra=None):
    path = os.path.join(cwd, "p.prg")
    with open(path, "w") as f:
        f.write(program)
    env = dict(os.environ)
    env.update(env_extra or {})
    result = subprocess.run([QZSH, path], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    os.remove(path)
    return result


def parse_table(lines):
    tags, walks, records = {}, {}, {}
    for line in lines:
        kind, _, rest = line.partition(" ")
        if kind == "tag":
            name, key, cond = rest.split("|")
            tags[name] = (key, cond)
        elif kind == "walk":
            name, rec = rest.split(" ")
            walks.setdefault(name, []).append(int(rec))
        elif kind == "rec":
            n, ident, name, note = rest.split("|")
            records[int(n)] = (int(ident), name, note)
    return tags, walks, records


def check_table(where, lines, expected_tags):
    """The table holds its five records and exactly the expected tags, each walking in order."""
    tags, walks, records = parse_table(lines)
    want_records = {i: (i, NAMES[i - 1], f"memo {i}") for i in range(1, 6)}
    if records != want_records:
        failures.append(f"{where}: records {records}")
    if set(tags) != set(expected_tags):
        failures.append(f"{where}: tags {sorted(tags)}, expected {sorted(expected_tags)}")
        return
    for name, (key, cond, order) in expected_tags.items():
        if tags[name] != (key, cond):
            failures.append(f"{where}: tag {name} is {tags[name]}")
        if walks.get(name, []) != order:
            failures.append(f"{where}: tag {name} walks {walks.get(name, [])}, expected {order}")


def fixture(base, with_tags):
    os.makedirs(base)
    done = run(base, NAME_ARRAY + SETUP % (TAGS if with_tags else ""))
    if done.returncode != 0:
        failures.append(f"setup in {base} failed: {done.stdout}{done.stderr}")
        return False
    return True


def sweep(base, program, env_name, trial_check, limit=300):
    """Runs program in a copy of base/fixture with env_name=n for n = 1, 2, ... until a run is
    neither killed nor failed; trial_check(where, n, folder, result) returns True when the run
    completed undisturbed. Returns the number of points checked."""
    fixture_dir = os.path.join(base, "fixture")

    def trial(n):
        folder = os.path.join(base, str(n))
        shutil.copytree(fixture_dir, folder)
        return n, folder, run(folder, program, {env_name: str(n)})

    n = 1
    with ThreadPoolExecutor(max_workers=4) as pool:
        while n <= limit:
            results = sorted(pool.map(trial, range(n, n + 4)), key=lambda t: t[0])
            done = False
            for k, folder, result in results:
                if done:
                    shutil.rmtree(folder)
                    continue
                if trial_check(f"{os.path.basename(base)} at change {k}", k, folder, result):
                    done = True
                    print(f"{os.path.basename(base)}: {k - 1} points checked")
            if done:
                return k - 1
            n += 4
    failures.append(f"{base}: never completed")


def leftovers(folder, allowed):
    return sorted(f for f in os.listdir(folder) if f not in allowed)


TABLE_FILES = {"t.dbf", "t.fpt", "t.cdx"}

OPEN_AND_SHOW = NAME_ARRAY + """USE t EXCLUSIVE
DO show_table
USE
""" + CHECK_PROC


def check_reopened(where, folder, expected_tags):
    done = run(folder, OPEN_AND_SHOW)
    if done.returncode != 0 or done.stderr:
        failures.append(f"{where}: reopening failed: {done.stderr.strip()}")
        return
    check_table(where + " (reopened)", done.stdout.splitlines(), expected_tags)
    left = leftovers(folder, TABLE_FILES)
    if left:
        failures.append(f"{where}: files left behind: {left}")


# --- REINDEX ---

REINDEX = NAME_ARRAY + """USE t EXCLUSIVE
REINDEX
USE
"""

REINDEX_TRY = NAME_ARRAY + """lOpen = .T.
TRY
  USE t EXCLUSIVE
  SET ORDER TO TAG id
  GO 3
CATCH TO e
  lOpen = .F.
  ? "open " + TRANSFORM(e.ErrorNo)
ENDTRY
IF lOpen
  TRY
    REINDEX
    ? "done"
  CATCH TO e
    ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY
  ? "order " + ORDER() + " " + TRANSFORM(RECNO())
  DO show_table
  USE
ENDIF
""" + CHECK_PROC


def reindex_killed(where, n, folder, result):
    killed = result.returncode == -9
    if not killed and (result.returncode != 0 or result.stderr):
        failures.append(f"{where}: REINDEX failed: {result.stderr.strip()}")
    check_reopened(where, folder, ALL_TAGS)
    return not killed


def reindex_full_disk(where, n, folder, result):
    lines = result.stdout.splitlines()
    if result.returncode != 0 or result.stderr:
        failures.append(f"{where}: the run failed: {result.stderr.strip()}")
        return True
    if lines and lines[0].startswith("open "):
        return False  # the failure met the open, before REINDEX
    status = lines[0] if lines else ""
    index_file = os.path.join(os.path.realpath(folder), "t.cdx")
    if status.startswith("error "):
        expected = f"error 1105|Error writing to file '{index_file}'."
        if status != expected:
            failures.append(f"{where}: {status!r}, expected {expected!r}")
    elif status != "done":
        failures.append(f"{where}: output {lines[:3]}")
    # The order and record from before, and every tag, in the same run.
    if len(lines) < 2 or lines[1] != "order ID 3":
        failures.append(f"{where}: afterwards {lines[1:2]}")
    check_table(where + " (same run)", lines[2:], ALL_TAGS)
    check_reopened(where, folder, ALL_TAGS)
    return status == "done"


# --- INDEX ON ---

INDEX_ON_TRY = NAME_ARRAY + """lOpen = .T.
TRY
  USE t EXCLUSIVE
CATCH TO e
  lOpen = .F.
  ? "open " + TRANSFORM(e.ErrorNo)
ENDTRY
IF lOpen
  TRY
    INDEX ON UPPER(name) TAG upname
    ? "done"
  CATCH TO e
    ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
  ENDTRY
  USE
ENDIF
"""


def index_on_full_disk(base_tags, table_files):
    def check(where, n, folder, result):
        lines = result.stdout.splitlines()
        if result.returncode != 0 or result.stderr:
            failures.append(f"{where}: the run failed: {result.stderr.strip()}")
            return True
        if lines and lines[0].startswith("open "):
            return False
        status = lines[0] if lines else ""
        expected_tags = dict(base_tags)
        if status == "done":
            expected_tags["UPNAME"] = UPNAME
        else:
            named = [os.path.join(os.path.realpath(folder), f) for f in table_files]
            if status not in [f"error 1105|Error writing to file '{f}'." for f in named]:
                failures.append(f"{where}: {status!r}, expected 1105 naming one of {table_files}")
        done = run(folder, OPEN_AND_SHOW)
        if done.returncode != 0 or done.stderr:
            failures.append(f"{where}: reopening failed: {done.stderr.strip()}")
        else:
            check_table(where + " (reopened)", done.stdout.splitlines(), expected_tags)
        left = leftovers(folder, TABLE_FILES)
        if left:
            failures.append(f"{where}: files left behind: {left}")
        return status == "done"

    return check


# --- COPY TO ---

COPY = NAME_ARRAY + """USE t
COPY TO c WITH CDX
USE
"""

# The old target: another table under the target's name, with a memo and a tag of its own.
OLD_TARGET = """CREATE TABLE c (k I, other M)
APPEND BLANK
REPLACE k WITH 42
REPLACE other WITH "old"
INDEX ON k TAG k
USE
"""

SHOW_TARGET = """USE c
DIMENSION aFields(1)
nFields = AFIELDS(aFields)
? "fields " + TRANSFORM(nFields)
IF nFields = 2
  DIMENSION aOld(1)
  ATAGINFO(aOld)
  ? "old " + TRANSFORM(RECCOUNT()) + " " + TRANSFORM(k) + " " + other + " " + aOld[1, 1]
  USE
ELSE
  USE
  USE c ALIAS t
  DO show_table
  USE
ENDIF
""" + CHECK_PROC


def copy_killed(old_target):
    def check(where, n, folder, result):
        killed = result.returncode == -9
        if not killed and (result.returncode != 0 or result.stderr):
            failures.append(f"{where}: COPY TO failed: {result.stderr.strip()}")
        names = set(os.listdir(folder))
        for companion in ("c.fpt", "c.cdx"):
            if companion in names and "c.dbf" not in names and "c~new.dbf" not in names:
                failures.append(f"{where}: {companion} without a table file: {sorted(names)}")
        # The next open finds the old target or the new one, whole.
        if "c.dbf" in names or "c~new.dbf" in names:
            shown = run(folder, NAME_ARRAY + SHOW_TARGET)
            lines = shown.stdout.splitlines()
            if shown.returncode != 0 or shown.stderr:
                failures.append(f"{where}: opening the target failed: {shown.stderr.strip()}")
            elif lines[:1] == ["fields 2"]:
                if not old_target or lines[1:2] != ["old 1 42 old K"]:
                    failures.append(f"{where}: target reads {lines}")
            else:
                check_table(where + " (target)", lines[1:], ALL_TAGS)
            left = leftovers(folder, TABLE_FILES | {"c.dbf", "c.fpt", "c.cdx"})
            if left:
                failures.append(f"{where}: files left after opening the target: {left}")
        elif old_target:
            failures.append(f"{where}: the old target is gone: {sorted(names)}")
        # A second copy succeeds and leaves the target's and the table's files only.
        again = run(folder, COPY)
        if again.returncode != 0 or again.stderr:
            failures.append(f"{where}: the second COPY TO failed: {again.stderr.strip()}")
        left = leftovers(folder, TABLE_FILES | {"c.dbf", "c.fpt", "c.cdx"})
        if left or not {"c.dbf", "c.fpt", "c.cdx"} <= set(os.listdir(folder)):
            failures.append(f"{where}: after the second COPY TO: {sorted(os.listdir(folder))}")
        shown = run(folder, NAME_ARRAY + SHOW_TARGET)
        check_table(where + " (second copy)", shown.stdout.splitlines()[1:], ALL_TAGS)
        return not killed

    return check


def main():
    root = tempfile.mkdtemp()
    try:
        cases = [
            ("reindex-killed", True, "", REINDEX, "QZ_TEST_KILL_AT_WRITE", reindex_killed),
            ("reindex-full-disk", True, "", REINDEX_TRY, "QZ_TEST_FAIL_AT_WRITE", reindex_full_disk),
            ("index-on-full-disk", True, "", INDEX_ON_TRY, "QZ_TEST_FAIL_AT_WRITE",
             index_on_full_disk(ALL_TAGS, ["t.cdx"])),
            ("first-tag-full-disk", False, "", INDEX_ON_TRY, "QZ_TEST_FAIL_AT_WRITE",
             index_on_full_disk({}, ["t.cdx", "t.dbf"])),
            ("copy-killed", True, "", COPY, "QZ_TEST_KILL_AT_WRITE", copy_killed(False)),
            ("copy-over-killed", True, OLD_TARGET, COPY, "QZ_TEST_KILL_AT_WRITE", copy_killed(True)),
        ]
        for name, with_tags, extra, program, env_name, check in cases:
            base = os.path.join(root, name)
            os.makedirs(base)
            if not fixture(os.path.join(base, "fixture"), with_tags):
                continue
            if extra:
                done = run(os.path.join(base, "fixture"), extra)
                if done.returncode != 0:
                    failures.append(f"{name}: setup failed: {done.stderr}")
                    continue
            sweep(base, program, env_name, check)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
