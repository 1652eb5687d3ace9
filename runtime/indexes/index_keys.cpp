// index_keys.cpp - sortable key bytes, raw key steps and collation names.
#include "indexes/index_keys.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <cstring>
#include <stdexcept>

#include "tables/dbf_exceptions.h"
#include "values/collation.h"

namespace qzbase {

void keyI4(const integer_type_st& value, char* buffer, size_t length) {
  QZ_TRACE;
  QZ_ASSERT(length >= 4);
  if (value.value < INT32_MIN || value.value > INT32_MAX) throw RuntimeError(kErrNumericOverflow);
  const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(value.value)) + 0x80000000u;
  buffer[0] = static_cast<char>(v >> 24);
  buffer[1] = static_cast<char>(v >> 16);
  buffer[2] = static_cast<char>(v >> 8);
  buffer[3] = static_cast<char>(v);
}

void keyN8(double value, char* buffer, size_t length) {
  QZ_TRACE;
  if (length < 8) throw RuntimeError(kErrNotAvailable, String("buffer too small."));
  if (value == 0) value = 0;  // -0 sorts as +0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits >> 63) {
    bits = ~bits;
  } else {
    bits |= 0x8000000000000000ull;
  }
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<char>(bits >> (56 - 8 * i));
}

void keyY8(const money_type_st& value, char* buffer, size_t length) {
  QZ_TRACE;
  QZ_ASSERT(length >= 8);
  const __int128 v = value.value;
  if (v > INT64_MAX) throw std::overflow_error("positive overflow");
  if (v < INT64_MIN) throw std::overflow_error("negative overflow");
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(v)) + 0x8000000000000000ull;
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<char>(bits >> (56 - 8 * i));
}

bool IncreaseRawKey(char* key, size_t length) {
  QZ_TRACE;
  for (size_t i = length; i-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>(key[i]);
    if (b != 0xFF) {
      ++b;
      return true;
    }
    b = 0x00;
  }
  return false;
}

bool ShrinkRawKey(char* key, size_t length) {
  QZ_TRACE;
  for (size_t i = length; i-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>(key[i]);
    if (b != 0x00) {
      --b;
      return true;
    }
    b = 0xFF;
  }
  return false;
}

bool IncreaseRawKey(const char* source, size_t length, char* destination) {
  QZ_TRACE;
  if (length != 0) std::memmove(destination, source, length);
  return IncreaseRawKey(destination, length);
}

bool ShrinkRawKey(const char* source, size_t length, char* destination) {
  QZ_TRACE;
  if (length != 0) std::memmove(destination, source, length);
  return ShrinkRawKey(destination, length);
}

namespace {

struct collation_name_st {
  const char* name;
  uint32_t group;
};

constexpr collation_name_st kCollationNames[] = {
    {"MACHINE", COLLATION_GROUP_MACHINE}, {"GENERAL", COLLATION_GROUP_GENERAL}, {"GREEK", COLLATION_GROUP_GREEK},
    {"GERMAN", COLLATION_GROUP_GERMAN},   {"POLISH", COLLATION_GROUP_POLISH},   {"TURKISH", COLLATION_GROUP_TURKISH},
    {"ICELAND", COLLATION_GROUP_ICELAND}, {"NORDAN", COLLATION_GROUP_NORDAN},   {"SWEFIN", COLLATION_GROUP_SWEFIN},
    {"RUSSIAN", COLLATION_GROUP_RUSSIAN}, {"THAI", COLLATION_GROUP_THAI},       {"CZECH", COLLATION_GROUP_CZECH},
    {"SLOVAK", COLLATION_GROUP_SLOVAK},   {"HUNGARY", COLLATION_GROUP_HUNGARY}, {"SPANISH", COLLATION_GROUP_SPANISH},
    {"DUTCH", COLLATION_GROUP_DUTCH},
};

}  // namespace

uint32_t collation_group_by_name(const String& name) {
  QZ_TRACE;
  if (name.size() == 0) return COLLATION_GROUP_MACHINE;
  // The name may come in any character set: compare characters, not bytes.
  for (const auto& row : kCollationNames) {
    if (name.cmp(String(row.name), Collation::unicode_machine_ci) == 0) return row.group;
  }
  return 0;
}

Collation* collation_for_group(const Charset* charset, const String& name) {
  QZ_TRACE;
  const uint32_t group = collation_group_by_name(name);
  if (group == 0 || charset == nullptr) throw dbf_error_collation_not_supported();
  Collation* collation = GetCollationFromGroup(charset->record().xbase_codepage, static_cast<int>(group));
  if (collation == nullptr) throw dbf_error_collation_not_supported();
  return collation;
}

namespace {

struct sort_entry_st {
  uint64_t head;
  uint32_t position;
};

// The thread's build area: one mapping, huge-page aligned, asking for huge pages and made present in
// one call, so that even the first build takes a few faults instead of one per 4 KiB.
struct build_area_st {
  char* data = nullptr;
  size_t size = 0;
  bool busy = false;
  ~build_area_st() { drop(); }
  void drop() {
    if (data != nullptr) ::munmap(data, size);
    data = nullptr;
    size = 0;
  }
};
thread_local build_area_st build_area;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kKeptBuildArea = size_t{16} << 20;

char* thread_build_area(size_t bytes) {
  if (bytes <= build_area.size) return build_area.data;
  build_area.drop();
  size_t size;
  if (__builtin_add_overflow(bytes, kHugePage - 1, &size)) throw std::bad_alloc();
  size &= ~(kHugePage - 1);
  size_t span;
  if (__builtin_add_overflow(size, kHugePage, &span)) throw std::bad_alloc();
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
  if (start > first) ::munmap(p, start - first);
  const size_t tail = first + span - (start + size);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(start + size), tail);
  build_area.data = reinterpret_cast<char*>(start);
  build_area.size = size;
  ::madvise(build_area.data, size, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  ::madvise(build_area.data, size, MADV_POPULATE_WRITE);
#endif
  return build_area.data;
}

}  // namespace

KeyBuildArea::KeyBuildArea(size_t bytes) {
  QZ_TRACE;
  if (build_area.busy) {
    own_.reset(new char[bytes + 64]);
    data_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(own_.get()) + 63) & ~uintptr_t{63});
    return;
  }
  data_ = thread_build_area(bytes);
  build_area.busy = borrowed_ = true;
}

KeyBuildArea::~KeyBuildArea() {
  if (!borrowed_) return;
  build_area.busy = false;
  if (build_area.size > kKeptBuildArea) build_area.drop();
}

size_t sort_key_work_bytes(size_t count) { return 2 * count * sizeof(sort_entry_st); }

std::vector<uint32_t> sort_key_order(const char* keys, size_t count, size_t key_length, size_t stride) {
  QZ_TRACE;
  std::vector<sort_entry_st> work(2 * count);
  std::vector<uint32_t> order(count);
  sort_key_order(keys, count, key_length, stride, work.data(), order.data());
  return order;
}

// Keys of one tag often share many of their bytes (a text constant, a field's leading blanks, the
// century of a date). The columns where every key has the same byte decide nothing and are skipped;
// the first eight columns that differ, as a big-endian number held beside the position, decide most
// comparisons without touching the keys, whose scattered bytes would cost a cache miss each. The
// heads are ordered by a stable radix sort (positions come in order, so equal heads keep it); keys
// differing in more than eight columns break ties on the bytes behind the eighth, then position.
void sort_key_order(const char* keys, size_t count, size_t key_length, size_t stride, void* work, uint32_t* order) {
  QZ_TRACE;
  if (count == 0) return;
  std::vector<uint8_t> differs(key_length, 0);
  const auto* first = reinterpret_cast<const uint8_t*>(keys);
  for (size_t i = 1; i < count; ++i) {
    const auto* k = reinterpret_cast<const uint8_t*>(keys + i * stride);
    for (size_t b = 0; b < key_length; ++b) differs[b] |= static_cast<uint8_t>(k[b] ^ first[b]);
  }
  size_t columns[8];
  size_t head_bytes = 0, rest_at = key_length, rest_end = 0;
  for (size_t b = 0; b < key_length; ++b) {
    if (differs[b] == 0) continue;
    if (head_bytes < 8) {
      columns[head_bytes++] = b;
      rest_at = b + 1;
    } else {
      rest_end = b + 1;
    }
  }
  const size_t rest = rest_end > rest_at ? rest_end - rest_at : 0;
  auto* entries = static_cast<sort_entry_st*>(work);
  sort_entry_st* spare = entries + count;
  // One count per byte value for each of the head's eight bytes, least significant first.
  std::vector<uint32_t> counts(8 * 256, 0);
  for (size_t i = 0; i < count; ++i) {
    const auto* k = reinterpret_cast<const uint8_t*>(keys + i * stride);
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) head = (head << 8) | (b < head_bytes ? k[columns[b]] : 0u);
    entries[i] = sort_entry_st{head, static_cast<uint32_t>(i)};
    for (size_t d = 0; d < 8; ++d) ++counts[d * 256 + ((head >> (8 * d)) & 0xff)];
  }
  for (size_t d = 0; d < 8; ++d) {
    uint32_t* c = counts.data() + d * 256;
    // A byte all heads share moves nothing.
    if (c[(entries[0].head >> (8 * d)) & 0xff] == count) continue;
    uint32_t sum = 0;
    for (size_t v = 0; v < 256; ++v) {
      const uint32_t n = c[v];
      c[v] = sum;
      sum += n;
    }
    for (size_t i = 0; i < count; ++i) {
      const sort_entry_st& e = entries[i];
      spare[c[(e.head >> (8 * d)) & 0xff]++] = e;
    }
    std::swap(entries, spare);
  }
  if (rest != 0) {
    for (size_t i = 0; i < count;) {
      size_t j = i + 1;
      while (j < count && entries[j].head == entries[i].head) ++j;
      if (j - i > 1) {
        std::sort(entries + i, entries + j, [&](const sort_entry_st& a, const sort_entry_st& b) {
          const int c = std::memcmp(keys + a.position * stride + rest_at, keys + b.position * stride + rest_at, rest);
          if (c != 0) return c < 0;
          return a.position < b.position;
        });
      }
      i = j;
    }
  }
  for (size_t i = 0; i < count; ++i) order[i] = entries[i].position;
}

}  // namespace qzbase
