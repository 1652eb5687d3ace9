#!/usr/bin/env python3
"""The start-up layout script (scripts/startup_layout.py) and the fragment it writes.

- From a profile it lists the library's functions that ran, small ones first, functions as large as
  a mapping window after them, then the parts split off as unlikely; constructors and destructors
  in both their forms; names of other objects and unnamed code left out.
- A fragment it writes, full or empty (the probe failed), links: the default layout stays in force
  and the listed functions come first, in the order given.
- The library of this tree carries the laid-out section exactly when the tree lays it out.

Usage: startup_layout_test.py SOURCE_DIR C_COMPILER LIBRARY ON|OFF
"""
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, CC, LIBRARY, LAYOUT = sys.argv[1:5]
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "startup_layout.py")

# A profile as callgrind writes it: objects and functions named once, then by number; 'N marks a
# recursion level.
PROFILE = """\
ob=(1) /lib/libc.so.6
fn=(1) strlen
ob=(2) /build/runtime/probe/libqzbase0.so.0
fn=(2) small_two
cfn=(3) big_one
cob=(1)
cfn=(1)
fn=(3)
fn=(4) _ZN2qz3BoxC1Ev
fn=(5) small_one'2
fn=(6) 0x0000000000012345
fn=(2)
fn=(7) _ZN2qz3BoxD2Ev
"""

# The probe library's functions: big_one is larger than a 64 KB window.
LIBRARY_SOURCE = """\
__attribute__((noinline)) int small_one(int x) { return x + 1; }
__attribute__((noinline)) int small_two(int x) { return x * 3; }
__attribute__((noinline)) int big_one(int x) { __asm__ volatile(".fill 70000, 1, 0x90"); return x - 1; }
__attribute__((noinline)) int never_run(int x) { return x / 7; }
int entry(int x) { return small_one(x) + small_two(x) + big_one(x) + never_run(x); }
"""


def write_executable(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class StartupLayout(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.profile = os.path.join(self.dir, "profile.cg")
        with open(self.profile, "w", encoding="utf-8") as f:
            f.write(PROFILE)
        source = os.path.join(self.dir, "probe.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(LIBRARY_SOURCE)
        self.objects = os.path.join(self.dir, "probe.o")
        subprocess.run([CC, "-O2", "-fPIC", "-ffunction-sections", "-c", source, "-o", self.objects], check=True)
        self.probe = os.path.join(self.dir, "libprobe.so")
        subprocess.run([CC, "-shared", self.objects, "-o", self.probe], check=True)

    def tearDown(self):
        self.tmp.cleanup()

    def fake_valgrind(self, exit_code):
        """A valgrind that writes the profile where callgrind would, and exits with exit_code."""
        path = os.path.join(self.dir, "valgrind")
        write_executable(path, '#!/bin/sh\nfor a in "$@"; do case "$a" in --callgrind-out-file=*) cp "%s" "${a#*=}";; esac; done\n'
                         'exit %d\n' % (self.profile, exit_code))
        return path

    def run_script(self, valgrind):
        out = os.path.join(self.dir, "layout.ld")
        subprocess.run([sys.executable, SCRIPT, "--valgrind", valgrind, "--shell", "/bin/true", "--probe-library",
                        self.probe, "--out", out], check=True, stderr=subprocess.PIPE)
        with open(out, encoding="utf-8") as f:
            return out, f.read()

    def link_with(self, fragment):
        library = os.path.join(self.dir, "liblaid.so")
        subprocess.run([CC, "-shared", self.objects, "-Wl,-T," + fragment, "-o", library], check=True)
        return library

    def symbols_in_address_order(self, library):
        out = subprocess.run(["nm", "-n", "--defined-only", library], stdout=subprocess.PIPE, check=True).stdout.decode()
        return [line.split()[2] for line in out.splitlines() if len(line.split()) == 3]

    def test_profile_gives_the_order(self):
        _, text = self.run_script(self.fake_valgrind(0))
        patterns = re.findall(r"\*\((\.text[^)]*)\)", text)
        own = [p for p in patterns if p.startswith(".text.") and not p.startswith((".text.startup.", ".text.exit.",
                                                                                     ".text.hot.", ".text.unlikely."))]
        self.assertEqual(own, [".text.small_two", ".text._ZN2qz3BoxC1Ev", ".text._ZN2qz3BoxC2Ev", ".text.small_one",
                               ".text._ZN2qz3BoxD2Ev", ".text._ZN2qz3BoxD1Ev", ".text.big_one"])
        unlikely = [p for p in patterns if p.startswith(".text.unlikely.")]
        self.assertEqual(patterns[-len(unlikely):], unlikely)  # the unlikely parts come last
        self.assertNotIn("strlen", text)
        self.assertNotIn("0x0000000000012345", text)
        self.assertIn("INSERT BEFORE .text;", text)

    def test_fragment_links_and_places_the_functions_first(self):
        fragment, _ = self.run_script(self.fake_valgrind(0))
        library = self.link_with(fragment)
        sections = subprocess.run(["readelf", "-SW", library], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertIn(".text.startup_layout", sections)
        self.assertRegex(sections, r"\] \.text\s")  # the default layout's own code section is still there
        order = [s for s in self.symbols_in_address_order(library) if s in ("small_one", "small_two", "big_one",
                                                                             "never_run")]
        self.assertEqual(order[:3], ["small_two", "small_one", "big_one"])
        self.assertEqual(order[3], "never_run")

    def test_failed_probe_gives_an_empty_fragment_that_links(self):
        fragment, text = self.run_script(self.fake_valgrind(1))
        self.assertNotIn("*(", text)
        library = self.link_with(fragment)
        sections = subprocess.run(["readelf", "-SW", library], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertNotIn(".text.startup_layout", sections)
        self.assertRegex(sections, r"\] \.text\s")

    def test_missing_valgrind_gives_an_empty_fragment(self):
        _, text = self.run_script(os.path.join(self.dir, "no-such-valgrind"))
        self.assertNotIn("*(", text)
        self.assertIn("INSERT BEFORE .text;", text)

    def test_this_trees_library(self):
        sections = subprocess.run(["readelf", "-SW", LIBRARY], stdout=subprocess.PIPE, check=True).stdout.decode()
        if LAYOUT == "ON":
            self.assertIn(".text.startup_layout", sections)
            size = int(re.search(r"\.text\.startup_layout\s+PROGBITS\s+\S+\s+\S+\s+(\S+)", sections).group(1), 16)
            self.assertGreater(size, 64 * 1024)  # hundreds of functions ran
        else:
            self.assertNotIn(".text.startup_layout", sections)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
