// The node cache of an index file keeps the 64 most recently used nodes, whatever the order of
// reads, and a node read without the lock of a shared file is read until two reads agree; and a change of the tags
// reaches the file whole or not at all: a write that fails during the commit puts back the bytes the change had
// written, whether the old bytes of a rewritten node were in the cache or had to be read from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "btree_support.h"

using namespace qzbase;
using namespace qzbase::index_testing;

namespace {

// A file whose n-th write from the arming on is refused, as a full disk would refuse it.
class RefusingFile : public File {
 public:
  explicit RefusingFile(File* inner) : File(inner->name, inner->mode.load()), inner_(inner) {}
  ~RefusingFile() override { delete inner_; }

  void refuse_write(uint64_t n) {
    refuse_at_ = n;
    writes_ = 0;
  }
  bool refused() const { return refuse_at_ != 0 && writes_ >= refuse_at_; }
  std::string bytes() const {
    std::string all(inner_->get_size(), '\0');
    inner_->readex(0, all.data(), all.size());
    return all;
  }

  void writeex(std::streampos position, const char* data, size_t size) override {
    if (refuse_at_ != 0 && ++writes_ == refuse_at_) throw file_error(ENOSPC);
    inner_->writeex(position, data, size);
  }
  void write(const char* data, size_t size) override { inner_->write(data, size); }
  std::streampos seek(std::streamoff offset, std::ios_base::seekdir direction) override {
    return inner_->seek(offset, direction);
  }
  std::streampos seek(std::streampos position) override { return inner_->seek(position); }
  size_t read(char* buffer, size_t size) override { return inner_->read(buffer, size); }
  // The next read of exactly this block gets these bytes instead, as a read that met another
  // user's write of the block could.
  void tear_next_read(std::streamoff block, std::string bytes) {
    torn_at_ = block;
    torn_ = std::move(bytes);
  }
  size_t readex(std::streampos position, char* buffer, size_t size) override {
    if (torn_at_ >= 0 && static_cast<std::streamoff>(position) == torn_at_ && size == torn_.size()) {
      torn_at_ = -1;
      std::memcpy(buffer, torn_.data(), size);
      return size;
    }
    return inner_->readex(position, buffer, size);
  }
  int getc() override { return inner_->getc(); }
  std::streampos tell() override { return inner_->tell(); }
  void close() override { inner_->close(); }
  void remove() override { inner_->remove(); }
  bool lock(std::streampos position, size_t length) override { return inner_->lock(position, length); }
  bool unlock(std::streampos position, size_t length) override { return inner_->unlock(position, length); }
  size_t get_size() const override { return inner_->get_size(); }
  void claim(uint64_t end) override { inner_->claim(end); }
  time_t get_last_modified() const override { return inner_->get_last_modified(); }
  time_t get_create_time() const override { return inner_->get_create_time(); }

 private:
  File* inner_;
  std::streamoff torn_at_ = -1;
  std::string torn_;
  uint64_t refuse_at_ = 0;
  uint64_t writes_ = 0;
};

std::string key8(uint32_t n) {
  char k[9];
  std::snprintf(k, sizeof k, "%08u", n);
  return std::string(k, 8);
}

// A tag of 8-byte keys in an index file of its own, locked.
struct FileTag {
  explicit FileTag(File* disk) : file(std::make_unique<IndexFile>(disk, cp1252())) {
    tag = std::make_unique<Index>(file.get(), 0);
    create_tag(file.get(), tag.get(), 8, kCompactOptions);
    file->lock();
  }
  std::unique_ptr<IndexFile> file;
  std::unique_ptr<Index> tag;
};

struct RefusingTag : FileTag {
  RefusingTag() : FileTag(new RefusingFile(create_file(String("memory:///change.cdx"), OPEN_WRITE))) {}
  RefusingFile* disk() const { return static_cast<RefusingFile*>(file->file); }
};

}  // namespace

TEST(IndexCache, KeepsTheMostRecentlyUsedNodesOfAnyReadOrder) {
  FileTag t(create_file(String("memory:///cache.cdx"), OPEN_WRITE));
  constexpr int kBlocks = 400;
  const std::vector<std::streamoff> offsets = write_empty_leaves(t.file.get(), t.tag.get(), kBlocks);
  std::list<std::streamoff> recent;  // the reference, most recently used first
  std::mt19937 rng(7);
  index_node_st n;
  for (int step = 0; step < 20000; ++step) {
    // Mostly a small working set, now and then anything: hits, misses and evictions all along.
    const size_t pick = rng() % 4 != 0 ? rng() % 80 : rng() % kBlocks;
    const std::streamoff at = offsets[pick];
    const uint64_t reads = t.file->nodes_read;
    t.file->read_node(t.tag.get(), at, &n);
    ASSERT_EQ(n.offset, at);
    bool hit = false;
    for (auto i = recent.begin(); i != recent.end(); ++i) {
      if (*i == at) {
        recent.erase(i);
        hit = true;
        break;
      }
    }
    recent.push_front(at);
    if (recent.size() > IndexFile::kCacheCapacity) recent.pop_back();
    ASSERT_EQ(t.file->nodes_read - reads, hit ? 0u : 1u) << "step " << step;
    ASSERT_EQ(t.file->cached_nodes(), recent.size());
    if (step % 997 == 0) {
      for (const std::streamoff o : offsets) {
        const bool expected = std::find(recent.begin(), recent.end(), o) != recent.end();
        ASSERT_EQ(t.file->is_cached(o), expected) << "offset " << o << " at step " << step;
      }
    }
    if (step == 12345) {
      t.file->drop_cache();
      recent.clear();
      EXPECT_EQ(t.file->cached_nodes(), 0u);
    }
  }
}

TEST(IndexChange, RefusedWriteLeavesTheFileAsBeforeTheChange) {
  struct Case {
    const char* name;
    uint32_t keys_before;  // in the tag before the change
    bool cached;           // the nodes the change rewrites are in the cache when it commits
  };
  // 20 keys: the insert rewrites one leaf (and the header); 200: leaves split, new blocks are
  // taken and the parents change as well.
  const Case cases[] = {
      {"one leaf, cached", 20, true},
      {"one leaf, read from the file", 20, false},
      {"split, cached", 200, true},
      {"split, read from the file", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t refused = 0;
    for (uint64_t k = 1;; ++k) {
      SCOPED_TRACE("write " + std::to_string(k));
      RefusingTag t;
      std::vector<Pair> pairs;
      for (uint32_t i = 1; i <= c.keys_before; ++i) {
        ASSERT_TRUE(t.tag->insert_key(key8(i * 2).data(), i));
        pairs.emplace_back(key8(i * 2), i);
      }
      const std::string before = t.disk()->bytes();
      const idx_header_st header = t.tag->header;

      t.file->begin_change();
      // Keys in the middle of the tag: one rewrites a leaf, forty split it.
      const uint32_t inserted = c.keys_before < 100 ? 1 : 40;
      const std::streamoff end = t.file->end_offset;
      for (uint32_t i = 0; i < inserted; ++i) {
        ASSERT_TRUE(t.tag->insert_key(key8(c.keys_before + 1 + (i * 2) % 7).data(), 1000 + i));
      }
      EXPECT_EQ(t.file->end_offset > end, inserted > 1) << "new blocks taken";
      if (!c.cached) t.file->drop_cache();
      t.disk()->refuse_write(k);
      bool threw = false;
      try {
        t.file->commit_change();
      } catch (const file_error&) {
        threw = true;
      }
      if (!threw) {
        EXPECT_FALSE(t.disk()->refused());
        break;  // every write of the commit has been refused once
      }
      ++refused;
      EXPECT_FALSE(t.file->changing());
      // New blocks may stay beyond the old end, unreachable; everything before it is as it was.
      const std::string after = t.disk()->bytes();
      ASSERT_GE(after.size(), before.size());
      EXPECT_TRUE(after.compare(0, before.size(), before) == 0);
      t.file->read_header(&t.tag->header, t.tag->header_offset);
      EXPECT_EQ(t.tag->header.root, header.root);
      EXPECT_EQ(t.tag->header.version, header.version);
      TreeChecker checker(t.tag.get());
      EXPECT_EQ(checker.check(), pairs);
    }
    // A refusal after the first write is one that has something to put back.
    EXPECT_GE(refused, 2u);
  }
}

TEST(IndexCache, ASharedNodeReadThatMetAWriteIsReadAgain) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    RefusingTag t;
    for (uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(t.tag->insert_key(key8(i).data(), i));
    const auto block = static_cast<std::streamoff>(t.tag->header.root);
    const std::string before = t.disk()->bytes().substr(static_cast<size_t>(block), 512);
    ASSERT_TRUE(t.tag->insert_key(key8(21).data(), 21));
    t.file->unlock();
    t.file->drop_cache();
    if (shared) t.disk()->mode = static_cast<OpenMode>(t.disk()->mode | OPEN_SHARED);
    // The first read meets the leaf as it was before the last key went in.
    t.disk()->tear_next_read(block, before);
    const index_node_st& leaf = t.file->node(t.tag.get(), block);
    // Only a shared file can be written meanwhile: there a read is checked by a second one.
    EXPECT_EQ(leaf.count, shared ? 21u : 20u);
  }
}
