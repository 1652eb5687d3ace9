// Keys of a tag build within a memory budget: the order of pairs sorted in memory and of pairs
// spilled as runs and merged (in one pass and in several) is the stable order by key bytes, and
// the spill file is never seen in a directory. The spill file takes the first folder that can
// hold it, moving on (with what it holds) when one fills up; when none can, the error names the
// folder and the cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "indexes/key_runs.h"
#include "platform/file.h"
#include "temp_dir.h"

using namespace qzbase;

namespace {

namespace fs = std::filesystem;

// Sets the build budget for a scope.
struct Budget {
  explicit Budget(size_t bytes) { set_key_build_budget(bytes); }
  ~Budget() { set_key_build_budget(0); }
};

using Pair = std::pair<std::string, uint32_t>;

// Keys of count records: drawn from `distinct` values (0: every key its own), records 1..count.
std::vector<std::string> make_keys(size_t count, size_t key_length, size_t distinct, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    std::string k(key_length, ' ');
    const size_t v = distinct != 0 ? random() % distinct : random();
    for (size_t b = 0; b < key_length && b < 8; ++b) k[key_length - 1 - b] = static_cast<char>(v >> (8 * b));
    if (key_length > 8) k[0] = static_cast<char>(v % 3);  // a byte beyond the first eight columns that differ
    keys.push_back(k);
  }
  return keys;
}

// The expected order: by key bytes, equal keys by record.
std::vector<Pair> expected(const std::vector<std::string>& keys) {
  std::vector<Pair> out;
  for (size_t i = 0; i < keys.size(); ++i) out.emplace_back(keys[i], static_cast<uint32_t>(i + 1));
  std::stable_sort(out.begin(), out.end(), [](const Pair& a, const Pair& b) { return a.first < b.first; });
  return out;
}

Pair pair_at(const char* p, size_t key_length) {
  uint32_t record;
  std::memcpy(&record, p + key_length, sizeof record);
  // std::string compares as unsigned char through char_traits: the same as memcmp.
  return {std::string(p, key_length), record};
}

std::vector<Pair> sorted(KeyRuns& runs, size_t key_length) {
  runs.sort();
  std::vector<Pair> out;
  if (!runs.spilled()) {
    for (size_t i = 0; i < runs.count(); ++i)
      out.push_back(pair_at(runs.pairs() + runs.order()[i] * (key_length + 4), key_length));
    return out;
  }
  for (const char* p = runs.next(); p != nullptr; p = runs.next()) out.push_back(pair_at(p, key_length));
  EXPECT_EQ(runs.next(), nullptr);  // the end stays the end
  return out;
}

TEST(KeyRuns, SpilledRunsMergeToTheInMemoryOrder) {
  struct Case {
    size_t count, key_length, distinct, budget;
    bool spills;
    bool several_passes;
  };
  const Case cases[] = {
      {0, 10, 0, 0, false, false},         // nothing at all
      {1, 4, 0, 0, false, false},          // one pair
      {5000, 10, 7, 0, false, false},      // the default budget holds it
      {5000, 10, 7, 120000, true, false},  // a few runs, equal keys across them
      {5000, 4, 0, 120000, true, false},   // distinct keys
      {5000, 12, 1, 120000, true, false},  // every key the same: record order only
      {5000, 20, 50, 20000, true, true},   // many runs: passes before the last merge
      {5000, 4, 0, 3000, true, true},      // distinct keys, many passes
      {777, 3, 5, 1, true, true},          // one pair a run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " length " << c.key_length << " budget " << c.budget);
    Budget budget(c.budget);
    testing_files::TempDir dir;
    const auto keys = make_keys(c.count, c.key_length, c.distinct, static_cast<unsigned>(c.count + c.key_length));
    KeyRuns runs(c.key_length, c.count, {dir.path.string()});
    for (size_t i = 0; i < keys.size(); ++i) runs.add(keys[i].data(), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(runs.count(), c.count);
    EXPECT_EQ(sorted(runs, c.key_length), expected(keys));
    EXPECT_EQ(runs.spilled(), c.spills);
    if (c.spills) {
      EXPECT_GT(runs.runs_written(), 1u);
      EXPECT_EQ(runs.spill_folder(), dir.path.string());
    }
    EXPECT_EQ(runs.merge_passes() > 1, c.several_passes);
    // The spill file has no name in the directory, not even while it is read.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(KeyRuns, FewerPairsThanExpectedStayInMemory) {
  // A FOR condition leaves out records: the pairs that come fit although the table would not.
  Budget budget(20000);
  KeyRuns runs(8, 100000, {});
  const auto keys = make_keys(100, 8, 0, 3);
  for (size_t i = 0; i < keys.size(); ++i) runs.add(keys[i].data(), static_cast<uint32_t>(i + 1));
  EXPECT_EQ(sorted(runs, 8), expected(keys));
  EXPECT_FALSE(runs.spilled());
}

TEST(KeyRuns, SpillFoldersAreTheIndexFolderThenTheTemporaryFolderThenTmpEachOnce) {
  struct Case {
    const char* index_folder;
    const char* temporary;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"/data/t", "/scratch", {"/data/t", "/scratch", "/tmp"}},
      {"", "/scratch", {"/scratch", "/tmp"}},  // an index in memory
      {"/data/t", "/tmp", {"/data/t", "/tmp"}},
      {"/data/t", "/tmp/", {"/data/t", "/tmp/"}},
      {"/tmp", "/scratch", {"/tmp", "/scratch"}},
      {"/data/t/", "/data/t", {"/data/t/", "/tmp"}},
      {"", "", {"/tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index_folder << " | " << c.temporary);
    EXPECT_EQ(spill_folders(c.index_folder, c.temporary), c.folders);
  }
}

// The folders a test treats as failing, and how: a folder named here refuses its writes with the
// errno from the given write on (counting from 1 over that folder's writes).
struct FolderFault {
  std::string folder;
  int error;
  int from_write;
};
std::vector<FolderFault> folder_faults;
std::map<std::string, int> folder_writes;

int failing_folder(const std::string& folder) {
  const int n = ++folder_writes[folder];
  for (const FolderFault& f : folder_faults) {
    if (f.folder == folder && n >= f.from_write) return f.error;
  }
  return 0;
}

struct FaultScope {
  explicit FaultScope(std::vector<FolderFault> faults) {
    folder_faults = std::move(faults);
    folder_writes.clear();
    set_spill_write_fault_hook(&failing_folder);
  }
  ~FaultScope() {
    set_spill_write_fault_hook(nullptr);
    folder_faults.clear();
  }
};

TEST(KeyRuns, TheSpillFileTakesTheFirstFolderThatHoldsIt) {
  // Folders a, b, c (real directories) and x, a plain file where a folder is expected: no spill
  // file can be made "in" it, whoever runs the test.
  testing_files::TempDir root;
  for (const char* name : {"a", "b", "c"}) fs::create_directory(root.path / name);
  root.write("x", "not a folder");
  const auto at = [&](const char* name) { return (root.path / name).string(); };
  struct Case {
    const char* what;
    std::vector<const char*> folders;
    std::vector<FolderFault> faults;  // folder names, made absolute below
    const char* lands_in;             // null: the build fails
    int error_code;
    const char* named;
    const char* cause;
  };
  const Case cases[] = {
      {"the first folder", {"a", "b"}, {}, "a", 0, nullptr, nullptr},
      {"not a folder: the next", {"x", "b", "c"}, {}, "b", 0, nullptr, nullptr},
      {"full from the start", {"a", "b"}, {{"a", ENOSPC, 1}}, "b", 0, nullptr, nullptr},
      {"fills up after two runs", {"a", "b"}, {{"a", ENOSPC, 3}}, "b", 0, nullptr, nullptr},
      {"a quota, then no folder", {"a", "x", "c"}, {{"a", EDQUOT, 2}}, "c", 0, nullptr, nullptr},
      {"a size limit in the second too", {"a", "b", "c"}, {{"a", EFBIG, 2}, {"b", EFBIG, 4}}, "c", 0, nullptr, nullptr},
      {"every folder full",
       {"a", "b"},
       {{"a", ENOSPC, 2}, {"b", ENOSPC, 1}},
       nullptr,
       1105,
       "b",
       "No space left on device"},
      // The write that failed is the cause, not the folders after it that could not be used.
      {"full, then no folder", {"a", "x"}, {{"a", ENOSPC, 2}}, nullptr, 1105, "a", "No space left on device"},
      {"no folder at all", {"x", "x/y"}, {}, nullptr, 1101, "x/y", "Not a directory"},
      // Not a matter of room: no other folder would help.
      {"an input/output error", {"a", "b"}, {{"a", EIO, 2}}, nullptr, 1105, "a", "Input/output error"},
  };
  Budget budget(2000);
  const auto keys = make_keys(1500, 6, 40, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> folders;
    for (const char* f : c.folders) folders.push_back(at(f));
    std::vector<FolderFault> faults;
    for (const FolderFault& f : c.faults) faults.push_back({at(f.folder.c_str()), f.error, f.from_write});
    FaultScope scope(faults);
    KeyRuns runs(6, keys.size(), folders);
    try {
      for (size_t i = 0; i < keys.size(); ++i) runs.add(keys[i].data(), static_cast<uint32_t>(i + 1));
      const std::vector<Pair> got = sorted(runs, 6);
      ASSERT_NE(c.lands_in, nullptr) << "no error";
      EXPECT_EQ(got, expected(keys));
      EXPECT_GT(runs.runs_written(), 3u);
      EXPECT_EQ(runs.spill_folder(), at(c.lands_in));
    } catch (const RuntimeError& e) {
      ASSERT_EQ(c.lands_in, nullptr) << e.message.u8str();
      EXPECT_EQ(e.code, c.error_code);
      EXPECT_EQ(e.detail.u8str(), at(c.named));
      const std::string message = e.message.u8str();
      EXPECT_NE(message.find("'" + at(c.named) + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(fs::is_empty(root.path / name)) << name;
  }
}

// Under a file size limit (the process's: every folder alike) no folder takes the runs: the error
// names the last folder tried and the limit, instead of losing keys; the spill file goes with the
// builder.
TEST(KeyRuns, ARunThatNoFolderCanHoldRaisesTheWriteError) {
  testing_files::TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{2000, 2000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      set_key_build_budget(3000);
      const auto keys = make_keys(2000, 8, 0, 5);
      KeyRuns runs(8, keys.size(), spill_folders(dir.path.string(), ""));
      for (size_t i = 0; i < keys.size(); ++i) runs.add(keys[i].data(), static_cast<uint32_t>(i + 1));
      runs.sort();
      code = 2;  // no error
    } catch (const RuntimeError& e) {
      code = e.code == 1105 && e.detail.u8str() == "/tmp" &&
                     e.message.u8str() == "Error writing to a temporary file in '/tmp' (File too large)."
                 ? 0
                 : 3;
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
