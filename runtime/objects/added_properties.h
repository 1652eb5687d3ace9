// added_properties.h - the properties added to one object at run time.
//
// One vector holds them in the order they were added, each slot the symbol, the shared member
// record of its name (owned by the class, see Class::acquire_added_member) and the value. A few properties are
// found by a linear search; past kLinearSearch they are also indexed by symbol in an
// open-addressing table of positions, rebuilt when it grows or when a property leaves (the later
// ones move down). The container takes no lock and counts no user of the records: its object does.
#pragma once

#include <qzbase.h>

#include <cstdint>
#include <vector>

#include "objects/class.h"

namespace qzbase {

struct added_slot_st {
  symbol_id_type symbol;  // the member's, kept beside it for the search
  added_member_st* member;
  Variant value;
};

class AddedProperties {
 public:
  // Up to this many properties are searched in order, without the index.
  static constexpr size_t kLinearSearch = 8;

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  added_slot_st* begin() { return slots_.data(); }
  added_slot_st* end() { return slots_.data() + slots_.size(); }
  const added_slot_st* begin() const { return slots_.data(); }
  const added_slot_st* end() const { return slots_.data() + slots_.size(); }
  added_slot_st& operator[](size_t position) { return slots_[position]; }

  // The slot of the symbol; null when absent.
  added_slot_st* find(symbol_id_type symbol) {
    if (index_.empty()) {
      for (added_slot_st& s : slots_) {
        if (s.symbol == symbol) return &s;
      }
      return nullptr;
    }
    const size_t mask = index_.size() - 1;
    for (size_t i = symbol & mask;; i = (i + 1) & mask) {
      const uint32_t p = index_[i];
      if (p == 0) return nullptr;
      if (slots_[p - 1].symbol == symbol) return &slots_[p - 1];
    }
  }

  // Room for n properties in all (may throw; nothing changes then).
  void reserve(size_t n) {
    if (n > slots_.capacity()) slots_.reserve(n);
    if (n > kLinearSearch && index_.size() < 2 * n) rebuild_index(table_size(n));
  }

  // Appends a property of a symbol not present, moving the value in. Throws only before anything
  // changed (the value then stays with the caller).
  void append(added_member_st* member, Variant* value) {
    const size_t n = slots_.size() + 1;
    if (n > slots_.capacity()) slots_.reserve(slots_.capacity() < 4 ? 4 : 2 * slots_.capacity());
    if (n > kLinearSearch && index_.size() < 2 * n) rebuild_index(table_size(n));
    slots_.push_back(added_slot_st{member->member.symbol, member, Variant(static_cast<Variant&&>(*value))});
    if (!index_.empty()) insert_index(n - 1);
  }

  // Removes the slot at position (its value must have been moved out); the later ones move down.
  void erase(size_t position) noexcept {
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(position));
    if (index_.empty()) return;
    if (slots_.size() <= kLinearSearch) {
      index_.clear();
      return;
    }
    for (uint32_t& p : index_) p = 0;
    for (size_t i = 0; i < slots_.size(); ++i) insert_index(i);
  }

 private:
  static size_t table_size(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    return size;
  }
  void rebuild_index(size_t size) {
    std::vector<uint32_t> table(size, 0);
    index_.swap(table);
    for (size_t i = 0; i < slots_.size(); ++i) insert_index(i);
  }
  void insert_index(size_t position) noexcept {
    const size_t mask = index_.size() - 1;
    size_t i = slots_[position].symbol & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = static_cast<uint32_t>(position + 1);
  }

  std::vector<added_slot_st> slots_;
  std::vector<uint32_t> index_;  // position + 1 of each slot, 0 free; empty up to kLinearSearch
};

}  // namespace qzbase
