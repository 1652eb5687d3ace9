#!/usr/bin/env python3
"""The start-up layout script (scripts/startup_layout.py) and the fragment it writes.

- From a profile it lists the library's functions that ran, small ones first, functions as large as
  a mapping window after them, then the parts split off as unlikely; constructors and destructors
  in both their forms; names of other objects and unnamed code left out.
- A fragment it writes, full or empty (valgrind did not start), links: the default layout stays in
  force and the listed functions come first, in the order given.
- A probe that fails, or whose profile names none of the library's functions, is an error that
  names the probe and leaves no fragment; in a build (runtime/startup_layout.cmake over a planted
  probe shell that fails) it stops the build, and the same build links laid out once the shell
  runs.
- The probe programs run through this tree's shell, whose build may not lay out: a change of the
  language that breaks them fails here, not first in an optimized build.
- The library of this tree carries the laid-out section exactly when the tree lays it out.

Usage: startup_layout_test.py SOURCE_DIR C_COMPILER LIBRARY ON|OFF QZSH CMAKE GENERATOR
"""
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR, CC, LIBRARY, LAYOUT, QZSH, CMAKE, GENERATOR = sys.argv[1:8]
SOURCE_DIR, LIBRARY, QZSH = (os.path.abspath(p) for p in (SOURCE_DIR, LIBRARY, QZSH))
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


# A build that lays out one library with the tree's own CMake function; the probe's link is a second
# library of the same source.
BUILD_LISTS = """\
cmake_minimum_required(VERSION 3.16)
project(startup_layout_build C)
include(%(source)s/runtime/startup_layout.cmake)
foreach(target probe laid)
  add_library(${target} SHARED probe.c)
  target_compile_options(${target} PRIVATE -ffunction-sections)
endforeach()
qz_add_startup_layout(laid PROBE_LIBRARY probe SHELL ${PROBE_SHELL} VALGRIND ${PROBE_VALGRIND}
                      PYTHON ${PROBE_PYTHON} SCRIPT %(source)s/scripts/startup_layout.py
                      OUT ${CMAKE_BINARY_DIR}/layout.ld)
"""

# A probe shell that fails the way a program that no longer compiles does.
FAILING_SHELL = """#!/bin/sh
echo "Error 10: Syntax error. ($1, line 3)" >&2
exit 10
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

    def running_valgrind(self):
        """A valgrind that runs the program and, when it succeeds, writes the profile as callgrind would."""
        path = os.path.join(self.dir, "valgrind-run")
        write_executable(path, '#!/bin/sh\nout=${3#*=}\nshift 3\n"$@" || exit $?\ncp "%s" "$out"\n' % self.profile)
        return path

    def run_script(self, valgrind, shell="/bin/true", fails=False):
        out = os.path.join(self.dir, "layout.ld")
        result = subprocess.run([sys.executable, SCRIPT, "--valgrind", valgrind, "--shell", shell, "--probe-library",
                                 self.probe, "--out", out], stderr=subprocess.PIPE, text=True, check=False)
        self.assertEqual(result.returncode, 1 if fails else 0, result.stderr)
        if fails:
            self.assertFalse(os.path.exists(out))
            return None, result.stderr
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

    def test_failed_probe_is_an_error_naming_it(self):
        out = os.path.join(self.dir, "layout.ld")
        with open(out, "w", encoding="utf-8") as f:
            f.write("/* an earlier layout */\n")
        shell = os.path.join(self.dir, "failing-shell")
        write_executable(shell, FAILING_SHELL)
        _, error = self.run_script(self.running_valgrind(), shell, fails=True)  # the earlier fragment is gone too
        self.assertIn("startup_layout: error: probe program 1 of 2 (probe0.prg, first line '? 1') failed under "
                      "callgrind (exit status 10)", error)
        self.assertIn("Error 10: Syntax error.", error)
        self.assertIn("-DQZ_STARTUP_LAYOUT=OFF", error)

    def test_a_profile_without_the_librarys_functions_is_an_error(self):
        with open(self.profile, "w", encoding="utf-8") as f:
            f.write("ob=(1) /lib/libc.so.6\nfn=(1) strlen\n")
        _, error = self.run_script(self.fake_valgrind(0), fails=True)
        self.assertIn("names no function of libqzbase0", error)

    def test_missing_valgrind_gives_an_empty_fragment_that_links(self):
        fragment, text = self.run_script(os.path.join(self.dir, "no-such-valgrind"))
        self.assertNotIn("*(", text)
        self.assertIn("INSERT BEFORE .text;", text)
        library = self.link_with(fragment)
        sections = subprocess.run(["readelf", "-SW", library], stdout=subprocess.PIPE, check=True).stdout.decode()
        self.assertNotIn(".text.startup_layout", sections)
        self.assertRegex(sections, r"\] \.text\s")

    def test_a_failing_probe_stops_the_build(self):
        source = os.path.join(self.dir, "build-source")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(BUILD_LISTS % {"source": SOURCE_DIR})
        with open(os.path.join(source, "probe.c"), "w", encoding="utf-8") as f:
            f.write(LIBRARY_SOURCE)
        failing, working = os.path.join(self.dir, "failing-shell"), os.path.join(self.dir, "working-shell")
        write_executable(failing, FAILING_SHELL)
        write_executable(working, "#!/bin/sh\nexit 0\n")
        build = os.path.join(self.dir, "build")
        env = dict(os.environ, CCACHE_DISABLE="1")

        def build_with(shell, valgrind):
            subprocess.run([CMAKE, "-S", source, "-B", build, "-G", GENERATOR, "-DCMAKE_C_COMPILER=" + CC,
                            "-DPROBE_SHELL=" + shell, "-DPROBE_VALGRIND=" + valgrind,
                            "-DPROBE_PYTHON=" + sys.executable], stdout=subprocess.DEVNULL, env=env, check=True)
            return subprocess.run([CMAKE, "--build", build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, env=env, check=False)

        def laid_out():
            library = os.path.join(build, "liblaid.so")
            sections = subprocess.run(["readelf", "-SW", library], stdout=subprocess.PIPE, check=True).stdout
            return ".text.startup_layout" in sections.decode()

        result = build_with(failing, self.running_valgrind())
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("startup_layout: error: probe program 1 of 2", result.stdout)
        self.assertIn("Error 10: Syntax error.", result.stdout)
        self.assertFalse(os.path.exists(os.path.join(build, "liblaid.so")))
        result = build_with(working, self.running_valgrind())  # the same tree, its probe mended
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(laid_out())
        result = build_with(working, os.path.join(self.dir, "no-such-valgrind"))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("valgrind did not start", result.stdout)
        self.assertFalse(laid_out())

    def test_probe_programs_run_through_this_trees_shell(self):
        sys.path.insert(0, os.path.dirname(SCRIPT))
        sys.dont_write_bytecode = True  # no cache beside the script in the source tree
        import startup_layout  # pylint: disable=import-outside-toplevel
        env = dict(os.environ, LANG="C.UTF-8", TZ="UTC")
        for i, text in enumerate(startup_layout.PROBES):
            program = os.path.join(self.dir, "probe%d.prg" % i)
            with open(program, "w", encoding="utf-8") as f:
                f.write(text)
            run = subprocess.run([QZSH, program], cwd=self.dir, env=env, capture_output=True, text=True, check=False)
            self.assertEqual((run.returncode, run.stderr), (0, ""), "probe%d.prg" % i)
            self.assertNotEqual(run.stdout, "")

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
