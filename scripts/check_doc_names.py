#!/usr/bin/env python3
"""Every code name that the tree's Markdown files cite exists in the tree.

A note that names `DbfFile::update`, `tests/lang/tables/kill_writes.py` or
`lang.indexes.index_write_faults` sends its reader there; a rename that leaves the note behind
sends the reader nowhere. This check reads every *.md file of the tree (build trees aside) and
looks up what it cites:

- paths whose first folder is one of the tree's (runtime/, tests/, scripts/, ...) or one of
  runtime/'s folders (tables/dbf_file.cpp), in inline code, in sh blocks and as link targets;
  relative link targets from the Markdown file's own folder. A part in <angle brackets> or a *
  is a pattern that must match at least one path. A path the build makes counts as present: a
  target, or a file or folder of ${CMAKE_CURRENT_BINARY_DIR}, that the CMake files of its folder
  name.
- qualified C++ names (`IndexFile::commit_change`): an out-of-line definition or a qualified use
  in code, or the member's name inside the body of the class, struct, enum or namespace. A
  `using Name = Type` that the note itself writes lets `Name::member` stand for the type's.
- unqualified names in inline code that can only be code: snake_case (`write_after_parents`),
  names of two or more capitalised parts (`VmOpFusedType`) or a k-prefix (`kRules`), and
  QZ_ macros and variables. They must occur in code (C++ with its comments and string literals
  taken out; CMake, Python and shell files without their comment lines), or be the stem of a
  file of the tree.
- bare file names with a source extension (`kill_writes.py`): a file of that name in the tree.
- test names: GoogleTest `Suite.Name` pairs and CTest names (`lang.tables.kill_writes`,
  `style.format`). They are looked up among the TEST macros of the tree, the literal
  add_test names and the language tests (tests/lang/<folder>/<name>.out); with BUILD_DIR,
  among every test that CTest lists there, and without it also the language tests' runs with
  the fast paths off.

The other way round, code that says it keeps a rule of a note ("Keeps storage rule 4
(docs/storage.md)", "calls rule 9") names one the note has: each "storage rule N" and "calls rule N"
in the tree's code, comments included, must find a rule numbered N (a paragraph opening with
**N.) in docs/storage.md or docs/calls.md.

What is not code is left alone: words in capitals (the language's commands and functions,
system constants), single lower-case words, options, quoted messages, bytes of a file format,
names starting with an underscore, and everything inside code blocks other than sh paths.

Usage: check_doc_names.py ROOT [BUILD_DIR [CTEST]]   (CTEST: the ctest program, by default the one
on PATH)
Prints each name that is not found and each rule cited that its note lacks, FILE:LINE first, and
exits 1 if there is one.
"""
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys

# The tree's own top folders, and runtime/'s folders (cited without the runtime/ prefix).
TOP_FOLDERS = {"runtime", "tests", "scripts", "bench", "fuzz", "samples", "docs", "shell", ".ci"}
C_EXTENSIONS = {".cpp", ".h", ".hpp", ".cc", ".c", ".inc", ".y"}
SCRIPT_EXTENSIONS = {".py", ".sh", ".cmake"}
# A bare file name with one of these extensions names a file of the tree.
SOURCE_EXTENSIONS = C_EXTENSIONS | SCRIPT_EXTENSIONS
# Files whose own text would otherwise count as the tree's code: this check and its test.
SELF = {os.path.join("scripts", "check_doc_names.py"), os.path.join("tests", "docs", "check_doc_names_test.py")}

IDENT = r"~?[A-Za-z_][A-Za-z0-9_]*"
QUALIFIED_RE = re.compile(rf"^{IDENT}(?:::{IDENT})+$")
SINGLE_RE = re.compile(rf"^{IDENT}$")
PLACEHOLDER = r"<[A-Za-z_ -]+>"
DOTTED_RE = re.compile(rf"^(?:[A-Za-z_][A-Za-z0-9_]*|{PLACEHOLDER})(?:\.(?:[A-Za-z_][A-Za-z0-9_]*|{PLACEHOLDER}))+$")
WORD_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# The notes whose numbered rules code cites, by the word that comes before "rule N".
RULE_NOTES = {"storage": os.path.join("docs", "storage.md"), "calls": os.path.join("docs", "calls.md")}
RULE_CITATION_RE = re.compile(r"\b(" + "|".join(RULE_NOTES) + r")\s+rule\s+(\d+)\b")
RULE_HEAD_RE = re.compile(r"^\*\*(\d+)\.", re.M)


def is_build_tree(path):
    return os.path.exists(os.path.join(path, "CMakeCache.txt"))


def walk_tree(root):
    """Relative paths of the tree's files, .git and build trees left out."""
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if d != ".git" and not (rel_folder == "." and d == "build")
                         and not is_build_tree(os.path.join(folder, d)))
        for name in sorted(files):
            yield os.path.normpath(os.path.join(rel_folder, name))


C_TOKEN_RE = re.compile(r"""//[^\n]*|/\*.*?\*/"""
                        r"""|(?<!\w)(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)\""""
                        r"""|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|\b[0-9][0-9A-Za-z_'.]*""", re.S)


def strip_c(text):
    """C++ text with comments, string and character literals blanked (line breaks kept)."""

    def blank(m):
        token = m.group(0)
        if token[0].isdigit():
            return token.replace("'", "")  # digit separators: 1'000'000
        kept = "\n" * token.count("\n")
        return kept if token[0] == "/" else '""' + kept

    return C_TOKEN_RE.sub(blank, text)


def strip_script(text):
    """A CMake, Python or shell text without its comment lines."""
    return "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))


TYPE_HEAD_RE = re.compile(r"\b(?:class|struct|union|enum|namespace)\s+(?:class\s+|struct\s+)?(?:QZ_EXPORT\s+)?"
                          r"([A-Za-z_]\w*)\b[^;{}()=]*\{")
ALIAS_RE = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=\s*(?:typename\s+)?([A-Za-z_][\w:]*)")
QUALIFIED_USE_RE = re.compile(r"\b([A-Za-z_]\w*)\s*::\s*(~?\s*[A-Za-z_]\w*)")


BRACE_RE = re.compile(r"[{}]")


def body_end(text, start):
    """The index after the brace that closes the one at start."""
    depth = 0
    for m in BRACE_RE.finditer(text, start):
        depth += 1 if m.group(0) == "{" else -1
        if depth == 0:
            return m.end()
    return len(text)


class Tree:
    """What the tree holds: its files, the words of its code, its classes' members, its tests."""

    def __init__(self, root, build_dir=None, ctest="ctest"):
        self.root = root
        self.files = set(walk_tree(root))
        self.basenames = {os.path.basename(f) for f in self.files}
        self.stems = {os.path.splitext(name)[0] for name in self.basenames}
        self.extensions = {os.path.splitext(name)[1] for name in self.basenames} - {""}
        self.words = set()
        self.qualified = set()
        self.members = {}
        self.aliases = {}
        self.products = {}
        self.test_names = set()
        self.rule_citations = []  # (file, line, note word, number)
        for rel in sorted(self.files):
            if rel in SELF:
                continue
            ext = os.path.splitext(rel)[1]
            base = os.path.basename(rel)
            if ext not in C_EXTENSIONS and ext not in SCRIPT_EXTENSIONS and base != "CMakeLists.txt":
                continue
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in RULE_CITATION_RE.finditer(text):
                self.rule_citations.append((rel, line_of(text, m.start()), m.group(1), int(m.group(2))))
            if ext in C_EXTENSIONS:
                self.read_c(text, rel)
            else:
                code = strip_script(text)
                self.words.update(WORD_RE.findall(code))
                if base == "CMakeLists.txt" or ext == ".cmake":
                    self.read_cmake(code, os.path.dirname(rel))
        self.read_language_tests(slow_paths=not build_dir)
        if build_dir:
            self.read_ctest(build_dir, ctest)
        self.groups = {name.split(".")[0].split("/")[-1] for name in self.test_names}

    def read_c(self, text, rel):
        code = strip_c(text)
        words = set(WORD_RE.findall(code))
        self.words.update(words)
        for a, b in QUALIFIED_USE_RE.findall(code):
            self.qualified.add((a, b.replace(" ", "")))
        for m in TYPE_HEAD_RE.finditer(code):
            body = self.members.setdefault(m.group(1), set())
            if m.group(0).startswith("namespace"):
                body.update(words)  # a namespace's members: the words of the files that open it
                continue
            end = body_end(code, m.end() - 1)
            body.update(WORD_RE.findall(code[m.end():end]))
            body.update("~" + w for w in re.findall(r"~\s*([A-Za-z_]\w*)", code[m.end():end]))
        for alias, target in ALIAS_RE.findall(code):
            self.aliases.setdefault(alias, set()).add(target.split("::")[-1])
        if rel.startswith("tests" + os.sep) or rel.startswith("fuzz" + os.sep):
            for suite, name in re.findall(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)",
                                          code):
                self.test_names.add(f"{suite}.{name}")

    def read_cmake(self, code, folder):
        for name in re.findall(r"add_test\s*\(\s*NAME\s+([^\s)]+)", code):
            if "$" not in name:
                self.test_names.add(name)
        # What the build makes in this folder: the first argument of a command (a target), and the
        # files and folders named in its binary folder.
        made = self.products.setdefault(folder, set())
        made.update(re.findall(r"\b\w+\s*\(\s*([\w.-]+)", code))
        made.update(re.findall(r"\$\{CMAKE_CURRENT_BINARY_DIR\}/([\w.-]+)", code))

    def read_language_tests(self, slow_paths):
        """lang.<folder>.<name> for each expected output; without a build tree to ask, also the run
        with the fast paths off that tests/lang/CMakeLists.txt adds where no .env is given."""
        for rel in self.files:
            parts = rel.split(os.sep)
            if parts[:2] == ["tests", "lang"] and rel.endswith(".out") and len(parts) > 3:
                stem = parts[2:-1] + [parts[-1][:-4]]
                self.test_names.add(".".join(["lang"] + stem))
                if slow_paths and rel[:-4] + ".env" not in self.files:
                    self.test_names.add(".".join(["lang", "slow_paths"] + stem))

    def read_ctest(self, build_dir, ctest):
        result = subprocess.run([ctest, "--test-dir", build_dir, "--show-only=json-v1"], capture_output=True,
                                text=True, check=True)
        for test in json.loads(result.stdout).get("tests", []):
            self.test_names.add(test["name"])

    # Lookups -------------------------------------------------------------------------------------

    def has_member(self, owner, member, seen=None):
        seen = seen or set()
        if owner in seen:
            return False
        seen.add(owner)
        if (owner, member) in self.qualified or member in self.members.get(owner, ()):
            return True
        return any(self.has_member(target, member, seen) for target in self.aliases.get(owner, ()))

    def has_word(self, word):
        return word in self.words or word in self.stems

    def has_test(self, name):
        if "<" in name:
            pattern = re.compile(r"\.".join("[^.]+" if part.startswith("<") else re.escape(part)
                                             for part in name.split(".")))
            return any(pattern.fullmatch(t) for t in self.test_names)
        if name in self.test_names:
            return True
        # A parameterised GoogleTest: Prefix/Suite.Name/Parameter.
        return any(re.fullmatch(rf"(?:\w+/)?{re.escape(name)}(?:/\w+)?", t) for t in self.test_names)

    def is_rooted_path(self, word, here):
        """A word that starts with one of the tree's folders, one of runtime/'s or one beside the
        note."""
        if "/" not in word:
            return False
        first = word.split("/")[0]
        if first in ("", "build"):
            return False  # an absolute path, or one in a build tree
        return first in TOP_FOLDERS or first in (".", "..") or any(
            os.path.isdir(os.path.join(self.root, base, first)) for base in ("runtime", here))

    def has_path(self, path, here):
        """A path of the tree: from the note's folder where it starts with ./ or ../, else from the
        root, from runtime/ or (a link) from the note's folder."""
        path = path.rstrip("/")
        bases = [here] if path.split("/")[0] in (".", "..") else ["", "runtime", here]
        if "<" in path or "*" in path:
            pattern = re.sub(PLACEHOLDER, "*", path)
            for base in bases:
                full = os.path.normpath(os.path.join(base, pattern))
                if any(fnmatch.fnmatchcase(f, full) or fnmatch.fnmatchcase(f, full + os.sep + "*") for f in self.files):
                    return True
            return False
        for base in bases:
            full = os.path.normpath(os.path.join(self.root, base, path))
            if os.path.exists(full) and not os.path.relpath(full, self.root).startswith(".."):
                return True
        # A path the build makes, named by the CMake files of its folder.
        folder, _, last = os.path.normpath(path).rpartition(os.sep)
        return any(last in self.products.get(os.path.normpath(os.path.join(base, folder)), ())
                   for base in bases)


# Reading the notes -------------------------------------------------------------------------------

FENCE_RE = re.compile(r"^( {0,3})(`{3,}|~{3,})\s*([\w+-]*)[^\n]*\n(.*?)^\1\2[`~]*\s*$", re.S | re.M)
SPAN_RE = re.compile(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", re.S)
LINK_RE = re.compile(r"\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def cited(text):
    """(line, kind, token) of what a note cites: 'code' for inline code, 'path' for words of sh
    blocks, 'link' for link targets."""
    found = []
    shell_languages = {"sh", "bash", "shell", "console"}
    masked = list(text)
    for m in FENCE_RE.finditer(text):
        if m.group(3) in shell_languages:
            for w in re.finditer(r"\S+", m.group(4)):
                found.append((line_of(text, m.start(4) + w.start()), "path", w.group(0)))
        for k in range(m.start(), m.end()):
            if masked[k] != "\n":
                masked[k] = " "
    rest = "".join(masked)
    for m in SPAN_RE.finditer(rest):
        found.append((line_of(rest, m.start()), "code", " ".join(m.group(2).split())))
    spans_masked = SPAN_RE.sub(lambda m: " " * len(m.group(0)), rest)
    for m in LINK_RE.finditer(spans_masked):
        found.append((line_of(spans_masked, m.start()), "link", m.group(1)))
    return found


def code_names(tree, token, here):
    """(kind, name) pairs that an inline code token cites, each kind a lookup."""
    out = []
    t = token.rstrip(";,.:")
    m = re.fullmatch(r"([\w:~]+)\(.*\)", t)  # a call or a macro row: name(arguments)
    if m:
        t = m.group(1)
    words = t.split(" ")
    if len(words) > 1:
        return [("path", w) for w in words if tree.is_rooted_path(w.strip(".,;:()'\""), here)]
    if tree.is_rooted_path(t, here):
        return [("path", t)]
    m = re.fullmatch(r"([A-Za-z_]\w*)=\S*", t)  # NAME=value
    if m:
        t = m.group(1)
    if QUALIFIED_RE.match(t):
        parts = t.split("::")
        if parts[0] != "std":
            out.append(("member", (parts[-2], parts[-1])))
    elif SINGLE_RE.match(t):
        if looks_like_code(t):
            out.append(("word", t))
    elif DOTTED_RE.match(t):
        extension = "." + t.rsplit(".", 1)[1]
        if extension in SOURCE_EXTENSIONS:
            out.append(("file", t))
        elif extension not in tree.extensions:  # else a file name of another kind (name.prg)
            out.append(("test?", t))
    return out


def looks_like_code(word):
    if word.startswith("_") or word.startswith("~"):
        return False
    if re.fullmatch(r"[A-Z0-9_]+", word):
        return word.startswith("QZ_")
    if re.fullmatch(r"[a-z0-9]+", word):
        return False  # one lower-case word: an English word, a command, a system call
    if "_" in word:
        return True
    # Mixed case: two capitalised parts or more, or a k-prefixed constant; not one capitalised word.
    return len(re.findall(r"[A-Z]", word)) >= 2 or re.fullmatch(r"k[A-Z]\w*", word) is not None


def is_test_citation(tree, name):
    parts = name.split(".")
    if parts[0] in tree.groups:
        return True
    # Suite.SentenceName: a GoogleTest name even where the suite is gone.
    return (len(parts) == 2 and re.fullmatch(r"[A-Z]\w*", parts[0]) is not None
            and len(re.findall(r"[A-Z]", parts[1])) >= 2 and parts[1][0].isupper())


def check_note(tree, rel):
    with open(os.path.join(tree.root, rel), encoding="utf-8") as f:
        text = f.read()
    here = os.path.dirname(rel)
    # Aliases the note writes itself: `using Name = Type<...>;`.
    local_aliases = {a: b.split("::")[-1] for a, b in re.findall(r"`using\s+(\w+)\s*=\s*([\w:]+)", text)}
    faults = []
    for line, kind, token in cited(text):
        if kind == "link":
            target = token.split("#")[0]
            if target and ":" not in target and not tree.has_path(target, here):
                faults.append((line, token, "no such file"))
            continue
        if kind == "path":
            word = token.strip(".,;:()'\"")
            if tree.is_rooted_path(word, here) and not tree.has_path(word, here):
                faults.append((line, word, "no such file"))
            continue
        for what, name in code_names(tree, token, here):
            if what == "path":
                if not tree.has_path(name, here):
                    faults.append((line, name, "no such file"))
            elif what == "member":
                owner, member = name
                owner = local_aliases.get(owner, owner)
                if not tree.has_member(owner, member):
                    faults.append((line, "::".join(name), "no such member in the code"))
            elif what == "word":
                if not tree.has_word(name):
                    faults.append((line, name, "no such name in the code"))
            elif what == "file":
                pattern = re.sub(PLACEHOLDER, "*", name)
                if not any(fnmatch.fnmatchcase(b, pattern) for b in tree.basenames):
                    faults.append((line, name, "no such file"))
            elif what == "test?":
                if is_test_citation(tree, name) and not tree.has_test(name):
                    faults.append((line, name, "no such test"))
    return faults


def notes(tree):
    return sorted(f for f in tree.files if f.endswith(".md"))


def rule_faults(tree):
    """(file, line, citation, why) for each rule that code cites and its note lacks."""
    numbers = {}
    for word, rel in RULE_NOTES.items():
        numbers[word] = set()
        if rel in tree.files:
            with open(os.path.join(tree.root, rel), encoding="utf-8") as f:
                numbers[word] = {int(n) for n in RULE_HEAD_RE.findall(f.read())}
    return [(rel, line, f"{word} rule {number}", f"no such rule in {RULE_NOTES[word]}")
            for rel, line, word, number in tree.rule_citations if number not in numbers[word]]


def main(argv):
    if len(argv) not in (2, 3, 4):
        print(__doc__[__doc__.index("Usage:"):].splitlines()[0], file=sys.stderr)
        return 2
    tree = Tree(*argv[1:])
    count = 0
    for rel in notes(tree):
        for line, name, why in check_note(tree, rel):
            print(f"{rel}:{line}: `{name}`: {why}")
            count += 1
    for rel, line, name, why in rule_faults(tree):
        print(f"{rel}:{line}: `{name}`: {why}")
        count += 1
    if count:
        print(f"{count} cited names not found")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
