// index_keys.h - sortable key bytes of values, and the collation of a tag's collation name.
//
// Every key is a fixed-length byte string whose plain unsigned byte order (memcmp) is the order of
// the values it stands for; descending tags are the callers' business, never the comparison's.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qzbase {

// The value plus 0x80000000, most significant byte first. The key holds 32 bits: a value outside
// -2^31..2^31-1 raises kErrNumericOverflow instead of wrapping into the wrong place of the order.
void keyI4(const integer_type_st& value, char* buffer, size_t length);
// The IEEE bytes most significant first, -0 as +0; non-negative values get the top bit set,
// negative ones are inverted whole. A buffer under 8 bytes: kErrNotAvailable "buffer too small.".
void keyN8(double value, char* buffer, size_t length);
// The money value (ten-thousandths) plus 2^63, most significant byte first. A value the 64 bits do
// not order (outside the signed 64-bit range) raises std::overflow_error.
void keyY8(const money_type_st& value, char* buffer, size_t length);

// The order of count keys laid out `stride` bytes apart (key_length bytes each): the positions
// sorted by the key bytes, equal keys in the order they came. The same order as a stable sort
// comparing each pair's bytes, for a fraction of its work (see sort_key_order in index_keys.cpp).
std::vector<uint32_t> sort_key_order(const char* keys, size_t count, size_t key_length, size_t stride);
// The same order written to `order` (count entries), with `work` (sort_key_work_bytes(count), 8-byte
// aligned) as the sort's memory.
size_t sort_key_work_bytes(size_t count);
void sort_key_order(const char* keys, size_t count, size_t key_length, size_t stride, void* work, uint32_t* order);

// Memory of at least `bytes` (64-byte aligned, contents undefined) for gathering and sorting the keys
// of a tag being built. The thread keeps one such area between builds, up to a size, since touching
// fresh pages costs a fault each; a build begun while another is under way (a key expression that
// builds a tag) gets memory of its own.
class KeyBuildArea {
 public:
  explicit KeyBuildArea(size_t bytes);
  ~KeyBuildArea();
  KeyBuildArea(const KeyBuildArea&) = delete;
  KeyBuildArea& operator=(const KeyBuildArea&) = delete;
  char* data() const { return data_; }

 private:
  std::unique_ptr<char[]> own_;
  char* data_ = nullptr;
  bool borrowed_ = false;
};

// The collation group of a tag's collation name (case-insensitive; empty is MACHINE); 0 for an
// unknown name.
uint32_t collation_group_by_name(const String& name);
// The collation of that group for the table character set's code page;
// dbf_error_collation_not_supported for an unknown name or a group the code page lacks.
Collation* collation_for_group(const Charset* charset, const String& name);

}  // namespace qzbase
