# Runs threads_output_capture.prg (threads printing lines with ? while the main program starts,
# reads and ends output captures) several times and checks each run: every line the threads print
# is whole wherever it goes, and goes to one place: standard output (once) or a capture; what each
# capture held when read is whole lines, a flushed capture went out in one piece, and the lines of
# a dropped capture are not on standard output.
# Usage: threads_output_capture.py QZSH [RUNS]
import os
import re
import subprocess
import sys
import tempfile

QZSH = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
THREADS = 3
LINES = 2000
PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "threads_output_capture.prg")


def check_run(folder):
    kept = os.path.join(folder, "kept.txt")
    run = subprocess.run([QZSH, PROGRAM, kept, str(THREADS), str(LINES)], capture_output=True, timeout=600)
    problems = []
    if run.returncode != 0 or run.stderr:
        problems.append("exit %d, error output %r" % (run.returncode, run.stderr[:500]))
        return problems
    screen = run.stdout.decode("utf-8")
    captured = open(kept, encoding="utf-8").read()
    expected = {"line %d %d of %d end" % (t, i, LINES) for t in range(1, THREADS + 1) for i in range(1, LINES + 1)}
    if screen and not screen.endswith("\n"):
        problems.append("standard output ends inside a line: %r" % screen[-80:])
    on_screen = {}
    for line in screen.split("\n")[:-1]:
        if line not in expected:
            problems.append("broken line on standard output %r" % line)
        on_screen[line] = on_screen.get(line, 0) + 1
    for line, count in on_screen.items():
        if count > 1:
            problems.append("%r appears %d times on standard output" % (line, count))
    # What a capture held when read is whole lines; a flushed one went out in one piece at a line
    # start, a dropped one's lines are nowhere else. (Lines printed between the reading of a capture
    # and its OB_END_CLEAN go with it unseen.)
    for chunk, end in re.findall(r"(.*?)--(flush|clean)\n", captured, re.S):
        if chunk and not chunk.endswith("\n"):
            problems.append("capture ends inside a line: %r" % chunk[-80:])
            continue
        lines = chunk.split("\n")[:-1]
        broken = [line for line in lines if line not in expected]
        if broken:
            problems.append("capture holds broken line %r" % broken[0])
        elif end == "flush":
            if chunk and not screen.startswith(chunk) and "\n" + chunk not in screen:
                problems.append("flushed capture not written out whole: %r" % chunk[:80])
        else:
            for line in lines:
                if line in on_screen:
                    problems.append("dropped line %r is on standard output" % line)
    return problems


def main():
    failed = 0
    for number in range(1, RUNS + 1):
        with tempfile.TemporaryDirectory(prefix="qz_output_capture_") as folder:
            problems = check_run(folder)
        if problems:
            failed += 1
            print("run %d: %d problems, the first: %s" % (number, len(problems), "; ".join(problems[:5])))
    print("%d runs, %d failed" % (RUNS, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
