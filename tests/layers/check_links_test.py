#!/usr/bin/env python3
"""The link check over small planted object trees (a few sources compiled with the C++ compiler
into the folders of a fake build tree) and over the real build tree.

Usage: check_links_test.py ROOT BUILD_DIR   (ROOT's scripts/check_links.py is tested)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = BUILD = None
CXX = os.environ.get("CXX") or shutil.which("c++") or "g++"
OBJECTS = os.path.join("runtime", "CMakeFiles", "qzbase_objects.dir")


def run_check(build):
    result = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check_links.py"), build],
                            capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def planted_build(sources):
    """A fake build tree whose object folder holds each {folder/name.cpp: text} compiled."""
    tree = tempfile.TemporaryDirectory()
    for rel, text in sources.items():
        src = os.path.join(tree.name, "src", rel)
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        obj = os.path.join(tree.name, OBJECTS, rel + ".o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        subprocess.run([CXX, "-std=c++20", "-O1", "-c", src, "-o", obj], check=True)
    return tree


SHARED = "namespace qzbase { inline int shared_inline(int x) { return x * 3; } }\n"


class PlantedTrees(unittest.TestCase):
    # (what, sources, fails, what the report names)
    CASES = [
        ("a free function declared in vm and defined in builtins",
         {"vm/use.cpp": "namespace qzbase { void planted_free(); void vm_user() { planted_free(); } }",
          "builtins/def.cpp": "namespace qzbase { void planted_free() {} }"},
         True, "qzbase::planted_free()"),
        ("a member of a public class defined above its user",
         {"values/use.cpp": "namespace qzbase { struct Widget { void run(); }; void v() { Widget w; w.run(); } }",
          "tables/def.cpp": "namespace qzbase { struct Widget { void run(); }; void Widget::run() {} }"},
         True, "qzbase::Widget::run()"),
        ("data defined above its user",
         {"platform/use.cpp": "namespace qzbase { extern int planted_count; int p() { return planted_count; } }",
          "compiler/def.cpp": "namespace qzbase { int planted_count = 4; }"},
         True, "qzbase::planted_count"),
        ("a call downwards",
         {"builtins/use.cpp": "namespace qzbase { void vm_service(); void b() { vm_service(); } }",
          "vm/def.cpp": "namespace qzbase { void vm_service() {} }"},
         False, None),
        ("an inline function that every user emits itself",
         {"values/use.cpp": SHARED + "namespace qzbase { int (*keep_v)(int) = &shared_inline; }",
          "host/use.cpp": SHARED + "namespace qzbase { int (*keep_h)(int) = &shared_inline; }"},
         False, None),
        ("an allowed service",
         {"dynload/use.cpp": "namespace qzbase { struct String { String(const char*); }; void d() { String s(\"x\"); } }",
          "values/def.cpp": "namespace qzbase { struct String { String(const char*); }; String::String(const char*) {} }"},
         False, None),
        ("a member of the host's Runtime called from below",
         {"values/use.cpp": "namespace qzbase { struct Runtime { int find(); }; int i(Runtime* r) { return r->find(); } }",
          "host/def.cpp": "namespace qzbase { struct Runtime { int find(); }; int Runtime::find() { return 1; } }"},
         True, "qzbase::Runtime::find()"),
    ]

    def test_planted(self):
        for what, sources, fails, named in self.CASES:
            with self.subTest(what):
                with planted_build(sources) as tree:
                    code, out = run_check(tree)
                    self.assertEqual(code, 1 if fails else 0, out)
                    if named:
                        self.assertIn(named, out)

    def test_a_folder_outside_the_layers_fails(self):
        with planted_build({"gadgets/x.cpp": "namespace qzbase { void g() {} }"}) as tree:
            code, out = run_check(tree)
            self.assertNotEqual(code, 0, out)
            self.assertIn("gadgets", out)

    def test_no_objects_fails(self):
        with tempfile.TemporaryDirectory() as tree:
            code, out = run_check(tree)
            self.assertNotEqual(code, 0, out)


class RealTree(unittest.TestCase):
    def test_the_build_passes(self):
        code, out = run_check(BUILD)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    ROOT, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
