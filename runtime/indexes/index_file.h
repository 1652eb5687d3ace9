// index_file.h - one open index file: header and node input and output at explicit offsets.
//
// Every tag of a compound file (and its tag directory) reads and writes through the one
// IndexFile of that file. What comes from the disk is checked completely before anyone uses it
// (dbf_index_file_corrupted); what goes to the disk is encoded from the decoded fields.
#pragma once

#include <qzbase.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <map>
#include <memory>
#include <vector>

#include "indexes/index_format.h"
#include "platform/file.h"

namespace qzbase {

class File;
class Index;

class IndexFile {
 public:
  // Takes the file (closed and deleted with this object); charset is the table's, in which the
  // expression texts are stored.
  IndexFile(File* file, const Charset* charset);
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  // 1024 bytes at the offset, decoded. A short read, a misaligned offset or a damaged header:
  // dbf_index_file_corrupted; option bit 4: kErrNotAvailable.
  void read_header(idx_header_st* header, std::streampos offset);
  // True when the header at the offset still holds the known root and version: its first bytes
  // only are read (counted in headers_read when unchanged). dbf_index_file_corrupted on a short
  // read.
  bool header_unchanged(const idx_header_st& known, std::streampos offset);
  // Encodes the decoded fields and writes the 1024 bytes; nothing is written when they do not
  // encode (dbf_invalid_index_key_len for texts that do not fit). The directory's header (offset 0)
  // keeps the change mark while this object has it set.
  void write_header(idx_header_st* header, std::streampos offset);
  // 512 bytes at the offset, decoded as a node of the owning tag (its options give the leaf kind);
  // served from the node cache when it holds the offset.
  void read_node(const Index* index, std::streamoff offset, index_node_st* node);
  // The cached node itself, read first when missing. The reference stays valid until 64 other
  // nodes have been read or written, a change is committed or the cache is dropped: long enough
  // for one descent.
  // Read twice: a node read from the disk of a shared file that this open has not locked is read
  // again until two reads agree (up to nine more reads), since a read that met another user's
  // write can hold bytes from before and after it side by side, in a node that still decodes.
  // A node that then does not decode raises dbf_index_file_corrupted; callers reading without the
  // lock run their read again under it (IndexCursorHooks::read_settled) before they report it.
  const index_node_st& node(const Index* index, std::streamoff offset);
  // Encodes the head, writes the 512 bytes at node->offset and caches the node.
  void write_node(index_node_st* node);

  // The exclusive lock of the byte at kIndexLockOffset: taken once, then held until unlock();
  // a file held exclusively is locked without touching the byte. Taking it re-reads the file
  // end and raises the lock generation. Returns the lock flag.
  bool lock();
  // The same lock, taken only to read while no other user changes the file: true when it was
  // taken now (unlock() gives it back); false, with nothing taken, where it is held already or
  // cannot be had (a file not shared or opened read-only, or held by another open of this file
  // on this thread). Without repair, a dead writer's mark is left for the next lock() to find
  // (and the file's end is not looked up): a read that only confirms an answer pays for the
  // lock alone.
  bool lock_to_read(bool repair = true);
  void unlock();
  bool is_locked() const { return locked_; }
  // Another open of the file holds its lock now: a change may be under way.
  bool locked_elsewhere() const;
  uint64_t lock_generation() const { return lock_generation_; }
  // Opened for shared use: readers must confirm the header version before trusting the cache.
  bool shared() const;
  // Forgets every cached node (another process changed the file).
  void drop_cache();
  size_t cached_nodes() const { return map_.size(); }
  bool is_cached(std::streamoff offset) const { return map_.find(offset) >= 0; }

  // Makes a new compound file in the (empty) file: the tag directory's header at 0 and its empty
  // root leaf at 1024.
  void create_compound();

  // --- Deferred writes of a tag being built ---
  //
  // A tag under construction is seen by nobody until its directory entry exists, so rewriting
  // its leaves and header on every key is wasted work. While writes are deferred, every node
  // write of this file and the header writes at header_offset stay in memory (not bounded by the
  // cache) and reads are served from them; flush_deferred then writes the nodes in offset order
  // and the header last, giving the same bytes as writing each change at once. discard_deferred
  // forgets them, so the file keeps only what was written before, and gives back the blocks
  // allocated since. A shared file must stay locked throughout: unlock() discards.
  void defer_writes(std::streampos header_offset);
  void flush_deferred();
  void discard_deferred() noexcept;
  bool deferring() const { return deferring_; }
  size_t deferred_nodes() const { return deferred_.size(); }

  // --- One change of the tags, written whole ---
  //
  // While a change is open, every node and header write of this file stays in memory (reads are
  // served from it) until commit_change writes it all: first the blocks taken at the end of the
  // file, so that a full disk or the file-size limit refuses the change before any existing node
  // is touched; then the existing nodes, and the headers last. A tag whose root moves into a
  // new block first points at a copy of its old root there, so that its old root can be rewritten
  // unseen. A write that fails puts back what was written of the change (the nodes' and headers'
  // bytes from before) and cuts the file to its old end: the tags are as they were, and the error
  // passes on. abandon_change forgets the change without writing (also when nothing was begun).
  void begin_change();
  void commit_change();
  void abandon_change() noexcept;
  bool changing() const { return changing_; }
  // A node of the change whose keys moved into a new node that only its parent's entry, written
  // later in the change, makes reachable: it goes to the disk after the nodes written so far.
  void write_after_parents(std::streamoff offset);

  // --- A change cut short ---
  //
  // A change that rewrites more than one existing node reaches the disk in several writes. Each
  // tag's tree is whole after every one of them (new nodes are written first, and an entry of
  // their parent switches to them in one write), but a writer killed between them leaves sibling
  // links and parents' pairs as they were. Before such a change's first write to an existing node
  // the directory header is marked (four of its kept bytes, zero otherwise); the mark goes when
  // the file is unlocked (shared use) or closed. Whoever finds the mark while it has the file to
  // itself (opening it held exclusively, or taking its lock) finds a writer that died: every
  // tag's links and pairs are set from its tree (Index::repair_links) and the mark taken away.
  // At the open, before anything of the file is read; nothing happens in a read-only open.
  // docs/storage.md gives these rules together, with the tests that hold them.
  void recover_at_open();

  // --- A tag built behind the file's end ---
  //
  // A tag's build writes its blocks behind the end of the file and its directory entry last.
  // begin_build, before the first of those writes, notes where the file ends: in memory, and in
  // the directory header's kept bytes (when they are zero there; another writer's bytes are left
  // alone). end_build takes the note away again; unless the tag was entered, it first cuts the
  // file back to that end, where no node of the directory and no tag it names lies beyond it.
  // Whoever finds the note of a writer that died does the same: at an open held exclusively for
  // writing, or when taking the lock of a shared file. A build that fails or is killed thus
  // leaves the file at its old size.
  void begin_build();
  void end_build(bool entered) noexcept;

  // --- A change whose taking back the disk refused too ---
  //
  // On a copy-on-write file system putting bytes back or cutting the file needs new space, which
  // a full disk refuses as well: the file layer then owes those writes (FileUnix::put_back) and
  // does them before anything else reads or writes the file. Until then no tag of the file may
  // be used: unsettled() says so, and settle() does what is owed (file_error, error 1105 naming
  // the file, while the disk still refuses it) and drops the cache. Tag headers that could not
  // be read back after a refused change (headers_stale) are read again by their owner, which
  // then calls headers_read_again().
  bool unsettled() const { return unsettled_; }
  void settle();
  bool headers_stale() const { return headers_stale_; }
  void set_headers_stale() { headers_stale_ = unsettled_ = true; }
  void headers_read_again() {
    headers_stale_ = false;
    unsettled_ = unix_file_ != nullptr && unix_file_->owes_undo();
  }

  File* file;
  const Charset* charset;
  std::streamoff end_offset = 0;  // where new blocks go
  // Blocks read from the file (cache misses) and headers read: for tests and benchmarks.
  uint64_t nodes_read = 0;
  uint64_t headers_read = 0;

  static constexpr size_t kCacheCapacity = 64;
  static constexpr std::streamoff kIndexLockOffset = 0x7FFFFFFE;

 private:
  struct cache_entry {
    std::unique_ptr<index_node_st> node;  // never null; a node handed in may change places with it
    std::streamoff offset = -1;           // the node's, kept here: evicting reads no node
    int32_t newer = -1;                   // recency list, most recently used at head_
    int32_t older = -1;
  };
  // The lock is held: note it, raise the generation, and (unless only reading) find the file end
  // and repair after a dead writer.
  void take_lock(bool reading = false);
  bool mark_found();
  bool set_mark();  // true when this call set it
  void clear_mark() noexcept;
  // Repairs every tag after a writer that died; a tree that does not read whole is left for its
  // reads to report.
  void repair_interrupted();
  // The note of a build that did not end: the file cut back (see begin_build), the note gone.
  void recover_build() noexcept;
  // Cuts the file back to end unless the directory reaches there; any failure leaves it.
  void cut_back(std::streamoff end) noexcept;
  bool building_ = false;
  bool build_marked_ = false;       // this object has written the note
  std::streamoff build_start_ = 0;  // the file's end when the build began
  // The slot of the offset, the least recently used one taken over when the offset is not cached,
  // made the most recently used.
  cache_entry& slot_for(std::streamoff offset);
  index_node_st& store(const index_node_st& node);
  // Caches the node by giving the slot its buffer: node then holds the buffer the slot had.
  index_node_st& adopt(std::unique_ptr<index_node_st>& node);
  void touch(int32_t slot);
  void unlink_slot(int32_t slot);

  // Slots never move (reserved once), and the nodes are on the heap, so references into them
  // survive later stores. Only the first slots_used_ slots are in the map; the others keep a
  // buffer from before the cache was dropped.
  std::vector<cache_entry> slots_;
  size_t slots_used_ = 0;
  std::unique_ptr<index_node_st> spare_;  // a node read from the file goes here first
  // The cached offsets and their slots: open addressing over four buckets a slot, so that a
  // lookup allocates nothing and mostly ends at its first bucket.
  class slot_map {
   public:
    slot_map() { clear(); }
    int32_t find(std::streamoff offset) const;         // -1 when not cached
    void insert(std::streamoff offset, int32_t slot);  // an offset not cached (and not negative)
    void erase(std::streamoff offset);                 // a cached offset
    void clear();
    size_t size() const { return size_; }

   private:
    static constexpr size_t kBuckets = kCacheCapacity * 4;
    static_assert((kBuckets & (kBuckets - 1)) == 0, "the bucket count is a power of two");
    struct bucket_st {
      std::streamoff offset;  // -1: empty
      int32_t slot;
    };
    static size_t home(std::streamoff offset);
    bucket_st buckets_[kBuckets];
    size_t size_ = 0;
  };
  slot_map map_;
  int32_t head_ = -1;    // most recently used
  int32_t tail_ = -1;    // least recently used
  FileUnix* unix_file_;  // file, where it is one
  bool headers_stale_ = false;
  // The file owes an undo, or headers are stale: set by the file layer (FileUnix::watch_owing) and
  // by set_headers_stale, looked at on every use of a tag.
  bool unsettled_ = false;
  bool locked_ = false;
  bool marked_ = false;         // this object has set the mark
  bool mark_unusable_ = false;  // the kept bytes hold something else: they are left as they are
  bool byte_locked_ = false;    // the lock byte is held on the file (shared files only)
  uint64_t lock_generation_ = 0;

  struct pending_header_st {
    std::streamoff offset = 0;
    bool have_before = false;       // read at the commit, where a failure could need it
    char before[kIndexHeaderSize];  // as on the disk when the change began
    char after[kIndexHeaderSize];
  };
  // The entries of a change, kept with their addresses from one change to the next: node()
  // hands out references to them, and a change allocates nothing once the pool is large enough.
  template <typename T>
  class change_pool {
   public:
    T& add() {
      if (used_ == items_.size()) items_.push_back(std::make_unique<T>());
      return *items_[used_++];
    }
    void clear() { used_ = 0; }
    size_t size() const { return used_; }
    T& operator[](size_t i) { return *items_[i]; }
    // The entry behind `item` (one of this pool's) becomes the last; its address stays.
    void move_to_end(const T* item) {
      for (size_t i = 0; i < used_; ++i) {
        if (items_[i].get() == item) {
          std::rotate(items_.begin() + static_cast<std::ptrdiff_t>(i),
                      items_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      items_.begin() + static_cast<std::ptrdiff_t>(used_));
          return;
        }
      }
    }
    // The pointer that owns an entry, so that its buffer can change places with another.
    std::unique_ptr<T>& owner(const T* item) {
      for (size_t i = 0; i < used_; ++i) {
        if (items_[i].get() == item) return items_[i];
      }
      throw_assert_failed();
    }

   private:
    std::vector<std::unique_ptr<T>> items_;
    size_t used_ = 0;
  };
  index_node_st* pending_node(std::streamoff offset);
  pending_header_st* pending_header(std::streamoff offset);
  void write_change(std::streamoff offset, const char* data, size_t size);
  // The steps of commit_change.
  struct moved_root_st {
    pending_header_st* header;
    std::streamoff to;     // the root's new block, which first takes the old root's bytes
    const char* old_root;  // those bytes
  };
  void split_change_nodes();
  void read_blocks_before();
  void read_headers_before();
  const char* block_before(std::streamoff offset) const;  // null: not an existing block of the change
  void find_moved_roots(std::vector<moved_root_st>* moved);
  void write_new_blocks(const std::vector<moved_root_st>& moved, bool* grown);
  void write_existing_blocks(const std::vector<moved_root_st>& moved, std::vector<std::streamoff>* written);
  void write_change_headers(std::vector<std::streamoff>* written);
  void undo_change(const std::vector<std::streamoff>& written, bool grown, bool marked_now) noexcept;
  bool changing_ = false;
  std::streamoff change_start_end_ = 0;  // the file's end in blocks when the change began
  change_pool<index_node_st> pending_nodes_;
  change_pool<pending_header_st> pending_headers_;
  // Kept from one commit to the next, so that a commit allocates nothing in the usual case.
  std::vector<index_node_st*> commit_fresh_;
  std::vector<index_node_st*> commit_existing_;
  std::vector<const char*> commit_before_;  // the existing blocks' bytes from before, by position
  std::vector<char> commit_read_;           // those not cached, read from the file
  std::vector<char> commit_run_;
  std::vector<std::streamoff> commit_written_;

  bool deferring_ = false;
  std::streamoff deferred_header_offset_ = -1;
  bool deferred_header_pending_ = false;
  idx_header_st deferred_header_;
  // Deferred nodes by offset. A build allocates from the file end on, so the blocks from its
  // header up are found by position in a flat table; anything below goes to an ordered map.
  class deferred_nodes_st {
   public:
    index_node_st* find(std::streamoff offset);
    void put(const index_node_st& node);
    size_t size() const { return nodes_.size() + below_.size(); }
    void clear();
    void reset(std::streamoff base);
    // Every node in offset order.
    template <typename F>
    void each(F&& f) const {
      for (const auto& [offset, node] : below_) f(node);
      for (const int32_t slot : slots_) {
        if (slot >= 0) f(nodes_[static_cast<size_t>(slot)]);
      }
    }

   private:
    std::streamoff base_ = 0;
    std::vector<int32_t> slots_;  // block (offset - base) / 512 -> position in nodes_, or -1
    // The nodes in pieces of kPiece, allocated as needed: references stay valid as it grows, and a
    // build of thousands of nodes allocates a few dozen times, not once per node.
    class node_store {
     public:
      size_t size() const { return count_; }
      index_node_st& operator[](size_t i) { return pieces_[i / kPiece][i % kPiece]; }
      const index_node_st& operator[](size_t i) const { return pieces_[i / kPiece][i % kPiece]; }
      void push_back(const index_node_st& node) {
        if (count_ % kPiece == 0) pieces_.push_back(std::make_unique<index_node_st[]>(kPiece));
        pieces_.back()[count_ % kPiece] = node;
        ++count_;
      }
      void clear() {
        pieces_.clear();
        count_ = 0;
      }

     private:
      static constexpr size_t kPiece = 64;
      std::vector<std::unique_ptr<index_node_st[]>> pieces_;
      size_t count_ = 0;
    };
    node_store nodes_;
    std::map<std::streamoff, index_node_st> below_;
  };
  deferred_nodes_st deferred_;
};

// Defers the writes of one tag being built for a scope: commit() writes them, leaving the scope
// without it (an exception) discards them.
// Keeps storage rule 10 (docs/storage.md).
class DeferredTagWrites {
 public:
  DeferredTagWrites(IndexFile* file, std::streampos header_offset) : file_(file) { file->defer_writes(header_offset); }
  ~DeferredTagWrites() {
    if (file_ != nullptr) file_->discard_deferred();
  }
  DeferredTagWrites(const DeferredTagWrites&) = delete;
  DeferredTagWrites& operator=(const DeferredTagWrites&) = delete;
  void commit() {
    IndexFile* f = file_;
    file_ = nullptr;
    f->flush_deferred();
  }

 private:
  IndexFile* file_;
};

// The header of a new tag directory: key length 10, compact leaves, options 5 to 8, empty texts
// and collation name, root at 1024.
void init_directory_header(idx_header_st* header);

}  // namespace qzbase

namespace qzbase {

// The index files one lock_indizes call of a table took, released again by the matching unlock.
// Files already locked (by an enclosing call) and files named twice are skipped, so a nested
// take releases nothing its encloser holds. Retrying on a reported deadlock is the business of
// the table's LockAllIndexes guard, the one scope guard over a table's index locks.
class IndexLockSet {
 public:
  // Locks the files in order (null entries skipped). An exception leaves the files taken so far
  // recorded: release() gives them back.
  void take(const std::vector<IndexFile*>& files);
  void release() noexcept;
  size_t taken() const { return taken_.size(); }

 private:
  std::vector<IndexFile*> taken_;
};

}  // namespace qzbase
