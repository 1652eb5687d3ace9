// table_rebuild.cpp - Table_Object_QzDbf: ADD and DROP COLUMN, PACK, ZAP, REINDEX and COPY TO.
//
// A table's file is never changed in place when its structure or its record set changes: a new
// file is built beside it under a fresh name (records copied field by field, deleted ones left
// out, tags re-created), and then takes the old file's place while the table object stays open
// in its work area. Until the new file is in place the old one is untouched, and every file the
// operation made is removed again when it fails.
//
// Guarantees:
// - The old files step aside under a fresh name while the old DbfFile stays open on them; only
//   once the new file is open and installed are they closed and removed, and on any failure
//   they are renamed back and the table goes on with them: a failed re-open never leaves the
//   table without a usable file.
// - The new files are built, and the old ones kept, under names after the table; the new table
//   file is renamed over the old one last, and the next open of the table finishes a swap that a
//   crash stopped after the new table file was complete, or undoes it. A crash between the
//   renames never leaves no table under its name, nor a table with another's memo or index file.
// - COPY TO never removes an existing target before it starts: a target that is the table itself
//   or a file open in the session raises kErrFileInUse with nothing touched; the copy is built under names
//   after the target in its directory and renamed over the target only when it is complete, so
//   a failed copy keeps the old target.
// - REINDEX brings back the order and the record from before.
// - A field whose layout changes goes through its value; a blank (logical or number) stays blank
//   where the new field keeps blanks as spaces, rather than becoming F or 0.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/tempname.h"
#include "tables/data_session.h"
#include "tables/dbf_file.h"
#include "tables/dbf_format.h"
#include "tables/fpt_file.h"
#include "tables/index_hooks.h"
#include "tables/table_dbf.h"
#include "values/session_settings.h"
#include "vm/program.h"
#include "vm/symtable.h"
#include "vm/vm_op.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace fs = std::filesystem;

namespace {

std::atomic<Table_Object_QzDbf::rebuild_fault_hook> fault_hook{nullptr};

void fault_point(const char* stage) {
  if (Table_Object_QzDbf::rebuild_fault_hook hook = fault_hook.load(std::memory_order_acquire)) hook(stage);
}

String utf8_of(const fs::path& p) {
  const std::string& s = p.native();
  return String(s.data(), s.size(), Charset::utf8);
}

fs::path path_of(const String& name) { return fs::path(name.u8str()); }

// The three files of a table: the table file, its memo file and its structural index.
constexpr const char* kCompanions[] = {nullptr, ".fpt", ".cdx"};

fs::path companion(fs::path path, const char* extension) {
  if (extension != nullptr) path.replace_extension(extension);
  return path;
}

// The table file last: while any of them is left, it is.
void remove_table_files(const fs::path& path) {
  for (const char* extension : {".cdx", ".fpt", static_cast<const char*>(nullptr)}) {
    std::error_code ignored;
    fs::remove(companion(path, extension), ignored);
  }
}

// A fresh name with the extension of path, in path's directory (or in memory).
String temporary_path(const String& table_name) {
  const fs::path path = path_of(table_name);
  const std::string fresh = tempname().u8str() + path.extension().string();
  if (is_memory_file_name(table_name)) return String("memory:///" + fresh);
  return utf8_of(path.parent_path() / fresh);
}

bool file_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Renames, or the file error the catch-all reports: a foreign exception never reaches programs.
void rename_file(const fs::path& from, const fs::path& to) {
  file_change_point();
  std::error_code error;
  fs::rename(from, to, error);
  if (error) throw file_error(error.value());
}

void link_file(const fs::path& from, const fs::path& to) {
  file_change_point();
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) throw file_error(error.value());
}

void remove_file(const fs::path& path) {
  if (!file_exists(path)) return;
  file_change_point();
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The names a disk table's rebuild uses beside it, after the table, so that an open after a crash
// finds them: the new files while they are built ("build"), the old files kept for undoing the
// swap ("old"), and the new table file once it is complete ("new", whose existence means the swap
// is to be finished).
fs::path swap_path(const fs::path& table, const char* role) {
  fs::path p = table;
  p.replace_filename(table.stem().string() + "~" + role + table.extension().string());
  return p;
}

// The header flag of the new table file that says it has the companion of that extension.
bool has_companion(const fs::path& table_file, const char* extension) {
  unsigned char raw[kDbfHeaderSize] = {};
  std::ifstream in(table_file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) throw file_error(EIO);
  dbf_header_st header;
  decode_dbf_header(raw, &header);
  const uint8_t flag = std::strcmp(extension, ".fpt") == 0 ? kDbfFlagMemo : kDbfFlagStructuralIndex;
  return (header.flags & flag) != 0;
}

// Puts the new companions in place over the old ones (or removes an old one the new table has
// none of), then the new table file over the old one: the last rename completes the swap.
// Keeps storage rule 12 (docs/storage.md).
void install_new_files(const fs::path& table) {
  const fs::path fresh = swap_path(table, "new");
  const fs::path built = swap_path(table, "build");
  for (const char* extension : {".fpt", ".cdx"}) {
    if (file_exists(companion(built, extension))) {
      rename_file(companion(built, extension), companion(table, extension));
    } else if (!has_companion(fresh, extension)) {
      remove_file(companion(table, extension));
    }
  }
  rename_file(fresh, table);
}

// The table file last, so that its name shows whether any of them is left.
void remove_swap_files(const fs::path& table, const char* role) {
  for (const char* extension : {".cdx", ".fpt", static_cast<const char*>(nullptr)}) {
    remove_file(companion(swap_path(table, role), extension));
  }
}

// Whether any file of the set named like path (table, memo or index file) exists.
bool any_of_set(const fs::path& path) {
  for (const char* extension : kCompanions) {
    if (file_exists(companion(path, extension))) return true;
  }
  return false;
}

// Whether someone (this process too) holds the file: it cannot be had for exclusive writing.
bool held(const fs::path& path) {
  try {
    File* probe = open_file(utf8_of(path), OPEN_WRITE);
    probe->close();
    delete probe;
    return false;
  } catch (const file_error&) {
    return true;
  }
}

// A failed write to a file of the set being built names the file it is built for, while the
// guard lives.
class BuildNames {
 public:
  BuildNames(dbf_error_context_st& errors, const fs::path& build, const fs::path& built_for)
      : errors_(errors), build_(errors.build_path), built_for_(errors.built_for) {
    errors_.build_path = utf8_of(build);
    errors_.built_for = utf8_of(built_for);
  }
  ~BuildNames() {
    errors_.build_path = build_;
    errors_.built_for = built_for_;
  }
  BuildNames(const BuildNames&) = delete;
  BuildNames& operator=(const BuildNames&) = delete;

 private:
  dbf_error_context_st& errors_;
  String build_;
  String built_for_;
};

// The new file while it is built: on every failure it is closed and its files are removed.
class TemporaryTable {
 public:
  TemporaryTable(String path, bool on_disk) : path_(std::move(path)), on_disk_(on_disk) {}
  ~TemporaryTable() {
    if (!released_) discard();
  }
  TemporaryTable(const TemporaryTable&) = delete;
  TemporaryTable& operator=(const TemporaryTable&) = delete;

  DbfFile* create(OpenMode mode, createopts_st* options, std::vector<fielddef_st>& defs) {
    return create(mode, options, defs.data(), defs.size());
  }
  DbfFile* create(OpenMode mode, createopts_st* options, fielddef_st* defs, size_t count) {
    // Never over an existing file: the name is fresh, and a clash must not destroy anything.
    File* file = create_file(path_, mode | OPEN_NEW);
    made_ = true;
    file_ = DbfFile::create(file, options, defs, count);
    return file_;
  }
  DbfFile* file() const { return file_; }
  const String& path() const { return path_; }
  bool made() const { return made_; }
  // The file is the caller's from now on; nothing is removed any more.
  DbfFile* release() {
    released_ = true;
    return file_;
  }

 private:
  void discard() noexcept {
    if (file_ != nullptr) {
      try {
        file_->close();
      } catch (...) {  // the files are removed below whatever close answers
      }
      delete file_;
      file_ = nullptr;
    }
    if (made_ && on_disk_) remove_table_files(path_of(path_));
  }

  String path_;
  bool on_disk_;
  bool made_ = false;
  bool released_ = false;
  DbfFile* file_ = nullptr;
};

// --- the record copy ---
//
// The new file is fresh and held by this process alone: records go out in large runs with no
// lock, its header and the auto-increment descriptors are written once at the end, and memo
// values are appended to its memo file in runs too. A field of the same layout on both sides is
// copied byte for byte, a memo field block by block; only a changed field goes through a Variant
// (a blank logical or number staying blank).

// Bytes gathered before a write, and read at once.
constexpr size_t kCopyRun = size_t{1} << 20;

uint32_t get_be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) << 24 | static_cast<uint32_t>(u[1]) << 16 | static_cast<uint32_t>(u[2]) << 8 |
         static_cast<uint32_t>(u[3]);
}

void put_be32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// The character set a memo value is read in, and the one it is stored in.
const Charset* memo_read_charset(const DbfFile* d, const DbfField* f) {
  if (f->type == 'M') return f->binary ? d->binary_charset() : d->charset();
  if (f->type == 'G' && f->binary && d->version() == 0x32) return d->charset();
  return Charset::binary;
}
const Charset* memo_store_charset(const DbfFile* d, const DbfField* f) {
  return f->type == 'M' && !f->binary ? d->charset() : Charset::binary;
}

bool bit_set(const char* record, int32_t byte, uint8_t mask) {
  return byte >= 0 && (static_cast<unsigned char>(record[byte]) & mask) != 0;
}
void put_bit(char* record, int32_t byte, uint8_t mask, bool on) {
  if (byte < 0) return;
  record[byte] = static_cast<char>(on ? record[byte] | mask : record[byte] & ~mask);
}

// The source's records in physical order, read in runs: as far as moving to the next record
// would go, that is also past the header's count over records another process has appended.
class RecordReader {
 public:
  explicit RecordReader(DbfFile* dbf)
      : dbf_(dbf),
        length_(dbf->record_length),
        capacity_(std::max<size_t>(1, kCopyRun / dbf->record_length)),
        buffer_(std::make_unique<char[]>(capacity_ * length_)) {}

  // The next record, or null after the last.
  const char* next() {
    if (at_ == count_ && !fill()) return nullptr;
    return buffer_.get() + length_ * at_++;
  }
  size_t records_seen() const { return next_recno_ - 1; }

 private:
  bool fill() {
    if (done_) return false;
    const size_t first = next_recno_;
    const size_t got = dbf_->file()->readex(static_cast<std::streamoff>(dbf_->record_offset(first)), buffer_.get(),
                                            capacity_ * length_);
    size_t n = got / length_;
    for (size_t i = 0; i < n; ++i) {
      // Behind the count a record starting with a zero byte is no record: blocks an older build
      // took ahead.
      if (first + i > dbf_->record_count && buffer_[length_ * i] == 0) {
        n = i;
        done_ = true;
        break;
      }
    }
    if (!done_ && n < capacity_) {
      // A short record the header counts is damage; beyond the count it is an append in progress.
      if (got - n * length_ >= 2 && first + n <= dbf_->record_count) throw dbf_error_file_corruption();
      done_ = true;
    }
    at_ = 0;
    count_ = n;
    next_recno_ = first + n;
    if (next_recno_ - 1 > dbf_->record_count) dbf_->record_count = static_cast<uint32_t>(next_recno_ - 1);
    return n != 0;
  }

  DbfFile* dbf_;
  size_t length_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t at_ = 0;
  size_t count_ = 0;
  size_t next_recno_ = 1;
  bool done_ = false;
};

// Stored memo values of the source, read through a window: values written one after the other
// are read together.
class MemoReader {
 public:
  explicit MemoReader(FptFile* fpt) : fpt_(fpt), window_(std::make_unique<char[]>(kCopyRun)) {}

  // The value at block: its block type, and its bytes (valid until the next read).
  std::pair<const char*, uint32_t> read(uint32_t block, uint32_t* type) {
    const uint64_t offset = static_cast<uint64_t>(block) * fpt_->block_size;
    if (block == 0 || offset < kFptHeaderSize) throw dbf_error_file_corruption();
    if (offset < window_offset_ || offset + 8 > window_offset_ + window_size_) fill(offset);
    if (offset + 8 > window_offset_ + window_size_) throw dbf_error_file_corruption();
    const char* head = window_.get() + (offset - window_offset_);
    *type = get_be32(head);
    const uint32_t length = get_be32(head + 4);
    const uint64_t end = offset + 8 + length;
    if (end <= window_offset_ + window_size_) return {head + 8, length};
    if (end > fpt_->file()->get_size()) throw dbf_error_file_corruption();
    if (8 + static_cast<uint64_t>(length) <= kCopyRun) {
      fill(offset);
      if (end > window_offset_ + window_size_) throw dbf_error_file_corruption();
      return {window_.get() + 8, length};
    }
    large_.resize(length);
    if (fpt_->file()->readex(static_cast<std::streamoff>(offset + 8), large_.data(), length) < length) {
      throw dbf_error_file_corruption();
    }
    return {large_.data(), length};
  }

 private:
  void fill(uint64_t offset) {
    window_offset_ = offset;
    window_size_ = fpt_->file()->readex(static_cast<std::streamoff>(offset), window_.get(), kCopyRun);
  }

  FptFile* fpt_;
  std::unique_ptr<char[]> window_;
  uint64_t window_offset_ = 0;
  size_t window_size_ = 0;
  std::string large_;
};

// Appends values to the new memo file, in runs; its header is written when the copy ends (and
// whenever a value is stored the ordinary way in between).
class MemoWriter {
 public:
  explicit MemoWriter(FptFile* fpt) : fpt_(fpt) { take_back(); }

  // Appends the value; its first block.
  uint32_t append(uint32_t type, const char* data, size_t length) {
    const uint64_t size = fpt_->block_size;
    const uint32_t first = next_;
    const uint64_t next = fpt_get_aligned_pointer(static_cast<uint64_t>(first) * size + 8 + length, size);
    if (next > UINT32_MAX) throw dbf_error_file_corruption();
    char head[8];
    put_be32(head, type);
    put_be32(head + 4, static_cast<uint32_t>(length));
    const size_t padding = static_cast<size_t>((next - first) * size - 8 - length);
    if (length > kCopyRun) {
      // A large value goes out on its own, past what was gathered.
      flush();
      const uint64_t offset = static_cast<uint64_t>(first) * size;
      fpt_->file()->writeex(static_cast<std::streamoff>(offset), head, sizeof head);
      fpt_->file()->writeex(static_cast<std::streamoff>(offset + 8), data, length);
      const std::string zeros(padding, '\0');
      fpt_->file()->writeex(static_cast<std::streamoff>(offset + 8 + length), zeros.data(), zeros.size());
      next_ = static_cast<uint32_t>(next);
      run_first_ = next_;
      return first;
    }
    run_.append(head, sizeof head);
    run_.append(data, length);
    run_.append(padding, '\0');
    next_ = static_cast<uint32_t>(next);
    if (run_.size() >= kCopyRun) flush();
    return first;
  }

  // Everything appended is in the file and counted by its header.
  void finish() {
    flush();
    if (fpt_->next_free != next_) {
      fpt_->next_free = next_;
      fpt_->write_fpt_header();
    }
  }
  // After a value was stored the ordinary way.
  void take_back() {
    fpt_->read_fpt_header();
    next_ = fpt_->next_free;
    run_first_ = next_;
  }

 private:
  void flush() {
    if (!run_.empty()) {
      fpt_->file()->writeex(static_cast<std::streamoff>(static_cast<uint64_t>(run_first_) * fpt_->block_size),
                            run_.data(), run_.size());
      run_.clear();
    }
    run_first_ = next_;
  }

  FptFile* fpt_;
  std::string run_;
  uint32_t run_first_ = 0;
  uint32_t next_ = 0;
};

// How a field of the new file takes its value.
struct FieldCopy {
  enum class Kind { bytes, memo, variant };
  Kind kind;
  size_t source_number;
  size_t target_number;
  DbfField* from;
  DbfField* to;
};

FieldCopy::Kind copy_kind(const DbfFile* source, const DbfField* from, const DbfFile* target, const DbfField* to) {
  if (from->is_memo() && to->is_memo() && source->memo_file() != nullptr && target->memo_file() != nullptr &&
      from->nullable == to->nullable) {
    return FieldCopy::Kind::memo;
  }
  const bool same = from->type == to->type && from->width == to->width && from->decimals == to->decimals &&
                    from->binary == to->binary && from->nullable == to->nullable &&
                    (from->varlen_byte >= 0) == (to->varlen_byte >= 0) && !from->is_memo() &&
                    source->charset() == target->charset() && source->binary_charset() == target->binary_charset();
  return same ? FieldCopy::Kind::bytes : FieldCopy::Kind::variant;
}

// Whether a changed field is left blank in the new record: a blank logical or number (spaces;
// a logical of other writers may hold '?', not set) read as a value is false or 0, so where the
// new field keeps its blank as spaces too, the blank record's bytes stay. A null field is not
// blank: it goes through its value.
bool stays_blank(const DbfField* from, const DbfField* to, const char* from_record) {
  const auto numeric = [](const DbfField* f) { return f->type == 'N' || f->type == 'F'; };
  const bool logical = from->type == 'L' && to->type == 'L';
  if (!logical && !(numeric(from) && numeric(to))) return false;
  if (from->is_null(from_record)) return false;
  const char* p = from_record + from->displacement;
  if (logical && from->width == 1 && *p == '?') return true;
  return std::all_of(p, p + from->width, [](char c) { return c == ' '; });
}

// Copies the memo value the source record refers to into the new memo file.
void copy_memo(const DbfFile* source, MemoReader& reader, const FieldCopy& c, const char* from_record, DbfFile* target,
               MemoWriter& writer, char* record) {
  const uint32_t block = c.from->read_block(c.from, from_record);
  if (block == 0) return;  // no value: the blank pointer stays
  uint32_t type = 0;
  auto [data, length] = reader.read(block, &type);
  const Charset* read_as = memo_read_charset(source, c.from);
  const Charset* store_as = memo_store_charset(target, c.to);
  uint32_t stored;
  if (read_as == store_as || read_as == Charset::binary || store_as == Charset::binary) {
    stored = writer.append(type, data, length);
  } else {
    String value(data, length, read_as);
    try {
      value.convert(store_as, CON_NONE, 1);
    } catch (const cstran_chars_lost&) {
      throw dbf_error_cptrans_char_lost();
    }
    stored = writer.append(type, value.read(), value.size());
  }
  c.to->write_block(c.to, record, stored);
}

// A new record's auto-increment values, as an append gives them: a value kept moves the next one
// past it, a field left 0 or null takes the next one.
void assign_autoinc(DbfFile* target, char* record) {
  for (DbfField* f : target->autoinc_fields) {
    Variant value;
    f->get_variant(target, f, record, &value);
    if (value.tag == VT_INTEGER && value.integer.value != 0) {
      if (value.integer.value >= static_cast<int64_t>(f->autoinc_next)) {
        f->autoinc_next = static_cast<uint32_t>(value.integer.value + 1);
      }
      continue;
    }
    f->configured.set_integer(target, f, record, integer_type_st{f->autoinc_next});
    f->autoinc_next += f->autoinc_step;
  }
}

// map: (source field, target field) numbers.
void copy_records(VmStack* stack, const std::vector<std::pair<size_t, size_t>>& map, DbfFile* source, DbfFile* target) {
  std::vector<FieldCopy> fields;
  bool with_memos = false;
  for (const auto& [source_number, target_number] : map) {
    DbfField* from = source->fields.at(source_number);
    DbfField* to = target->fields.at(target_number);
    fields.push_back({copy_kind(source, from, target, to), source_number, target_number, from, to});
    with_memos = with_memos || fields.back().kind == FieldCopy::Kind::memo;
  }
  std::optional<MemoReader> memo_reader;
  std::optional<MemoWriter> memo_writer;
  if (with_memos) {
    memo_reader.emplace(source->memo_file());
    memo_writer.emplace(target->memo_file());
  }

  const size_t length = target->record_length;
  const size_t capacity = std::max<size_t>(1, kCopyRun / length);
  auto run = std::make_unique<char[]>(capacity * length);
  size_t gathered = 0;
  size_t written = target->record_count;  // records in the file
  auto flush = [&] {
    if (gathered == 0) return;
    target->file()->writeex(static_cast<std::streamoff>(target->record_offset(written + 1)), run.get(),
                            gathered * length);
    written += gathered;
    gathered = 0;
  };

  // Each record is made in the new file's current record, where a changed field's writer puts it.
  char* record = target->current_record.get();
  RecordReader reader(source);
  size_t count = target->record_count;
  while (const char* from_record = reader.next()) {
    if (from_record[0] != kDbfLiveMark) continue;
    if (count == UINT32_MAX) throw dbf_error_record_out_of_range();
    std::memcpy(record, target->blank_record.get(), length);
    for (const FieldCopy& c : fields) {
      if (c.kind != FieldCopy::Kind::variant && c.from->is_null(from_record)) {
        put_bit(record, c.to->null_byte, c.to->null_mask, true);
        continue;
      }
      switch (c.kind) {
        case FieldCopy::Kind::bytes:
          std::memcpy(record + c.to->displacement, from_record + c.from->displacement, c.to->width);
          put_bit(record, c.to->varlen_byte, c.to->varlen_mask,
                  bit_set(from_record, c.from->varlen_byte, c.from->varlen_mask));
          break;
        case FieldCopy::Kind::memo:
          copy_memo(source, *memo_reader, c, from_record, target, *memo_writer, record);
          break;
        case FieldCopy::Kind::variant: {
          if (stays_blank(c.from, c.to, from_record)) break;
          Variant value;
          c.from->get_variant(source, c.from, from_record, &value);
          try {
            // A memo stored the ordinary way goes behind what the copy appended so far.
            if (memo_writer && c.to->is_memo()) memo_writer->finish();
            target->set_variant(c.target_number, &value);
            if (memo_writer && c.to->is_memo()) memo_writer->take_back();
          } catch (...) {
            value.release(stack);
            throw;
          }
          value.release(stack);
          break;
        }
      }
    }
    assign_autoinc(target, record);
    std::memcpy(run.get() + gathered * length, record, length);
    ++count;
    if (++gathered == capacity) flush();
  }
  flush();
  if (memo_writer) memo_writer->finish();
  for (DbfField* f : target->autoinc_fields) target->write_dbf_field_header(f);
  if (count != target->record_count) {
    target->record_count = static_cast<uint32_t>(count);
    target->touch();
    target->write_header_date();
    target->update_dbf_header();
    // Where the last append leaves a file: on its last record.
    target->go_to_in_file(count);
  }
  // The source stands where moving through it ends: behind its last record.
  if (reader.records_seen() == 0) {
    source->go_top();
  } else {
    source->go_eof();
  }
}

}  // namespace

void Table_Object_QzDbf::set_rebuild_fault_hook(rebuild_fault_hook hook) {
  QZ_TRACE;
  fault_hook.store(hook, std::memory_order_release);
}

void Table_Object_QzDbf::check_exclusive_use() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  if (dbf->is_shared()) throw RuntimeError(kErrExclusiveRequired);
  if (!dbf->is_writable()) throw RuntimeError(kErrFileReadOnly, errors_.table_filename);
}

std::vector<fielddef_st> Table_Object_QzDbf::field_definitions() {
  QZ_TRACE;
  std::vector<fielddef_st> defs(cnt_fields());
  for (size_t i = 0; i < defs.size(); ++i) get_field_info(i, &defs[i]);
  return defs;
}

std::vector<internal_indexdef_st> Table_Object_QzDbf::tag_definitions() {
  QZ_TRACE;
  std::vector<internal_indexdef_st> tags;
  const size_t n = cnt_indizes();
  for (size_t i = 0; i < n; ++i) {
    internal_indexdef_st def;
    if (get_index_info(i, &def)) tags.push_back(std::move(def));
  }
  return tags;
}

void Table_Object_QzDbf::copy(VmStack* stack, const std::vector<column_map_st>& map, DbfFile* source, DbfFile* target) {
  QZ_TRACE;
  // Copied auto-increment values are kept; the new file moves its next value past them.
  target->set_autoinc_fields_readwrite();
  source->index_hooks()->unselect_index();
  std::vector<std::pair<size_t, size_t>> pairs;
  for (const column_map_st& pair : map) pairs.emplace_back(pair.source, pair.target);
  copy_records(stack, pairs, source, target);
  target->set_autoinc_fields_readonly();
}

void Table_Object_QzDbf::index(VmStack* stack, const std::vector<internal_indexdef_st>& tags, DbfFile* target) {
  QZ_TRACE;
  if (tags.empty()) return;
  // The key and FOR expressions must read the new file's records: a field named plainly reads
  // the bound table, one named through the table's alias (alias.field) reads the object in the
  // work area, which is this one. So this object stands on the new file while the tags are
  // made, and gets its own file and details back afterwards, whatever happens.
  Symtable* symtable = stack->get_symtable();
  struct Restore {
    Table_Object_QzDbf* table;
    DbfFile* own;
    dbf_error_context_st errors;
    Symtable* symtable;
    ~Restore() {
      (void)table->file_.release();
      table->file_.reset(own);
      table->errors_ = errors;
      try {
        table->internal_open(symtable);
      } catch (...) {  // its own fields again: the maps it had are rebuilt from the same names
      }
    }
  } restore{this, file_.get(), errors_, symtable};
  (void)file_.release();
  file_.reset(target);
  errors_.revert_file = target;
  errors_.field_charset = target->charset();
  if (target->file() != nullptr) {
    errors_.table_filename = target->file()->name;
    if (target->file()->mode & OPEN_UNLINK_ON_CREATE) errors_.field_charset = Charset::utf8;
  }
  internal_open(symtable);
  createopts_st options{};
  for (const internal_indexdef_st& def : tags) create_index(stack, &options, &def);
}

std::unique_ptr<DbfFile> Table_Object_QzDbf::swap_file(std::unique_ptr<DbfFile> file, Symtable* symtable) {
  QZ_TRACE;
  std::swap(file_, file);
  errors_.revert_file = file_.get();
  errors_.table_filename = file_->file()->name;
  internal_open(symtable);
  return file;
}

// Keeps storage rule 12 (docs/storage.md).
void Table_Object_QzDbf::takeover(VmStack* stack, DataSession_Object* session, DbfFile* rebuilt_file) {
  QZ_TRACE;
  std::unique_ptr<DbfFile> rebuilt(rebuilt_file);
  Symtable* symtable = stack->get_symtable();
  const String old_name = errors_.table_filename;
  std::unique_ptr<DbfFile> old;
  if ((rebuilt->file()->mode & OPEN_UNLINK_ON_CREATE) != 0) {
    // In memory the rebuilt file is the table from now on, under its own name.
    old = swap_file(std::move(rebuilt), symtable);
  } else {
    const OpenMode mode = file_->file()->mode & (OPEN_SHARED | OPEN_WRITE);
    const fs::path table = path_of(old_name);
    const fs::path built = path_of(rebuilt->file()->name);
    const fs::path aside = swap_path(table, "old");
    rebuilt->close();
    rebuilt.reset();
    bool committed = false;
    bool installed = false;
    try {
      // The old files stay reachable under names after the table until the new ones are open.
      remove_swap_files(table, "old");
      for (const char* extension : kCompanions) {
        if (file_exists(companion(table, extension)))
          link_file(companion(table, extension), companion(aside, extension));
      }
      rename_file(built, swap_path(table, "new"));
      committed = true;
      install_new_files(table);
      fault_point("takeover");
      std::unique_ptr<DbfFile> fresh(DbfFile::open(open_file(utf8_of(table), mode), stack, false));
      old = swap_file(std::move(fresh), symtable);
      installed = true;
      if (file_->has_structural_index) {
        Current_Table_Guard guard(stack, this);
        file_->index_hooks()->open_structural_index(stack);
      }
    } catch (...) {
      // The old DbfFile is still open on the old files: back under their names, it goes on.
      if (installed) {
        std::unique_ptr<DbfFile> fresh = std::move(file_);
        file_ = std::move(old);
        errors_.revert_file = file_.get();
        errors_.table_filename = old_name;
        try {
          internal_open(symtable);
        } catch (...) {  // the same fields as before: the maps it had stay usable
        }
        fresh.reset();
      }
      if (committed) {
        for (const char* extension : {".fpt", ".cdx", static_cast<const char*>(nullptr)}) {
          std::error_code ignored;
          if (file_exists(companion(aside, extension))) {
            fs::rename(companion(aside, extension), companion(table, extension), ignored);
          } else {
            fs::remove(companion(table, extension), ignored);
          }
        }
      }
      remove_table_files(swap_path(table, "new"));
      remove_table_files(built);
      remove_table_files(aside);
      throw;
    }
    old.reset();  // closes the old files, whose other names go now
    remove_swap_files(table, "old");
  }
  if (session != nullptr) {
    int32_t count = 1;
    auto it = session->open_files.find(old_name.u8str());
    if (it != session->open_files.end()) {
      count = it->second;
      session->open_files.erase(it);
    }
    session->open_files[filename().u8str()] = count;
  }
}

// Keeps storage rule 11 and storage rule 12 (docs/storage.md).
void finish_table_swap(const String& table_name) {
  QZ_TRACE;
  const fs::path table = path_of(table_name);
  const fs::path fresh = swap_path(table, "new");
  const fs::path built = swap_path(table, "build");
  const fs::path aside = swap_path(table, "old");
  // Each set is made table file first and removed table file last (the new companions stay
  // under the build name beside the new table file); an index file rebuilt alone is built under
  // the build name too.
  if (!any_of_set(fresh) && !any_of_set(built) && !any_of_set(aside)) return;
  // Only while no one uses the table or the set being built: a holder may be in the middle of its
  // own rebuild, or of a copy to this table's name.
  if ((file_exists(table) && held(table)) || (file_exists(built) && held(built))) return;
  try {
    if (file_exists(fresh)) install_new_files(table);
    remove_swap_files(table, "build");
    remove_swap_files(table, "old");
  } catch (const file_error&) {  // left for the next open
  }
}

namespace {

// Renames from to to unless to exists (file_error_exists); the rename is one step where the file
// system offers it, else a second name made and the first removed.
void rename_new_name(const fs::path& from, const fs::path& to) {
  file_change_point();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  if (error == EEXIST) throw file_error_exists(EEXIST);
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) throw file_error(error);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) throw file_error_exists(EEXIST);
    throw file_error(errno);
  }
  ::unlink(from.c_str());
}

}  // namespace

// Keeps storage rule 11 (docs/storage.md).
DbfFile* create_table_files(const String& table_name, createopts_st* options, fielddef_st* fields, size_t count,
                            dbf_error_context_st* context) {
  QZ_TRACE;
  const fs::path table = path_of(table_name);
  const fs::path built = swap_path(table, "build");
  // The memo file's extension follows the table's (fpt for dbf).
  const fs::path memo_built = path_of(memo_file_name(utf8_of(built)));
  const fs::path memo = path_of(memo_file_name(table_name));
  context->build_path = utf8_of(built);
  context->built_for = table_name;
  const auto taken = [&] {
    std::error_code error;
    return fs::exists(fs::symlink_status(table, error));
  };
  // A copy to this name that a crash stopped once it was complete is the table now.
  finish_table_swap(table_name);
  if (taken()) throw file_error_exists(EEXIST);
  // What a create or copy stopped by a crash left under the build names is no one's; one under
  // way elsewhere holds its table file, and this create's exclusive make of it is refused.
  if (any_of_set(built) && !(file_exists(built) && held(built))) {
    remove_swap_files(table, "build");
    remove_file(memo_built);
  }
  TemporaryTable temp(utf8_of(built), true);
  bool memo_placed = false;
  try {
    DbfFile* dbf = temp.create(0, options, fields, count);
    if (taken()) throw file_error_exists(EEXIST);
    // The memo file first: until the table file takes its name, no table is under it. A memo or
    // index file already there belongs to no table.
    if (file_exists(memo_built)) {
      rename_file(memo_built, memo);
      memo_placed = true;
    } else {
      remove_file(memo);
    }
    std::string extension = table.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".dbf") remove_file(companion(table, ".cdx"));
    rename_new_name(built, table);
    // The open files carry the names they are known by from now on.
    dbf->file()->name = table_name;
    if (FptFile* fpt = dbf->memo_file()) fpt->file()->name = utf8_of(memo);
    return temp.release();
  } catch (...) {
    std::error_code ignored;
    if (memo_placed) fs::remove(memo, ignored);
    if (temp.made()) fs::remove(memo_built, ignored);
    throw;
  }
}

// Keeps storage rule 12 (docs/storage.md).
void Table_Object_QzDbf::rebuild(VmStack* stack, DataSession_Object* session, std::vector<fielddef_st>& defs,
                                 const std::vector<column_map_st>& map, bool copy_records, bool renumbered) {
  QZ_TRACE;
  DbfFile* old = live_file();
  const std::vector<internal_indexdef_st> tags = tag_definitions();
  createopts_st options{};
  options.codepage = static_cast<uint64_t>(codepage());
  options.blocksize = session != nullptr ? session->settings.blocksize : current_settings(stack).blocksize;
  const OpenMode mode = old->file()->mode & (OPEN_SHARED | OPEN_WRITE | OPEN_UNLINK_ON_CREATE);
  dbf_error_context_st context = errors_;
  const bool on_disk = (mode & OPEN_UNLINK_ON_CREATE) == 0;
  if (on_disk) {
    // Held exclusively: what a rebuild stopped by a crash left under these names is no one's.
    const fs::path table = path_of(errors_.table_filename);
    remove_swap_files(table, "build");
    context.target_path = utf8_of(swap_path(table, "build"));
  } else {
    context.target_path = temporary_path(errors_.table_filename);
  }
  BuildNames names(errors_, path_of(context.target_path), path_of(errors_.table_filename));
  context.build_path = errors_.build_path;
  context.built_for = errors_.built_for;
  try {
    TemporaryTable temp(context.target_path, on_disk);
    temp.create(mode, &options, defs);
    fault_point("create");
    if (copy_records) copy(stack, map, old, temp.file());
    fault_point("copy");
    index(stack, tags, temp.file());
    fault_point("index");
    takeover(stack, session, temp.release());
  } catch (...) {
    raise_dbf_error(dbf_errors::restructure, context);
  }
  // The filter and the LOCATE conditions CONTINUE goes on with read fields by their numbers,
  // which the dropped column changed: they are compiled again on the new fields (the filter
  // before the first record is looked for through it).
  if (renumbered) {
    if (filter != nullptr) compile_expression(stack, filter_text, &filter);
    if (locate_for_program != nullptr) compile_expression(stack, locate_for_text, &locate_for_program);
    if (locate_while_program != nullptr) compile_expression(stack, locate_while_text, &locate_while_program);
  }
  movefirst(stack);
}

void Table_Object_QzDbf::add_column(VmStack* stack, DataSession_Object* session, const fielddef_st* field) {
  QZ_TRACE;
  check_exclusive_use();
  std::vector<fielddef_st> defs = field_definitions();
  std::vector<column_map_st> map;
  for (size_t i = 0; i < defs.size(); ++i) map.push_back({i, i});
  defs.push_back(*field);
  rebuild(stack, session, defs, map, true);
}

namespace {

// Whether the compiled expression reads the field (by its number in the table it was compiled
// against).
bool reads_field(const Program* program, size_t field) {
  for (size_t i = 0; i < program->code_length(); ++i) {
    const VmOp* op = program->op(i);
    if (op != nullptr && stored_opcode(op) == OP_READ_FIELD_BY_FIELD_NUM &&
        static_cast<const VmOpReadFieldByFieldNum*>(op)->field == field) {
      return true;
    }
  }
  return false;
}

}  // namespace

void Table_Object_QzDbf::drop_column(VmStack* stack, DataSession_Object* session, const String& name) {
  QZ_TRACE;
  const symbol_id_type symbol = stack->get_symtable()->symbolize(name);
  check_exclusive_use();
  std::vector<fielddef_st> defs;
  std::vector<column_map_st> map;
  bool named = false;
  const size_t n = cnt_fields();
  const std::vector<internal_indexdef_st> tags = tag_definitions();
  for (size_t i = 0; i < n; ++i) {
    if (get_symbol_id_by_field(i) != symbol) {
      map.push_back({i, defs.size()});
      defs.emplace_back();
      get_field_info(i, &defs.back());
      continue;
    }
    named = true;
    // A tag whose key or FOR expression reads the field could not be built on the new file.
    for (const internal_indexdef_st& tag : tags) {
      for (const String* text : {&tag.key_expression, &tag.for_expression}) {
        if (text->size() == 0) continue;
        const Program* program = nullptr;
        compile_expression(stack, *text, &program);
        std::unique_ptr<const Program> owner(program);
        if (reads_field(program, i)) throw RuntimeError(kErrTableChangesImpossible, tag.tag_name);
      }
    }
  }
  if (!named) throw RuntimeError(kErrVariableNotFound, name);
  if (defs.empty()) throw RuntimeError(kErrCannotDropAllColumns);
  rebuild(stack, session, defs, map, true, true);
}

void Table_Object_QzDbf::pack(VmStack* stack, DataSession_Object* session) {
  QZ_TRACE;
  check_exclusive_use();
  std::vector<fielddef_st> defs = field_definitions();
  std::vector<column_map_st> map;
  for (size_t i = 0; i < defs.size(); ++i) map.push_back({i, i});
  rebuild(stack, session, defs, map, true);
}

void Table_Object_QzDbf::zap(VmStack* stack, DataSession_Object* session) {
  QZ_TRACE;
  check_exclusive_use();
  std::vector<fielddef_st> defs = field_definitions();
  rebuild(stack, session, defs, {}, false);
}

void Table_Object_QzDbf::reindex(VmStack* stack) {
  QZ_TRACE;
  check_exclusive_use();
  const std::vector<internal_indexdef_st> tags = tag_definitions();
  // A table without tags has nothing to delete or make.
  if (tags.empty()) return;
  // Making a tag selects it: the order and the record the program had come back afterwards, also
  // when the work stops and the old tags stay.
  internal_indexdef_st order;
  const bool ordered = get_current_index_info(&order);
  const SeekDir dir = get_index_dir();
  const bool at_end = eof_lowlevel() || bof_lowlevel();
  const size_t record = recno();
  auto restore_position = [&] {
    if (ordered) {
      select_index_tag(stack, order.tag_name, dir);
    } else {
      unselect_index();
    }
    if (at_end || record == 0) {
      movetoeof();
    } else {
      go(stack, static_cast<int64_t>(record));
    }
  };
  DbfFile* dbf = live_file();
  createopts_st options{};
  if ((dbf->file()->mode & OPEN_UNLINK_ON_CREATE) != 0) {
    // In memory nothing outlives the process: the tags are made again in place.
    drop_all_indizes(stack);
    for (const internal_indexdef_st& def : tags) create_index(stack, &options, &def);
    restore_position();
    return;
  }
  // The new tags go to a file of their own under a name after the table; only when every tag is
  // in it does it take the index file's name. Until then the index file, the table's flag for it
  // and the old tags stay as they were, whatever stops the work.
  DbfIndexHooks* hooks = dbf->index_hooks();
  const fs::path index_file = path_of(hooks->index_file_name());
  const fs::path build =
      companion(swap_path(path_of(errors_.table_filename), "build"), index_file.extension().string().c_str());
  BuildNames names(errors_, build, index_file);
  try {
    hooks->begin_index_rebuild(utf8_of(build));
    for (const internal_indexdef_st& def : tags) create_index(stack, &options, &def);
    fault_point("reindex");
    Current_Table_Guard guard(stack, this);
    hooks->finish_index_rebuild(stack);
  } catch (...) {
    try {
      hooks->abandon_index_rebuild();
      restore_position();
    } catch (...) {  // the failure being reported is the one that stopped the work
    }
    // An old file in the way of the new one is told as INDEX ON tells it.
    raise_index_error(dbf_errors::create_index, String());
  }
  restore_position();
}

// Keeps storage rule 12 (docs/storage.md).
void Table_Object_QzDbf::copyto(VmStack* stack, const String& name, bool with_tags) {
  QZ_TRACE;
  DbfFile* source = live_file();
  std::vector<fielddef_st> defs = field_definitions();
  std::vector<column_map_st> map;
  for (size_t i = 0; i < defs.size(); ++i) map.push_back({i, i});
  std::vector<internal_indexdef_st> tags;
  if (with_tags) tags = tag_definitions();
  const fs::path target = makeDbfPath(name, false);
  if (path_name_too_long(target)) throw RuntimeError(kErrInvalidPath, name);

  // The target must not be one of the files being read: not the table itself, nor a table open
  // in the session, nor a file beside one that would take its memo or index name.
  std::error_code ignored;
  const fs::path target_stem = companion(fs::weakly_canonical(target, ignored), "");
  auto clashes = [&](const String& open_name) {
    if (is_memory_file_name(open_name)) return false;
    std::error_code error;
    const fs::path open_path = fs::weakly_canonical(path_of(open_name), error);
    return !error && companion(open_path, "") == target_stem;
  };
  if (clashes(errors_.table_filename)) throw RuntimeError(kErrFileInUse);
  if (DataSession_Object* session = stack->current_data_session) {
    for (const auto& entry : session->open_files) {
      if (clashes(String(entry.first.data(), entry.first.size(), Charset::utf8))) throw RuntimeError(kErrFileInUse);
    }
  }

  createopts_st options{};
  options.codepage = static_cast<uint64_t>(codepage());
  options.blocksize = current_settings(stack).blocksize;
  options.accept_altered_names = 1;
  // The copy is built under names after the target, so that what a copy stopped by a crash
  // leaves is found again: a copy that was complete is put in place, an unfinished one removed,
  // here and when the target is opened.
  finish_table_swap(utf8_of(target));
  const fs::path built = swap_path(target, "build");
  if (any_of_set(built) && !(file_exists(built) && held(built))) remove_swap_files(target, "build");
  BuildNames names(errors_, built, target);
  dbf_error_context_st context = errors_;
  context.target_path = utf8_of(target);
  bool placing = false;
  try {
    TemporaryTable temp(utf8_of(built), true);
    temp.create(0, &options, defs);
    fault_point("create");
    copy(stack, map, source, temp.file());
    fault_point("copy");
    index(stack, tags, temp.file());
    fault_point("index");
    temp.file()->close();
    // Complete: under the name that says so it is the copy, whatever stops the rest. The
    // companions take the target's names (those the old target had and the copy has not go, so
    // no stale memo or index file is left beside the new table), the table file last.
    placing = true;
    rename_file(built, swap_path(target, "new"));
    delete temp.release();
    install_new_files(target);
  } catch (const file_error&) {
    // A complete copy that could not take the target's names is left for the next open.
    if (placing) throw RuntimeError(kErrCannotCreateFile, context.target_path);
    raise_dbf_error(dbf_errors::copyto, context);
  } catch (...) {
    raise_dbf_error(dbf_errors::copyto, context);
  }
}

}  // namespace qzbase
