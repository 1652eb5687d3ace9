// index_file.cpp - header and node input and output of one index file.
#include "indexes/index_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "indexes/index.h"
#include "tables/dbf_exceptions.h"

namespace qzbase {

namespace {

constexpr uint32_t kDirectoryKeyLength = 10;
constexpr uint32_t kDirectoryRoot = kIndexHeaderSize;
// The mark of a change under way, in the directory header's kept bytes.
constexpr std::streamoff kMarkOffset = idx_header_at::kept_begin;
constexpr char kMark[4] = {'Q', 'z', 'c', 'h'};
// The note of a tag build under way, beside it: four bytes, then the file's end before the build
// (32 bits, little-endian).
constexpr std::streamoff kBuildMarkOffset = kMarkOffset + sizeof kMark;
constexpr char kBuildMark[4] = {'Q', 'z', 'b', 'd'};
constexpr size_t kBuildMarkSize = sizeof kBuildMark + 4;

// The file end rounded up to whole blocks: new blocks stay on the 512-byte grid.
std::streamoff block_end(const File* file) {
  const auto size = static_cast<std::streamoff>(file->get_size());
  const auto block = static_cast<std::streamoff>(kIndexBlockSize);
  return (size + block - 1) / block * block;
}

}  // namespace

IndexFile::IndexFile(File* file, const Charset* charset)
    : file(file), charset(charset), unix_file_(dynamic_cast<FileUnix*>(file)) {
  QZ_TRACE;
  if (unix_file_ != nullptr) unix_file_->watch_owing(&unsettled_);
  end_offset = static_cast<std::streamoff>(file->get_size());
  slots_.reserve(kCacheCapacity);
  spare_ = std::make_unique<index_node_st>();
}

// Keeps storage rule 8 (docs/storage.md).
IndexFile::~IndexFile() {
  QZ_TRACE;
  if (file != nullptr) {
    try {
      unlock();
      clear_mark();
      file->close();
    } catch (const file_error&) {
      // Nothing is left to write: a failing close has nothing to lose.
    }
    delete file;
  }
}

void IndexFile::read_header(idx_header_st* header, std::streampos offset) {
  QZ_TRACE;
  if (offset < 0 || static_cast<std::streamoff>(offset) % static_cast<std::streamoff>(kIndexBlockSize) != 0) {
    throw dbf_index_file_corrupted();
  }
  if (deferring_ && deferred_header_pending_ && static_cast<std::streamoff>(offset) == deferred_header_offset_) {
    *header = deferred_header_;
    return;
  }
  idx_header_st fresh;
  if (const pending_header_st* pending = changing_ ? pending_header(offset) : nullptr) {
    std::memcpy(fresh.raw, pending->after, kIndexHeaderSize);
    decode_index_header(&fresh, charset);
    *header = std::move(fresh);
    return;
  }
  if (file->readex(offset, fresh.raw, kIndexHeaderSize) != kIndexHeaderSize) throw dbf_index_file_corrupted();
  ++headers_read;
  decode_index_header(&fresh, charset);
  *header = std::move(fresh);
}

bool IndexFile::header_unchanged(const idx_header_st& known, std::streampos offset) {
  QZ_TRACE;
  if (deferring_ && deferred_header_pending_ && static_cast<std::streamoff>(offset) == deferred_header_offset_) {
    return deferred_header_.root == known.root && deferred_header_.version == known.version;
  }
  constexpr size_t kHead = idx_header_at::version + 4;
  char head[kHead];
  if (const pending_header_st* pending = changing_ ? pending_header(offset) : nullptr) {
    std::memcpy(head, pending->after, kHead);
  } else if (offset < 0 || file->readex(offset, head, kHead) != kHead) {
    throw dbf_index_file_corrupted();
  }
  const bool same = idx_load_le32(head + idx_header_at::root) == known.root &&
                    idx_load_le32(head + idx_header_at::version) == static_cast<uint32_t>(known.version);
  if (same) ++headers_read;  // a change is counted by the whole header's read that follows
  return same;
}

// Keeps storage rule 8 (docs/storage.md).
void IndexFile::write_header(idx_header_st* header, std::streampos offset) {
  QZ_TRACE;
  QZ_ASSERT(offset >= 0 && static_cast<std::streamoff>(offset) % static_cast<std::streamoff>(kIndexBlockSize) == 0);
  encode_index_header(header, charset);
  if (deferring_ && static_cast<std::streamoff>(offset) == deferred_header_offset_) {
    deferred_header_ = *header;
    deferred_header_pending_ = true;
  } else if (changing_) {
    pending_header_st* pending = pending_header(offset);
    if (pending == nullptr) {
      pending = &pending_headers_.add();
      pending->offset = static_cast<std::streamoff>(offset);
      pending->have_before = false;
    }
    std::memcpy(pending->after, header->raw, kIndexHeaderSize);
  } else if (offset == 0 && marked_) {
    // The directory's image was read before this object marked the file: the mark stays on the
    // disk until unlock or close, whatever tag is created or deleted meanwhile.
    char image[kIndexHeaderSize];
    std::memcpy(image, header->raw, sizeof image);
    std::memcpy(image + kMarkOffset, kMark, sizeof kMark);
    file->writeex(offset, image, sizeof image);
  } else {
    file->writeex(offset, header->raw, kIndexHeaderSize);
  }
  const std::streamoff end = static_cast<std::streamoff>(offset) + static_cast<std::streamoff>(kIndexHeaderSize);
  if (end > end_offset) end_offset = end;
}

void IndexFile::read_node(const Index* index, std::streamoff offset, index_node_st* node) {
  QZ_TRACE;
  *node = this->node(index, offset);
}

// Keeps storage rule 9 (docs/storage.md).
const index_node_st& IndexFile::node(const Index* index, std::streamoff offset) {
  QZ_TRACE;
  if (deferring_) {
    if (const index_node_st* held = deferred_.find(offset)) return *held;
  }
  if (changing_) {
    if (const index_node_st* held = pending_node(offset)) return *held;
  }
  if (const int32_t found = map_.find(offset); found >= 0) {
    touch(found);
    return *slots_[static_cast<size_t>(found)].node;
  }
  if (offset < 0 || offset % static_cast<std::streamoff>(kIndexBlockSize) != 0) throw dbf_index_file_corrupted();
  // Read into the spare buffer, which then changes places with the slot's: no copy of the node.
  // Every byte of the block and every decoded field are written anew.
  index_node_st& fresh = *spare_;
  fresh.offset = offset;
  if (file->readex(offset, fresh.raw, kIndexNodeSize) != kIndexNodeSize) throw dbf_index_file_corrupted();
  if (!locked_ && shared()) {
    // Read without the lock, the block may have been met while another user wrote it: such a
    // read can hold bytes from before and after the write side by side, in a node that decodes
    // (a key with another record's number). A second read that agrees with the first tells that
    // none overlapped.
    char again[kIndexNodeSize];
    for (int attempt = 0;; ++attempt) {
      if (file->readex(offset, again, kIndexNodeSize) != kIndexNodeSize) throw dbf_index_file_corrupted();
      if (std::memcmp(again, fresh.raw, kIndexNodeSize) == 0 || attempt == 8) break;
      std::memcpy(fresh.raw, again, kIndexNodeSize);
    }
  }
  ++nodes_read;
  decode_index_node(&fresh, index->header.key_length, index_leaf_kind(index->header.options));
  return adopt(spare_);
}

void IndexFile::write_node(index_node_st* node) {
  QZ_TRACE;
  QZ_ASSERT(node->offset >= 0 && node->offset % static_cast<std::streamoff>(kIndexBlockSize) == 0);
  encode_index_node(node);
  const std::streamoff end = node->offset + static_cast<std::streamoff>(kIndexNodeSize);
  if (deferring_) {
    // The cache keeps what the disk holds; the deferred copy shadows it until the flush.
    deferred_.put(*node);
    if (end > end_offset) end_offset = end;
    return;
  }
  if (changing_) {
    if (index_node_st* held = pending_node(node->offset)) {
      if (held != node) *held = *node;
    } else {
      pending_nodes_.add() = *node;
    }
    if (end > end_offset) end_offset = end;
    return;
  }
  file->writeex(node->offset, node->raw, kIndexNodeSize);
  if (end > end_offset) end_offset = end;
  store(*node);
}

void IndexFile::unlink_slot(int32_t slot) {
  QZ_TRACE;
  cache_entry& e = slots_[static_cast<size_t>(slot)];
  if (e.newer >= 0)
    slots_[static_cast<size_t>(e.newer)].older = e.older;
  else
    head_ = e.older;
  if (e.older >= 0)
    slots_[static_cast<size_t>(e.older)].newer = e.newer;
  else
    tail_ = e.newer;
  e.newer = e.older = -1;
}

void IndexFile::touch(int32_t slot) {
  QZ_TRACE;
  if (slot == head_) return;
  unlink_slot(slot);
  cache_entry& e = slots_[static_cast<size_t>(slot)];
  e.older = head_;
  if (head_ >= 0) slots_[static_cast<size_t>(head_)].newer = slot;
  head_ = slot;
  if (tail_ < 0) tail_ = slot;
}

IndexFile::cache_entry& IndexFile::slot_for(std::streamoff offset) {
  QZ_TRACE;
  int32_t slot = map_.find(offset);
  const bool fresh = slot < 0 && slots_used_ < kCacheCapacity;
  if (fresh) {
    if (slots_.size() == slots_used_) slots_.push_back({std::make_unique<index_node_st>()});
    slot = static_cast<int32_t>(slots_used_++);
    map_.insert(offset, slot);
  } else if (slot < 0) {
    slot = tail_;  // the least recently used entry is taken over
    map_.erase(slots_[static_cast<size_t>(slot)].offset);
    map_.insert(offset, slot);
  }
  cache_entry& e = slots_[static_cast<size_t>(slot)];
  e.offset = offset;
  if (fresh) {
    // Not in the recency list yet: goes straight to its front.
    e.newer = -1;
    e.older = head_;
    if (head_ >= 0) slots_[static_cast<size_t>(head_)].newer = slot;
    head_ = slot;
    if (tail_ < 0) tail_ = slot;
  } else {
    touch(slot);
  }
  return e;
}

index_node_st& IndexFile::store(const index_node_st& node) {
  QZ_TRACE;
  cache_entry& e = slot_for(node.offset);
  if (e.node.get() != &node) {
    *e.node = node;
  }
  return *e.node;
}

index_node_st& IndexFile::adopt(std::unique_ptr<index_node_st>& node) {
  QZ_TRACE;
  cache_entry& e = slot_for(node->offset);
  // The slot's offset is already the node's in the map: the buffers change places whole.
  std::swap(e.node, node);
  return *e.node;
}

size_t IndexFile::slot_map::home(std::streamoff offset) {
  // Blocks are 512 bytes apart: their numbers, scattered over the buckets.
  const auto block = static_cast<uint64_t>(offset) / kIndexBlockSize;
  return static_cast<size_t>((block * 0x9E3779B97F4A7C15ull) >> 32) & (kBuckets - 1);
}

int32_t IndexFile::slot_map::find(std::streamoff offset) const {
  for (size_t i = home(offset);; i = (i + 1) & (kBuckets - 1)) {
    if (buckets_[i].offset == offset) return buckets_[i].slot;
    if (buckets_[i].offset < 0) return -1;
  }
}

void IndexFile::slot_map::insert(std::streamoff offset, int32_t slot) {
  QZ_ASSERT(offset >= 0 && size_ < kCacheCapacity);
  size_t i = home(offset);
  while (buckets_[i].offset >= 0) i = (i + 1) & (kBuckets - 1);
  buckets_[i] = {offset, slot};
  ++size_;
}

void IndexFile::slot_map::erase(std::streamoff offset) {
  size_t hole = home(offset);
  while (buckets_[hole].offset != offset) hole = (hole + 1) & (kBuckets - 1);
  // Entries after the hole that could not have their home bucket move back into it, so that no
  // lookup stops early at an empty bucket.
  for (size_t i = (hole + 1) & (kBuckets - 1); buckets_[i].offset >= 0; i = (i + 1) & (kBuckets - 1)) {
    const size_t want = home(buckets_[i].offset);
    const bool stays = hole < i ? (hole < want && want <= i) : (hole < want || want <= i);
    if (stays) continue;
    buckets_[hole] = buckets_[i];
    hole = i;
  }
  buckets_[hole] = {-1, -1};
  --size_;
}

void IndexFile::slot_map::clear() {
  for (bucket_st& b : buckets_) b = {-1, -1};
  size_ = 0;
}

void IndexFile::drop_cache() {
  QZ_TRACE;
  map_.clear();
  slots_used_ = 0;  // the slots keep their buffers for the nodes read next
  head_ = tail_ = -1;
}

bool IndexFile::shared() const {
  QZ_TRACE;
  return (file->mode & OPEN_SHARED) != 0;
}

bool IndexFile::lock() {
  QZ_TRACE;
  if (locked_) return true;
  // A file held exclusively has no other user in this or any process: the byte lock would only
  // cost two system calls per change. The file can become shared later (another open joins it),
  // so whether the byte was taken is remembered for the unlock.
  if (shared()) {
    // A refused lock is a broken invariant of the file layer.
    if (!file->lock(kIndexLockOffset, 1)) throw_assert_failed();
    byte_locked_ = true;
  }
  try {
    take_lock();
  } catch (...) {
    // A file whose owed undo the disk still refuses cannot be read yet: nothing stays held.
    locked_ = false;
    if (byte_locked_) {
      byte_locked_ = false;
      file->unlock(kIndexLockOffset, 1);
    }
    throw;
  }
  return true;
}

// Keeps storage rule 9 (docs/storage.md).
bool IndexFile::lock_to_read(bool repair) {
  QZ_TRACE;
  if (locked_) return false;
  // The byte lock needs write access, and another open of this file on the same thread may hold
  // it already (the file layer then refuses rather than wait for ever).
  if (!shared() || (file->mode & OPEN_WRITE) == 0) return false;
  if (!file->lock(kIndexLockOffset, 1)) return false;
  byte_locked_ = true;
  try {
    take_lock(!repair);
  } catch (...) {
    locked_ = false;
    byte_locked_ = false;
    file->unlock(kIndexLockOffset, 1);
    throw;
  }
  return true;
}

// Keeps storage rule 8 and storage rule 10 (docs/storage.md).
void IndexFile::take_lock(bool reading) {
  QZ_TRACE;
  // An undo the file owes first: it may cut the file, whose end is looked up below.
  if (unsettled_) [[unlikely]]
    settle();
  locked_ = true;
  ++lock_generation_;
  if (reading) return;
  // Others may have appended blocks since we last looked. Blocks a deferred build has taken are
  // not on the disk yet: they stay taken (only an exclusive file defers without the lock).
  const std::streamoff disk_end = block_end(file);
  end_offset = deferring_ ? std::max(disk_end, end_offset) : disk_end;
  // Marks are set and taken away under this lock: one found now is a dead writer's.
  if (byte_locked_ && !deferring_ && !changing_) {
    // Both marks in one read: this happens at every lock.
    char marks[sizeof kMark + kBuildMarkSize];
    if (file->readex(kMarkOffset, marks, sizeof marks) != sizeof marks) return;
    try {
      if (std::memcmp(marks, kMark, sizeof kMark) == 0) {
        repair_interrupted();
        marked_ = true;
        clear_mark();
      }
    } catch (...) {
      // The mark stays for the next user; reads meanwhile report what they find.
      drop_cache();
    }
    if (!building_ && std::memcmp(marks + sizeof kMark, kBuildMark, sizeof kBuildMark) == 0) recover_build();
  }
}

bool IndexFile::mark_found() {
  QZ_TRACE;
  char bytes[sizeof kMark];
  if (file->readex(kMarkOffset, bytes, sizeof bytes) != sizeof bytes) return false;
  return std::memcmp(bytes, kMark, sizeof kMark) == 0;
}

// Keeps storage rule 8 (docs/storage.md).
bool IndexFile::set_mark() {
  QZ_TRACE;
  if (marked_ || mark_unusable_) return false;
  char bytes[sizeof kMark];
  if (file->readex(kMarkOffset, bytes, sizeof bytes) != sizeof bytes) throw dbf_index_file_corrupted();
  if (std::memcmp(bytes, kMark, sizeof kMark) != 0) {
    if (std::any_of(bytes, bytes + sizeof bytes, [](char c) { return c != 0; })) {
      mark_unusable_ = true;
      return false;
    }
    write_change(kMarkOffset, kMark, sizeof kMark);
  }
  marked_ = true;
  return true;
}

// Keeps storage rule 8 (docs/storage.md).
void IndexFile::clear_mark() noexcept {
  QZ_TRACE;
  if (!marked_) return;
  marked_ = false;
  try {
    const char zero[sizeof kMark] = {};
    file->writeex(kMarkOffset, zero, sizeof zero);
  } catch (...) {
    // Left marked, the file is only looked over once more by its next user.
  }
}

// Keeps storage rule 8 and storage rule 10 (docs/storage.md).
void IndexFile::recover_at_open() {
  QZ_TRACE;
  if ((file->mode & OPEN_WRITE) == 0) return;
  if (shared()) {
    // Taking the lock repairs, unless a live writer set the mark and takes it away itself.
    char marks[sizeof kMark + kBuildMarkSize];
    if (file->readex(kMarkOffset, marks, sizeof marks) != sizeof marks) return;
    if (std::memcmp(marks, kMark, sizeof kMark) != 0 &&
        std::memcmp(marks + sizeof kMark, kBuildMark, sizeof kBuildMark) != 0) {
      return;
    }
    lock();
    unlock();
    return;
  }
  if (mark_found()) {
    try {
      repair_interrupted();
      marked_ = true;
      clear_mark();
    } catch (const dbf_index_file_corrupted&) {
      drop_cache();
    }
  }
  recover_build();
}

// Keeps storage rule 10 (docs/storage.md).
void IndexFile::begin_build() {
  QZ_TRACE;
  QZ_ASSERT(!building_);
  build_start_ = block_end(file);
  char bytes[kBuildMarkSize];
  if (file->readex(kBuildMarkOffset, bytes, sizeof bytes) != sizeof bytes) throw dbf_index_file_corrupted();
  const bool free = std::all_of(bytes, bytes + sizeof bytes, [](char c) { return c == 0; }) ||
                    std::memcmp(bytes, kBuildMark, sizeof kBuildMark) == 0;
  if (free && build_start_ <= static_cast<std::streamoff>(UINT32_MAX)) {
    std::memcpy(bytes, kBuildMark, sizeof kBuildMark);
    idx_store_le32(bytes + sizeof kBuildMark, static_cast<uint32_t>(build_start_));
    file->writeex(kBuildMarkOffset, bytes, sizeof bytes);
    build_marked_ = true;
  }
  building_ = true;
}

// Keeps storage rule 10 (docs/storage.md).
void IndexFile::end_build(bool entered) noexcept {
  QZ_TRACE;
  if (!building_) return;
  building_ = false;
  if (!entered) cut_back(build_start_);
  if (!build_marked_) return;
  build_marked_ = false;
  try {
    // The directory's own header write may have taken the note away already.
    char bytes[kBuildMarkSize];
    if (file->readex(kBuildMarkOffset, bytes, sizeof bytes) != sizeof bytes ||
        std::memcmp(bytes, kBuildMark, sizeof kBuildMark) != 0) {
      return;
    }
    const char zero[kBuildMarkSize] = {};
    file->writeex(kBuildMarkOffset, zero, sizeof zero);
  } catch (...) {
    // Left, the note only makes the next user look at the directory once more.
  }
}

// Keeps storage rule 10 (docs/storage.md).
void IndexFile::recover_build() noexcept {
  QZ_TRACE;
  try {
    char bytes[kBuildMarkSize];
    if (file->readex(kBuildMarkOffset, bytes, sizeof bytes) != sizeof bytes ||
        std::memcmp(bytes, kBuildMark, sizeof kBuildMark) != 0) {
      return;
    }
    const auto end = static_cast<std::streamoff>(idx_load_le32(bytes + sizeof kBuildMark));
    if (end >= static_cast<std::streamoff>(kIndexHeaderSize + kIndexNodeSize) &&
        end % static_cast<std::streamoff>(kIndexBlockSize) == 0) {
      cut_back(end);
    }
    const char zero[kBuildMarkSize] = {};
    file->writeex(kBuildMarkOffset, zero, sizeof zero);
  } catch (...) {
    // The note stays for the next user.
  }
}

// Keeps storage rule 10 (docs/storage.md).
void IndexFile::cut_back(std::streamoff end) noexcept {
  QZ_TRACE;
  try {
    if (static_cast<std::streamoff>(file->get_size()) <= end) return;
    drop_cache();
    Index directory(this, 0);
    directory.set_collation(nullptr);
    // A build whose entry was made (its directory written whole, or in part) keeps its blocks.
    if (directory.directory_reach() >= end) return;
    if (unix_file_ == nullptr) return;
    // Refused, the cut is owed: the blocks stay unreachable until it is done.
    file->cut_back(static_cast<uint64_t>(end));
    end_offset = end;
  } catch (...) {
    // The blocks stay: unreachable, and never in anyone's way.
  }
  drop_cache();
}

// Keeps storage rule 8 (docs/storage.md).
void IndexFile::repair_interrupted() {
  QZ_TRACE;
  drop_cache();
  Index directory(this, 0);
  directory.set_collation(nullptr);
  directory.repair_links();
  std::vector<std::streamoff> tags;
  index_node_st node;
  key_iterator_st it;
  for (bool more = directory.go_top(&node, &it); more; more = directory.go_next(&node, &it)) {
    tags.push_back(static_cast<std::streamoff>(it.record));
  }
  for (const std::streamoff offset : tags) {
    Index tag(this, offset);
    tag.repair_links();
  }
  drop_cache();
}

bool IndexFile::locked_elsewhere() const {
  QZ_TRACE;
  return file->locked_elsewhere(kIndexLockOffset, 1);
}

// Keeps storage rule 8 (docs/storage.md).
void IndexFile::unlock() {
  QZ_TRACE;
  if (!locked_) return;
  // Blocks allocated under the lock may be taken by others once it is gone.
  if (deferring_) discard_deferred();
  if (changing_) abandon_change();
  if (shared()) clear_mark();
  locked_ = false;
  if (byte_locked_) {
    byte_locked_ = false;
    file->unlock(kIndexLockOffset, 1);
  }
}

void IndexFile::defer_writes(std::streampos header_offset) {
  QZ_TRACE;
  QZ_ASSERT(!deferring_);
  // Unlocked, another process could allocate the blocks this build has taken.
  QZ_ASSERT(!shared() || locked_);
  deferring_ = true;
  deferred_header_offset_ = static_cast<std::streamoff>(header_offset);
  deferred_header_pending_ = false;
  deferred_.reset(deferred_header_offset_);
}

void IndexFile::flush_deferred() {
  QZ_TRACE;
  QZ_ASSERT(deferring_);
  try {
    // Adjacent blocks go out in one write.
    constexpr size_t kRunBlocks = 256;
    std::vector<char> run;
    run.reserve(kRunBlocks * kIndexNodeSize);
    std::streamoff run_start = 0;
    auto write_run = [&] {
      if (!run.empty()) file->writeex(run_start, run.data(), run.size());
      run.clear();
    };
    deferred_.each([&](const index_node_st& node) {
      const bool adjacent = !run.empty() && run_start + static_cast<std::streamoff>(run.size()) == node.offset &&
                            run.size() < kRunBlocks * kIndexNodeSize;
      if (!adjacent) {
        write_run();
        run_start = node.offset;
      }
      run.insert(run.end(), node.raw, node.raw + kIndexNodeSize);
    });
    write_run();
    if (deferred_header_pending_) file->writeex(deferred_header_offset_, deferred_header_.raw, kIndexHeaderSize);
  } catch (...) {
    // Part of it may be on the disk: nothing cached can be trusted.
    deferred_.clear();
    deferring_ = false;
    drop_cache();
    end_offset = block_end(file);
    throw;
  }
  // Cached copies of rewritten nodes take the new content.
  deferred_.each([&](const index_node_st& node) {
    const int32_t found = map_.find(node.offset);
    if (found >= 0) *slots_[static_cast<size_t>(found)].node = node;
  });
  deferred_.clear();
  deferring_ = false;
  deferred_header_pending_ = false;
}

void IndexFile::discard_deferred() noexcept {
  QZ_TRACE;
  if (!deferring_) return;
  deferred_.clear();
  deferring_ = false;
  deferred_header_pending_ = false;
  // Nothing allocated since reached the file: its end is where new blocks go again.
  try {
    end_offset = block_end(file);
  } catch (...) {
    // The end stays advanced: a gap in the file, never an overlap.
  }
}

index_node_st* IndexFile::deferred_nodes_st::find(std::streamoff offset) {
  if (offset < base_) {
    const auto found = below_.find(offset);
    return found != below_.end() ? &found->second : nullptr;
  }
  const auto size = static_cast<std::streamoff>(kIndexBlockSize);
  if ((offset - base_) % size != 0) return nullptr;  // off the block grid: never a node of ours
  const auto block = static_cast<size_t>((offset - base_) / size);
  if (block >= slots_.size() || slots_[block] < 0) return nullptr;
  return &nodes_[static_cast<size_t>(slots_[block])];
}

void IndexFile::deferred_nodes_st::put(const index_node_st& node) {
  if (index_node_st* held = find(node.offset)) {
    if (held != &node) *held = node;
    return;
  }
  if (node.offset < base_) {
    below_.emplace(node.offset, node);
    return;
  }
  const auto block = static_cast<size_t>((node.offset - base_) / static_cast<std::streamoff>(kIndexBlockSize));
  if (block >= slots_.size()) slots_.resize(std::max(block + 1, slots_.size() * 2), -1);
  slots_[block] = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
}

void IndexFile::deferred_nodes_st::clear() {
  slots_.clear();
  nodes_.clear();
  below_.clear();
}

void IndexFile::deferred_nodes_st::reset(std::streamoff base) {
  clear();
  base_ = base;
}

// Keeps storage rule 6 and storage rule 7 (docs/storage.md).
void IndexFile::write_after_parents(std::streamoff offset) {
  QZ_TRACE;
  if (!changing_) return;
  pending_nodes_.move_to_end(pending_node(offset));
}

index_node_st* IndexFile::pending_node(std::streamoff offset) {
  for (size_t i = 0; i < pending_nodes_.size(); ++i) {
    if (pending_nodes_[i].offset == offset) return &pending_nodes_[i];
  }
  return nullptr;
}

IndexFile::pending_header_st* IndexFile::pending_header(std::streamoff offset) {
  for (size_t i = 0; i < pending_headers_.size(); ++i) {
    if (pending_headers_[i].offset == offset) return &pending_headers_[i];
  }
  return nullptr;
}

void IndexFile::begin_change() {
  QZ_TRACE;
  QZ_ASSERT(!changing_ && !deferring_);
  changing_ = true;
  const auto block = static_cast<std::streamoff>(kIndexBlockSize);
  change_start_end_ = (end_offset + block - 1) / block * block;
}

void IndexFile::abandon_change() noexcept {
  QZ_TRACE;
  if (!changing_) return;
  changing_ = false;
  pending_nodes_.clear();
  pending_headers_.clear();
  // Blocks taken for the change were never written: the next change takes them again.
  end_offset = change_start_end_;
}

void IndexFile::write_change(std::streamoff offset, const char* data, size_t size) {
  QZ_TRACE;
  file->writeex(offset, data, size);
}

// Keeps storage rule 5, storage rule 6, storage rule 7 and storage rule 8 (docs/storage.md).
void IndexFile::commit_change() {
  QZ_TRACE;
  if (!changing_) return;
  // 1. The change's nodes, existing blocks apart from new ones.
  split_change_nodes();
  // 2. What the existing blocks hold now, and 3. the headers' bytes from before where needed.
  read_blocks_before();
  read_headers_before();
  // 4. Roots that move into a new block.
  std::vector<moved_root_st> moved;
  find_moved_roots(&moved);
  std::vector<std::streamoff>& written = commit_written_;  // existing blocks and headers rewritten so far
  written.clear();
  bool grown = false;
  bool marked_now = false;  // the mark was set for this change
  try {
    // 5. The new blocks; 6. the mark, then the existing blocks; 7. the headers.
    write_new_blocks(moved, &grown);
    if (!commit_fresh_.empty() || commit_existing_.size() > 1 || !moved.empty()) marked_now = set_mark();
    write_existing_blocks(moved, &written);
    write_change_headers(&written);
  } catch (...) {
    undo_change(written, grown, marked_now);
    throw;
  }
  // The cache takes the written nodes' buffers, giving the pool its own in return.
  for (const index_node_st* n : commit_fresh_) adopt(pending_nodes_.owner(n));
  for (const index_node_st* n : commit_existing_) adopt(pending_nodes_.owner(n));
  changing_ = false;
  pending_nodes_.clear();
  pending_headers_.clear();
}

// Keeps storage rule 7 (docs/storage.md).
void IndexFile::split_change_nodes() {
  std::vector<index_node_st*>& fresh = commit_fresh_;
  std::vector<index_node_st*>& existing = commit_existing_;
  fresh.clear();
  existing.clear();
  // Existing nodes in the order the change first wrote them: a key taken out (the old key of
  // the record being written) is gone before a new one appears, so that a change cut short
  // leaves that record one key at most. A parent's entry switches to new nodes in one write;
  // sibling links and pairs that lag behind it are what repair_links puts right.
  for (size_t i = 0; i < pending_nodes_.size(); ++i) {
    index_node_st* n = &pending_nodes_[i];
    (n->offset < change_start_end_ ? existing : fresh).push_back(n);
  }
  if (fresh.size() > 1) {
    std::sort(fresh.begin(), fresh.end(),
              [](const index_node_st* a, const index_node_st* b) { return a->offset < b->offset; });
  }
}

void IndexFile::read_blocks_before() {
  // What the existing blocks hold now, to put back should a write fail: the cached copy, which
  // stays as it is until every write is done, or else the block read from the file.
  const std::vector<index_node_st*>& existing = commit_existing_;
  std::vector<const char*>& before = commit_before_;
  before.resize(existing.size());
  commit_read_.resize(existing.size() * kIndexNodeSize);
  for (size_t i = 0; i < existing.size(); ++i) {
    const int32_t cached = map_.find(existing[i]->offset);
    if (cached >= 0) {
      before[i] = slots_[static_cast<size_t>(cached)].node->raw;
      continue;
    }
    char* to = commit_read_.data() + i * kIndexNodeSize;
    if (file->readex(existing[i]->offset, to, kIndexNodeSize) != kIndexNodeSize) {
      abandon_change();
      throw dbf_index_file_corrupted();
    }
    before[i] = to;
  }
}

void IndexFile::read_headers_before() {
  // The headers' bytes from before are read where a failure or a moving root could need them:
  // with more than one header, or where an old root is rewritten as an ordinary node.
  bool root_demoted = false;
  for (size_t i = 0; i < commit_existing_.size(); ++i) {
    const uint16_t attributes = idx_load_le16(commit_before_[i] + idx_node_at::attributes);
    if ((attributes & IDX_NODE_ROOT) != 0 && !commit_existing_[i]->root) root_demoted = true;
  }
  if (!root_demoted && pending_headers_.size() <= 1) return;
  for (size_t i = 0; i < pending_headers_.size(); ++i) {
    pending_header_st& h = pending_headers_[i];
    if (file->readex(h.offset, h.before, kIndexHeaderSize) != kIndexHeaderSize) {
      abandon_change();
      throw dbf_index_file_corrupted();
    }
    h.have_before = true;
  }
}

const char* IndexFile::block_before(std::streamoff offset) const {
  for (size_t i = 0; i < commit_existing_.size(); ++i) {
    if (commit_existing_[i]->offset == offset) return commit_before_[i];
  }
  return nullptr;
}

// Keeps storage rule 6 (docs/storage.md).
void IndexFile::find_moved_roots(std::vector<moved_root_st>* moved) {
  // A root that moves to a new block while its old block is rewritten: the new block first holds
  // the old root and the header points there, so the old block changes where no walk goes.
  for (size_t i = 0; i < pending_headers_.size(); ++i) {
    pending_header_st& h = pending_headers_[i];
    if (!h.have_before) continue;
    const std::streamoff from = idx_load_le32(h.before + idx_header_at::root);
    const std::streamoff to = idx_load_le32(h.after + idx_header_at::root);
    const char* old_root = from != to && to >= change_start_end_ ? block_before(from) : nullptr;
    if (old_root != nullptr && pending_node(to) != nullptr) moved->push_back({&h, to, old_root});
  }
}

// Keeps storage rule 5 (docs/storage.md).
void IndexFile::write_new_blocks(const std::vector<moved_root_st>& moved, bool* grown) {
  // The new blocks first, adjacent ones in one write: where the disk or the size limit refuses
  // them, nothing the tags use has changed.
  std::vector<char>& run = commit_run_;
  run.clear();
  std::streamoff run_start = 0;
  const auto write_run = [&] {
    if (run.empty()) return;
    *grown = true;
    write_change(run_start, run.data(), run.size());
    run.clear();
  };
  for (const index_node_st* n : commit_fresh_) {
    if (!run.empty() && run_start + static_cast<std::streamoff>(run.size()) != n->offset) write_run();
    if (run.empty()) run_start = n->offset;
    const char* image = n->raw;
    for (const moved_root_st& m : moved) {
      if (m.to == n->offset) image = m.old_root;
    }
    run.insert(run.end(), image, image + kIndexNodeSize);
  }
  write_run();
}

// Keeps storage rule 6 (docs/storage.md).
void IndexFile::write_existing_blocks(const std::vector<moved_root_st>& moved, std::vector<std::streamoff>* written) {
  // The headers of moving roots point at the old roots' copies; then the existing blocks are
  // rewritten, and the moved roots take their new content.
  for (const moved_root_st& m : moved) {
    char header[kIndexHeaderSize];
    std::memcpy(header, m.header->before, kIndexHeaderSize);
    idx_store_le32(header + idx_header_at::root, static_cast<uint32_t>(m.to));
    written->push_back(m.header->offset);
    write_change(m.header->offset, header, kIndexHeaderSize);
  }
  for (const index_node_st* n : commit_existing_) {
    written->push_back(n->offset);
    write_change(n->offset, n->raw, kIndexNodeSize);
  }
  for (const moved_root_st& m : moved) {
    const index_node_st* root = pending_node(m.to);
    write_change(root->offset, root->raw, kIndexNodeSize);
  }
}

void IndexFile::write_change_headers(std::vector<std::streamoff>* written) {
  for (size_t i = 0; i < pending_headers_.size(); ++i) {
    const pending_header_st& h = pending_headers_[i];
    if (h.have_before && std::memcmp(h.before, h.after, kIndexHeaderSize) == 0) continue;
    // A header whose old bytes are not known is the only one: its write is the last.
    if (h.have_before && std::find(written->begin(), written->end(), h.offset) == written->end()) {
      written->push_back(h.offset);
    }
    write_change(h.offset, h.after, kIndexHeaderSize);
  }
}

// Keeps storage rule 5 and storage rule 14 (docs/storage.md).
void IndexFile::undo_change(const std::vector<std::streamoff>& written, bool grown, bool marked_now) noexcept {
  // Back to the bytes from before, the last written first; then the file's old end. What the disk
  // refuses of this is owed, in the same order, by the file layer.
  for (auto at = written.rbegin(); at != written.rend(); ++at) {
    const char* image = block_before(*at);
    if (image == nullptr) {
      const pending_header_st* h = pending_header(*at);
      if (h != nullptr && h->have_before) file->put_back(static_cast<uint64_t>(*at), h->before, kIndexHeaderSize);
      continue;
    }
    file->put_back(static_cast<uint64_t>(*at), image, kIndexNodeSize);
  }
  if (grown) file->cut_back(static_cast<uint64_t>(change_start_end_));
  drop_cache();
  abandon_change();
  // The tags are as before the change: the mark it set goes with it (its bytes were zero).
  if (marked_now) {
    marked_ = false;
    const char zero[sizeof kMark] = {};
    file->put_back(kMarkOffset, zero, sizeof zero);
  }
}

// Keeps storage rule 14 (docs/storage.md).
void IndexFile::settle() {
  QZ_TRACE;
  if (unix_file_ != nullptr) unix_file_->settle();
  drop_cache();
  unsettled_ = headers_stale_;
}

void init_directory_header(idx_header_st* header) {
  QZ_TRACE;
  *header = idx_header_st();
  header->root = kDirectoryRoot;
  header->key_length = kDirectoryKeyLength;
  header->options = IDX_OPT_COMPACT | IDX_OPT_CREATED | IDX_OPT_DIRECTORY | IDX_OPT_MACHINE;
  header->key_expression = String::fromBytes("", 0, Charset::ascii);
  header->for_expression = String::fromBytes("", 0, Charset::ascii);
  header->collation_name = String::fromBytes("", 0, Charset::ascii);
}

void IndexFile::create_compound() {
  QZ_TRACE;
  QZ_ASSERT(file->get_size() == 0);
  Index directory(this, 0);
  init_directory_header(&directory.header);
  write_header(&directory.header, 0);
  // Tag names are the keys, header offsets the record numbers: any 32-bit offset must fit.
  index_node_st root;
  directory.init_compact_node(&root, kDirectoryKeyLength, 0xFFFFFFFFu, kDirectoryKeyLength, kDirectoryKeyLength, true);
  root.offset = kDirectoryRoot;
  root.root = true;
  write_node(&root);
}

}  // namespace qzbase

namespace qzbase {

void IndexLockSet::take(const std::vector<IndexFile*>& files) {
  QZ_TRACE;
  for (IndexFile* f : files) {
    if (f == nullptr || f->is_locked()) continue;
    f->lock();
    taken_.push_back(f);
  }
}

void IndexLockSet::release() noexcept {
  QZ_TRACE;
  for (IndexFile* f : taken_) {
    try {
      f->unlock();
    } catch (...) {
      // An unlock the system refuses leaves nothing better to do than go on with the others.
    }
  }
  taken_.clear();
}

}  // namespace qzbase
