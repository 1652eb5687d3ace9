// Paths and directories: the name tables, charsets kept, canonical_path, the
// temporary and compiled-module directories from the runtime's environment copy, tempfilename
// (never creates a file) and tempname.
#include <qzbase.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tempname.h"
#include "platform/paths.h"
#include "platform/runtime_platform.h"

using namespace qzbase;
namespace fs = std::filesystem;

namespace {

// Wraps the bytes of s as a UTF-8 String, taking the length from s.size() so that any zero byte
// inside is kept.
String u8(const std::string& s) { return String(s.data(), s.size(), Charset::utf8); }
// Converts a copy, so the argument keeps its charset; the test can then compare any String's text
// against UTF-8 literals.
std::string str(const String& s) {
  String c = s;
  c.convert(Charset::utf8, CON_NONE, 0);
  return std::string(c.read(), c.size());
}

// A fresh directory under the system temporary directory, removed with all its contents when the
// test ends.
struct PathsTestDir {
  fs::path path;
  PathsTestDir() {
    // mkdtemp rewrites the six X characters in place, which is why the pattern lives in a mutable
    // std::string handed over through data().
    std::string pattern = (fs::temp_directory_path() / "qz_paths_test_XXXXXX").native();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  // The error_code overload of remove_all keeps a failed removal from throwing out of the
  // destructor.
  ~PathsTestDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Replaces the copy with "NAME=value" entries.
void pass_env(Environment& environment, std::vector<std::string> entries) {
  // replace takes the whole map, so each call sets the copy afresh rather than adding to it. Each
  // entry is split at its first '=', so "TMPDIR=" gives TMPDIR an empty value.
  Environment::entry_map copy;
  for (const std::string& e : entries) {
    size_t equals = e.find('=');
    copy.emplace(u8(e.substr(0, equals).c_str()), u8(e.substr(equals + 1).c_str()));
  }
  environment.replace(std::move(copy));
}

// Runs f and returns the code of the RuntimeError it throws, or 0 when f returns normally; any
// other exception reaches the test framework.
int error_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace

// Each row gives a path and what the five name functions return for it. "c.tar.gz" shows that only
// the last dot splits the stem from the extension. ".profile" shows that a leading dot is part of
// the stem, and "x." gives stem "x" with an empty extension. addbs adds a slash unless the text
// ends in one already, and it leaves empty text empty.
TEST(Paths, NameTables) {
  struct Row {
    const char* in;
    const char* fname;
    const char* path;
    const char* stem;
    const char* ext;
    const char* bs;
  } rows[] = {
      {"/a/b/c.txt", "c.txt", "/a/b", "c", "txt", "/a/b/c.txt/"},
      {"/a/b/c", "c", "/a/b", "c", "", "/a/b/c/"},
      {"/a/b.d/c", "c", "/a/b.d", "c", "", "/a/b.d/c/"},
      {"/a/b/", "", "/a/b", "", "", "/a/b/"},
      {"/a/b", "b", "/a", "b", "", "/a/b/"},
      {"c.tar.gz", "c.tar.gz", "", "c.tar", "gz", "c.tar.gz/"},
      {"/home/u/.profile", ".profile", "/home/u", ".profile", "", "/home/u/.profile/"},
      {"dir/..", "..", "dir", "..", "", "dir/../"},
      {"dir/.", ".", "dir", ".", "", "dir/./"},
      {"/", "", "/", "", "", "/"},
      {"", "", "", "", "", ""},
      {"x.", "x.", "", "x", "", "x./"},
  };
  // The streamed r.in names the failing row in the test output.
  for (const Row& r : rows) {
    EXPECT_EQ(str(justfname(u8(r.in))), r.fname) << r.in;
    EXPECT_EQ(str(justpath(u8(r.in))), r.path) << r.in;
    EXPECT_EQ(str(juststem(u8(r.in))), r.stem) << r.in;
    EXPECT_EQ(str(justext(u8(r.in))), r.ext) << r.in;
    EXPECT_EQ(str(addbs(u8(r.in))), r.bs) << r.in;
  }
}

// The argument is UTF-16LE. Every result must stay UTF-16LE and read the same as the UTF-8 text
// once converted back through str.
TEST(Paths, ResultsKeepTheArgumentsCharset) {
  String name = u8("/d\xC3\xA9j\xC3\xA0/r\xC3\xA9sum\xC3\xA9.t\xC3\xA9xt");
  name.convert(Charset::utf16le, CON_NONE, 0);
  String f = justfname(name);
  EXPECT_EQ(f.get_charset(), Charset::utf16le);
  EXPECT_EQ(str(f), "r\xC3\xA9sum\xC3\xA9.t\xC3\xA9xt");
  EXPECT_EQ(str(justext(name)), "t\xC3\xA9xt");
  EXPECT_EQ(str(juststem(name)), "r\xC3\xA9sum\xC3\xA9");
  EXPECT_EQ(str(justpath(name)), "/d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(addbs(name).get_charset(), Charset::utf16le);
}

TEST(Paths, EmbeddedZeroIsRefused) {
  // The explicit size 3 keeps the zero inside the name; the name functions must refuse it with
  // error 202.
  EXPECT_EQ(error_code_of([] { justfname(String("a\0b", 3, Charset::utf8)); }), 202);
}

// The path goes through the symlink and then "..", so a correct result must come from resolving
// the link before the "..". The expected value comes from fs::canonical because the temporary
// directory itself may lie under a symlink.
TEST(Paths, CanonicalPath) {
  PathsTestDir dir;
  fs::create_directory(dir.path / "sub");
  fs::create_symlink(dir.path / "sub", dir.path / "link");
  fs::path real = fs::canonical(dir.path / "sub");
  EXPECT_EQ(str(canonical_path(u8((dir.path / "link" / ".." / "sub" / ".").native()))), real.native());
  EXPECT_EQ(str(canonical_path(u8((dir.path / "link").native()))), real.native());
  // A missing path raises error 1, and the message must name the path.
  try {
    canonical_path(u8((dir.path / "missing").native()));
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(str(e.message).find("missing"), std::string::npos);
  }
}

// Only a TMPDIR naming an existing directory is taken. A directory that is absent, an empty
// TMPDIR, or no copy at all gives "/tmp".
TEST(Paths, SystemTempDirComesFromTheCopy) {
  PathsTestDir dir;
  Environment rt;
  EXPECT_EQ(str(systemtempdir()), "/tmp");
  EXPECT_EQ(str(systemtempdir(&rt)), "/tmp");
  pass_env(rt, {"TMPDIR=" + dir.path.native()});
  EXPECT_EQ(str(systemtempdir(&rt)), dir.path.native());
  pass_env(rt, {"TMPDIR=" + (dir.path / "nothing").native()});
  EXPECT_EQ(str(systemtempdir(&rt)), "/tmp");
  pass_env(rt, {"TMPDIR="});
  EXPECT_EQ(str(systemtempdir(&rt)), "/tmp");
}

// With HOME absent or empty the call returns false and leaves out untouched. With HOME set it
// makes HOME/.qz/opcode and returns it; a second call finds it there. A null environment gives
// false.
TEST(Paths, OpcodeCacheDirIsMadeUnderHome) {
  PathsTestDir dir;
  Environment rt;
  String out = u8("unchanged");
  EXPECT_FALSE(useropcodecachedir(&rt, out));  // no HOME in the copy
  EXPECT_EQ(str(out), "unchanged");
  pass_env(rt, {"HOME="});
  EXPECT_FALSE(useropcodecachedir(&rt, out));
  EXPECT_EQ(str(out), "unchanged");
  pass_env(rt, {"HOME=" + dir.path.native()});
  ASSERT_TRUE(useropcodecachedir(&rt, out));
  EXPECT_EQ(str(out), (dir.path / ".qz" / "opcode").native());
  EXPECT_TRUE(fs::is_directory(dir.path / ".qz" / "opcode"));
  ASSERT_TRUE(useropcodecachedir(&rt, out));  // again: already there
  EXPECT_FALSE(useropcodecachedir(nullptr, out));
}

// A plain file named .qz stands where the directory must go, so making the directory fails with
// error 1101 and a message naming .qz.
TEST(Paths, OpcodeCacheDirFailureIsError1101) {
  PathsTestDir dir;
  { std::ofstream(dir.path / ".qz") << "a plain file"; }
  Environment rt;
  pass_env(rt, {"HOME=" + dir.path.native()});
  String out;
  try {
    useropcodecachedir(&rt, out);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 1101);
    EXPECT_NE(str(e.message).find(".qz"), std::string::npos);
  }
  // A HOME that does not exist cannot hold the directory either.
  pass_env(rt, {"HOME=" + (dir.path / "gone").native()});
  // Unlike an empty HOME, which returns false, a HOME that does not exist is an error.
  EXPECT_EQ(error_code_of([&] { useropcodecachedir(&rt, out); }), 1101);
}

// The name is the chosen directory, then 32 characters, then one dot and the extension. An
// extension given with or without its dot gives a single dot, and an empty extension gives the 32
// characters alone.
TEST(Paths, TempFileNameNeverCreatesAFile) {
  PathsTestDir dir;
  Environment rt;
  pass_env(rt, {"TMPDIR=" + dir.path.native(), "HOME=" + dir.path.native()});
  String name;
  ASSERT_TRUE(tempfilename(&rt, SYSTEMDIR_TEMP, u8("dbf"), name));
  fs::path p = str(name);
  EXPECT_EQ(p.parent_path(), dir.path);
  EXPECT_EQ(p.extension(), ".dbf");
  EXPECT_EQ(p.stem().native().size(), 32u);
  EXPECT_FALSE(fs::exists(p));
  ASSERT_TRUE(tempfilename(&rt, SYSTEMDIR_TEMP, u8(".tmp"), name));
  EXPECT_EQ(fs::path(str(name)).extension(), ".tmp");
  ASSERT_TRUE(tempfilename(&rt, SYSTEMDIR_TEMP, u8(""), name));
  EXPECT_EQ(fs::path(str(name)).filename().native().size(), 32u);

  ASSERT_TRUE(tempfilename(&rt, SYSTEMDIR_OPCODE_CACHE, u8("fxp"), name));
  p = str(name);
  EXPECT_EQ(p.parent_path(), dir.path / ".qz" / "opcode");
  EXPECT_EQ(p.extension(), ".fxp");
  EXPECT_FALSE(fs::exists(p));
  // Nothing but the cache directories was made.
  size_t entries = 0;
  // The only entries allowed are .qz and .qz/opcode, made for the opcode cache; every tempfilename
  // call leaves no file behind.
  for (auto& e : fs::recursive_directory_iterator(dir.path)) {
    EXPECT_TRUE(e.is_directory()) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 2u);

  // No HOME in this copy, so there is no opcode cache directory: the call returns false and leaves
  // the output as it was.
  Environment bare;
  String untouched = u8("x");
  EXPECT_FALSE(tempfilename(&bare, SYSTEMDIR_OPCODE_CACHE, u8("fxp"), untouched));
  EXPECT_EQ(str(untouched), "x");
  // A Systemdir value of 2 is refused with error 1001.
  EXPECT_EQ(error_code_of([&] { tempfilename(&rt, static_cast<Systemdir>(2), u8("x"), name); }), 1001);
}

// 2000 names, each 32 characters from 0-9, A-Z and a-z, tagged UTF-8 and all different.
TEST(TempName, ThirtyTwoCharactersOfDigitsAndLetters) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    String n = tempname();
    ASSERT_EQ(n.get_charset(), Charset::utf8);
    std::string s = str(n);
    ASSERT_EQ(s.size(), 32u);
    for (char c : s) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << s;
    }
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

// 500 names give 16000 characters, and every one of the 62 allowed characters must appear among
// them.
TEST(TempName, AllSixtyTwoCharactersOccur) {
  std::set<char> chars;
  for (int i = 0; i < 500; ++i)
    for (char c : str(tempname())) chars.insert(c);
  EXPECT_EQ(chars.size(), 62u);
}

// 8 threads each take 500 names, and all 4000 must differ. Each thread collects its names first
// and merges them under the lock once, so the lock never holds back the tempname calls.
TEST(TempName, ConcurrentCallersGetDistinctNames) {
  std::mutex lock;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      for (int i = 0; i < 500; ++i) mine.push_back(str(tempname()));
      std::lock_guard<std::mutex> g(lock);
      seen.insert(mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 4000u);
}
