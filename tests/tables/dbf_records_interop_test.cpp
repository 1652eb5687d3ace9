// A table written through the record path (appends with their header updates, a memo rewritten,
// an append rolled back), and one whose exclusive writer was killed before it closed, read back
// through readers this library did not write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dbf_support.h"
#include "tables/index_hooks.h"
#include "run_command.h"

namespace qzbase {
namespace {

using testing_files::run_command;
using namespace testing_dbf;
using testing_files::TempDir;

const char* const kExpected =
    "record 1\nNAME=one\nQTY=1\nNOTES=first\n"
    "record 2\nNAME=two\nQTY=2\nNOTES=rewritten twice: caf\xC3\xA9\n"
    "record 3\nNAME=three\nQTY=3\nNOTES=\n";

// Stands for an index layer with tags open: writes ask it for their key upkeep.
class FailingInsert : public DbfNoIndexHooks {
 public:
  bool keeps_keys() const override { return true; }
  void insert_keys(VmStack*) override { throw dbf_unique_key_violation(); }
};

// Appends "one", "two" and "three" (QTY 1..3; NOTES "first", "second" and none).
void append_three(DbfFile* d) {
  const char* names[] = {"one", "two", "three"};
  const char* notes[] = {"first", "second", ""};
  for (int i = 0; i < 3; ++i) {
    d->begin_append();
    d->set_string(0, String(names[i]));
    d->set_integer(1, integer_type_st{i + 1});
    if (*notes[i]) d->set_string(2, String(notes[i]));
    d->update(nullptr);
  }
}

std::filesystem::path write_through_records(const TempDir& dir) {
  auto p = dir.path / "records.dbf";
  create_table(p, {field("NAME", FIELDINFO_CHAR, 10), field("QTY", FIELDINFO_INTEGER), field("NOTES", FIELDINFO_MEMO)});
  {
    auto d = open_dbf_file(String(p), OPEN_WRITE | OPEN_SHARED);
    append_three(d.get());
    d->go_to_in_file(2);
    d->set_string(2, String("rewritten once"));
    d->update(nullptr);
    d->set_string(2, String("rewritten twice: café"));
    d->update(nullptr);
  }
  // An append that fails after its record was written leaves nothing for a reader to see.
  dbf_index_hooks_factory saved =
      set_dbf_index_hooks_factory([](DbfFile*) -> DbfIndexHooks* { return new FailingInsert(); });
  try {
    auto d = open_dbf_file(String(p), OPEN_WRITE);
    d->begin_append();
    d->set_string(0, String("lost"));
    d->set_string(2, String("lost memo"));
    EXPECT_THROW(d->update(nullptr), dbf_unique_key_violation);
  } catch (...) {
    set_dbf_index_hooks_factory(saved);
    throw;
  }
  set_dbf_index_hooks_factory(saved);
  return p;
}

struct Reader {
  const char* program;
  const char* script;
};

TEST(DbfRecordsInterop, OtherReadersReadTablesWrittenRecordByRecord) {
  const Reader readers[] = {
      {"/usr/bin/python3", "read_dbfread.py"}, {"/usr/bin/python3", "read_dbf.py"}, {"/usr/bin/perl", "read_xbase.pl"}};
  TempDir dir;
  auto p = write_through_records(dir);
  for (const auto& r : readers) {
    SCOPED_TRACE(r.script);
    EXPECT_EQ(run_command(std::string(r.program) + " " + interop_script(r.script) + " " + p.native()), kExpected);
  }
}

// An exclusive writer killed before it closed leaves the table exactly as long as its header says:
// the other readers read the records the header counts, and so does a reader that takes the
// count from the file's length, as some do when the two disagree.
TEST(DbfRecordsInterop, OtherReadersReadATableWhoseExclusiveWriterWasKilled) {
  const Reader readers[] = {
      {"/usr/bin/python3", "read_dbfread.py"}, {"/usr/bin/python3", "read_dbf.py"}, {"/usr/bin/perl", "read_xbase.pl"}};
  TempDir dir;
  auto p = dir.path / "killed.dbf";
  create_table(p, {field("NAME", FIELDINFO_CHAR, 10), field("QTY", FIELDINFO_INTEGER), field("NOTES", FIELDINFO_MEMO)});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    auto d = open_dbf_file(String(p), OPEN_WRITE);
    append_three(d.get());
    char c = 'w';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  const std::string left = read_bytes(p);
  ASSERT_GT(left.size(), 12u);
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(left[at]) | static_cast<uint8_t>(left[at + 1]) << 8);
  };
  const size_t end = u16(8) + 3 * u16(10);
  EXPECT_EQ(left.size(), end);
  // The length-reading reader: records from the header's end to the file's, none left over.
  const size_t by_length = (left.size() - u16(8)) / u16(10);
  EXPECT_EQ(by_length, 3u);
  EXPECT_EQ((left.size() - u16(8)) % u16(10), 0u);
  for (size_t n = 0; n < by_length; ++n) EXPECT_EQ(left[u16(8) + n * u16(10)], ' ') << "record " << n + 1;
  // The memo file ends at the block its header gives as the next free one.
  const std::string memo = read_bytes(dir.path / "killed.fpt");
  ASSERT_GE(memo.size(), 8u);
  auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(memo[at])); };
  EXPECT_EQ(memo.size(), (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) * (byte(6) << 8 | byte(7)));
  const char* expected =
      "record 1\nNAME=one\nQTY=1\nNOTES=first\n"
      "record 2\nNAME=two\nQTY=2\nNOTES=second\n"
      "record 3\nNAME=three\nQTY=3\nNOTES=\n";
  for (const auto& r : readers) {
    SCOPED_TRACE(r.script);
    EXPECT_EQ(run_command(std::string(r.program) + " " + interop_script(r.script) + " " + p.native()), expected);
  }
  EXPECT_EQ(open_dbf_file(String(p), OPEN_WRITE)->reccount(), 3u);
  EXPECT_EQ(read_bytes(p).size(), end);
}

}  // namespace
}  // namespace qzbase
