#!/usr/bin/env python3
"""The check of the names that notes cite, over a small planted tree with one note per case: a
name the tree lacks fails it, with the note's file and line; names the tree has, and what only
looks like code (commands, options, messages, bytes), pass. So does the other way round: code that
cites a rule of docs/storage.md or docs/calls.md that the note lacks fails it. (CTest docs.names
runs the check on the real tree.)

Usage: check_doc_names_test.py ROOT   (the repository, whose scripts/check_doc_names.py is tested)
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = None

# The planted tree: a class with members, free functions, names that only comments and string
# literals hold, a unit test, a language test and a CTest registered by name.
TREE = {
    "runtime/tables/ledger.h": """#pragma once
namespace qzbase {
// ghost_in_comment: a word of a comment only
class LedgerFile {
 public:
  LedgerFile();
  ~LedgerFile();
  void post(int amount);
  static int open_count;
  /* LedgerFile::ghost_member was here */
};
struct LedgerHooks {
  void (*on_post)(int);
};
#define QZ_LEDGER_CHECK 1
}  // namespace qzbase
""",
    "runtime/tables/ledger.cpp": """#include "tables/ledger.h"
namespace qzbase {
LedgerFile::LedgerFile() = default;
LedgerFile::~LedgerFile() = default;
void LedgerFile::post(int amount) { (void)amount; }
void settle_ledger() {
  const char* text = R"(raw_string_only(LedgerFile::raw_member))";
  const char* other = "string_only_name";
  int large = 1'000'000;
}
}  // namespace qzbase
""",
    "tests/tables/ledger_test.cpp": "TEST(LedgerFile, PostsTheAmount) {}\nTEST_F(LedgerFixture, ReopensTheLedger) {}\n",
    "tests/lang/tables/ledger_walk.prg": "? 1\n",
    "tests/lang/tables/ledger_walk.out": "1\n",
    "tests/CMakeLists.txt": "add_test(NAME style.ledger COMMAND true)\nadd_test(NAME lang.tables.${x} COMMAND true)\n"
                            "add_subdirectory(old/ledger_cases)\n",
    "runtime/CMakeLists.txt": "add_library(ledger_probe SHARED)\nset(out ${CMAKE_CURRENT_BINARY_DIR}/ledger.ld)\n",
    "scripts/ledger_faults.py": "# gone_from_script: a comment line\nLEDGER_SEED = 1\n",
    "fuzz/ledger_fuzz.cpp": "",
}

# (what, note text, whether it fails, what the report names). Each note is docs/note.md.
CASES = [
    ("a member defined out of line", "`LedgerFile::post` posts.", False, None),
    ("a destructor", "`LedgerFile::~LedgerFile` closes.", False, None),
    ("a static data member named in its class", "`LedgerFile::open_count`", False, None),
    ("a field of a struct of hooks", "`LedgerHooks::on_post`", False, None),
    ("a member the class lacks", "`LedgerFile::rewrite` writes again.", True,
     "docs/note.md:1: `LedgerFile::rewrite`: no such member"),
    ("a member named only in a comment", "x\n\n`LedgerFile::ghost_member`", True,
     "docs/note.md:3: `LedgerFile::ghost_member`"),
    ("a member named only in a raw string", "`LedgerFile::raw_member`", True, "LedgerFile::raw_member"),
    ("a class the tree lacks", "`LedgerBook::post`", True, "LedgerBook::post"),
    ("a qualified call with its arguments", "`LedgerFile::post(10)`", False, None),
    ("an alias the note writes", "With `using Book = LedgerFile;`, `Book::post()` posts.", False, None),
    ("the standard library", "`std::set_terminate`", False, None),
    ("a free function", "`settle_ledger()` and `settle_ledger`", False, None),
    ("a function name only in a comment", "`ghost_in_comment`", True, "`ghost_in_comment`: no such name"),
    ("a name only in a string literal", "`string_only_name`", True, "string_only_name"),
    ("a name only in a script's comment", "`gone_from_script`", True, "gone_from_script"),
    ("a name of a script", "`LEDGER_SEED` is not QZ_; `ledger_faults` is a file's stem", False, None),
    ("a type of two parts that is gone", "`LedgerBook` holds the rows.", True, "`LedgerBook`"),
    ("a k-constant that is gone", "`kLedgerRows`", True, "kLedgerRows"),
    ("a QZ_ macro, and one that is gone", "`QZ_LEDGER_CHECK`, `QZ_LEDGER_GONE=1`", True, "`QZ_LEDGER_GONE`"),
    ("language words, options, messages and bytes",
     "`PACK`, `SEEK()`, `RECCOUNT()`, `SET EXCLUSIVE`, `LOCK_SH`, `--codepage utf-8`, `_NullFlags`, "
     "`\"Index file is corrupted.\"`, `51 7A 62 64`, `qzsh`, `pwrite`, `Add`, `Item(key)`, `.cdx`, "
     "`n~old.*`, `YYYYMMDD`, `e.ErrorNo`, `Json.Decode`, `name.prg`, `x = 1`", False, None),
    ("names inside a code block", "```prg\nx = LedgerBook::post()\n```\n\n```text\nno_such_name\n```", False,
     None),
    ("a path from the root", "`runtime/tables/ledger.cpp`, `tests/lang/tables/`", False, None),
    ("a path from runtime/", "`tables/ledger.h`", False, None),
    ("a path that is gone", "See `runtime/tables/ledger_old.cpp`.", True,
     "docs/note.md:1: `runtime/tables/ledger_old.cpp`: no such file"),
    ("a path in a command", "`scripts/ledger_faults.py --seed 3` and `scripts/gone.py ARGS`", True, "scripts/gone.py"),
    ("a path in a build tree or outside", "`build/asan/tests/test_tables`, `/usr/bin/time`, `HOME/.qz`", False, None),
    ("paths the build makes", "`runtime/ledger.ld` and `runtime/ledger_probe`", False, None),
    ("a path the build does not make", "`tests/ledger_cases/`", True, "`tests/ledger_cases/`: no such file"),
    ("a pattern that matches", "`tests/lang/<feature>/` and `fuzz/<name>_fuzz.cpp`", False, None),
    ("a pattern that matches nothing", "`bench/<name>_bench.cpp`", True, "bench/<name>_bench.cpp"),
    ("a path of a sh block", "```sh\nscripts/ledger_faults.py && scripts/missing.sh\n```", True,
     "docs/note.md:2: `scripts/missing.sh`"),
    ("links from the note's folder", "[ledger](../runtime/tables/ledger.h), [top](#top), [web](https://x.org/a)",
     False, None),
    ("a link that is gone", "[ledger](ledger.md)", True, "`ledger.md`: no such file"),
    ("a bare source file", "`ledger.cpp` and `ledger_faults.py`", False, None),
    ("a bare source file that is gone", "`ledger_old.cpp`", True, "`ledger_old.cpp`: no such file"),
    ("a GoogleTest name", "`LedgerFile.PostsTheAmount` and `LedgerFixture.ReopensTheLedger`", False, None),
    ("a GoogleTest name that is gone", "`LedgerFile.PostsTwice`", True, "`LedgerFile.PostsTwice`: no such test"),
    ("a GoogleTest name of a suite that is gone", "`LedgerBook.PostsTheAmount`", True, "LedgerBook.PostsTheAmount"),
    ("CTest names", "`lang.tables.ledger_walk`, `style.ledger`, `lang.<feature>.<name>`", False, None),
    ("a language test that is gone", "`lang.tables.ledger_run`", True, "`lang.tables.ledger_run`: no such test"),
    ("a CTest name that is gone", "`style.ledger_gone`", True, "style.ledger_gone"),
]


# The notes whose rules code cites: two rules each, numbered as the real notes number them.
RULE_NOTES = {
    "docs/calls.md": "# Calls\n\n**1. A rule.** Text.\nTests: `x`.\n\n**2. Another.** Text.\n",
    "docs/storage.md": "# Storage\n\n### The table file\n\n**1. A rule.** Text.\n\n**2. Another.**\n",
}

# (what, code citing rules, whether it fails, what the report names). The code is
# runtime/tables/rules.cpp.
RULE_CASES = [
    ("rules the notes have", "// Keeps calls rule 2 (docs/calls.md).\n// Keeps storage rule 1 and storage rule 2.\n",
     False, None),
    ("a calls rule the note lacks", "int x;\n// Keeps calls rule 1, calls rule 3 (docs/calls.md).\n", True,
     "runtime/tables/rules.cpp:2: `calls rule 3`: no such rule in docs/calls.md"),
    ("a storage rule the note lacks", "/* storage rule 12 */", True, "`storage rule 12`: no such rule"),
    ("a rule cited in a string literal", "const char* why = \"calls rule 0\";\n", True, "`calls rule 0`"),
    ("rules of no note, and a rule number in prose", "// an ordering rule 7; the storage rules hold\n", False,
     None),
]


def planted_tree(note, extra=()):
    tree = tempfile.TemporaryDirectory()
    for rel, body in list(TREE.items()) + [("docs/note.md", note)] + list(extra):
        path = os.path.join(tree.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
    return tree


def run_check(*args):
    result = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check_doc_names.py"), *args],
                            capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class PlantedNotes(unittest.TestCase):
    def test_cases(self):
        for what, note, fails, named in CASES:
            with self.subTest(what), planted_tree(note) as tree:
                code, out = run_check(tree)
                self.assertEqual(code, 1 if fails else 0, out)
                if named:
                    self.assertIn(named, out)

    def test_rule_citations(self):
        for what, code, fails, named in RULE_CASES:
            extra = list(RULE_NOTES.items()) + [("runtime/tables/rules.cpp", code)]
            with self.subTest(what), planted_tree("", extra) as tree:
                code_, out = run_check(tree)
                self.assertEqual(code_, 1 if fails else 0, out)
                if named:
                    self.assertIn(named, out)

    def test_rule_of_a_missing_note(self):
        with planted_tree("", [("runtime/tables/rules.cpp", "// Keeps calls rule 1 (docs/calls.md).\n")]) as tree:
            code, out = run_check(tree)
        self.assertEqual(code, 1, out)
        self.assertIn("`calls rule 1`: no such rule in docs/calls.md", out)

    def test_every_fault_is_reported(self):
        note = "`LedgerFile::gone`\n`ledger_gone_function`\n`runtime/gone.h`\n`LedgerFile.Gone`\n"
        with planted_tree(note) as tree:
            code, out = run_check(tree)
        self.assertEqual(code, 1)
        for line in range(1, 5):
            self.assertIn(f"docs/note.md:{line}: ", out)
        self.assertIn("4 cited names not found", out)


if __name__ == "__main__":
    ROOT = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=1)
