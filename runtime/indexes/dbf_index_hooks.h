// dbf_index_hooks.h - the index layer's side of a DbfFile: its structural compound index file,
// the tags listed in that file's directory, the table's cursor over the selected tag, and the
// upkeep of every tag's keys around record writes.
//
// install_dbf_index_hooks() makes every new DbfFile get an IndexCursorHooks; table_cursor(file)
// reaches it again. Key and FOR programs run with the table bound to the stack; a tag opened
// without a stack has no programs, and a table holding one refuses record writes rather than let
// that tag go stale.
#pragma once

#include <qzbase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "indexes/index.h"
#include "indexes/index_file.h"
#include "tables/dbf_exceptions.h"
#include "tables/dbf_file.h"
#include "tables/index_hooks.h"

namespace qzbase {

class DbfFile;
struct internal_indexdef_st;

// One tag of a table's structural file.
class DbfIndex : public Index {
 public:
  DbfIndex(IndexFile* file, std::streampos header_offset) : Index(file, header_offset) {}
  String name;        // as stored in the directory, trailing blanks removed
  size_t number = 0;  // position among the tags in header-offset order
  bool binary() const { return header.option(IDX_OPT_BINARY); }
  // The definition that makes this tag again.
  void get_indexdef(internal_indexdef_st* out) const;
};

class IndexCursorHooks : public DbfIndexHooks {
 public:
  explicit IndexCursorHooks(DbfFile* file) : dbf_(file) {}
  ~IndexCursorHooks() override;

  void open_structural_index(VmStack* stack) override;
  void close_index_file() override;
  void remove_index_file() override;
  size_t index_count() const override { return tags_.size(); }
  DbfIndex* index(size_t n) const override { return n < tags_.size() ? tags_[n].get() : nullptr; }
  void update_keys(VmStack* stack) override;
  void prepare_insert_keys(VmStack* stack) override;
  void insert_keys(VmStack* stack) override;
  void withdraw_keys() override;
  void restore_keys(VmStack* stack) override;
  // Asked twice by every record write. A shared table's structural file may be made by another
  // process at any time (see adopt_structural_index).
  bool keeps_keys() const override { return cdx_ != nullptr || dbf_->is_shared(); }
  void lock_indizes() override;
  void unlock_indizes() override;
  void go_top_in_index(DbfIndex* tag) override;
  void go_bottom_in_index(DbfIndex* tag) override;
  void go_next_in_index(DbfIndex* tag) override;
  void go_prev_in_index(DbfIndex* tag) override;

  void create_index_tag(VmStack* stack, const createopts_st* options, const internal_indexdef_st* def) override;
  void delete_index_tag(const String& name) override;
  void delete_all_index_tags() override;
  void begin_index_rebuild(const String& build_name) override;
  void finish_index_rebuild(VmStack* stack) override;
  void abandon_index_rebuild() override;
  // Selecting places the cursor on the current record, or at end of file when the table stood
  // there.
  void select_index(size_t n, int dir) override;
  void select_index(const String& name, int dir) override;
  void select_index(VmStack* stack, size_t n, int dir) override;
  void select_index(VmStack* stack, const String& name, int dir) override;
  void unselect_index() override;
  size_t selected_index_number() const override;
  bool selected_descending() const override;
  void go_to(size_t recno) override;
  void go_to(VmStack* stack, size_t recno) override;
  bool get_indexdef(size_t n, internal_indexdef_st* out) const override;
  size_t create_key(const Variant* value, char* buffer, size_t capacity, bool pad) override;
  size_t eval_key(VmStack* stack, char* buffer, size_t capacity) override;
  size_t get_current_key(char* buffer, size_t capacity) override;
  double get_current_key_pos() override;
  size_t get_current_num_keys() override;
  size_t get_current_key_num() override;
  size_t get_compact_max_prefix() override;
  size_t get_compact_max_suffix() override;
  std::streamoff get_leaf_offset() override;
  bool seek(const char* key, size_t n, int rng, int dir, bool near) override;
  bool seek_unique(const char* key, size_t record) override;
  String index_file_name() const override;

  // The tag of that name (compared without regard to case); dbf_error_unknown_index_tag.
  DbfIndex* find_tag(const String& name) const;

  IndexFile* index_file() const { return cdx_.get(); }
  Index* directory() const { return directory_.get(); }
  const key_iterator_st& iterator() const { return it_; }
  // The tags split by kind, each in number order.
  const std::vector<DbfIndex*>& binary_tags() const { return binary_; }
  const std::vector<DbfIndex*>& ordinary_tags() const { return ordinary_; }

  // A new structural file (replacing any file of that name) with an empty directory; the table's
  // header flag is set and written. A shared table must hold its append lock: the header is read
  // again first so that records others appended stay counted.
  void create_compound_auto_open_index_file();
  // Shared tables: when the directory changed since this process last read it (another process
  // created or deleted a tag), the tag list is read again. Tags this process knows stay open.
  void refresh_tag_list(VmStack* stack);

 private:
  DbfIndex* selected() const;
  void open_unguarded(VmStack* stack);
  // Shared tables: opens the structural file when another process created it after this one
  // opened the table. True when the table has a structural file now.
  bool adopt_structural_index(VmStack* stack);
  // Reads the record the tag cursor is on; its neighbour `next` (0: none) is prefetched.
  void load_current(size_t next = 0);
  void place_on_current(DbfIndex* tag, VmStack* stack = nullptr);
  void select_unguarded(DbfIndex* tag, bool backward, VmStack* stack);
  // Reads the directory into the tag list: tags already open (by header offset) are kept, others
  // opened; then numbered by header offset and split by kind.
  void load_tags(VmStack* stack);
  struct directory_entry_st {
    std::streamoff offset;  // of the tag's header
    String name;
  };
  // dbf_index_file_corrupted when two trees share a root or a root lies in a header.
  void check_roots_apart(const std::vector<directory_entry_st>& entries,
                         const std::vector<std::unique_ptr<DbfIndex>>& fresh);
  void renumber();
  // The 10-byte directory key of a tag name.
  std::string directory_key(const String& name) const;
  // What a change the disk refused still owes the tags (the file's owed undo, headers to read
  // again, keys to withdraw) is done before they are used again; while the disk still refuses it,
  // file_error (error 1105 naming the index file). settle_owed looks, settle_unsettled does it.
  [[gnu::always_inline]] void settle_owed() {
    if (cdx_ != nullptr && (cdx_->unsettled() || withdraw_owed_)) [[unlikely]]
      settle_unsettled();
  }
  [[gnu::noinline]] void settle_unsettled();
  // withdraw_keys for that record; withdraw_keys owes it where the disk refuses.
  void withdraw_keys_of(size_t record);
  bool withdraw_owed_ = false;
  size_t withdraw_record_ = 0;
  bool settling_ = false;
  // Evaluates the pending change of every tag for update_keys and checks enforced uniqueness.
  void evaluate_update(VmStack* stack);
  void check_unique(DbfIndex* tag, const char* key);
  // dbf_index_file_corrupted naming this table's index file.
  [[noreturn]] void corrupted() const;
  [[noreturn]] void rethrow_named(const dbf_index_file_corrupted& e) const;
  // A shared file read without its lock may be met in the middle of another user's change: a
  // node half written, or nodes from before and after it side by side. A read that finds it
  // inconsistent is run once more where no change can be under way (read_again: under the
  // file's lock, or after a short wait where that cannot be had); only damage still there is
  // reported. The first read costs nothing more.
  bool others_may_be_writing() const;
  template <typename Read>
  auto read_settled(Read&& read) -> decltype(read());
  template <typename Read>
  auto read_again(Read&& read) -> decltype(read());
  // A SEEK that found nothing may have met nodes that each read whole but from both sides of a
  // change: find (a seek placing the cursor, its result) runs again under the file's lock. Nodes cached meanwhile stay
  // unless the tag changed since (its version tells), so a miss costs the lock and the header's
  // first bytes. A file opened read-only cannot lock: its first result stands.
  template <typename Find>
  int confirm_miss(Find&& find, int result);
  // A record read without the file's lock may disagree with the leaf that led to it: a writer
  // changes a record's keys and then, under the same hold of the lock, the record. A cursor on a
  // copy of the leaf from before a change meets the record as it is after it, away from the
  // place its key has now (a record appended blank and given its key meanwhile is met among the
  // blank keys at the top, and the next step goes back to the first key); a cursor on a leaf
  // from after a change may meet the record before its new bytes are written. place (the cursor
  // placed and its record read, or EOF or BOF set) counts when cursor_current says so;
  // otherwise it runs again, and after three tries once more under the file's lock, where keys
  // and records agree.
  template <typename Place>
  auto place_settled(DbfIndex* tag, Place&& place) -> decltype(place());
  // The cursor and the record read agree. Where the tag's key is one plain field: the record
  // holds the key the cursor stands on. Elsewhere (and at EOF or BOF): the tag's header still has
  // the root and version the cursor's descent confirmed (a change raises the version before its
  // record is written), and no other user held the file's lock when the cursor's leaf was read
  // (leaf_read), so every change the leaf shows had its record written before the record was
  // read.
  bool cursor_current(DbfIndex* tag);
  // The cursor's leaf has just been read (a descent or a step into the next leaf), before its
  // record is: where cursor_current cannot judge by the key, whether another user holds the
  // file's lock is looked up.
  void leaf_read(DbfIndex* tag);
  // Where the cursor stood before a step: the step is taken again from there.
  struct cursor_place_st {
    enum { before_first, on_key, beyond_last } where = before_first;
    uint32_t record = 0;
    char key[kIndexMaxKeyLength];
  };
  cursor_place_st cursor_place(const DbfIndex* tag) const;
  // Puts the cursor on the first pair after the place (onward) or the last pair before it, in a
  // new descent; false where there is none (the cursor then stands beyond the last key or before
  // the first).
  bool place_beside(DbfIndex* tag, const cursor_place_st& from, bool onward);
  // One key toward the order's end (EOF beyond it) or its beginning (BOF before it); ascending
  // says which way that is in the tag.
  void step_toward_end(DbfIndex* tag, bool ascending);
  void step_toward_begin(DbfIndex* tag, bool ascending);
  // The same where others may be writing: through place_settled, taken again from the pair the
  // cursor stood on.
  void step_settled(DbfIndex* tag, bool toward_end, bool ascending);
  // A new compound file of that name (replacing any file of that name: dbf_error_cannot_create_cdx
  // naming it when that cannot be removed) with an empty directory, as the table's open one.
  void make_compound_file(const String& name);
  // Closes the open structural file and removes it from the disk.
  void discard_index_file();

  // The structural file and its tags while a rebuild fills a new one.
  struct set_aside_st {
    std::unique_ptr<IndexFile> cdx;
    std::unique_ptr<Index> directory;
    std::vector<std::unique_ptr<DbfIndex>> tags;
    uint64_t directory_version = 0;
    String name;  // the structural file's name, which the new one takes
  };
  std::unique_ptr<set_aside_st> aside_;

  DbfFile* dbf_;
  std::unique_ptr<IndexFile> cdx_;
  std::unique_ptr<Index> directory_;
  std::vector<std::unique_ptr<DbfIndex>> tags_;  // in header-offset order
  std::vector<DbfIndex*> binary_;
  std::vector<DbfIndex*> ordinary_;
  uint64_t directory_version_ = 0;         // the directory's version when last read
  std::vector<IndexLockSet> lock_frames_;  // one per pending lock_indizes
  index_node_st node_;
  key_iterator_st it_;
  bool writer_met_ = false;  // another user held the file's lock when node_ was read (leaf_read)
};

// Every DbfFile made from now on gets IndexCursorHooks.
void install_dbf_index_hooks();
// The hooks of a table; null when the table was made before install_dbf_index_hooks.
IndexCursorHooks* table_cursor(DbfFile* file);

// The structural file's name for a table: its extension ".dbf" gives "cdx", ".dbc" "dcx"
// (compared without regard to case); any other extension raises dbf_cdx_file_missing.
String structural_index_name(const String& table_name);

}  // namespace qzbase
