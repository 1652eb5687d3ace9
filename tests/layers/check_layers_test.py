#!/usr/bin/env python3
"""The layer check over small planted trees (each a vm header and one source in some folder) and
over the real tree: upward includes and members defined above their class's folder fail it.

Usage: check_layers_test.py ROOT   (the repository, whose scripts/check_layers.py is tested)
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = None

VM_HEADER = """#pragma once
namespace qzbase {
class Foo {
 public:
  Foo();
  void bar();
  static int count;
};
struct Plain : public Base {
  int size() const;
};
}  // namespace qzbase
"""

PUBLIC_HEADER = """#pragma once
namespace qzbase {
class QZ_EXPORT Runtime {
 public:
  void init();
};
}  // namespace qzbase
"""


def run_check(root):
    result = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check_layers.py"), root],
                            capture_output=True, text=True)
    return result.returncode, result.stdout


def planted_tree(folder, name, text):
    """A tree with runtime/vm/foo.h, runtime/include/qzbase.h, an empty runtime/builtins/library.h
    and runtime/<folder>/<name>."""
    tree = tempfile.TemporaryDirectory()
    for rel, body in (("runtime/vm/foo.h", VM_HEADER), ("runtime/include/qzbase.h", PUBLIC_HEADER),
                      ("runtime/builtins/library.h", ""), (f"runtime/{folder}/{name}", text)):
        path = os.path.join(tree.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
    os.makedirs(os.path.join(tree.name, "shell"), exist_ok=True)
    return tree


class PlantedTrees(unittest.TestCase):
    # (what, folder, file, text, fails, what the report names)
    CASES = [
        ("a member defined above", "builtins", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nvoid Foo::bar() {}\n}\n', True,
         "runtime/builtins/foo.cpp:3: Foo::bar is defined in builtins, above vm"),
        ("a constructor defined above", "compiler", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nFoo::Foo() = default;\n}\n', True,
         "Foo::Foo is defined in compiler, above vm"),
        ("a static data member defined above", "host", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nint Foo::count = 0;\n}\n', True, "Foo::count"),
        ("a namespace-qualified definition", "objects", "foo.cpp",
         '#include "vm/foo.h"\nqzbase::Foo::Foo() {}\n', True, "Foo::Foo is defined in objects"),
        ("the return type on the line before", "tables", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nint\nPlain::size() const { return 0; }\n}\n', True,
         "foo.cpp:4: Plain::size"),
        ("a member defined in its own folder", "vm", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nvoid Foo::bar() {}\nint Foo::count = 0;\n}\n', False, None),
        ("a member defined below its class", "values", "foo.cpp",
         'namespace qzbase {\nvoid Foo::bar() {}\n}\n', False, None),
        ("a class of the same name declared in the source itself", "builtins", "foo.cpp",
         'namespace qzbase {\nnamespace {\nclass Foo {\n  void bar();\n};\nvoid Foo::bar() {}\n}\n}\n', False, None),
        ("a call of a static member inside a body", "builtins", "foo.cpp",
         '#include "vm/foo.h"\nnamespace qzbase {\nvoid run() {\n  Foo::bar();\n  int n = Foo::count;\n}\n}\n',
         False, None),
        ("a member of the public header's class defined by the host", "host", "runtime.cpp",
         '#include <qzbase.h>\nnamespace qzbase {\nvoid Runtime::init() {}\n}\n', False, None),
        ("an upward include", "vm", "bar.cpp", '#include "builtins/library.h"\n', True,
         "vm may not include builtins/library.h"),
    ]

    def test_cases(self):
        for what, folder, name, text, fails, report in self.CASES:
            with self.subTest(what), planted_tree(folder, name, text) as root:
                status, out = run_check(root)
                self.assertEqual(status, 1 if fails else 0, out)
                if report:
                    self.assertIn(report, out)


class RealTree(unittest.TestCase):
    def test_passes(self):
        status, out = run_check(ROOT)
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
