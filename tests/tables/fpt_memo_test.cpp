// The memo file: its layout, appending values, the block size limits, damaged pointers and
// lengths, stores that meet the file-size limit, and the character sets of the memo codecs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf_support.h"
#include "tables/fpt_file.h"

namespace qzbase {
namespace {

using namespace testing_dbf;
using testing_files::TempDir;

uint32_t be32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

std::unique_ptr<FptFile> new_memo(const std::filesystem::path& p, size_t block_size) {
  File* file = create_file(String(p), 0);
  return std::unique_ptr<FptFile>(FptFile::create(file, block_size));
}

TEST(FptFile, LayoutOfANewFileAndOfStoredValues) {
  TempDir dir;
  auto p = dir.path / "m.fpt";
  auto fpt = new_memo(p, 0);
  EXPECT_EQ(fpt->block_size, 64u);
  EXPECT_EQ(fpt->next_free, 8u);
  EXPECT_EQ(fpt->file()->get_size(), 512u);
  std::string hundred(100, 'a');
  EXPECT_EQ(fpt->store(String(hundred.data(), hundred.size(), Charset::binary), Charset::binary, 1), 8u);
  EXPECT_EQ(fpt->next_free, 10u);
  // Open and held exclusively, the file ends at its next free block, for its users and the disk.
  EXPECT_EQ(fpt->file()->get_size(), 640u);
  EXPECT_EQ(std::filesystem::file_size(p), 640u);
  EXPECT_EQ(fpt->store(String(static_cast<size_t>(0), Charset::binary), Charset::binary, 1), 10u);
  EXPECT_EQ(fpt->next_free, 11u);  // an empty value takes its header's block
  std::string bytes = read_bytes(p);
  EXPECT_EQ(be32(bytes, 0), 11u);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\0\x40", 4));
  EXPECT_EQ(be32(bytes, 512), 1u);
  EXPECT_EQ(be32(bytes, 516), 100u);
  EXPECT_EQ(bytes.substr(520, 100), hundred);
  int type = 0;
  EXPECT_EQ(fpt->load(8, Charset::binary, &type).size(), 100u);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(fpt->size_of(10), 0u);
  EXPECT_EQ(fpt->size_of(0), 0u);
  fpt.reset();
  EXPECT_EQ(std::filesystem::file_size(p), 704u);
}

// The header keeps the block size in 16 bits: larger sizes are refused, not cut to their low bits.
TEST(FptFile, BlockSizes) {
  struct Case {
    size_t asked;
    uint32_t size;  // 0: refused
    uint32_t first_free;
  };
  const Case cases[] = {{0, 64, 8},        {1, 1, 512},   {33, 33, 16},    {512, 512, 1},
                        {65535, 65535, 1}, {65536, 0, 0}, {0x100000, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempDir dir;
    auto p = dir.path / "b.fpt";
    if (c.size == 0) {
      try {
        new_memo(p, c.asked);
        ADD_FAILURE() << "accepted";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, 11);
      }
      continue;
    }
    {
      auto fpt = new_memo(p, c.asked);
      EXPECT_EQ(fpt->store(String("abc"), Charset::binary, 1), c.first_free);
    }
    std::unique_ptr<FptFile> again(FptFile::open(String(p), 0));
    EXPECT_EQ(again->block_size, c.size);
    int type;
    EXPECT_EQ(again->load(c.first_free, Charset::binary, &type).u8str(), "abc");
  }
}

TEST(FptFile, DamagedHeadersPointersAndLengths) {
  TempDir dir;
  auto p = dir.path / "d.fpt";
  {
    auto fpt = new_memo(p, 64);
    fpt->store(String("value"), Charset::binary, 1);
  }
  std::string good = read_bytes(p);
  auto open = [&] { return std::unique_ptr<FptFile>(FptFile::open(String(p), 0)); };
  int type;

  std::string bytes = good;
  bytes[6] = bytes[7] = 0;  // block size 0
  write_bytes(p, bytes);
  EXPECT_THROW(open(), dbf_fpt_file_corrupted);
  write_bytes(p, good.substr(0, 7));
  EXPECT_THROW(open(), dbf_fpt_file_corrupted);

  write_bytes(p, good);
  auto fpt = open();
  EXPECT_THROW(fpt->load(0, Charset::binary, &type), dbf_fpt_file_corrupted);
  EXPECT_THROW(fpt->load(9, Charset::binary, &type), dbf_fpt_file_corrupted);  // past the end
  EXPECT_THROW(fpt->load(0xFFFFFFFF, Charset::binary, &type), dbf_fpt_file_corrupted);
  EXPECT_THROW(fpt->size_of(0x7FFFFFFF), dbf_fpt_file_corrupted);
  fpt.reset();

  bytes = good;
  bytes[516] = bytes[517] = bytes[518] = static_cast<char>(0xFF);  // length near 4 GiB
  write_bytes(p, bytes);
  fpt = open();
  EXPECT_THROW(fpt->load(8, Charset::binary, &type), dbf_fpt_file_corrupted);
  EXPECT_THROW(fpt->size_of(8), dbf_fpt_file_corrupted);
  fpt.reset();

  bytes = good;
  bytes[519] = 56;  // the file ends 8 + 56 bytes behind block 8
  write_bytes(p, bytes);
  EXPECT_EQ(open()->load(8, Charset::binary, &type).size(), 56u);
  bytes[519] = 57;
  write_bytes(p, bytes);
  EXPECT_THROW(open()->load(8, Charset::binary, &type), dbf_fpt_file_corrupted);

  // With one-byte blocks, blocks 1 to 7 are the file header.
  auto tiny = new_memo(dir.path / "t.fpt", 1);
  EXPECT_THROW(tiny->load(3, Charset::binary, &type), dbf_fpt_file_corrupted);
}

// A value goes at the next free block of the header: one inside the header, on bytes in use or
// beyond the file's end is refused, naming the file, and nothing is written (no value written over,
// no giant file). Zero bytes behind it are an extension no header took up: a read-write open cuts
// them, in either mode, and the next value goes there.
TEST(FptFile, StoreChecksTheNextFreeBlock) {
  struct Case {
    const char* what;
    uint32_t next_free;
    std::string tail;  // bytes added behind the file as written
    bool stored;
  };
  // Blocks of 64 bytes: 0 to 7 are the header, "value" is at 8, the file ends with block 8.
  const Case cases[] = {
      {"as written", 9, "", true},
      {"zero bytes behind it", 9, std::string(200, '\0'), true},
      {"block 0", 0, "", false},
      {"inside the header", 7, "", false},
      {"on the value stored", 8, "", false},
      {"before bytes in use", 9, std::string(100, '\0') + "x", false},
      {"one block past the end", 10, "", false},
      {"far beyond the end", 0x7FFFFFFF, "", false},
  };
  for (const Case& c : cases) {
    for (OpenMode mode : {OpenMode(OPEN_WRITE), OpenMode(OPEN_WRITE | OPEN_SHARED)}) {
      SCOPED_TRACE(std::string(c.what) + (mode & OPEN_SHARED ? ", shared" : ", exclusive"));
      TempDir dir;
      auto p = dir.path / "n.fpt";
      new_memo(p, 64)->store(String("value"), Charset::binary, 1);
      std::string bytes = read_bytes(p) + c.tail;
      bytes[0] = static_cast<char>(c.next_free >> 24);
      bytes[1] = static_cast<char>(c.next_free >> 16);
      bytes[2] = static_cast<char>(c.next_free >> 8);
      bytes[3] = static_cast<char>(c.next_free);
      write_bytes(p, bytes);
      std::unique_ptr<FptFile> fpt(FptFile::open(String(p), mode));
      if (c.stored) {
        // Zero bytes behind the counted blocks (a writer killed after it grew the file) are cut.
        EXPECT_EQ(std::filesystem::file_size(p), 576u);
        EXPECT_EQ(fpt->store(String("new"), Charset::binary, 1), c.next_free);
        int type;
        EXPECT_EQ(fpt->load(c.next_free, Charset::binary, &type).u8str(), "new");
        EXPECT_EQ(fpt->load(8, Charset::binary, &type).u8str(), "value");
        continue;
      }
      try {
        fpt->store(String("new"), Charset::binary, 1);
        ADD_FAILURE() << "stored";
      } catch (const dbf_fpt_file_corrupted& e) {
        EXPECT_EQ(e.named(), String(p).u8str());
      }
      fpt.reset();
      EXPECT_EQ(read_bytes(p), bytes);
    }
  }
}

// Values stored until the file-size limit refuses one, held exclusively (through the mapping) and
// shared, with values that fit in one block and values of many: the refused store fails with
// EFBIG naming the file, the file and its header stay as they were (ending at the next free
// block), every value stored before reads back, and once the limit is lifted the next store goes
// where the refused one would have gone.
TEST(FptFile, StoresMeetTheFileSizeLimitWithAnError) {
  for (OpenMode mode : {OpenMode(OPEN_WRITE), OpenMode(OPEN_WRITE | OPEN_SHARED)}) {
    for (size_t length : {size_t{40}, size_t{3000}}) {
      SCOPED_TRACE(std::string(mode & OPEN_SHARED ? "shared, " : "exclusive, ") + std::to_string(length));
      TempDir dir;
      auto p = dir.path / "limit.fpt";
      new_memo(p, 64);
      pid_t pid = fork();
      if (pid == 0) {
        int code = 0;
        try {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit;
          getrlimit(RLIMIT_FSIZE, &limit);
          limit.rlim_cur = 20000;
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
          std::unique_ptr<FptFile> fpt(FptFile::open(String(p), mode));
          std::vector<uint32_t> blocks;
          for (int i = 0;; ++i) {
            const std::string value(length, static_cast<char>('a' + i % 26));
            const uint32_t next = fpt->next_free;
            try {
              blocks.push_back(fpt->store(String(value.data(), value.size(), Charset::binary), Charset::binary, 1));
            } catch (const file_error& e) {
              if (e.error_number != EFBIG || e.path.u8str() != p.native()) _exit(11);
              if (fpt->next_free != next || std::filesystem::file_size(p) != uint64_t{next} * 64) _exit(12);
              break;
            }
            if (std::filesystem::file_size(p) != uint64_t{fpt->next_free} * 64) _exit(13);
          }
          if (blocks.empty()) _exit(14);
          int type;
          for (size_t i = 0; i < blocks.size(); ++i) {
            if (fpt->load(blocks[i], Charset::binary, &type).u8str() !=
                std::string(length, static_cast<char>('a' + i % 26)))
              _exit(15);
          }
          const uint32_t next = fpt->next_free;
          limit.rlim_cur = limit.rlim_max;
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(16);
          if (fpt->store(String("after"), Charset::binary, 1) != next) _exit(17);
          if (fpt->load(next, Charset::binary, &type).u8str() != "after") _exit(18);
        } catch (...) {
          code = 19;
        }
        _exit(code);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
      std::unique_ptr<FptFile> again(FptFile::open(String(p), OPEN_WRITE));
      EXPECT_EQ(std::filesystem::file_size(p), uint64_t{again->next_free} * 64);
    }
  }
}

std::string raw(const Variant& v) { return std::string(v.string.read(), v.string.size()); }

TEST(FptMemoFields, CharsetsBlocksAndRewrites) {
  TempDir dir;
  std::vector<fielddef_st> defs = {field("M", FIELDINFO_MEMO), field("MB", FIELDINFO_MEMO), field("W", FIELDINFO_BLOB),
                                   field("G", FIELDINFO_GENERAL)};
  defs[1].binary = 1;
  auto p = dir.path / "cp.dbf";
  auto d = create_table(p, defs, options(1252));
  d->begin_append();
  // Blank pointers read as empty values of size 0.
  for (size_t n = 0; n < 4; ++n) {
    Variant v;
    d->get_variant(n, &v);
    EXPECT_EQ(v.string.size(), 0u);
    EXPECT_EQ(d->get_memo_size(n), 0u);
  }
  String e("é");  // UTF-8
  for (size_t n = 0; n < 3; ++n) d->set_string(n, e);
  d->update(nullptr);
  std::string memo = read_bytes(dir.path / "cp.fpt");
  EXPECT_EQ(memo.substr(512, 9), std::string("\0\0\0\x01\0\0\0\x01\xE9", 9));        // M: the table's code page
  EXPECT_EQ(memo.substr(576, 10), std::string("\0\0\0\x01\0\0\0\x02\xC3\xA9", 10));  // MB: as given
  EXPECT_EQ(memo.substr(640, 10), std::string("\0\0\0\x01\0\0\0\x02\xC3\xA9", 10));  // W: raw
  Variant m, mb, w;
  d->get_variant(0, &m);
  d->get_variant(1, &mb);
  d->get_variant(2, &w);
  EXPECT_EQ(m.string.u8str(), "é");
  EXPECT_EQ(m.string.get_charset(), d->charset());
  EXPECT_EQ(raw(mb), "\xC3\xA9");
  EXPECT_EQ(mb.string.get_charset(), d->binary_charset());
  EXPECT_EQ(raw(w), "\xC3\xA9");
  EXPECT_EQ(w.string.get_charset(), Charset::binary);
  EXPECT_EQ(d->get_memo_size(0), 1u);

  // A rewrite appends; the old value stays in the file and the record points to the new one.
  d->set_string(0, String("second"));
  d->update(nullptr);
  memo = read_bytes(dir.path / "cp.fpt");
  EXPECT_EQ(d->memo_file()->file()->get_size(), 768u);
  EXPECT_EQ(memo.substr(512 + 8, 1), "\xE9");
  EXPECT_EQ(memo.substr(704 + 8, 6), "second");
  d.reset();
  EXPECT_EQ(std::filesystem::file_size(dir.path / "cp.fpt"), 768u);
  d = open_dbf_file(String(p), 0);
  d->go_top();
  Variant again;
  d->get_variant(0, &again);
  EXPECT_EQ(again.string.u8str(), "second");
}

}  // namespace
}  // namespace qzbase
