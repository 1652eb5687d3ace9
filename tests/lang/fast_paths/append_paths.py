# Generated programs that append to tables, rewrite records and memo values and reopen the tables,
# run once as they are and once with every fast path off (QZ_TEST_SLOW_PATHS=1, where a table held
# exclusively is written through the descriptor alone, without a mapping): what they print and the
# table, memo and index files they leave must be the same byte for byte. Between statements the
# programs look at their own open files as any program may: ADIR's sizes (printed), and copies
# of the files' bytes read by FILETOSTR; those copies must be the same both ways too, and each
# table file is exactly its header's records, each memo file ends at its next free block. The
# programs run in the main thread and in three language threads at once, each thread with tables
# of its own; records of up to 4 KB make tables of several MB, whose appends pass several pieces
# of the blocks reserved ahead.
# Usage: append_paths.py QZSH [SEED]
import os
import random
import shutil
import subprocess
import sys
import tempfile

QZSH = sys.argv[1]
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 20261213
failures = []


def table_layout(rng):
    """Fields of a table: an id, texts (one of them wide), a number, a date, a logical, maybe a
    memo; with a tag on the id and maybe one on a text."""
    fields = [("id", "I")]
    for k in range(rng.randint(1, 3)):
        fields.append((f"c{k}", f"C({rng.choice([1, 10, 40] if k == 0 else [1, 10, 40, 254])})"))  # c0 may be a key
    fields += [("wide", f"C({rng.choice([100, 254])})"), ("amount", "N(12,2)"), ("due", "D"), ("flag", "L")]
    fields += [(f"pad{k}", "C(254)") for k in range(rng.choice([0, 0, 4, 15]))]
    if rng.random() < 0.6:
        fields.append(("note", "M"))
    return fields


def statements(rng, name, fields, records):
    """Appends and rewrites of one table held exclusively, closed and reopened between runs, with
    looks at its files (DO snap) after some statements."""
    names = [f for f, _ in fields]
    out = [f"CREATE TABLE {name} ({', '.join(f'{f} {t}' for f, t in fields)})", "INDEX ON id TAG id"]
    snaps = 0

    def now_and_then(chance):
        nonlocal snaps
        if rng.random() < chance:
            snaps += 1
            out.append(f'DO snap WITH "{name}", {snaps}')

    if rng.random() < 0.5:
        out.append("INDEX ON c0 TAG c0")
    now_and_then(1)
    count = 0
    while count < records:
        run = rng.randint(1, max(1, records // 4))
        for _ in range(min(run, records - count)):
            count += 1
            out.append("APPEND BLANK")
            now_and_then(0.01)
            out.append(f"REPLACE id WITH {count}")
            for f, t in fields[1:]:
                if rng.random() < 0.7:
                    out.append(f"REPLACE {f} WITH {value(rng, f, t, count)}")
                    now_and_then(0.01 if t != "M" else 0.05)
        for _ in range(rng.randint(0, 3)):
            r = rng.randint(1, count)
            f, t = rng.choice(fields[1:])
            out.append(f"GO {r}")
            out.append(f"REPLACE {f} WITH {value(rng, f, t, r)}")
            now_and_then(0.3)
            if rng.random() < 0.2:
                out.append("DELETE")
        choice = rng.random()
        if choice < 0.3:
            out += ["USE", f"USE {name} EXCLUSIVE"]
        elif choice < 0.4:
            out += ["USE", f"USE {name} SHARED"]
        now_and_then(0.5)
    out.append("USE")
    # What the table holds, in the order of its id tag.
    shown = " + '|' + ".join(show(f, t) for f, t in fields if f != "note")
    display = [f"USE {name}", f'? "{name}", RECCOUNT()', "SET ORDER TO TAG id", "SCAN",
               f"  ? RECNO(), DELETED(), {shown}" + (", LEN(note), LEFT(note, 20)" if "note" in names else ""),
               "ENDSCAN", "USE"]
    return out, display


def value(rng, f, t, n):
    if t == "M":
        return f'REPLICATE("{chr(97 + n % 26)}", {rng.choice([0, 5, 60, 700, 5000])})'
    if t.startswith("C"):
        return f'"{f}" + LTRIM(STR({n * 7919 % 10007}))' if rng.random() < 0.8 else '""'
    if t.startswith("N"):
        return f"{n % 1000} * 1.25"
    if t == "D":
        return "{^2024-01-01} + " + str(n % 365)
    if t == "L":
        return ".T." if n % 2 == 0 else ".F."
    return str(n)


def show(f, t):
    if t.startswith("C"):
        return f"TRIM({f})"
    if t == "D":
        return f"DTOS({f})"
    if t == "L":
        return f"IIF({f}, 'T', 'F')"
    return f"TRANSFORM({f})"


# Copies of a table's files as FILETOSTR reads them (snap_NAME_N.EXT) and the sizes ADIR gives
# for them (snap_NAME_N.EXT.adir), taken while the table is open (written to files, not printed:
# the threads run at once).
SNAP = """PROCEDURE snap
LPARAMETERS cName, nAt
LOCAL a, cExt, cSnap, i
FOR i = 1 TO 3
  cExt = SUBSTR("dbffptcdx", i * 3 - 2, 3)
  IF ADIR(a, cName + "." + cExt) = 1
    cSnap = "snap_" + cName + "_" + TRANSFORM(nAt) + "." + cExt
    STRTOFILE(TRANSFORM(a[1, 2]), cSnap + ".adir")
    STRTOFILE(FILETOSTR(cName + "." + cExt), cSnap)
  ENDIF
ENDFOR
ENDPROC
"""


def program(rng, tables, records):
    """Procedures fillK (the writes to table tK) and showK (what it then holds), and snap."""
    procs = [SNAP]
    for k in range(tables):
        fill, display = statements(rng, f"t{k}", table_layout(rng), records)
        procs.append(f"PROCEDURE fill{k}\n" + "\n".join(fill) + "\nENDPROC\n")
        procs.append(f"PROCEDURE show{k}\n" + "\n".join(display) + "\nENDPROC\n")
    return procs


def in_turn(tables, procs):
    return "".join(f"DO fill{k}\nDO show{k}\n" for k in range(tables)) + "".join(procs)


def threaded(tables, procs):
    """Each table filled on a language thread of its own (with its own data session), all at
    once; then shown in turn."""
    lines = ["LOCAL w, i", f"DIMENSION w({tables})"]
    lines += [f'w[{k + 1}] = CREATEOBJECT("Filler", "fill{k}")' for k in range(tables)]
    lines += [f"FOR i = 1 TO {tables}", "  w[i].Start()", "ENDFOR", f"FOR i = 1 TO {tables}", "  w[i].Join()",
              "ENDFOR"]
    lines += [f"DO show{k}" for k in range(tables)]
    filler = """DEFINE CLASS Filler AS Thread
  Proc = ""
  FUNCTION Init(cProc)
    This.Proc = cProc
  ENDFUNC
  FUNCTION Run()
    LOCAL cProc
    cProc = This.Proc
    DO &cProc
  ENDFUNC
ENDDEFINE
"""
    return "\n".join(lines) + "\n" + "".join(procs) + filler


def run(folder, text, slow):
    with open(os.path.join(folder, "p.prg"), "w") as f:
        f.write(text)
    env = dict(os.environ)
    env.pop("QZ_TEST_SLOW_PATHS", None)
    if slow:
        env["QZ_TEST_SLOW_PATHS"] = "1"
    return subprocess.run([QZSH, "p.prg"], cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)


def files(folder):
    """The table set's bytes, the header's date of last update (bytes 1 to 3) left out."""
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith((".dbf", ".fpt", ".cdx", ".adir")):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            out[name] = data[:1] + data[4:] if name.endswith(".dbf") else data
    return out


def exact(where, name, data):
    """A table file's bytes (the header's date left out) end with its header's records, a memo
    file's at its next free block."""
    if name.endswith(".dbf"):
        count = int.from_bytes(data[1:5], "little")  # bytes 4..7 of the file
        hlen, rlen = int.from_bytes(data[5:7], "little"), int.from_bytes(data[7:9], "little")
        if len(data) + 3 != hlen + count * rlen:
            failures.append(f"{where}: {len(data) + 3} bytes, {count} records of {rlen} behind {hlen}")
    elif name.endswith(".fpt"):
        end = int.from_bytes(data[0:4], "big") * int.from_bytes(data[6:8], "big")
        if len(data) != end:
            failures.append(f"{where}: {len(data)} bytes, the next free block at {end}")


def compare(where, text, root):
    results = {}
    for slow in (False, True):
        folder = os.path.join(root, f"{where}-{'slow' if slow else 'fast'}")
        os.makedirs(folder)
        done = run(folder, text, slow)
        if done.returncode != 0 or done.stderr:
            failures.append(f"{where} ({'slow' if slow else 'fast'}): {done.returncode} {done.stderr.strip()[:500]}")
        results[slow] = (done.stdout, files(folder))
        shutil.rmtree(folder)
    (fast_out, fast_files), (slow_out, slow_files) = results[False], results[True]
    for slow, (_, made) in results.items():
        for name, data in made.items():
            if name.startswith("snap_") and not name.endswith(".adir"):
                # ADIR's size and FILETOSTR's bytes agree (3 bytes of a table's header left out).
                exact(f"{where} ({'slow' if slow else 'fast'}) {name}", name, data)
                shown = len(data) + (3 if name.endswith(".dbf") else 0)
                if made.get(name + ".adir") != str(shown).encode():
                    failures.append(f"{where}: ADIR gives {made.get(name + '.adir')} for {name}, FILETOSTR {shown}")
    if not any(name.startswith("snap_") for name in fast_files):
        failures.append(f"{where}: no file was looked at while open")
    if fast_out != slow_out:
        failures.append(f"{where}: the outputs differ")
    if sorted(fast_files) != sorted(slow_files):
        failures.append(f"{where}: files {sorted(fast_files)} against {sorted(slow_files)}")
    for name in fast_files:
        if name in slow_files and fast_files[name] != slow_files[name]:
            failures.append(f"{where}: {name} differs ({len(fast_files[name])} against {len(slow_files[name])} bytes)")
    if "t0" not in fast_out:
        failures.append(f"{where}: no table was shown")


def main():
    rng = random.Random(SEED)
    root = tempfile.mkdtemp()
    try:
        for round_number, records in enumerate((40, 300, 1200)):
            compare(f"main-{round_number}", in_turn(2, program(rng, 2, records)), root)
        compare("threads", threaded(3, program(rng, 3, 400)), root)
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print(failure)
    print(f"seed {SEED}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
