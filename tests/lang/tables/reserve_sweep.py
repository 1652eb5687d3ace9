# A nearly full disk: a 2 MiB tmpfs with a sweep of room left free (a filler file takes the rest),
# a table held exclusively taking 1,000-byte memo values until the disk refuses one. The blocks a
# table, memo or index file reserves ahead of its appends are only a help: a write or claim that
# finds no room gives them back and tries once more, so the writer stores exactly as many records
# with the fast paths on (mapped files, reserves) as with them off (neither), with and without a
# tag, ends in error 1105 naming one of its files, and leaves its files exact.
# Usage: reserve_sweep.py QZSH
import os
import shutil
import subprocess
import sys
import tempfile

from file_checks import memo_exact, run_program, table_exact

QZSH = sys.argv[1]
failures = []

SETUP = """CREATE TABLE t (id I, note M)
%s
USE
"""

WRITER = """USE t EXCLUSIVE
TRY
  FOR i = 1 TO 100000
    APPEND BLANK
    REPLACE id WITH i
    REPLACE note WITH REPLICATE(CHR(65 + i % 26), 1000)
  ENDFOR
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
? "count " + ALLTRIM(STR(RECCOUNT()))
USE
"""

# (name, what the setup adds, the room left free in KiB)
CASES = [
    ("memo", "", list(range(4, 244, 4))),
    ("memo and tag", "INDEX ON id TAG id", list(range(8, 200, 12))),
]


def qzsh(cwd, program, program_dir, env=None):
    return run_program(QZSH, cwd, program, program_dir, env)


def leave_free(mount, free):
    """Fills the file system but for `free` bytes (in whole pages, as tmpfs counts them)."""
    st = os.statvfs(mount)
    available = st.f_bavail * st.f_frsize
    if available < free:
        return False
    with open(os.path.join(mount, "filler"), "wb") as f:
        f.write(b"\0" * (available - free))
    st = os.statvfs(mount)
    return st.f_bavail * st.f_frsize == free


def exact(where, mount):
    for problem in (table_exact(os.path.join(mount, "t.dbf"))[1], memo_exact(os.path.join(mount, "t.fpt"))):
        if problem:
            failures.append(f"{where}: {problem}")


def stored(root, mount, work, setup, free, slow):
    """The writer's count, or None when this room cannot be set up."""
    where = f"{setup or 'no tag'}, {free} KiB free{', slow paths' if slow else ''}"
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", mount], capture_output=True).returncode:
        return "unmountable"
    try:
        done = qzsh(mount, SETUP % setup, work)
        if done.returncode != 0 or done.stderr:
            failures.append(f"{where}: setup failed: {done.stdout}{done.stderr}")
            return None
        if not leave_free(mount, free << 10):
            return None
        result = qzsh(mount, WRITER, work, {"QZ_TEST_SLOW_PATHS": "1"} if slow else None)
        lines = result.stdout.splitlines()
        names = [f"error 1105|Error writing to file '{os.path.join(os.path.realpath(mount), 't.' + x)}'."
                 for x in ("dbf", "fpt", "cdx")]
        if result.returncode != 0 or result.stderr or len(lines) != 2 or lines[0] not in names:
            failures.append(f"{where}: {lines[:2]} {result.returncode} {result.stderr.strip()[-300:]}")
        exact(where, mount)
        return int(lines[-1][6:]) if lines and lines[-1].startswith("count ") else None
    finally:
        subprocess.run(["umount", mount], capture_output=True)


def main():
    root = tempfile.mkdtemp()
    mount = os.path.join(root, "disk")
    work = os.path.join(root, "work")
    os.makedirs(mount)
    os.makedirs(work)
    try:
        for name, setup, frees in CASES:
            counts = []
            for free in frees:
                fast = stored(root, mount, work, setup, free, False)
                if fast == "unmountable":
                    print("skipped: no tmpfs can be mounted here")
                    return 77
                slow = stored(root, mount, work, setup, free, True)
                if fast is None or slow is None:
                    continue
                counts.append((free, fast, slow))
                if fast != slow:
                    failures.append(f"{name}, {free} KiB free: {fast} records with the fast paths on, {slow} off")
            print(f"{name}: " + ", ".join(f"{free} KiB {fast}/{slow}" for free, fast, slow in counts))
            if len(counts) < len(frees) // 2:
                failures.append(f"{name}: only {len(counts)} of {len(frees)} rooms could be set up")
    finally:
        subprocess.run(["umount", mount], capture_output=True)
        shutil.rmtree(root)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
