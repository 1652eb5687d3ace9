// The table cursor over a tag of its structural index file: the tag list, the order of a tag in
// both directions, BOF and EOF, seeks, the busy flag, the lock guard, and refused key upkeep.
// The fixture table and index file are written by this library in a temporary directory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tables/dbf_support.h"
#include "btree_support.h"
#include "indexes/dbf_index_hooks.h"
#include "temp_dir.h"

namespace qzbase::index_testing {
namespace {

using testing_dbf::create_table;
using testing_dbf::field;

std::string key4(const std::string& s) { return (s + "    ").substr(0, 4); }

// t.dbf with NAME C(4): DD BB AA CC BB (records 1 to 5), and t.cdx with the tags NAME
// (ascending), NAMED (descending) and EMPTY (no keys), written in that order.
struct CursorFixture : ::testing::Test {
  void SetUp() override {
    install_dbf_index_hooks();
    table = dir.path / "t.dbf";
    const std::vector<std::string> names = {"DD", "BB", "AA", "CC", "BB"};
    {
      auto dbf = create_table(table, {field("NAME", FIELDINFO_CHAR, 4)}, testing_dbf::options(), OPEN_WRITE);
      for (const auto& n : names) {
        dbf->begin_append();
        dbf->set_string(0, String(n.c_str()));
        dbf->update(nullptr);
      }
      IndexFile cdx(create_file(String(dir.path / "t.cdx"), OPEN_WRITE), dbf->charset());
      cdx.create_compound();
      Index directory(&cdx, 0);
      cdx.read_header(&directory.header, 0);
      directory.set_collation(nullptr);
      cdx.lock();
      for (const char* tag_name : {"NAME", "NAMED", "EMPTY"}) {
        Index tag(&cdx, 0);
        create_tag(&cdx, &tag, 4, kCompactOptions);
        if (std::string(tag_name) == "NAMED") {
          tag.header.descending = true;
          cdx.write_header(&tag.header, tag.header_offset);
        }
        if (std::string(tag_name) != "EMPTY") {
          for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(tag.insert_key(key4(names[i]).data(), i + 1));
        }
        const std::string dkey = (std::string(tag_name) + "          ").substr(0, 10);
        ASSERT_TRUE(directory.insert_key(dkey.data(), static_cast<size_t>(tag.header_offset)));
      }
      cdx.unlock();
      dbf->has_structural_index = true;
      dbf->write_dbf_header();
    }
    dbf = open_dbf_file(String(table), OPEN_WRITE);
    cursor = table_cursor(dbf.get());
    ASSERT_NE(cursor, nullptr);
  }

  std::vector<size_t> walk_forward() {
    std::vector<size_t> order;
    dbf->go_top();
    while (!dbf->eof) {
      order.push_back(dbf->recno);
      dbf->go_next();
    }
    return order;
  }

  testing_files::TempDir dir;
  std::filesystem::path table;
  std::unique_ptr<DbfFile> dbf;
  IndexCursorHooks* cursor = nullptr;
};

TEST_F(CursorFixture, TagsAreListedAndNumberedByHeaderOffset) {
  ASSERT_EQ(dbf->index_count(), 3u);
  EXPECT_EQ(cursor->index(0)->name.u8str(), "NAME");
  EXPECT_EQ(cursor->index(1)->name.u8str(), "NAMED");
  EXPECT_EQ(cursor->index(2)->name.u8str(), "EMPTY");
  EXPECT_EQ(cursor->find_tag(String("named"))->number, 1u);
  EXPECT_THROW(cursor->find_tag(String("NOPE")), dbf_error_unknown_index_tag);
  EXPECT_THROW(cursor->select_index(String("NOPE"), SEEK_DIR_SELECTED), dbf_error_unknown_index_tag);
  EXPECT_FALSE(dbf->busy);
}

TEST_F(CursorFixture, AscendingOrderAndSteppingPastTheEnd) {
  cursor->select_index(String("NAME"), SEEK_DIR_SELECTED);
  EXPECT_FALSE(dbf->selected_backward());
  EXPECT_EQ(walk_forward(), (std::vector<size_t>{3, 2, 5, 4, 1}));
  EXPECT_TRUE(dbf->eof);
  EXPECT_EQ(dbf->recno, 6u);  // record count + 1
  dbf->go_next();             // nothing more at EOF
  EXPECT_TRUE(dbf->eof);
  EXPECT_EQ(dbf->recno, 6u);
  Variant v;
  dbf->get_variant(0, &v);
  EXPECT_EQ(v.string.u8str(), "    ");
  dbf->go_prev();  // from EOF to the last of the order
  EXPECT_EQ(dbf->recno, 1u);
  dbf->go_top();
  dbf->go_prev();  // before the first key: BOF on the same record
  EXPECT_TRUE(dbf->bof);
  EXPECT_EQ(dbf->recno, 3u);
}

TEST_F(CursorFixture, DirectionZeroOnADescendingTagRunsBackward) {
  cursor->select_index(String("NAMED"), SEEK_DIR_SELECTED);
  EXPECT_TRUE(dbf->selected_backward());
  EXPECT_EQ(walk_forward(), (std::vector<size_t>{1, 4, 5, 2, 3}));
  // Forward asked for explicitly overrides the tag's own direction; backward on an ascending tag.
  cursor->select_index(String("NAMED"), SEEK_DIR_FORWARD);
  EXPECT_EQ(walk_forward(), (std::vector<size_t>{3, 2, 5, 4, 1}));
  cursor->select_index(String("NAME"), SEEK_DIR_BACKWARD);
  EXPECT_EQ(walk_forward(), (std::vector<size_t>{1, 4, 5, 2, 3}));
}

TEST_F(CursorFixture, BothEndsOfAnEmptyTagSetBofAndEof) {
  for (const int dir : {SEEK_DIR_FORWARD, SEEK_DIR_BACKWARD}) {
    cursor->select_index(String("EMPTY"), dir);
    dbf->go_top();
    EXPECT_TRUE(dbf->bof);
    EXPECT_TRUE(dbf->eof);
    dbf->go_bottom();
    EXPECT_TRUE(dbf->bof);
    EXPECT_TRUE(dbf->eof);
    // A step back from there is refused, not taken to the bottom again.
    EXPECT_THROW(dbf->go_prev(), dbf_error_bof);
  }
}

TEST_F(CursorFixture, SelectAndGoToPlaceTheCursorOnTheCurrentRecord) {
  dbf->go_to_in_file(5);
  cursor->select_index(String("NAME"), SEEK_DIR_SELECTED);
  EXPECT_EQ(dbf->recno, 5u);
  dbf->go_next();
  EXPECT_EQ(dbf->recno, 4u);
  cursor->go_to(2);
  dbf->go_next();
  EXPECT_EQ(dbf->recno, 5u);
  // At EOF the new order stands at its EOF too.
  dbf->go_next();
  dbf->go_next();
  dbf->go_next();
  ASSERT_TRUE(dbf->eof);
  cursor->select_index(String("NAMED"), SEEK_DIR_SELECTED);
  EXPECT_TRUE(dbf->eof);
  EXPECT_EQ(dbf->recno, 6u);
}

TEST_F(CursorFixture, SeeksLandOnTheRightRecords) {
  EXPECT_THROW(cursor->seek("BB  ", 4, 0, SEEK_DIR_SELECTED, false), dbf_error_no_index_selected);
  cursor->select_index(String("NAME"), SEEK_DIR_SELECTED);
  struct Case {
    const char* key;
    size_t n;
    int rng;
    int dir;
    bool near;
    bool found;
    size_t recno;  // 6: EOF
  };
  const Case cases[] = {
      {"BB", 2, 0, SEEK_DIR_SELECTED, false, true, 2},              // first of two equal keys
      {"BA", 2, 0, SEEK_DIR_SELECTED, false, false, 6},             // a nearer key only
      {"BA", 2, 0, SEEK_DIR_SELECTED, true, false, 2},              // near: stands on it, still not found
      {"BB", 2, SEEK_RNG_OPEN, SEEK_DIR_FORWARD, false, true, 4},   // exclusive: the next greater
      {"ZZ", 2, 0, SEEK_DIR_FORWARD, true, false, 6},               // beyond the greatest
      {"BB", 2, 0, SEEK_DIR_BACKWARD, false, true, 5},              // backward: the last BB
      {"BB", 2, SEEK_RNG_OPEN, SEEK_DIR_BACKWARD, false, true, 3},  // backward exclusive: AA
      {"A", 1, 0, SEEK_DIR_BACKWARD, false, true, 3},               // prefix
      {"0", 1, 0, SEEK_DIR_BACKWARD, false, false, 6},              // below the smallest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " dir " + std::to_string(c.dir) + " rng " + std::to_string(c.rng));
    EXPECT_EQ(cursor->seek(c.key, c.n, c.rng, c.dir, c.near), c.found);
    EXPECT_EQ(dbf->recno, c.recno);
    EXPECT_EQ(dbf->eof, c.recno == 6);
  }
  // Direction 0 follows the order: on the descending tag a seek finds the last BB.
  cursor->select_index(String("NAMED"), SEEK_DIR_SELECTED);
  EXPECT_TRUE(cursor->seek("BB", 2, 0, SEEK_DIR_SELECTED, false));
  EXPECT_EQ(dbf->recno, 5u);
  // Seek unique finds the pair only.
  EXPECT_TRUE(cursor->seek_unique(key4("BB").data(), 5));
  EXPECT_EQ(dbf->recno, 5u);
  EXPECT_TRUE(cursor->seek_unique(key4("BB").data(), 2));
  EXPECT_EQ(dbf->recno, 2u);
  EXPECT_FALSE(cursor->seek_unique(key4("BB").data(), 3));
  EXPECT_TRUE(dbf->eof);
}

TEST_F(CursorFixture, ReentryRaisesIllegalRecursionAndTheFlagClearsAfterAnException) {
  cursor->select_index(String("NAME"), SEEK_DIR_SELECTED);
  dbf->busy = true;  // as while a key program runs on this table
  EXPECT_THROW(cursor->seek("BB", 2, 0, SEEK_DIR_SELECTED, false), dbf_illegal_recursion);
  EXPECT_THROW(cursor->seek_unique(key4("BB").data(), 2), dbf_illegal_recursion);
  EXPECT_THROW(cursor->select_index(size_t{0}, SEEK_DIR_SELECTED), dbf_illegal_recursion);
  EXPECT_THROW(cursor->go_to(1), dbf_illegal_recursion);
  EXPECT_THROW(dbf->go_top(), dbf_illegal_recursion);
  EXPECT_TRUE(dbf->busy);
  dbf->busy = false;
  EXPECT_THROW(cursor->go_to(99), dbf_error_record_out_of_range);
  EXPECT_FALSE(dbf->busy);
  EXPECT_THROW(cursor->select_index(size_t{7}, SEEK_DIR_SELECTED), dbf_error_unknown_index_tag);
  EXPECT_FALSE(dbf->busy);
  EXPECT_TRUE(cursor->seek("CC", 2, 0, SEEK_DIR_SELECTED, false));
  EXPECT_EQ(dbf->recno, 4u);
}

TEST_F(CursorFixture, WritesThatWouldLeaveTagsStaleAreRefusedBeforeAnythingIsWritten) {
  dbf->go_to_in_file(1);
  dbf->set_string(0, String("ZZ"));
  EXPECT_THROW(dbf->update(nullptr), RuntimeError);
  dbf->begin_append();
  dbf->set_string(0, String("EE"));
  EXPECT_THROW(dbf->update(nullptr), RuntimeError);
  EXPECT_FALSE(cursor->index_file()->is_locked());
  dbf.reset();
  auto again = open_dbf_file(String(table), 0);
  EXPECT_EQ(again->reccount(), 5u);
  again->go_to_in_file(1);
  Variant v;
  again->get_variant(0, &v);
  EXPECT_EQ(v.string.u8str(), "DD  ");
}

TEST_F(CursorFixture, OneLockGuardNestsAndReleasesOnAnyExit) {
  IndexFile* cdx = cursor->index_file();
  {
    LockAllIndexes all(dbf.get());
    EXPECT_TRUE(cdx->is_locked());
    { LockAllIndexes inner(dbf.get()); }  // nested: took nothing, releases nothing
    EXPECT_TRUE(cdx->is_locked());
  }
  EXPECT_FALSE(cdx->is_locked());
  try {
    LockAllIndexes all(dbf.get());
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cdx->is_locked());
}

// Two shared opens of the table: a writer that holds the index lock in the middle of a change,
// having raised the tag's version and left its leaf half written, and a reader on another
// thread that SEEKs meanwhile. The reader meets the torn leaf, waits for the lock and reads it
// again: when the writer has finished the leaf it finds the key; when the damage stays, the error
// names the index file.
TEST_F(CursorFixture, ASharedReaderReadsAgainUnderTheLockWhatAWriterHasHalfWritten) {
  dbf.reset();
  const std::filesystem::path made = dir.path / "made.cdx";
  std::filesystem::copy_file(dir.path / "t.cdx", made);
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "the writer finishes the leaf" : "the damage stays");
    std::filesystem::copy_file(made, dir.path / "t.cdx", std::filesystem::copy_options::overwrite_existing);
    auto writer = open_dbf_file(String(table), OPEN_WRITE | OPEN_SHARED);
    auto reader = open_dbf_file(String(table), OPEN_WRITE | OPEN_SHARED);
    IndexCursorHooks* cursor_r = table_cursor(reader.get());
    cursor_r->select_index(String("NAME"), SEEK_DIR_SELECTED);
    const DbfIndex* tag = cursor_r->index(0);
    const auto leaf = static_cast<std::streamoff>(tag->header.root);
    const auto version_at = static_cast<std::streamoff>(tag->header_offset) + 8;
    const std::string cdx = (dir.path / "t.cdx").string();
    auto patch = [&](std::streamoff at, const char* bytes, size_t n) {
      std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(at);
      f.write(bytes, static_cast<std::streamsize>(n));
    };
    char good[512];
    {
      std::ifstream f(cdx, std::ios::binary);
      f.seekg(leaf);
      f.read(good, sizeof good);
    }
    const uint64_t generation = cursor_r->index_file()->lock_generation();
    std::atomic<bool> started{false};
    bool found = false;
    std::string error;
    std::thread reading;
    {
      LockAllIndexes held(writer.get());
      const char version[4] = {0x77, 0, 0, 0};
      patch(version_at, version, sizeof version);
      const char free_bytes[2] = {0x10, 0};  // the free-space count no longer adds up
      patch(leaf + 12, free_bytes, sizeof free_bytes);
      reading = std::thread([&] {
        started = true;
        try {
          found = cursor_r->seek(key4("CC").data(), 4, 0, SEEK_DIR_SELECTED, false);
        } catch (const dbf_index_file_corrupted& e) {
          error = e.named();
        }
      });
      while (!started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (finished) patch(leaf, good, sizeof good);
    }
    reading.join();
    EXPECT_EQ(cursor_r->index_file()->lock_generation(), generation + 1);  // read again under the lock
    if (finished) {
      EXPECT_TRUE(found);
      EXPECT_EQ(reader->recno, 4u);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_FALSE(found);
      EXPECT_NE(error.find("t.cdx"), std::string::npos) << error;
    }
    EXPECT_FALSE(cursor_r->index_file()->is_locked());
    reader.reset();
    writer.reset();
  }
}

// A writer holds the index lock between the two halves of a record change: record 1 (DD) has
// its new key EE in the tag, its new bytes are not written yet. A reader on another thread that
// SEEKs EE meanwhile finds the key, but the record it reads still says DD: it waits for the lock
// and reads both again, so that it stands on record 1 with the bytes EE. (The tags carry no
// programs here, so the reader cannot build the record's key: it goes by the lock alone.)
TEST_F(CursorFixture, AReaderWaitsForARecordWhoseNewKeyIsInTheTagBeforeItsBytes) {
  dbf.reset();
  auto writer = open_dbf_file(String(table), OPEN_WRITE | OPEN_SHARED);
  auto reader = open_dbf_file(String(table), OPEN_WRITE | OPEN_SHARED);
  IndexCursorHooks* cursor_r = table_cursor(reader.get());
  cursor_r->select_index(String("NAME"), SEEK_DIR_SELECTED);
  DbfIndex* tag_w = table_cursor(writer.get())->index(0);
  const uint64_t generation = cursor_r->index_file()->lock_generation();
  std::atomic<bool> started{false};
  bool found = false;
  std::string name;
  std::thread reading;
  {
    LockAllIndexes held(writer.get());
    ASSERT_TRUE(tag_w->delete_key(key4("DD").data(), 1));
    ASSERT_TRUE(tag_w->insert_key(key4("EE").data(), 1));
    reading = std::thread([&] {
      started = true;
      found = cursor_r->seek(key4("EE").data(), 4, 0, SEEK_DIR_SELECTED, false);
      Variant v;
      reader->get_variant(0, &v);
      name = v.string.u8str();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer->go_to_in_file(1);
    writer->set_string(0, String("EE"));
    writer->write_record();
  }
  reading.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(reader->recno, 1u);
  EXPECT_EQ(name, "EE  ");
  EXPECT_EQ(cursor_r->index_file()->lock_generation(), generation + 1);  // read again under the lock
  EXPECT_FALSE(cursor_r->index_file()->is_locked());
  // Nobody else writes now: the walk takes every record once, in order, without the lock.
  reader->go_top();
  std::vector<size_t> order;
  while (!reader->eof) {
    order.push_back(reader->recno);
    reader->go_next();
  }
  EXPECT_EQ(order, (std::vector<size_t>{3, 2, 5, 4, 1}));
  EXPECT_EQ(cursor_r->index_file()->lock_generation(), generation + 1);
}

TEST(StructuralIndex, NameFollowsTheTableAndAMissingFileIsRefused) {
  EXPECT_EQ(structural_index_name(String("/d/Orders.DBF")).u8str(), "/d/Orders.cdx");
  EXPECT_EQ(structural_index_name(String("/d/x.dbc")).u8str(), "/d/x.dcx");
  EXPECT_THROW(structural_index_name(String("/d/x.txt")), dbf_cdx_file_missing);
  install_dbf_index_hooks();
  testing_files::TempDir dir;
  const auto table = dir.path / "t.dbf";
  {
    auto dbf = create_table(table, {field("NAME", FIELDINFO_CHAR, 4)}, testing_dbf::options(), OPEN_WRITE);
    dbf->has_structural_index = true;
    dbf->write_dbf_header();
  }
  EXPECT_THROW(open_dbf_file(String(table), 0), dbf_cdx_file_missing);
}

}  // namespace
}  // namespace qzbase::index_testing
