// dbf_index_hooks.cpp - a table's structural index file, its tags and the cursor over one tag.
#include "indexes/dbf_index_hooks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/fast_paths.h"
#include "indexes/index_keys.h"
#include "indexes/key_runs.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/runtime_platform.h"
#include "tables/dbf_exceptions.h"
#include "tables/dbf_file.h"
#include "tables/table_object.h"
#include "tables/uniqify.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// Directory keys: the tag name padded with blanks.
constexpr size_t kTagNameKeyLength = 10;

DbfIndexHooks* make_cursor_hooks(DbfFile* file) { return new IndexCursorHooks(file); }

// The field a tag's key is, where the key is one plain field of the table (a memo's bytes are a
// block number, not its text) and no FOR condition decides which records the tag holds; -1
// otherwise, also for a tag opened without its programs.
int plain_key_field(const DbfFile* dbf, const DbfIndex* tag) {
  if (!tag->has_key_builder() || tag->for_info.program != nullptr || tag->key_info.fields.size() != 1 ||
      tag->key_is_expression()) {
    return -1;
  }
  const uint16_t n = tag->key_info.fields[0];
  if (n >= dbf->fields.size() || dbf->fields[n]->is_memo()) return -1;
  return n;
}

// Opened for shared use and not locked by this open: others may change the file under a reader.
// Asked on every step of a walk, so read straight from the file's mode.
inline bool unlocked_shared(const IndexFile* f) {
  return f != nullptr && (f->file->mode.load(std::memory_order_relaxed) & OPEN_SHARED) != 0 && !f->is_locked();
}

std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A tag opened without its programs, or a write without a stack to run them on, cannot follow a
// record change.
void require_expressions(const DbfIndex* tag, bool have_stack = true) {
  if (!tag->has_expressions() || !have_stack) throw RuntimeError(kErrNotAvailable, String("keys of index tags"));
}

// An index file held for exclusive writing takes its writes through a mapping, as its table
// does: a key change is a copy, not a system call per node and header. With the fast paths off it
// uses the descriptor alone, as the table and memo files do.
void map_exclusive_writes(File* f) {
  if ((f->mode & OPEN_WRITE) == 0 || (f->mode & OPEN_SHARED) != 0 || !fast_paths_on()) return;
  if (auto* unix_file = dynamic_cast<FileUnix*>(f)) unix_file->map_writes();
}

void link_dependents(DbfFile* dbf, DbfIndex* tag) {
  for (uint16_t f : tag->key_info.fields) {
    if (f < dbf->fields.size()) dbf->fields[f]->dependent_tags.push_back(tag);
  }
}

void unlink_dependents(DbfFile* dbf, DbfIndex* tag) {
  for (DbfField* field : dbf->fields) {
    auto& list = field->dependent_tags;
    list.erase(std::remove(list.begin(), list.end(), tag), list.end());
  }
}

// A tag whose key is one plain field (no FOR condition) keeps its key while that field's bytes and
// bits are as they were: its two evaluations per record write are spared. Memo fields hold a
// block number whose text may change under it, and a binary tag sets its bit from the key on
// every write, so those are always evaluated.
bool plain_field_unchanged(const DbfFile* dbf, const DbfIndex* tag) {
  if (tag->binary() || tag->key_is_expression() || tag->for_info.program != nullptr ||
      tag->key_info.fields.size() != 1) {
    return false;
  }
  const uint16_t n = tag->key_info.fields[0];
  if (n >= dbf->fields.size()) return false;
  const DbfField* f = dbf->fields[n];
  if (f->is_memo()) return false;
  const char* now = dbf->current_record.get();
  const char* before = dbf->old_record.get();
  const auto bits_same = [&](int32_t byte, uint8_t mask) {
    return byte < 0 || ((now[byte] ^ before[byte]) & mask) == 0;
  };
  return std::memcmp(now + f->displacement, before + f->displacement, f->width) == 0 &&
         bits_same(f->null_byte, f->null_mask) && bits_same(f->varlen_byte, f->varlen_mask);
}

// Swaps the current and the old-record buffer for a scope: expressions then read the old values.
class OldRecordScope {
 public:
  explicit OldRecordScope(DbfFile* dbf) : dbf_(dbf) { std::swap(dbf_->current_record, dbf_->old_record); }
  ~OldRecordScope() { std::swap(dbf_->current_record, dbf_->old_record); }
  OldRecordScope(const OldRecordScope&) = delete;
  OldRecordScope& operator=(const OldRecordScope&) = delete;

 private:
  DbfFile* dbf_;
};

// The key changes of one record write, written to the index file as one change (see
// IndexFile::begin_change): committed whole, or, when anything fails first, the tags as they
// were, their headers in memory read again from the file.
class TagChange {
 public:
  TagChange(IndexFile* file, const std::vector<std::unique_ptr<DbfIndex>>& tags) : file_(file), tags_(tags) {
    if (file_ == nullptr || file_->changing()) {
      file_ = nullptr;
      return;
    }
    file_->begin_change();
  }
  ~TagChange() {
    if (file_ == nullptr) return;
    file_->abandon_change();
    restore(file_);
  }
  TagChange(const TagChange&) = delete;
  TagChange& operator=(const TagChange&) = delete;
  void commit() {
    if (file_ == nullptr) return;
    IndexFile* f = file_;
    file_ = nullptr;
    try {
      f->commit_change();
    } catch (...) {
      restore(f);
      throw;
    }
  }

 private:
  void restore(IndexFile* f) noexcept {
    for (const auto& t : tags_) {
      try {
        f->read_header(&t->header, t->header_offset);
      } catch (const file_error&) {
        // The file owes the change's undo (the disk refused it too): read once that is done.
        f->set_headers_stale();
      } catch (...) {  // a header that no longer reads is reported by the next use of its tag
      }
    }
  }
  IndexFile* file_;
  const std::vector<std::unique_ptr<DbfIndex>>& tags_;
};

}  // namespace

void install_dbf_index_hooks() {
  QZ_TRACE;
  set_dbf_index_hooks_factory(&make_cursor_hooks);
}

IndexCursorHooks* table_cursor(DbfFile* file) {
  QZ_TRACE;
  return dynamic_cast<IndexCursorHooks*>(file->index_hooks());
}

String structural_index_name(const String& table_name) {
  QZ_TRACE;
  std::filesystem::path p = table_name;
  const std::string ext = ascii_lower(p.extension().string());
  if (ext == ".dbf") {
    p.replace_extension("cdx");
  } else if (ext == ".dbc") {
    p.replace_extension("dcx");
  } else {
    throw dbf_cdx_file_missing();
  }
  return String::create_from_path(p, table_name.get_charset());
}

IndexCursorHooks::~IndexCursorHooks() {
  QZ_TRACE;
  for (IndexLockSet& frame : lock_frames_) frame.release();
}

void DbfIndex::get_indexdef(internal_indexdef_st* out) const {
  QZ_TRACE;
  out->tag_name = name;
  out->tag_number = number;
  out->key_expression = header.key_expression;
  out->key_flag = key_is_expression() ? 1 : 0;
  out->for_expression = header.option(IDX_OPT_FOR) ? header.for_expression : String();
  out->collation_name = header.collation_name;
  out->unique = header.option(IDX_OPT_UNIQUE) ? 1 : 0;
  out->candidate = header.option(IDX_OPT_ENFORCED_UNIQUE) ? 1 : 0;
  out->descending = header.descending ? 1 : 0;
  out->binary = binary() ? 1 : 0;
}

void IndexCursorHooks::open_structural_index(VmStack* stack) {
  QZ_TRACE;
  DbfBusyGuard guard(dbf_);
  open_unguarded(stack);
}

bool IndexCursorHooks::adopt_structural_index(VmStack* stack) {
  QZ_TRACE;
  if (cdx_ != nullptr) return true;
  if (!dbf_->is_shared()) return false;
  // Only the flag: the caller's record count may be ahead of the disk (an append under way).
  unsigned char raw[kDbfHeaderSize];
  if (dbf_->file()->readex(0, reinterpret_cast<char*>(raw), sizeof raw) < sizeof raw) throw dbf_error_buffer_underrun();
  dbf_header_st header;
  decode_dbf_header(raw, &header);
  if ((header.flags & kDbfFlagStructuralIndex) == 0) return false;
  dbf_->has_structural_index = true;
  open_unguarded(stack);
  // A lock frame taken before the file was known holds it too.
  if (!lock_frames_.empty()) lock_frames_.back().take({cdx_.get()});
  return true;
}

// Keeps storage rule 13 (docs/storage.md).
void IndexCursorHooks::open_unguarded(VmStack* stack) {
  QZ_TRACE;
  File* table = dbf_->file();
  String name = structural_index_name(table->name);
  std::error_code error;
  std::filesystem::path found;
  if (!exists_ci(static_cast<std::filesystem::path>(name), true, true, error, found)) {
    // The way back to a table whose structural file was lost, or removed for being damaged: held
    // exclusively for writing, it opens without tags, and its first write takes the header's
    // flag away (a change the missing file would not hold), so that INDEX ON builds them again.
    // A session that only reads leaves the table as it was: a file put back (a restore or copy
    // under way) is used by the next open. Anyone else is told which file is missing: other
    // users may keep keys in it, and a read-only open could not record that it is gone.
    if (!dbf_->is_shared() && (table->mode & OPEN_WRITE) != 0 && !is_memory_file_name(table->name)) {
      dbf_->forget_structural_index();
      return;
    }
    throw dbf_cdx_file_missing(name.u8str());
  }
  File* f = open_file(String(found), table->mode & (OPEN_WRITE | OPEN_SHARED | OPEN_JOIN));
  map_exclusive_writes(f);
  auto cdx = std::make_unique<IndexFile>(f, dbf_->charset());
  cdx->end_offset = static_cast<std::streamoff>(seek_to_end(f));
  cdx->recover_at_open();
  auto directory = std::make_unique<Index>(cdx.get(), 0);
  directory->set_collation(nullptr);
  cdx_ = std::move(cdx);
  keys_changed();
  directory_ = std::move(directory);
  try {
    cdx_->read_header(&directory_->header, 0);
    // The directory's keys are tag names in compact leaves, never bits.
    if (directory_->header.option(IDX_OPT_BINARY)) corrupted();
    directory_->check_root();
    load_tags(stack);
  } catch (const dbf_index_file_corrupted& e) {
    const std::string named = e.named().empty() ? cdx_->file->name.u8str() : e.named();
    close_index_file();
    throw dbf_index_file_corrupted(named);
  } catch (...) {
    close_index_file();
    throw;
  }
}

std::string IndexCursorHooks::directory_key(const String& name) const {
  QZ_TRACE;
  std::string key(name.read(), std::min<size_t>(name.size(), kTagNameKeyLength));
  key.resize(kTagNameKeyLength, ' ');
  return key;
}

void IndexCursorHooks::load_tags(VmStack* stack) {
  QZ_TRACE;
  std::vector<directory_entry_st> entries;
  index_node_st node;
  key_iterator_st it;
  for (bool more = directory_->go_top(&node, &it); more; more = directory_->go_next(&node, &it)) {
    const size_t length = directory_->key_length();
    const char* key = it.key();
    size_t used = length;
    while (used > 0 && (key[used - 1] == ' ' || key[used - 1] == '\0')) --used;
    entries.push_back({static_cast<std::streamoff>(it.record), String(key, used, dbf_->charset())});
  }
  const uint64_t version = directory_->header.version;  // confirmed by the walk
  // New tags are opened before anything changes: a failure leaves the list as it was.
  std::vector<std::unique_ptr<DbfIndex>> fresh;
  for (const directory_entry_st& e : entries) {
    const bool known =
        std::any_of(tags_.begin(), tags_.end(), [&](const auto& t) { return t->header_offset == e.offset; });
    if (known) continue;
    auto tag = std::make_unique<DbfIndex>(cdx_.get(), e.offset);
    tag->name = e.name;
    tag->open(stack, dbf_);
    tag->check_root();
    fresh.push_back(std::move(tag));
  }
  check_roots_apart(entries, fresh);
  std::vector<std::unique_ptr<DbfIndex>> tags;
  for (auto& t : tags_) {
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [&](const directory_entry_st& e) { return e.offset == t->header_offset; });
    if (listed) {
      tags.push_back(std::move(t));
      continue;
    }
    // Gone from the directory: nothing may point at it any more.
    if (dbf_->selected_index() == t.get()) dbf_->select_index_order(nullptr, false);
    unlink_dependents(dbf_, t.get());
  }
  for (auto& t : fresh) {
    link_dependents(dbf_, t.get());
    tags.push_back(std::move(t));
  }
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a->header_offset < b->header_offset; });
  tags_ = std::move(tags);
  renumber();
  directory_version_ = version;
}

// Every tree has a root of its own, apart from the headers: a root pointer that leads to another
// tag's root, or into a header, would walk and seek keys of another tree (or none).
void IndexCursorHooks::check_roots_apart(const std::vector<directory_entry_st>& entries,
                                         const std::vector<std::unique_ptr<DbfIndex>>& fresh) {
  QZ_TRACE;
  std::vector<uint32_t> roots{directory_->header.root};
  for (const auto& t : fresh) roots.push_back(t->header.root);
  for (const auto& t : tags_) {
    const bool listed =
        std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.offset == t->header_offset; });
    if (!listed) continue;
    t->check_version();  // another process may have grown the tree a new root
    roots.push_back(t->header.root);
  }
  std::vector<std::streamoff> headers{0};
  for (const auto& e : entries) headers.push_back(e.offset);
  for (size_t i = 0; i < roots.size(); ++i) {
    for (size_t j = i + 1; j < roots.size(); ++j) {
      if (roots[i] == roots[j]) corrupted();
    }
    for (std::streamoff h : headers) {
      const auto root = static_cast<std::streamoff>(roots[i]);
      if (root >= h && root < h + static_cast<std::streamoff>(kIndexHeaderSize)) corrupted();
    }
  }
}

void IndexCursorHooks::renumber() {
  QZ_TRACE;
  binary_.clear();
  ordinary_.clear();
  for (size_t i = 0; i < tags_.size(); ++i) {
    tags_[i]->number = i;
    (tags_[i]->binary() ? binary_ : ordinary_).push_back(tags_[i].get());
  }
}

void IndexCursorHooks::refresh_tag_list(VmStack* stack) {
  QZ_TRACE;
  if (cdx_ == nullptr || !cdx_->shared()) return;
  directory_->check_version();
  if (directory_->header.version == directory_version_) return;
  load_tags(stack);
}

void IndexCursorHooks::rethrow_named(const dbf_index_file_corrupted& e) const {
  QZ_TRACE;
  if (!e.named().empty() || cdx_ == nullptr) throw e;
  throw dbf_index_file_corrupted(cdx_->file->name.u8str());
}

void IndexCursorHooks::corrupted() const {
  QZ_TRACE;
  throw dbf_index_file_corrupted(cdx_ != nullptr ? cdx_->file->name.u8str() : std::string());
}

void IndexCursorHooks::close_index_file() {
  QZ_TRACE;
  if (cdx_ != nullptr) {
    try {
      settle_owed();
    } catch (...) {
      // Still refused: the tags stay as a process killed at that write would leave them.
    }
  }
  for (IndexLockSet& frame : lock_frames_) frame.release();
  lock_frames_.clear();
  if (dbf_->selected_index() != nullptr) dbf_->select_index_order(nullptr, false);
  for (auto& tag : tags_) unlink_dependents(dbf_, tag.get());
  tags_.clear();
  binary_.clear();
  ordinary_.clear();
  directory_.reset();
  cdx_.reset();
  keys_changed();
}

void IndexCursorHooks::remove_index_file() {
  QZ_TRACE;
  if (cdx_ == nullptr) return;
  String name = cdx_->file->name;
  close_index_file();
  std::error_code ignored;
  std::filesystem::remove(static_cast<std::filesystem::path>(name), ignored);
}

namespace {

bool holds_key(DbfIndex* tag, const char* key) {
  index_node_st node;
  key_iterator_st it;
  return tag->seek(key, tag->key_length(), &node, &it, SEEK_DIR_FORWARD, 0) == SEEK_RESULT_FOUND;
}

// A unique tag keeps one record of each key value, the first to have it: a key joins the tag only
// while no key of its value is there. A record whose key is not in the tag has nothing to delete
// when it changes; when the record that holds a value changes or leaves, the value is gone from
// the tag until it is made again (REINDEX), which takes the first record of each value anew.
bool first_of_value_only(const DbfIndex* tag) { return !tag->binary() && tag->header.option(IDX_OPT_UNIQUE); }

// Shortens the sorted order to the first entry of each key value; equal keys are in record order,
// so that is the first record to have the value.
size_t keep_first_of_each_key(const char* gathered, size_t count, size_t key_length, size_t stride, uint32_t* order) {
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* key = gathered + static_cast<size_t>(order[i]) * stride;
    if (kept != 0 && std::memcmp(key, gathered + static_cast<size_t>(order[kept - 1]) * stride, key_length) == 0) {
      continue;
    }
    order[kept++] = order[i];
  }
  return kept;
}

}  // namespace

void IndexCursorHooks::check_unique(DbfIndex* tag, const char* key) {
  QZ_TRACE;
  if (!tag->header.option(IDX_OPT_ENFORCED_UNIQUE)) return;
  if (holds_key(tag, key)) throw dbf_unique_key_violation(tag->name.u8str());
}

void IndexCursorHooks::prepare_insert_keys(VmStack* stack) try {
  QZ_TRACE;
  settle_owed();
  // The first tag of a shared table may have been created elsewhere since this one opened it.
  if (!adopt_structural_index(stack)) return;
  refresh_tag_list(stack);
  for (auto& t : tags_) require_expressions(t.get(), stack != nullptr);
  for (auto& t : tags_) {
    DbfIndex* tag = t.get();
    tag->delete_old = false;
    tag->insert_new = tag->eval_filter(stack);
    if (!tag->insert_new) continue;
    tag->eval_key(stack, tag->new_key, sizeof tag->new_key);
    if (!tag->binary()) check_unique(tag, tag->new_key);  // a binary tag holds bits, not keys to seek
  }
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::insert_keys(VmStack*) try {
  QZ_TRACE;
  settle_owed();
  const size_t record = dbf_->recno;
  TagChange change(cdx_.get(), tags_);
  for (DbfIndex* tag : binary_) {
    if (!tag->insert_key(tag->new_key, record)) corrupted();
  }
  for (DbfIndex* tag : ordinary_) {
    if (tag->insert_new && first_of_value_only(tag) && holds_key(tag, tag->new_key)) tag->insert_new = false;
    if (tag->insert_new && !tag->insert_key(tag->new_key, record)) corrupted();
  }
  change.commit();
  if (DbfIndex* tag = dbf_->selected_index(); tag != nullptr && tag->insert_new) {
    // The cursor's copy of the changed leaf is stale: stand on the new entry.
    tag->seek_record(tag->new_key, static_cast<uint32_t>(record), &node_, &it_);
  }
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

// Keeps storage rule 2 and storage rule 14 (docs/storage.md).
void IndexCursorHooks::withdraw_keys() {
  QZ_TRACE;
  if (cdx_ == nullptr) return;
  const size_t record = dbf_->recno;
  try {
    withdraw_keys_of(record);
  } catch (...) {
    // Refused as well: the keys are taken back before the tags are used again (settle_owed).
    withdraw_owed_ = true;
    withdraw_record_ = record;
    throw;
  }
}

void IndexCursorHooks::withdraw_keys_of(size_t record) try {
  QZ_TRACE;
  LockAllIndexes locks(dbf_);
  TagChange change(cdx_.get(), tags_);
  for (DbfIndex* tag : binary_) {
    if (tag->delete_old) tag->replace_bit(record, tag->old_key);
  }
  for (DbfIndex* tag : ordinary_) {
    if (tag->insert_new) tag->delete_key(tag->new_key, record);
    if (tag->delete_old) tag->insert_key(tag->old_key, record);
  }
  change.commit();
  for (DbfIndex* tag : ordinary_) tag->insert_new = tag->delete_old = false;
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::restore_keys(VmStack* stack) try {
  QZ_TRACE;
  settle_owed();
  if (!adopt_structural_index(stack)) return;
  refresh_tag_list(stack);
  for (auto& t : tags_) require_expressions(t.get(), stack != nullptr);
  const size_t record = dbf_->recno;
  TagChange change(cdx_.get(), tags_);
  for (DbfIndex* tag : binary_) {
    tag->eval_key(stack, tag->new_key, sizeof tag->new_key);
    tag->replace_bit(record, tag->new_key);
  }
  for (DbfIndex* tag : ordinary_) {
    if (!tag->eval_filter(stack)) continue;
    tag->eval_key(stack, tag->new_key, sizeof tag->new_key);
    tag->delete_key(tag->new_key, record);  // not there when the writer stopped before it
    if (first_of_value_only(tag) && holds_key(tag, tag->new_key)) continue;
    if (!tag->insert_key(tag->new_key, record)) corrupted();
  }
  change.commit();
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::evaluate_update(VmStack* stack) {
  QZ_TRACE;
  for (auto& t : tags_) require_expressions(t.get(), stack != nullptr);
  for (auto& t : tags_) {
    DbfIndex* tag = t.get();
    if (plain_field_unchanged(dbf_, tag)) {
      tag->delete_old = tag->insert_new = false;
      continue;
    }
    const bool new_for = tag->eval_filter(stack);
    if (new_for) tag->eval_key(stack, tag->new_key, sizeof tag->new_key);
    bool old_for;
    {
      OldRecordScope old(dbf_);
      old_for = tag->eval_filter(stack);
      if (old_for) tag->eval_key(stack, tag->old_key, sizeof tag->old_key);
    }
    const size_t n = tag->key_length();
    if (old_for) {
      const bool same = new_for && std::memcmp(tag->new_key, tag->old_key, n) == 0;
      tag->delete_old = !same;
      tag->insert_new = new_for && !same;
    } else {
      tag->delete_old = false;
      tag->insert_new = new_for;
    }
  }
  // Nothing has changed in any tag yet: a violation leaves them all as they were.
  for (auto& t : tags_) {
    if (t->insert_new && !t->binary()) check_unique(t.get(), t->new_key);
  }
}

// Keeps storage rule 7 (docs/storage.md).
void IndexCursorHooks::update_keys(VmStack* stack) try {
  QZ_TRACE;
  settle_owed();
  if (!adopt_structural_index(stack)) return;
  refresh_tag_list(stack);
  evaluate_update(stack);
  if (!cdx_->shared() &&
      std::none_of(tags_.begin(), tags_.end(), [](const auto& t) { return t->delete_old || t->insert_new; })) {
    return;  // no key changes, and no other writer whose tags could need one
  }
  LockAllIndexes locks(dbf_);
  if (cdx_ != nullptr && cdx_->shared()) {
    // A tag entered while this process waited for the lock must see this change too.
    const uint64_t seen = directory_version_;
    refresh_tag_list(stack);
    if (directory_version_ != seen) evaluate_update(stack);
  }
  const size_t record = dbf_->recno;
  TagChange change(cdx_.get(), tags_);
  for (DbfIndex* tag : binary_) {
    tag->replace_bit(record, tag->new_key);
  }
  for (DbfIndex* tag : ordinary_) {
    if (first_of_value_only(tag)) {
      // The old key is there only when this record held its value.
      if (tag->delete_old) tag->delete_old = tag->delete_key(tag->old_key, record);
      if (tag->insert_new && holds_key(tag, tag->new_key)) tag->insert_new = false;
      if (tag->insert_new && !tag->insert_key(tag->new_key, record)) corrupted();
      continue;
    }
    if (tag->delete_old && !tag->delete_key(tag->old_key, record)) corrupted();
    if (tag->insert_new && !tag->insert_key(tag->new_key, record)) corrupted();
  }
  change.commit();
  if (DbfIndex* tag = dbf_->selected_index(); tag != nullptr && (tag->delete_old || tag->insert_new)) {
    if (tag->insert_new) {
      tag->seek_record(tag->new_key, static_cast<uint32_t>(record), &node_, &it_);
    } else {
      tag->go_bottom(&node_, &it_);
    }
  }
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

// Keeps storage rule 14 (docs/storage.md).
void IndexCursorHooks::settle_unsettled() {
  QZ_TRACE;
  if (settling_) return;  // the withdrawal below uses the tags itself
  settling_ = true;
  struct reset {
    bool& flag;
    ~reset() { flag = false; }
  } reset_settling{settling_};
  cdx_->settle();
  if (cdx_->headers_stale()) {
    for (const auto& t : tags_) cdx_->read_header(&t->header, t->header_offset);
    cdx_->headers_read_again();
  }
  if (withdraw_owed_) {
    withdraw_keys_of(withdraw_record_);
    withdraw_owed_ = false;
  }
}

// Every tag lives in the one structural file, so its lock is all there is to take.
void IndexCursorHooks::lock_indizes() {
  QZ_TRACE;
  lock_frames_.emplace_back();
  // Without the file there is nothing to take (adopting it later takes it into this frame).
  if (cdx_ != nullptr) lock_frames_.back().take({cdx_.get()});
}

void IndexCursorHooks::unlock_indizes() {
  QZ_TRACE;
  if (lock_frames_.empty()) return;
  lock_frames_.back().release();
  lock_frames_.pop_back();
}

// --- cursor ---

bool IndexCursorHooks::others_may_be_writing() const {
  QZ_TRACE;
  return unlocked_shared(cdx_.get());
}

// Keeps storage rule 9 (docs/storage.md).
template <typename Read>
auto IndexCursorHooks::read_settled(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const dbf_index_file_corrupted&) {
    if (!others_may_be_writing()) throw;
  }
  return read_again(read);
}

// Keeps storage rule 9 (docs/storage.md).
template <typename Read>
auto IndexCursorHooks::read_again(Read&& read) -> decltype(read()) {
  IndexFile* file = cdx_.get();
  if (file->lock_to_read()) {
    // Every writer changes the file under this lock: while it is held, what the file holds is a
    // whole tree, and what the cache kept from the change under way is forgotten.
    struct Unlock {
      IndexFile* f;
      ~Unlock() { f->unlock(); }
    } unlock{file};
    file->drop_cache();
    return read();
  }
  // Opened read-only, the file's lock cannot be had: a few more reads a little apart, each from
  // the disk, let a change under way come to its end.
  for (int attempt = 1;; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
    file->drop_cache();
    try {
      return read();
    } catch (const dbf_index_file_corrupted&) {
      if (attempt == 8) throw;
    }
  }
}

// Keeps storage rule 9 (docs/storage.md).
template <typename Find>
int IndexCursorHooks::confirm_miss(Find&& find, int result) {
  IndexFile* file = cdx_.get();
  if (!file->lock_to_read(false)) return result;
  struct Unlock {
    IndexFile* f;
    ~Unlock() { f->unlock(); }
  } unlock{file};
  return find();
}

// No trace frame of its own: asked by every placing, and where nobody else writes it only looks.
inline void IndexCursorHooks::leaf_read(DbfIndex* tag) {
  writer_met_ = unlocked_shared(cdx_.get()) && plain_key_field(dbf_, tag) < 0 && cdx_->locked_elsewhere();
}

template <typename Place>
auto IndexCursorHooks::place_settled(DbfIndex* tag, Place&& place) -> decltype(place()) {
  if (!unlocked_shared(cdx_.get())) return place();  // nobody else writes: what it finds stands
  constexpr int kUnlockedPlacings = 3;
  for (int placing = 1;; ++placing) {
    try {
      if constexpr (std::is_void_v<decltype(place())>) {
        place();
        if (cursor_current(tag)) return;
      } else {
        auto result = place();
        if (cursor_current(tag)) return result;
      }
    } catch (const dbf_index_file_corrupted&) {
      if (!others_may_be_writing()) throw;
      break;  // met in the middle of a change
    }
    if (placing == kUnlockedPlacings) break;
  }
  return read_again(place);
}

bool IndexCursorHooks::cursor_current(DbfIndex* tag) {
  QZ_TRACE;
  const bool on_record = !dbf_->eof && !dbf_->bof && it_.index >= 0 && it_.index < static_cast<int32_t>(node_.count) &&
                         dbf_->recno == it_.record;
  if (const int field = on_record ? plain_key_field(dbf_, tag) : -1; field >= 0) {
    // The record's key, built from the record as read, is the one the cursor stands on: the
    // record is where the cursor found it. This also sees a record whose new key is in the tag
    // before its new bytes are in the table.
    char key[kIndexMaxKeyLength];
    bool built = false;
    try {
      Variant value;
      dbf_->get_variant(static_cast<size_t>(field), &value);
      built = tag->create_key(&value, key, sizeof key, true) == tag->key_length();
    } catch (...) {  // a value no key holds: the version tells
    }
    if (built) return std::memcmp(key, it_.key(), tag->key_length()) == 0;
  }
  if (on_record && writer_met_) return false;
  return it_.version == tag->header.version && cdx_->header_unchanged(tag->header, tag->header_offset);
}

IndexCursorHooks::cursor_place_st IndexCursorHooks::cursor_place(const DbfIndex* tag) const {
  QZ_TRACE;
  cursor_place_st place;
  if (it_.index < 0) return place;
  if (it_.index >= static_cast<int32_t>(node_.count)) {
    place.where = cursor_place_st::beyond_last;
    return place;
  }
  place.where = cursor_place_st::on_key;
  place.record = it_.record;
  std::memcpy(place.key, it_.key(), tag->key_length());
  return place;
}

bool IndexCursorHooks::place_beside(DbfIndex* tag, const cursor_place_st& from, bool onward) {
  QZ_TRACE;
  switch (from.where) {
    case cursor_place_st::before_first:
      if (onward) return tag->go_top(&node_, &it_);
      tag->go_top(&node_, &it_);
      it_.index = -1;
      return false;
    case cursor_place_st::beyond_last:
      if (!onward) return tag->go_bottom(&node_, &it_);
      if (tag->go_bottom(&node_, &it_)) it_.index = static_cast<int32_t>(node_.count);
      return false;
    case cursor_place_st::on_key:
      break;
  }
  // The pair stood on may have gone meanwhile: the search stands on the first pair above it.
  const int result = tag->seek_record(from.key, from.record, &node_, &it_);
  if (!onward) return tag->go_prev(&node_, &it_);
  if (result == SEEK_RESULT_FOUND) return tag->go_next(&node_, &it_);
  return result == SEEK_RESULT_NEAR;
}

void IndexCursorHooks::step_settled(DbfIndex* tag, bool toward_end, bool ascending) {
  QZ_TRACE;
  if (toward_end && dbf_->eof) return;
  const cursor_place_st from = cursor_place(tag);
  const size_t from_record = dbf_->recno;
  const bool onward = toward_end == ascending;
  bool first = true;
  place_settled(tag, [&] {
    dbf_->bof = dbf_->eof = false;
    bool found;
    if (first) {
      // The step inside the cursor's copy of the leaf, as where nobody writes.
      first = false;
      const std::streamoff leaf = node_.offset;
      found = onward ? tag->go_next(&node_, &it_) : tag->go_prev(&node_, &it_);
      if (node_.offset != leaf) leaf_read(tag);
    } else {
      // Again, from the pair the step left, in the tag as it is now.
      found = place_beside(tag, from, onward);
      leaf_read(tag);
    }
    if (found) {
      load_current();
    } else if (toward_end) {
      dbf_->reccount();
      dbf_->go_eof();
    } else {
      // Before the first key of the order: the record stays, marked as the beginning.
      if (from_record >= 1 && from_record <= dbf_->record_count) dbf_->go_to_in_file(from_record);
      dbf_->bof = true;
    }
  });
}

DbfIndex* IndexCursorHooks::selected() const {
  QZ_TRACE;
  DbfIndex* tag = dbf_->selected_index();
  if (tag == nullptr) throw dbf_error_no_index_selected();
  return tag;
}

void IndexCursorHooks::load_current(size_t next) {
  try {
    dbf_->go_to_in_file(it_.record, next);
  } catch (const dbf_error_record_out_of_range&) {
    corrupted();  // a key of a record the table does not have
  }
}

DbfIndex* IndexCursorHooks::find_tag(const String& name) const {
  QZ_TRACE;
  const std::string wanted = ascii_lower(name.u8str());
  for (const auto& tag : tags_) {
    if (ascii_lower(tag->name.u8str()) == wanted) return tag.get();
  }
  throw dbf_error_unknown_index_tag();
}

void IndexCursorHooks::select_index(const String& name, int dir) {
  QZ_TRACE;
  select_index(nullptr, find_tag(name)->number, dir);
}

void IndexCursorHooks::select_index(size_t n, int dir) {
  QZ_TRACE;
  select_index(nullptr, n, dir);
}

void IndexCursorHooks::select_index(VmStack* stack, const String& name, int dir) {
  QZ_TRACE;
  select_index(stack, find_tag(name)->number, dir);
}

void IndexCursorHooks::select_index(VmStack* stack, size_t n, int dir) try {
  QZ_TRACE;
  settle_owed();
  DbfBusyGuard guard(dbf_);
  if (n >= tags_.size()) throw dbf_error_unknown_index_tag();
  DbfIndex* tag = tags_[n].get();
  if (tag->binary()) throw dbf_select_binary_index_not_supported();
  const bool backward = dir == SEEK_DIR_BACKWARD || (dir == SEEK_DIR_SELECTED && tag->header.descending);
  const size_t recno = dbf_->recno;
  const bool bof = dbf_->bof, eof = dbf_->eof;
  read_settled([&] {
    dbf_->recno = recno;
    dbf_->bof = bof;
    dbf_->eof = eof;
    tag->check_root();
    select_unguarded(tag, backward, stack);
  });
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::select_unguarded(DbfIndex* tag, bool backward, VmStack* stack) {
  QZ_TRACE;
  const bool at_eof = dbf_->eof;
  dbf_->select_index_order(tag, backward);
  if (at_eof) {
    // Bottom of the order, then one beyond it.
    if (backward) {
      go_top_in_index(tag);
    } else {
      go_bottom_in_index(tag);
    }
    dbf_->reccount();
    dbf_->go_eof();
  } else if (!dbf_->bof || (dbf_->recno >= 1 && dbf_->recno <= dbf_->record_count)) {
    // Also at the beginning of file, where the record stays current: the next step goes on from
    // its place in the new order, not from the cursor of the order left.
    place_on_current(tag, stack);
  }
}

// With the key programs at hand the record's entry is sought; else the walk finds it.
void IndexCursorHooks::place_on_current(DbfIndex* tag, VmStack* stack) {
  QZ_TRACE;
  const uint32_t recno = static_cast<uint32_t>(dbf_->recno);
  [&] {
    if (stack != nullptr && tag->has_expressions()) {
      // The stored values are what the tag holds, also while the record is being edited.
      OldRecordScope stored(dbf_);
      if (tag->eval_filter(stack)) {
        char key[kIndexMaxKeyLength];
        tag->eval_key(stack, key, sizeof key);
        if (tag->seek_record(key, recno, &node_, &it_) == SEEK_RESULT_FOUND) return;
      }
      tag->go_bottom(&node_, &it_);
      return;
    }
    for (bool more = tag->go_top(&node_, &it_); more; more = tag->go_next(&node_, &it_)) {
      if (it_.record == recno) return;
    }
    // A record the tag does not hold (outside its FOR condition): the tag cursor rests on the
    // last key, the record stays current.
    tag->go_bottom(&node_, &it_);
  }();
  // The steps that follow go on in the leaf found.
  leaf_read(tag);
}

void IndexCursorHooks::go_to(size_t recno) {
  QZ_TRACE;
  go_to(nullptr, recno);
}

void IndexCursorHooks::go_to(VmStack* stack, size_t recno) try {
  QZ_TRACE;
  settle_owed();
  DbfBusyGuard guard(dbf_);
  dbf_->go_to_in_file(recno);
  if (DbfIndex* tag = dbf_->selected_index()) read_settled([&] { place_on_current(tag, stack); });
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::go_top_in_index(DbfIndex* tag) try {
  QZ_TRACE;
  settle_owed();
  dbf_->appending = false;
  place_settled(tag, [&] {
    const bool any = tag->go_top(&node_, &it_);
    leaf_read(tag);
    if (!any) {
      dbf_->reccount();
      dbf_->go_eof();
      dbf_->bof = true;
      return;
    }
    load_current(tag->record_beside(node_, it_, !dbf_->selected_backward()));
  });
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::go_bottom_in_index(DbfIndex* tag) try {
  QZ_TRACE;
  settle_owed();
  dbf_->appending = false;
  place_settled(tag, [&] {
    const bool any = tag->go_bottom(&node_, &it_);
    leaf_read(tag);
    if (!any) {
      // No key: the order's beginning and end at once, as from its top, so that a walk back
      // from here ends.
      dbf_->reccount();
      dbf_->go_eof();
      dbf_->bof = true;
      return;
    }
    load_current();
  });
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

// The table layer swaps next and previous for a backward order; the ends of the order are what
// set EOF and BOF, so running off the first key of a backward order is its end of file.
void IndexCursorHooks::go_next_in_index(DbfIndex* tag) try {
  settle_owed();
  if (unlocked_shared(cdx_.get())) {
    const bool backward = dbf_->selected_backward();
    step_settled(tag, !backward, !backward);
  } else if (dbf_->selected_backward()) {
    step_toward_begin(tag, false);
  } else {
    step_toward_end(tag, true);
  }
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::go_prev_in_index(DbfIndex* tag) try {
  settle_owed();
  if (unlocked_shared(cdx_.get())) {
    const bool backward = dbf_->selected_backward();
    step_settled(tag, backward, !backward);
  } else if (dbf_->selected_backward()) {
    step_toward_end(tag, false);
  } else {
    step_toward_begin(tag, true);
  }
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

// A step of a walk: no trace frame of its own, SKIP's names the place. Kept inside its callers,
// as a step of a walk nobody else writes costs little more than the call.
[[gnu::always_inline]] inline void IndexCursorHooks::step_toward_end(DbfIndex* tag, bool ascending) {
  if (dbf_->eof) return;
  dbf_->bof = dbf_->eof = false;
  uint32_t ahead = 0;
  uint32_t* want = dbf_->fetch_ahead_pays() ? &ahead : nullptr;
  if (!(ascending ? tag->go_next(&node_, &it_, want) : tag->go_prev(&node_, &it_))) {
    dbf_->reccount();
    dbf_->go_eof();
    return;
  }
  // A walk in tag order reads the records in no order the memory foresees: the next one's bytes
  // are fetched while the program works on this one.
  load_current(ascending || want == nullptr ? ahead : tag->record_beside(node_, it_, false));
}

void IndexCursorHooks::step_toward_begin(DbfIndex* tag, bool ascending) {
  QZ_TRACE;
  dbf_->bof = dbf_->eof = false;
  if (!(ascending ? tag->go_prev(&node_, &it_) : tag->go_next(&node_, &it_))) {
    // Before the first key of the order: the record stays, marked as the beginning.
    if (dbf_->recno >= 1 && dbf_->recno <= dbf_->record_count) dbf_->go_to_in_file(dbf_->recno);
    dbf_->bof = true;
    return;
  }
  load_current(tag->record_beside(node_, it_, !ascending));
}

bool IndexCursorHooks::seek(const char* key, size_t n, int rng, int dir, bool near) try {
  QZ_TRACE;
  settle_owed();
  DbfBusyGuard guard(dbf_);
  DbfIndex* tag = selected();
  if (dir == SEEK_DIR_SELECTED) dir = 1 + (dbf_->selected_backward() ? 1 : 0);
  const bool open = (rng & SEEK_RNG_OPEN) != 0;
  // The search and the record it lands on, read again together when either meets a change.
  const auto find = [&] {
    const int result = tag->seek(key, n, &node_, &it_, static_cast<SeekDir>(dir), rng);
    leaf_read(tag);
    if (result == SEEK_RESULT_FOUND || (result == SEEK_RESULT_NEAR && (open || near))) {
      load_current();
    } else {
      dbf_->reccount();
      dbf_->go_eof();
    }
    return result;
  };
  const auto found = [&](int result) { return result == SEEK_RESULT_FOUND || (result == SEEK_RESULT_NEAR && open); };
  int result = place_settled(tag, find);
  if (!found(result) && others_may_be_writing()) result = confirm_miss(find, result);
  return found(result);
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

bool IndexCursorHooks::seek_unique(const char* key, size_t record) try {
  QZ_TRACE;
  settle_owed();
  DbfBusyGuard guard(dbf_);
  DbfIndex* tag = selected();
  const auto find = [&] {
    const int result = tag->seek_record(key, static_cast<uint32_t>(record), &node_, &it_);
    leaf_read(tag);
    if (result == SEEK_RESULT_FOUND) {
      load_current();
    } else {
      dbf_->reccount();
      dbf_->go_eof();
    }
    return result;
  };
  int result = place_settled(tag, find);
  if (result != SEEK_RESULT_FOUND && others_may_be_writing()) result = confirm_miss(find, result);
  return result == SEEK_RESULT_FOUND;
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

// --- the table object's operations ---

void IndexCursorHooks::make_compound_file(const String& name) {
  QZ_TRACE;
  File* table = dbf_->file();
  if (!is_memory_file_name(name)) {
    std::error_code error;
    std::filesystem::remove(static_cast<std::filesystem::path>(name), error);
    if (error) throw dbf_error_cannot_create_cdx(name.u8str());
  }
  File* f = create_file(name, OPEN_WRITE | (table->mode & (OPEN_SHARED | OPEN_UNLINK_ON_CREATE)));
  auto cdx = std::make_unique<IndexFile>(f, dbf_->charset());
  try {
    cdx->create_compound();
  } catch (...) {
    // Half made: no file of that name is left.
    cdx.reset();
    if (!is_memory_file_name(name)) {
      std::error_code ignored;
      std::filesystem::remove(static_cast<std::filesystem::path>(name), ignored);
    }
    throw;
  }
  map_exclusive_writes(f);
  cdx->end_offset = static_cast<std::streamoff>(seek_to_end(f));
  auto directory = std::make_unique<Index>(cdx.get(), 0);
  cdx->read_header(&directory->header, 0);
  directory->set_collation(nullptr);
  directory_version_ = directory->header.version;
  cdx_ = std::move(cdx);
  keys_changed();
  directory_ = std::move(directory);
}

void IndexCursorHooks::discard_index_file() {
  QZ_TRACE;
  if (cdx_ == nullptr) return;
  const String name = cdx_->file->name;
  close_index_file();
  if (!is_memory_file_name(name)) {
    std::error_code ignored;
    std::filesystem::remove(static_cast<std::filesystem::path>(name), ignored);
  }
}

void IndexCursorHooks::create_compound_auto_open_index_file() {
  QZ_TRACE;
  File* table = dbf_->file();
  std::filesystem::path p = static_cast<std::filesystem::path>(table->name);
  p.replace_extension(ascii_lower(p.extension().string()) == ".dbc" ? "dcx" : "cdx");
  make_compound_file(String::create_from_path(p, table->name.get_charset()));
  try {
    // Other processes may have appended since this one read the header: their count stays.
    dbf_->refresh_dbf_header();
    dbf_->has_structural_index = true;
    dbf_->update_dbf_header();
  } catch (...) {
    // The table does not name the file: it goes again.
    dbf_->has_structural_index = false;
    discard_index_file();
    throw;
  }
}

// Keeps storage rule 12 (docs/storage.md).
void IndexCursorHooks::begin_index_rebuild(const String& build_name) {
  QZ_TRACE;
  if (cdx_ == nullptr || aside_ != nullptr) return;
  if (dbf_->is_shared()) throw dbf_error_need_exclusive_access();
  DbfBusyGuard busy(dbf_);
  for (IndexLockSet& frame : lock_frames_) frame.release();
  lock_frames_.clear();
  if (dbf_->selected_index() != nullptr) dbf_->select_index_order(nullptr, false);
  for (auto& tag : tags_) unlink_dependents(dbf_, tag.get());
  auto aside = std::make_unique<set_aside_st>();
  aside->name = cdx_->file->name;
  aside->cdx = std::move(cdx_);
  keys_changed();
  aside->directory = std::move(directory_);
  aside->tags = std::move(tags_);
  aside->directory_version = directory_version_;
  tags_.clear();
  binary_.clear();
  ordinary_.clear();
  aside_ = std::move(aside);
  try {
    make_compound_file(build_name);
  } catch (...) {
    abandon_index_rebuild();
    throw;
  }
}

void IndexCursorHooks::abandon_index_rebuild() {
  QZ_TRACE;
  if (aside_ == nullptr) return;
  discard_index_file();
  std::unique_ptr<set_aside_st> aside = std::move(aside_);
  cdx_ = std::move(aside->cdx);
  keys_changed();
  directory_ = std::move(aside->directory);
  tags_ = std::move(aside->tags);
  directory_version_ = aside->directory_version;
  for (auto& tag : tags_) link_dependents(dbf_, tag.get());
  renumber();
}

// Keeps storage rule 12 (docs/storage.md).
void IndexCursorHooks::finish_index_rebuild(VmStack* stack) {
  QZ_TRACE;
  if (aside_ == nullptr) return;
  DbfBusyGuard busy(dbf_);
  const String built = cdx_ != nullptr ? cdx_->file->name : String();
  try {
    // Closed first: what the mapping holds is in the file, the blocks reserved ahead given back.
    close_index_file();
    file_change_point();
    std::error_code error;
    std::filesystem::rename(static_cast<std::filesystem::path>(built), static_cast<std::filesystem::path>(aside_->name),
                            error);
    if (error) {
      file_error failure(error.value());
      failure.path = aside_->name;
      throw failure;
    }
  } catch (...) {
    abandon_index_rebuild();
    std::error_code ignored;
    std::filesystem::remove(static_cast<std::filesystem::path>(built), ignored);
    throw;
  }
  // The old file's name now holds the new file: the old one closes, the new one is opened.
  aside_.reset();
  open_unguarded(stack);
}

namespace {

// Steps 1 to 4 of a new tag: its key and FOR condition, checked against the table before the
// index file is touched.
void check_tag_definition(VmStack* stack, DbfFile* dbf, const internal_indexdef_st* def, IndexExpressionInfo* key) {
  // 1. The collation and the key.
  Collation* collation = collation_for_group(dbf->charset(), def->collation_name);
  Index::analze_expression(stack, dbf, def->key_expression, collation, key);
  // 2. Its length.
  if (key->key_length < 1 || key->key_length > kIndexMaxKeyLength || (key->nullable && key->key_length < 2)) {
    throw dbf_invalid_index_key_len();
  }
  // 3. Binary tags hold one bit per record.
  const bool has_for = !def->for_expression.is_empty();
  if (def->binary != 0) {
    if (key->key_type != INDEX_KEY_LOGICAL) throw RuntimeError(kErrInvalidBinaryIndex);
    if (has_for) throw RuntimeError(kErrNotAvailable, String("Binary index with filter"));
    key->nullable = false;
    key->key_length = 1;
  }
  // 4. The FOR condition.
  if (has_for) {
    IndexExpressionInfo condition;
    Index::analze_expression(stack, dbf, def->for_expression, collation, &condition);
    if (!Index::is_condition(condition)) throw dbf_index_filter_must_be_logical();
  }
}

// Step 6: the definition's name in upper case, made unique among the tags and short enough for
// the directory. A name that had to be altered is refused unless the options accept it.
String new_tag_name(const std::vector<std::unique_ptr<DbfIndex>>& tags, const Charset* charset,
                    const internal_indexdef_st* def, const createopts_st* options) {
  string_set_ci names;
  for (const auto& t : tags) names.insert(t->name);
  bool invalid = false, duplicate = false, too_long = false;
  const size_t max_bytes = 11 - charset->min_bytes();
  String name = uniqify(names, def->tag_name.upper(), charset, max_bytes, &invalid, &duplicate, &too_long);
  if (options == nullptr || !options->accept_altered_tag_names) {
    if (invalid) throw dbf_error_index_tag_name_invalid_characters();
    if (too_long) throw dbf_error_index_tag_name_too_long();
    if (duplicate) throw dbf_error_index_tag_name_duplicate();
  }
  return name;
}

// Step 7, first half: the new tag with its header, which takes the first block at the file end.
std::unique_ptr<DbfIndex> new_tag(IndexFile* cdx, const internal_indexdef_st* def, const IndexExpressionInfo& key) {
  const bool has_for = !def->for_expression.is_empty();
  const bool machine = collation_group_by_name(def->collation_name) == COLLATION_GROUP_MACHINE;
  auto tag = std::make_unique<DbfIndex>(cdx, 0);
  idx_header_st& h = tag->header;
  init_directory_header(&h);
  h.key_length = static_cast<uint16_t>(key.key_length);
  h.collation_name = def->collation_name.is_empty() ? String("MACHINE") : def->collation_name.upper();
  h.key_expression = def->key_expression;
  h.for_expression = has_for ? def->for_expression : String::fromBytes("", 0, Charset::ascii);
  uint16_t opts = IDX_OPT_COMPACT | IDX_OPT_CREATED;
  if (def->unique) opts |= IDX_OPT_UNIQUE;
  if (def->candidate) opts |= IDX_OPT_ENFORCED_UNIQUE;
  if (has_for) opts |= IDX_OPT_FOR;
  if (key.nullable) opts |= IDX_OPT_NULLABLE;
  if (def->binary != 0) opts |= IDX_OPT_BINARY;
  opts |= machine ? IDX_OPT_MACHINE : IDX_OPT_COLLATED;
  h.options = opts;
  h.descending = def->descending != 0;
  tag->header_offset = tag->alloc(kIndexHeaderSize);
  return tag;
}

// Step 7, second half: an empty root leaf after the header, and both written (to the deferred
// writes of the build).
void write_empty_root(IndexFile* cdx, DbfIndex* tag, size_t record_count) {
  idx_header_st& h = tag->header;
  index_node_st root;
  root.offset = tag->alloc(kIndexNodeSize);
  if (tag->binary()) {
    tag->init_leaf_node(&root);
  } else {
    tag->init_compact_node(&root, h.key_length, record_count != 0 ? record_count : 255, h.key_length, h.key_length,
                           true);
  }
  root.root = true;
  h.root = static_cast<uint32_t>(root.offset);
  cdx->write_header(&h, tag->header_offset);
  cdx->write_node(&root);
}

// A record being edited or appended keeps its unsaved changes while a build walks the table: the
// walk borrows the record buffers, and they come back as they were; an unchanged record is read
// afresh.
struct record_restore_st {
  DbfFile* dbf;
  size_t recno;
  bool eof, bof, appending, keep;
  std::unique_ptr<char[]> current, old;
  explicit record_restore_st(DbfFile* d)
      : dbf(d), recno(d->recno), eof(d->eof), bof(d->bof), appending(d->appending), keep(d->modified()) {
    if (!keep) return;
    current.reset(new char[dbf->record_length]);
    old.reset(new char[dbf->record_length]);
    std::memcpy(current.get(), dbf->current_record.get(), dbf->record_length);
    std::memcpy(old.get(), dbf->old_record.get(), dbf->record_length);
  }
  record_restore_st(const record_restore_st&) = delete;
  record_restore_st& operator=(const record_restore_st&) = delete;
  ~record_restore_st() {
    if (keep) {
      std::memcpy(dbf->current_record.get(), current.get(), dbf->record_length);
      std::memcpy(dbf->old_record.get(), old.get(), dbf->record_length);
      dbf->recno = recno;
      dbf->eof = eof;
      dbf->bof = bof;
      dbf->appending = appending;
      return;
    }
    try {
      if (!eof && recno >= 1 && recno <= dbf->record_count) {
        dbf->go_to_in_file(recno);
      } else {
        dbf->go_eof();
      }
      dbf->bof = bof;
    } catch (...) {  // the record stays where the walk left it
    }
  }
};

// Equal keys stand next to each other in the merged order of spilled runs, in record order: a
// candidate tag refuses the second, a unique one keeps the first of each value.
struct distinct_keys_st : SortedPairs {
  SortedPairs& in;
  size_t key_length;
  const String& tag_name;
  bool refuse;
  bool keep_first;
  std::vector<char> last;
  bool any = false;
  distinct_keys_st(SortedPairs& i, size_t n, const String& name, bool refuse, bool keep_first)
      : in(i), key_length(n), tag_name(name), refuse(refuse), keep_first(keep_first), last(n) {}
  const char* next() override {
    for (;;) {
      const char* pair = in.next();
      if (pair == nullptr) return nullptr;
      if (any && std::memcmp(pair, last.data(), key_length) == 0) {
        if (refuse) throw dbf_unique_key_violation(tag_name.u8str());
        if (keep_first) continue;
      }
      std::memcpy(last.data(), pair, key_length);
      any = true;
      return pair;
    }
  }
};

// The gathered keys of a compact tag, sorted (equal keys keep their record order) and laid down
// from the bottom up: full leaves, one write each.
void lay_down_keys(KeyRuns& keys, DbfIndex* tag) {
  const idx_header_st& h = tag->header;
  const size_t key_length = h.key_length;
  const bool enforced = h.option(IDX_OPT_ENFORCED_UNIQUE);
  keys.sort();
  if (keys.spilled()) {
    distinct_keys_st distinct(keys, key_length, tag->name, enforced, h.option(IDX_OPT_UNIQUE));
    if (enforced || h.option(IDX_OPT_UNIQUE)) {
      tag->load_sorted(distinct);
    } else {
      tag->load_sorted(keys);
    }
    return;
  }
  const char* gathered = keys.pairs();
  uint32_t* order = keys.order();
  size_t count = keys.count();
  const size_t stride = key_length + 4;
  for (size_t i = 1; enforced && i < count; ++i) {
    if (std::memcmp(gathered + static_cast<size_t>(order[i]) * stride,
                    gathered + static_cast<size_t>(order[i - 1]) * stride, key_length) == 0) {
      throw dbf_unique_key_violation(tag->name.u8str());
    }
  }
  if (h.option(IDX_OPT_UNIQUE)) count = keep_first_of_each_key(gathered, count, key_length, stride, order);
  tag->load_sorted(gathered, count, order);
}

// Step 8: every record's key, in physical order. Keys of compact tags are gathered and laid down
// at the end; binary tags take their bits record by record.
void build_tag_keys(VmStack* stack, DbfFile* dbf, DbfIndex* tag, size_t record_count) {
  record_restore_st restore(dbf);
  const bool binary = tag->binary();
  // Runs of keys that do not fit the build's memory wait beside the index file, else in the
  // temporary folder.
  std::unique_ptr<KeyRuns> keys;
  if (!binary) {
    std::string index_folder;
    if (!is_memory_file_name(tag->file->file->name)) {
      std::filesystem::path parent = std::filesystem::path(tag->file->file->name.u8str()).parent_path();
      index_folder = parent.empty() ? std::string(".") : parent.string();
    }
    const RuntimePlatform* platform = runtime_platform(stack);
    const std::string temporary = systemtempdir(platform != nullptr ? &platform->environment : nullptr).u8str();
    keys = std::make_unique<KeyRuns>(tag->header.key_length, record_count, spill_folders(index_folder, temporary));
  }
  char buffer[kIndexMaxKeyLength];
  for (size_t n = 1; n <= record_count; ++n) {
    if (!dbf->go(n, dbf->current_record.get(),
                 n == 1 ? DbfFile::kReadaheadFlush | DbfFile::kReadBuffered : DbfFile::kReadBuffered)) {
      break;
    }
    std::memcpy(dbf->old_record.get(), dbf->current_record.get(), dbf->record_length);
    dbf->recno = n;
    dbf->bof = dbf->eof = dbf->appending = false;
    if (!tag->eval_filter(stack)) continue;
    tag->eval_key(stack, buffer, sizeof buffer);
    if (binary) {
      tag->insert_key(buffer, n);
      continue;
    }
    keys->add(buffer, static_cast<uint32_t>(n));
  }
  if (!binary) lay_down_keys(*keys, tag);
}

// The blocks of a tag being built go behind the file's end: a failure before its directory entry
// is made, or a kill, leaves the file at the size it had.
struct build_st {
  IndexFile* file;
  bool entered = false;
  ~build_st() { file->end_build(entered); }
};

// Step 9: the tag's entry in the directory. The entry's leaf is written before the directory's
// header: when a later write of the insert fails, the entry is taken out again, so that a failed
// tag is never found at the next open.
void enter_in_directory(Index* directory, IndexFile* cdx, const std::string& dkey, std::streamoff header_offset) {
  try {
    if (!directory->insert_key(dkey.data(), static_cast<size_t>(header_offset))) {
      throw dbf_index_file_corrupted(cdx->file->name.u8str());
    }
  } catch (...) {
    try {
      cdx->drop_cache();
      index_node_st node;
      key_iterator_st it;
      const auto offset = static_cast<uint32_t>(header_offset);
      if (directory->seek_record(dkey.data(), offset, &node, &it) == SEEK_RESULT_FOUND) {
        directory->delete_key(dkey.data(), offset);
      }
    } catch (...) {  // the failure being reported is the insert's
    }
    throw;
  }
}

}  // namespace

// Keeps storage rule 10 (docs/storage.md).
void IndexCursorHooks::create_index_tag(VmStack* stack, const createopts_st* options,
                                        const internal_indexdef_st* def) try {
  QZ_TRACE;
  if (stack == nullptr) throw RuntimeError(kErrNotAvailable, String("keys of index tags"));
  settle_owed();
  DbfBusyGuard busy(dbf_);
  // 1. to 4. The collation, the key and its length, what a binary tag allows, the FOR condition.
  IndexExpressionInfo key;
  check_tag_definition(stack, dbf_, def, &key);
  // 5. The file (one another process made meanwhile is used, never replaced). From here to the
  // directory entry the file stays locked, and the table's append lock keeps other processes'
  // appends out of the records being visited.
  DbfAppendLock append(dbf_);
  if (!adopt_structural_index(stack)) create_compound_auto_open_index_file();
  LockAllIndexes locks(dbf_);
  refresh_tag_list(stack);
  // 6. The name.
  const String tag_name = new_tag_name(tags_, dbf_->charset(), def, options);
  const std::string dkey = directory_key(tag_name);
  // 7. Header and root leaf at the file end. Nobody reaches the tag before its directory entry:
  // its header and nodes stay in memory until every key is in and are written once then; a
  // failure writes none of them.
  const size_t record_count = dbf_->reccount();
  std::unique_ptr<DbfIndex> tag = new_tag(cdx_.get(), def, key);
  DeferredTagWrites deferred(cdx_.get(), tag->header_offset);
  write_empty_root(cdx_.get(), tag.get(), record_count);
  // 8. Every record's key, in physical order.
  tag->name = tag_name;
  tag->open(stack, dbf_);
  build_tag_keys(stack, dbf_, tag.get(), record_count);
  cdx_->begin_build();
  build_st build{cdx_.get()};
  deferred.commit();
  // 9. The directory entry; the tag joins the lists.
  enter_in_directory(directory_.get(), cdx_.get(), dkey, tag->header_offset);
  build.entered = true;
  directory_version_ = directory_->header.version;
  DbfIndex* added = tag.get();
  link_dependents(dbf_, added);
  tags_.push_back(std::move(tag));
  std::sort(tags_.begin(), tags_.end(),
            [](const auto& a, const auto& b) { return a->header_offset < b->header_offset; });
  renumber();
  if (!added->binary()) select_unguarded(added, added->header.descending, stack);
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::delete_index_tag(const String& name) try {
  QZ_TRACE;
  if (cdx_ == nullptr) return;
  settle_owed();
  if (dbf_->is_shared()) throw dbf_error_need_exclusive_access();
  DbfBusyGuard busy(dbf_);
  DbfIndex* tag = find_tag(name);
  if (dbf_->selected_index() == tag) dbf_->select_index_order(nullptr, false);
  const std::string key = directory_key(tag->name);
  const auto offset = static_cast<uint32_t>(tag->header_offset);
  {
    index_node_st node;
    key_iterator_st it;
    if (directory_->seek_record(key.data(), offset, &node, &it) != SEEK_RESULT_FOUND) throw dbf_error_file_corruption();
  }
  LockAllIndexes locks(dbf_);
  if (!directory_->delete_key(key.data(), offset)) throw dbf_error_file_corruption();
  directory_version_ = directory_->header.version;
  unlink_dependents(dbf_, tag);
  tags_.erase(std::find_if(tags_.begin(), tags_.end(), [&](const auto& t) { return t.get() == tag; }));
  renumber();
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

void IndexCursorHooks::delete_all_index_tags() {
  QZ_TRACE;
  if (cdx_ == nullptr) return;
  settle_owed();
  if (dbf_->is_shared()) throw dbf_error_need_exclusive_access();
  DbfBusyGuard busy(dbf_);
  const String name = cdx_->file->name;
  close_index_file();
  if (!is_memory_file_name(name)) {
    std::error_code ignored;
    std::filesystem::remove(static_cast<std::filesystem::path>(name), ignored);
  }
  dbf_->has_structural_index = false;
  dbf_->update_dbf_header();
}

void IndexCursorHooks::unselect_index() {
  QZ_TRACE;
  dbf_->unselect_index();
}

size_t IndexCursorHooks::selected_index_number() const {
  QZ_TRACE;
  const DbfIndex* tag = dbf_->selected_index();
  return tag != nullptr ? tag->number : kNoIndex;
}

bool IndexCursorHooks::selected_descending() const {
  QZ_TRACE;
  return dbf_->selected_index() != nullptr && dbf_->selected_backward();
}

bool IndexCursorHooks::get_indexdef(size_t n, internal_indexdef_st* out) const {
  QZ_TRACE;
  if (n >= tags_.size()) return false;
  tags_[n]->get_indexdef(out);
  return true;
}

size_t IndexCursorHooks::create_key(const Variant* value, char* buffer, size_t capacity, bool pad) try {
  QZ_TRACE;
  DbfIndex* tag = selected();
  // A tag opened without its expressions does not know its key type.
  if (!tag->has_key_builder()) require_expressions(tag);
  return tag->create_key(value, buffer, capacity, pad);
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

size_t IndexCursorHooks::eval_key(VmStack* stack, char* buffer, size_t capacity) try {
  QZ_TRACE;
  DbfIndex* tag = selected();
  require_expressions(tag, stack != nullptr);
  // A host's buffer shorter than the tag's keys: its argument is wrong, nothing is written.
  if (capacity < tag->key_length()) throw RuntimeError(kErrInvalidArgument);
  return tag->eval_key(stack, buffer, capacity);
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

size_t IndexCursorHooks::get_current_key(char* buffer, size_t capacity) try {
  QZ_TRACE;
  const size_t length = selected()->key_length();
  if (capacity < length) throw RuntimeError(kErrInvalidArgument);
  std::memcpy(buffer, it_.key(), length);
  return length;
} catch (const dbf_index_file_corrupted& e) {
  rethrow_named(e);
}

double IndexCursorHooks::get_current_key_pos() {
  QZ_TRACE;
  selected();
  return it_.position;
}

size_t IndexCursorHooks::get_current_num_keys() {
  QZ_TRACE;
  selected();
  return node_.count;
}

size_t IndexCursorHooks::get_current_key_num() {
  QZ_TRACE;
  selected();
  return it_.index < 0 ? 0 : static_cast<size_t>(it_.index);
}

size_t IndexCursorHooks::get_compact_max_prefix() {
  QZ_TRACE;
  selected();
  return node_.compact ? node_.geometry.dup_mask : 0;
}

size_t IndexCursorHooks::get_compact_max_suffix() {
  QZ_TRACE;
  selected();
  return node_.compact ? node_.geometry.trail_mask : 0;
}

std::streamoff IndexCursorHooks::get_leaf_offset() {
  QZ_TRACE;
  selected();
  return node_.offset;
}

String IndexCursorHooks::index_file_name() const {
  QZ_TRACE;
  return cdx_ != nullptr ? cdx_->file->name : String();
}

}  // namespace qzbase
