// find_file, FindFile, find_library, SET PATH (the Runtime operations and the command) in real
// temporary directories.
#include <gtest/gtest.h>
#include <qzbase.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "builtins/set_path.h"
#include "vm/calls.h"
#include "vm/vm_stack.h"
#include "temp_dir.h"
#include "host/runtime.h"

namespace qzbase {
namespace {

namespace fs = std::filesystem;
using testing_files::CwdGuard;
using testing_files::TempDir;

class ProgramSearch : public ::testing::Test {
 protected:
  // screen is declared before runtime, so it is already constructed when CreateRuntime receives
  // its address.
  ProgramSearch() : runtime(RuntimeState::of(CreateRuntime(&screen))) {}
  // The runtime is released in the destructor body, before the members, dir included, are
  // destroyed.
  ~ProgramSearch() override { ReleaseRuntime(runtime); }

  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const fs::path& p : runtime->platform().search_path.paths()) out.push_back(p.string());
    return out;
  }
  // A failed search returns an empty path, so a miss compares equal to fs::path().
  fs::path find(const fs::path& name, bool stem_ci = false, bool extension_ci = false) {
    fs::path found;
    return runtime->platform().search_path.find_file(name, found, stem_ci, extension_ci) ? found : fs::path();
  }

  NullScreen screen;
  RuntimeState* runtime;
  TempDir dir;
};

TEST_F(ProgramSearch, CurrentDirectoryComesBeforeSetPath) {
  dir.write("work/main.prg", "x");
  dir.write("lib/main.prg", "x");
  dir.write("lib/util.prg", "x");
  dir.write("other/util.prg", "x");
  CwdGuard cwd(dir.path / "work");
  // false replaces the list and true appends, so the path becomes lib, then other.
  runtime->platform().search_path.set_path_to(String((dir.path / "lib").string().c_str()), false);
  runtime->platform().search_path.set_path_to(String((dir.path / "other").string().c_str()), true);

  // main.prg exists in both work and lib; the current directory is probed first.
  EXPECT_EQ(find("main.prg"), dir.path / "work/main.prg");
  EXPECT_EQ(find("util.prg"), dir.path / "lib/util.prg");  // the first entry wins
  EXPECT_EQ(find("none.prg"), fs::path());
  // An absolute name is probed as it is.
  EXPECT_EQ(find(dir.path / "other/util.prg"), dir.path / "other/util.prg");
  // The result is canonical.
  EXPECT_EQ(find("../work/./main.prg"), dir.path / "work/main.prg");
}

TEST_F(ProgramSearch, RelativeEntryFollowsTheCurrentDirectoryOfTheSearch) {
  dir.write("a/lib/x.prg", "x");
  dir.write("b/lib/y.prg", "x");
  CwdGuard cwd(dir.path / "a");
  // A relative entry is kept as given and resolved against the current directory at search time.
  runtime->platform().search_path.set_path_to(String("lib"), false);
  EXPECT_EQ(find("x.prg"), dir.path / "a/lib/x.prg");
  fs::current_path(dir.path / "b");
  // After the directory change, lib means b/lib, where x.prg does not exist.
  EXPECT_EQ(find("x.prg"), fs::path());
  EXPECT_EQ(find("y.prg"), dir.path / "b/lib/y.prg");
}

TEST_F(ProgramSearch, CaseInsensitiveStemAndExtension) {
  dir.write("lib/Report.PRG", "x");
  CwdGuard cwd(dir.path);
  runtime->platform().search_path.set_path_to(String("lib"), false);
  struct Case {
    const char* name;
    bool stem_ci;
    bool extension_ci;
    bool found;
  };
  // stem_ci relaxes only the part before the extension, and extension_ci only the extension; each
  // case needs the flag for every part whose case differs from Report.PRG.
  for (const Case& c : {Case{"Report.PRG", false, false, true}, Case{"report.PRG", false, false, false},
                        Case{"report.PRG", true, false, true}, Case{"report.prg", true, false, false},
                        Case{"Report.prg", false, true, true}, Case{"REPORT.prg", true, true, true}}) {
    fs::path found = find(c.name, c.stem_ci, c.extension_ci);
    EXPECT_EQ(found, c.found ? dir.path / "lib/Report.PRG" : fs::path()) << c.name << c.stem_ci << c.extension_ci;
  }
  // Two entries that differ only in case: ambiguous, not found.
  dir.write("lib/report.prg", "x");
  // With both flags, REPORT.PRG matches both Report.PRG and report.prg, and two matches give no
  // result.
  EXPECT_EQ(find("REPORT.PRG", true, true), fs::path());
}

TEST_F(ProgramSearch, FindFileExported) {
  dir.write("lib/a.prg", "x");
  CwdGuard cwd(dir.path);
  String found("unchanged");
  // With no path entry and no a.prg in the current directory, the call fails and leaves found
  // unchanged.
  EXPECT_FALSE(FindFile(runtime, String("a.prg"), found, false, false));
  EXPECT_EQ(found.u8str(), "unchanged");
  // A trailing slash in the entry is accepted.
  runtime->platform().search_path.set_path_to(String("lib/"), false);
  ASSERT_TRUE(FindFile(runtime, String("A.PRG"), found, true, true));
  // The flags let A.PRG match a.prg, and the result comes back as UTF-8 text.
  EXPECT_EQ(found.u8str(), (dir.path / "lib/a.prg").string());
  EXPECT_EQ(found.get_charset(), Charset::utf8);
}

TEST_F(ProgramSearch, FindLibraryUsesExactNamesAndKeepsThePathAsBuilt) {
  dir.write("plug/libqzbase0-x.so", "x");
  fs::create_directory(dir.path / "plug/subdir");
  CwdGuard cwd(dir.path);
  runtime->platform().search_path.set_path_to(String("plug"), false);
  fs::path found;
  ASSERT_TRUE(runtime->platform().search_path.find_library("libqzbase0-x.so", found));
  // The result is the current directory, the entry and the name joined together, not
  // canonicalised.
  EXPECT_EQ(found, dir.path / "plug" / "libqzbase0-x.so");  // current directory / entry / name
  // Library names are matched exactly, so the upper-case spelling misses.
  EXPECT_FALSE(runtime->platform().search_path.find_library("LIBQZBASE0-X.SO", found));
  // Any existing file system entry matches, including a directory.
  ASSERT_TRUE(runtime->platform().search_path.find_library("subdir", found));  // anything that exists
  EXPECT_EQ(found, dir.path / "plug" / "subdir");
  EXPECT_FALSE(runtime->platform().search_path.find_library("none.so", found));
}

TEST_F(ProgramSearch, SetPathKeepsOneEntryPerPath) {
  // Once the trailing slash is dropped, lib/ and lib are the same entry, and appending an entry
  // already listed adds nothing.
  runtime->platform().search_path.set_path_to(String("lib/"), false);
  runtime->platform().search_path.set_path_to(String("lib"), true);
  EXPECT_EQ(entries(), (std::vector<std::string>{"lib"}));
  runtime->platform().search_path.set_path_to(String("/abs/dir/"), true);
  // Appending lib again keeps its first position, so the order stays lib, /abs/dir.
  runtime->platform().search_path.set_path_to(String("lib"), true);
  EXPECT_EQ(entries(), (std::vector<std::string>{"lib", "/abs/dir"}));
  runtime->platform().search_path.set_path_to(String("other"), false);
  EXPECT_EQ(entries(), (std::vector<std::string>{"other"}));
  runtime->platform().search_path.set_path_to_null();
  EXPECT_TRUE(entries().empty());
  // A text that cannot be a UTF-8 name changes nothing.
  runtime->platform().search_path.set_path_to(String("kept"), false);
  String bad = String::fromBytes("\xFF\xFE", 2, Charset::binary);
  // The throw comes before any change, so the list still holds kept.
  EXPECT_THROW(runtime->platform().search_path.set_path_to(bad, false), RuntimeError);
  EXPECT_EQ(entries(), (std::vector<std::string>{"kept"}));
}

// SET PATH TO through the command: argument 1 the flags, then the entries.
void set_path(VmStack* stack, long flags, const std::vector<const char*>& list) {
  // The stack top is saved so the pushed arguments are released on both the normal and the
  // throwing path.
  Memvar* mark = stack->sp;
  stack->push()->value.set_integer(flags);
  for (const char* entry : list) stack->push()->value.set_string(String(entry));
  try {
    // The count covers the flags slot plus one slot per entry.
    call_native_command(stack, void_stackcall_set_path_to, list.size() + 1);
  } catch (...) {
    stack->release_stack_to(mark);
    throw;
  }
  stack->release_stack_to(mark);
}

TEST_F(ProgramSearch, SetPathCommand) {
  VmStack stack(runtime, 256, 64);
  // Within one call a duplicate and a trailing slash collapse, so a, b/, a gives a, b.
  set_path(&stack, 0, {"a", "b/", "a"});
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b"}));
  // Flags 1 appends: c is new and b is already listed, so only c is added.
  set_path(&stack, 1, {"c", "b"});
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "c"}));
  set_path(&stack, 1, {"a"});  // ADDITIVE with an entry already listed: unchanged
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b", "c"}));
  set_path(&stack, 0, {"d"});
  EXPECT_EQ(entries(), (std::vector<std::string>{"d"}));
  set_path(&stack, 1, {});  // no entry empties the list, ADDITIVE or not
  EXPECT_TRUE(entries().empty());
  set_path(&stack, 0, {"e"});
  set_path(&stack, 0, {});
  EXPECT_TRUE(entries().empty());
}

// One thread keeps replacing the list while others search along it: every reader sees one of the
// states the writer leaves between two calls (run under the thread sanitizer to check the locking, under ASan for
// lifetimes).
TEST_F(ProgramSearch, ConcurrentSetPathAndSearch) {
  dir.write("one/f1.prg", "x");
  dir.write("two/f2.prg", "x");
  const std::string one = (dir.path / "one").string();
  const std::string two = (dir.path / "two").string();
  // These are the three lists the writer leaves between its calls: one alone, one then two, and
  // two alone.
  const std::vector<fs::path> a{one}, ab{one, two}, b{two};
  runtime->platform().search_path.set_path_to(String(one.c_str()), false);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread writer([&] {
    for (int i = 0; i < 400; ++i) {
      runtime->platform().search_path.set_path_to(String(one.c_str()), false);
      runtime->platform().search_path.set_path_to(String(two.c_str()), true);
      runtime->platform().search_path.set_path_to(String(two.c_str()), false);
    }
    // Readers loop until this is set, so they run for the writer's whole lifetime.
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        fs::path found;
        // f1.prg exists only in one, so any hit must be that file.
        if (runtime->platform().search_path.find_file("f1.prg", found, false, false) &&
            found != dir.path / "one/f1.prg")
          ++bad;
        std::vector<fs::path> list = runtime->platform().search_path.paths();
        // A list matching none of the three states means a reader saw a change that was only
        // partly made.
        if (list != a && list != ab && list != b) ++bad;
      }
    });
  }
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace qzbase
