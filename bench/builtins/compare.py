#!/usr/bin/python3
"""Times the built-in workloads of this folder and the table workload's phases for a qzsh, an
older qzsh (--base) and the peer, alternately, on one pinned processor, and prints the medians and
the ratios.

    compare.py QZSH [--base QZSH] [--runs N] [--cpu K] [--only NAME,...]

Built-in workloads are whole processes (wall seconds), run from a temporary folder holding the
inputs that make_data.py writes; the peer is Python 3 (`name.py`), or Lua 5.4 (`name.lua`) for a
workload without a Python program. The table workload
(../tables/table_workload.prg) prints milliseconds per phase; each run starts in a fresh folder and
its peer is table_workload_sqlite.py.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "tables")
PYTHON = "/usr/bin/python3"
WORKLOADS = ["upper", "dates", "coll", "asort_str", "obj_write", "sql", "alines", "strings",
             "ascan", "ascan_str", "json_enc", "json_dec", "coll_add", "strtran", "upper_u8",
             "asort_num", "private_array"]
LUA = "/usr/bin/lua5.4"


def peer_command(name):
    """The peer of a workload: Python 3 where a name.py exists, else Lua 5.4 (name.lua)."""
    py = os.path.join(HERE, name + ".py")
    if os.path.exists(py):
        return [PYTHON, py]
    return [LUA, os.path.join(HERE, name + ".lua")]
ENV = dict(os.environ, LANG="C.UTF-8", TZ="UTC")


def timed(cmd, cwd, cpu):
    start = time.monotonic()
    out = subprocess.run(["taskset", "-c", str(cpu)] + cmd, cwd=cwd, env=ENV,
                         capture_output=True, text=True)
    elapsed = time.monotonic() - start
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({out.returncode}): {out.stderr.strip()[:400]}")
    return elapsed, out.stdout


def phases(text):
    result = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            try:
                result[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return result


def ratio(a, b):
    return f"{a / b:6.2f}" if b else "     -"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qzsh")
    ap.add_argument("--base")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=0)
    ap.add_argument("--only", default=",".join(WORKLOADS + ["tables"]))
    args = ap.parse_args()
    builds = [("qz", os.path.realpath(args.qzsh))]
    if args.base:
        builds.append(("base", os.path.realpath(args.base)))
    only = args.only.split(",")
    data = tempfile.mkdtemp(prefix="qzbench-")
    try:
        subprocess.run([PYTHON, os.path.join(HERE, "make_data.py")], cwd=data, env=ENV,
                       check=True, capture_output=True)
        print(f"{'workload':12} {'qz s':>8} {'base s':>8} {'peer s':>9} {'qz/peer':>7} {'base/qz':>7}")
        for name in (w for w in WORKLOADS if w in only):
            times = {kind: [] for kind, _ in builds + [("peer", None)]}
            for _ in range(args.runs):
                for kind, shell in builds:
                    times[kind].append(timed([shell, os.path.join(HERE, name + ".prg")], data, args.cpu)[0])
                times["peer"].append(timed(peer_command(name), data, args.cpu)[0])
            med = {k: statistics.median(v) for k, v in times.items()}
            base = med.get("base", 0)
            print(f"{name:12} {med['qz']:8.3f} {base:8.3f} {med['peer']:9.3f} {ratio(med['qz'], med['peer'])} "
                  f"{ratio(base, med['qz']) if base else '      -'}")
        if "tables" in only:
            table_phases(builds, args)
    finally:
        shutil.rmtree(data, ignore_errors=True)


def table_phases(builds, args):
    runs = {kind: [] for kind, _ in builds + [("peer", None)]}
    for _ in range(args.runs):
        for kind, shell in builds + [("peer", None)]:
            work = tempfile.mkdtemp(prefix="qztable-")
            try:
                cmd = ([shell, os.path.join(TABLES, "table_workload.prg")] if shell else
                       [PYTHON, os.path.join(TABLES, "table_workload_sqlite.py")])
                runs[kind].append(phases(timed(cmd, work, args.cpu)[1]))
            finally:
                shutil.rmtree(work, ignore_errors=True)
    names = [p for p in runs["qz"][0]]
    print(f"\n{'phase (ms)':12} {'qz':>8} {'base':>8} {'sqlite':>9} {'qz/sql':>6} {'base/qz':>7}")
    for p in names:
        med = {k: statistics.median(r.get(p, 0) for r in v) for k, v in runs.items()}
        base = med.get("base", 0)
        print(f"{p:12} {med['qz']:8.0f} {base:8.0f} {med['peer']:9.0f} {ratio(med['qz'], med['peer'])} "
              f"{ratio(base, med['qz']) if base else '      -'}")


if __name__ == "__main__":
    main()
