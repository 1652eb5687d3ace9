// table_double.h - an in-memory Table_Object for the base's navigation: records in a vector with
// deleted flags, and an ordered key list standing in for an index tag (seek_lowlevel and the key
// reads). Field 0 is KEY (the record's key as text), field 1 is N (an integer); further fields are
// computed by functions a test supplies, so reading one can move tables or fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "objects/class_registry.h"
#include "platform/file.h"
#include "tables/table_object.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase::testing_tables {

// One row of the double: key is both field 0 and the sort key of the key order, n is field 1, and
// deleted is only reported through deleted(), so stepping over deleted rows is left to the base's
// navigation.
struct MemRecord {
  std::string key;
  int64_t n = 0;
  bool deleted = false;
};

// The cursor is pos_, an index into order_, which lists 0-based record indices in physical or key
// order; recno() adds one. order_ is rebuilt only in the constructor and set_order, so after
// changing keys or the record count a test must call set_order again, while flipping a deleted
// flag needs no rebuild.
class MemTable : public Table_Object {
 public:
  using computed_field = std::function<void(Variant* out)>;

  // The parameter records shadows the member of the same name; members initialise in declaration
  // order, so name_ is already built when file_ reads name_.c_str().
  MemTable(VmStack* stack, std::vector<MemRecord> records, std::string name = "mem.dbf",
           std::vector<std::pair<std::string, computed_field>> computed = {})
      : Table_Object(find_bare_class(stack, String("File"))),
        records(std::move(records)),
        name_(std::move(name)),
        computed_(std::move(computed)),
        file_(String(name_.c_str()), OpenMode{}) {
    Symtable* symtable = stack->symtable;
    set_field_symbol(0, symtable->symbolize("KEY"));
    set_field_symbol(1, symtable->symbolize("N"));
    // Computed fields take numbers 2, 3, … in the order the test lists them, matching the index
    // get_field and get_field_info use into computed_.
    for (size_t i = 0; i < computed_.size(); ++i)
      set_field_symbol(2 + i, symtable->symbolize(computed_[i].first.c_str()));
    charset = Charset::utf8;
    // reorder must run before movefirst_lowlevel, which reads order_.empty() to set BOF and EOF.
    reorder();
    movefirst_lowlevel();
  }

  // Selects the key order (true) or the physical order.
  void set_order(bool by_key) {
    // Switching the order drops the cursor position and returns to the first entry of the new
    // order.
    ordered = by_key;
    reorder();
    movefirst_lowlevel();
  }
  // The record number under the cursor (reccount + 1 at EOF).
  size_t recno() override { return eof_ ? records.size() + 1 : order_[pos_] + 1; }
  size_t reccount() override { return records.size(); }
  bool bof_lowlevel() override { return bof_; }
  bool eof_lowlevel() override { return eof_; }
  // At EOF there is no current record, so this answers false.
  bool deleted() override { return !eof_ && records[order_[pos_]].deleted; }

  void movefirst_lowlevel() override {
    // An empty table is at BOF and EOF together; otherwise both flags clear and the cursor is on
    // the first entry.
    bof_ = eof_ = order_.empty();
    pos_ = 0;
  }
  void movelast_lowlevel() override {
    bof_ = eof_ = order_.empty();
    pos_ = order_.empty() ? 0 : order_.size() - 1;
  }
  void movenext_lowlevel() override {
    bof_ = false;
    if (eof_) return;
    // Stepping past the last entry parks pos_ at order_.size() with EOF set; with three entries,
    // pos_ 2 becomes 3 and recno() answers reccount() + 1.
    if (pos_ + 1 >= order_.size()) {
      pos_ = order_.size();
      eof_ = true;
    } else {
      ++pos_;
    }
  }
  void moveprevious_lowlevel() override {
    // A step back from EOF lands on the last entry, or returns to BOF and EOF together when the
    // table is empty.
    if (eof_) {
      eof_ = false;
      if (order_.empty()) {
        bof_ = eof_ = true;
      } else {
        pos_ = order_.size() - 1;
      }
      return;
    }
    // On the first entry the cursor stays there and only BOF is raised.
    if (pos_ == 0) {
      bof_ = true;
    } else {
      --pos_;
    }
  }
  void movetoeof() override {
    pos_ = order_.size();
    eof_ = true;
    bof_ = false;
  }
  void go(VmStack*, int64_t recno) override {
    // A linear search of order_ for the 0-based record index; recno 0 becomes the largest size_t
    // and, like any number above reccount(), is not found and goes to EOF. With keys C1, B2, A1,
    // B1, B3 in key order, order_ is 2, 3, 1, 4, 0, so go(3) lands on position 0.
    auto it = std::find(order_.begin(), order_.end(), static_cast<size_t>(recno - 1));
    if (it == order_.end()) {
      movetoeof();
      return;
    }
    pos_ = static_cast<size_t>(it - order_.begin());
    bof_ = eof_ = false;
  }

  // The seek of an ascending tag: forward the first key not below the searched bytes (above
  // them when the bound is exclusive), backward the last key not above them (below). Found when
  // the first length bytes match, or on a nearer key with an exclusive bound; the cursor stays
  // on the nearer key when found or near, else goes to EOF.
  bool seek_lowlevel(VmStack*, const char* key, size_t length, SeekRng range, SeekDir dir, bool near) override {
    // A seek needs the key order; in physical order it raises 26.
    if (!ordered) throw RuntimeError(26);
    ++seeks;
    const std::string k(key, length);
    const bool exclusive = range == SEEK_RNG_OPEN;
    // Compares at most length bytes of each key with the searched bytes: key "B1" against "B"
    // gives 0, against "B15" gives less than 0.
    auto cmp = [&](size_t i) { return records[order_[i]].key.compare(0, length, k); };
    size_t hit = order_.size();
    // Every direction other than SEEK_DIR_BACKWARD, SEEK_DIR_SELECTED included, searches forward.
    if (dir != SEEK_DIR_BACKWARD) {
      for (size_t i = 0; i < order_.size(); ++i) {
        int c = cmp(i);
        // Over A1, B1, B2, B3, C1 an exclusive forward seek of "B" skips every key whose first
        // byte equals "B" and stops on C1 at position 4.
        if (exclusive ? c > 0 : c >= 0) {
          hit = i;
          break;
        }
      }
    } else {
      // Counting down with i-- > 0 visits positions size-1 to 0 and does nothing on an empty list.
      for (size_t i = order_.size(); i-- > 0;) {
        int c = cmp(i);
        if (exclusive ? c < 0 : c <= 0) {
          hit = i;
          break;
        }
      }
    }
    if (hit == order_.size()) {
      movetoeof();
      return false;
    }
    // An exclusive hit is already strictly beyond the bound, so it counts as found: an exclusive
    // seek of "B" answers true on C1.
    const bool ok = cmp(hit) == 0 || exclusive;
    if (ok || near) {
      pos_ = hit;
      bof_ = eof_ = false;
    } else {
      movetoeof();
    }
    return ok;
  }

  size_t get_index_key(char* buffer, size_t size) override {
    // Returns 0 with no key at EOF; otherwise copies at most size bytes with no terminator and
    // returns the count copied.
    if (eof_ || order_.empty()) return 0;
    const std::string& k = records[order_[pos_]].key;
    size_t n = std::min(size, k.size());
    std::memcpy(buffer, k.data(), n);
    return n;
  }
  size_t eval_index_key(VmStack*, char* buffer, size_t size) override {
    ++key_evaluations;
    return get_index_key(buffer, size);
  }
  // Only string values make a key; any other tag raises 11, and the key is the string's bytes cut
  // to size.
  size_t create_index_key(const Variant* value, char* buffer, size_t size, bool) override {
    if (value->tag != VT_STRING) throw RuntimeError(11);
    size_t n = std::min(size, value->string.size());
    std::memcpy(buffer, value->string.read(), n);
    return n;
  }
  SeekDir get_index_dir() override { return SEEK_DIR_FORWARD; }
  bool is_index_scan() override { return ordered; }

  // Every call counts in field_reads, computed ones too; a computed field runs its callback even
  // at EOF, and at() throws std::out_of_range for a number past the computed fields.
  void get_field(uint16_t field, Variant* result) override {
    ++field_reads;
    if (field >= 2) {
      computed_.at(field - 2).second(result);
      return;
    }
    // At EOF KEY reads as an empty string and N as 0.
    if (eof_) {
      if (field == 0) result->set_string(String(""));
      if (field == 1) result->set_integer(0);
      return;
    }
    const MemRecord& r = records[order_[pos_]];
    if (field == 0) {
      result->set_string(String(r.key.data(), r.key.size(), Charset::utf8));
    } else {
      result->set_integer(static_cast<long>(r.n));
    }
  }
  void get_field_info(size_t field, fielddef_st* out) override {
    *out = fielddef_st{};
    const std::string name = field == 0 ? "KEY" : field == 1 ? "N" : computed_.at(field - 2).first;
    // The struct was zeroed just above and at most size − 1 bytes are copied, so the name always
    // ends in a terminator.
    std::strncpy(out->name, name.c_str(), sizeof out->name - 1);
    out->type = field == 1 ? FIELDINFO_INTEGER : FIELDINFO_CHAR;
    // N is an integer of length 4; KEY and every computed field report a character field of length
    // 10.
    out->length = field == 1 ? 4 : 10;
  }
  FieldinfoType get_field_type(size_t field) override { return field == 1 ? FIELDINFO_INTEGER : FIELDINFO_CHAR; }
  size_t cnt_fields() override { return 2 + computed_.size(); }

  void set_field_integer(uint16_t field, integer_type_st value) override {
    // The setters leave records unchanged and append a code letter, the field number and sometimes
    // the value to writes: set_field_string(0, "zz") logs "C0=zz".
    writes.push_back("I" + std::to_string(field) + "=" + std::to_string(value.value));
  }
  void set_field_string(uint16_t field, const String& value) override {
    writes.push_back("C" + std::to_string(field) + "=" + value.u8str());
  }
  void set_field_null(uint16_t field) override { writes.push_back("X" + std::to_string(field)); }
  void set_field_bool(uint16_t field, bool value) override {
    writes.push_back("L" + std::to_string(field) + "=" + (value ? "T" : "F"));
  }
  void set_field_numeric(uint16_t field, numeric_type_st) override { writes.push_back("N" + std::to_string(field)); }
  void set_field_datetime(uint16_t field, const datetime_st&) override {
    writes.push_back("T" + std::to_string(field));
  }
  void set_field_date(uint16_t field, const date_st& value) override {
    writes.push_back("D" + std::to_string(field) + "=" + std::to_string(value.day));
  }
  void set_field_money(uint16_t field, money_type_st) override { writes.push_back("Y" + std::to_string(field)); }

  String filename() override { return String(name_.c_str()); }
  const File* get_file() const override { return &file_; }
  // Each close logs its final flag in closes and answers 0.
  int close(bool final) override {
    closes.push_back(final);
    return 0;
  }
  // A test sets lock_result to make the low-level lock fail.
  bool lock_lowlevel() override { return lock_result; }

  // Unused by the base's navigation.
  void get_old_value(uint16_t, Variant*) override { throw RuntimeError(1001); }
  void get_blank(uint16_t, Variant*) override { throw RuntimeError(1001); }
  void get_chars(uint16_t, char*, size_t*, const Charset**) override { throw RuntimeError(1001); }
  size_t get_memo_size(uint16_t) override { return 0; }
  void set_field_readonly(uint16_t, bool) override {}
  bool isrlocked() override { return false; }
  bool isrlocked(size_t) override { return false; }
  bool unlock() override { return true; }
  void unlock_all() override {}
  void begin_append() override {}
  void delete_record() override {}
  void recall_record() override {}
  void create_index(VmStack*, const createopts_st*, const internal_indexdef_st*) override {}
  void select_index_tag(VmStack*, String, SeekDir) override {}
  void select_index(VmStack*, size_t, SeekDir) override {}
  void unselect_index() override {}
  // The key order is not reported as an index: the count stays 0 even when ordered is true.
  size_t cnt_indizes() override { return 0; }
  bool get_index_info(size_t, internal_indexdef_st*) override { return false; }
  bool get_current_index_info(internal_indexdef_st*) override { return false; }
  double get_index_pos() override { return 0; }
  size_t get_leaf_num_keys() override { return 0; }
  size_t get_leaf_key_num() override { return 0; }
  size_t get_compact_max_prefix() override { return 0; }
  size_t get_compact_max_suffix() override { return 0; }
  bool descending() override { return false; }
  void copyto(VmStack*, const String&, bool) override {}
  void remove() override {}
  bool seek_record(const Variant*, size_t) override { return false; }
  void last_modified_yyyymmdd(int*, int*, int*) override {}
  int get_version() override { return 0; }
  int codepage() override { return 0; }
  void update(VmStack*) override {}
  void revert() override {}

  std::vector<MemRecord> records;
  bool ordered = false;
  bool lock_result = true;
  // Counters that tests reset and compare after a move: field reads, key evaluations through
  // eval_index_key, and calls of seek_lowlevel.
  size_t field_reads = 0;
  size_t key_evaluations = 0;
  size_t seeks = 0;
  std::vector<std::string> writes;
  std::vector<bool> closes;

 private:
  void reorder() {
    order_.resize(records.size());
    // Starts from the physical order 0, 1, 2, …; the stable sort keeps equal keys in physical
    // order.
    std::iota(order_.begin(), order_.end(), size_t{0});
    if (ordered) {
      std::stable_sort(order_.begin(), order_.end(),
                       [&](size_t a, size_t b) { return records[a].key < records[b].key; });
    }
  }

  std::string name_;
  std::vector<std::pair<std::string, computed_field>> computed_;
  FileRamdisk file_;
  std::vector<size_t> order_;
  // Equals order_.size() at EOF after movenext_lowlevel or movetoeof, but stays 0 when the table
  // is empty.
  size_t pos_ = 0;
  bool bof_ = false;
  bool eof_ = false;
};

}  // namespace qzbase::testing_tables
