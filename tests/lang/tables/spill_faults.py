# Tag builds whose keys do not fit the build's memory (made small through the test-only
# QZ_TEST_KEY_BUILD_BUDGET) spill them to a temporary file:
# - Under a file-size limit no folder can hold that file: INDEX ON, REINDEX and PACK fail with
#   error 1105 naming the temporary file's folder and the cause (not the table), and the table
#   goes on with its tags; the index file keeps its size.
# - INDEX ON stopped at each of its writes by a full disk (QZ_TEST_FAIL_AT_WRITE): a spill write
#   that fails moves the file to the next folder and the build completes; a failed write of the
#   index file is 1105 naming it, and the index file keeps its old size.
# - INDEX ON killed at each of its writes (QZ_TEST_KILL_AT_WRITE): the next exclusive open finds
#   the new tag whole, or the index file at its old size; the old tag walks whole either way.
# Usage: spill_faults.py QZSH
import os
import resource
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

QZSH = sys.argv[1]
failures = []

RECORDS = 3000
BUDGET = "65536"
# Keys of 66 bytes that hardly compress: the tag is several flush runs long.
BIG = 'STR(MOD(n * 7919, 100003), 6) + REPLICATE(CHR(65 + MOD(n, 26)) + CHR(65 + MOD(n * 7, 26)), 30)'
BIG2 = 'REPLICATE(CHR(90 - MOD(n, 26)) + CHR(65 + MOD(n * 11, 26)), 30) + STR(MOD(n * 613, 100003), 6)'


def big_key(n):
    return f"{(n * 7919) % 100003:6d}" + (chr(65 + n % 26) + chr(65 + (n * 7) % 26)) * 30


def big2_key(n):
    return (chr(90 - n % 26) + chr(65 + (n * 11) % 26)) * 30 + f"{(n * 613) % 100003:6d}"


ORDER = {
    "N": list(range(1, RECORDS + 1)),
    "BIG": sorted(range(1, RECORDS + 1), key=lambda n: (big_key(n), n)),
    "BIG2": sorted(range(1, RECORDS + 1), key=lambda n: (big2_key(n), n)),
}

SETUP = f"""CREATE TABLE t (n I)
FOR i = 1 TO {RECORDS}
  APPEND BLANK
  REPLACE n WITH i
ENDFOR
INDEX ON n TAG n
%s
USE
"""

# Every tag and its walk, as record numbers.
SHOW = """PROCEDURE show_tags
LOCAL aTags, k, cTag, cWalk
DIMENSION aTags(1)
FOR k = 1 TO ATAGINFO(aTags)
  cTag = aTags[k, 1]
  SET ORDER TO TAG &cTag
  cWalk = ""
  SCAN
    cWalk = cWalk + " " + TRANSFORM(RECNO())
  ENDSCAN
  ? "tag " + cTag + cWalk
ENDFOR
SET ORDER TO 0
ENDPROC
"""

TRY_ONE = """TRY
  USE t EXCLUSIVE
  %s
  ? "done"
CATCH TO e
  ? "error " + TRANSFORM(e.ErrorNo) + "|" + e.Message
ENDTRY
USE t EXCLUSIVE
DO show_tags
USE
""" + SHOW

SHOW_ONLY = """USE t EXCLUSIVE
DO show_tags
USE
""" + SHOW


def run(cwd, program, env_extra=None, size_limit=None):
    path = os.path.join(cwd, "..", os.path.basename(cwd) + ".prg")
    with open(path, "w") as f:
        f.write(program)
    env = dict(os.environ)
    env["QZ_TEST_KEY_BUILD_BUDGET"] = BUDGET
    env.update(env_extra or {})

    def limit():
        if size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    result = subprocess.run([QZSH, path], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            preexec_fn=limit)
    os.remove(path)
    return result


def check_tags(where, lines, expected):
    tags = {}
    for line in lines:
        if line.startswith("tag "):
            name, *walk = line[4:].split(" ")
            tags[name] = [int(r) for r in walk]
    if sorted(tags) != sorted(expected):
        failures.append(f"{where}: tags {sorted(tags)}, expected {sorted(expected)}")
        return
    for name in expected:
        if tags[name] != ORDER[name]:
            failures.append(f"{where}: tag {name} walks out of order")


def make_fixture(folder, extra):
    os.makedirs(folder)
    done = run(folder, SETUP % extra)
    if done.returncode != 0 or done.stderr:
        failures.append(f"setup in {folder} failed: {done.stderr}")
        return False
    return True


def size_limit_cases(root):
    """No folder takes the spill file: the error names the temporary folder and the cause."""
    base = os.path.join(root, "limit")
    temp = os.path.join(root, "limit-tmp")
    os.makedirs(temp)
    cases = [("INDEX ON " + BIG2 + " TAG big2", ""), ("REINDEX", "INDEX ON " + BIG + " TAG big"),
             ("PACK", "INDEX ON " + BIG + " TAG big")]
    for k, (statement, extra) in enumerate(cases):
        folder = os.path.join(base, str(k))
        if not make_fixture(folder, extra):
            continue
        tags = ["N", "BIG"] if extra else ["N"]
        cdx = os.path.join(folder, "t.cdx")
        before = os.path.getsize(cdx)
        # Above the table's and index file's sizes, below the spill file's.
        limit = max(before, os.path.getsize(os.path.join(folder, "t.dbf"))) + 64 * 1024
        done = run(folder, TRY_ONE % statement, {"TMPDIR": temp}, size_limit=limit)
        lines = done.stdout.splitlines()
        where = f"{statement.split()[0]} under a size limit"
        expected = "error 1105|Error writing to a temporary file in '/tmp' (File too large)."
        if lines[:1] != [expected] or done.returncode != 0 or done.stderr:
            failures.append(f"{where}: {lines[:1]} {done.stderr.strip()}, expected {expected!r}")
        check_tags(where, lines[1:], tags)
        if os.path.getsize(cdx) != before:
            failures.append(f"{where}: the index file grew from {before} to {os.path.getsize(cdx)}")
        left = sorted(set(os.listdir(folder)) - {"t.dbf", "t.cdx"}) + os.listdir(temp)
        if left:
            failures.append(f"{where}: files left behind: {left}")
    print("size limit: 3 statements checked")


def sweep(root, name, env_name, temp, writes=None):
    """INDEX ON with the env_name countdown at 1, 2, ...: killed, until a run is not (every write
    was a kill point; the number of writes is returned), or failing each of the given number of
    writes and then none. A failed spill write can be made good by the next folder, so a run
    that completes does not end a full-disk sweep; some must, or no failure was made good."""
    base = os.path.join(root, name)
    fixture = os.path.join(base, "fixture")
    if not make_fixture(fixture, ""):
        return None
    before = os.path.getsize(os.path.join(fixture, "t.cdx"))
    statement = "INDEX ON " + BIG2 + " TAG big2"
    program = TRY_ONE % statement if writes is not None else f"USE t EXCLUSIVE\n{statement}\nUSE\n"

    def trial(n):
        folder = os.path.join(base, str(n))
        shutil.copytree(fixture, folder)
        return n, folder, run(folder, program, {env_name: str(n), "TMPDIR": temp})

    def check(k, folder, result):
        """Checks one trial; whether its run completed."""
        where = f"{name} at write {k}"
        lines = result.stdout.splitlines()
        if writes is None:
            completed = result.returncode != -9
            if completed and (result.returncode != 0 or result.stderr):
                failures.append(f"{where}: the run failed: {result.stderr.strip()}")
            shown = run(folder, SHOW_ONLY, {"TMPDIR": temp})
            lines = shown.stdout.splitlines()
            if shown.returncode != 0 or shown.stderr:
                failures.append(f"{where}: reopening failed: {shown.stderr.strip()}")
            built = any(line.startswith("tag BIG2 ") for line in lines)
        else:
            status = lines[0] if lines else ""
            completed = built = status == "done"
            cdx = os.path.join(os.path.realpath(folder), "t.cdx")
            if not completed and status != f"error 1105|Error writing to file '{cdx}'.":
                failures.append(f"{where}: {status!r}")
            if result.returncode != 0 or result.stderr:
                failures.append(f"{where}: the run failed: {result.stderr.strip()}")
        check_tags(where, lines, ["N", "BIG2"] if built else ["N"])
        size = os.path.getsize(os.path.join(folder, "t.cdx"))
        if not built and size != before:
            failures.append(f"{where}: the index file is {size} bytes, it was {before}")
        left = sorted(set(os.listdir(folder)) - {"t.dbf", "t.cdx"}) + os.listdir(temp)
        if left:
            failures.append(f"{where}: files left behind: {left}")
        shutil.rmtree(folder)
        return completed

    with ThreadPoolExecutor(max_workers=4) as pool:
        if writes is not None:
            outcomes = [check(*t) for t in pool.map(trial, range(1, writes + 2))]
            made_good = sum(outcomes[:writes])
            if not outcomes[writes] or made_good == 0 or made_good == writes:
                failures.append(f"{name}: {made_good} of {writes} failed writes made good, the run without one "
                                f"{'completed' if outcomes[writes] else 'failed'}")
            print(f"{name}: {writes} points checked, {made_good} failed writes made good")
            return writes
        n = 1
        while n <= 400:
            results = sorted(pool.map(trial, range(n, n + 4)), key=lambda t: t[0])
            done = None
            for k, folder, result in results:
                if done is not None:
                    shutil.rmtree(folder)
                elif check(k, folder, result):
                    done = k
            if done is not None:
                print(f"{name}: {done - 1} points checked")
                return done - 1
            n += 4
    failures.append(f"{name}: never completed")
    return None


def main():
    root = tempfile.mkdtemp()
    temp = os.path.join(root, "tmp")
    os.makedirs(temp)
    try:
        size_limit_cases(root)
        # An INDEX ON writes nothing but its changes (no rename, no cut): its kill points are its
        # writes.
        writes = sweep(root, "index-on-killed", "QZ_TEST_KILL_AT_WRITE", temp)
        if writes is not None:
            sweep(root, "index-on-full-disk", "QZ_TEST_FAIL_AT_WRITE", temp, writes)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
