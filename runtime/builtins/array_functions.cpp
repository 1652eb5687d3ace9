// array_functions.cpp - the array built-ins.
//
// Arrays are 1-based, elements numbered row by row. The functions that fill an array through a
// by-reference argument dimension it in place (elements carried over by position, then every
// element written) and return the number of rows or elements. Comparisons are variant_cmp's:
// strings by code point under the session's SET EXACT, never under a collation.
//
// ADEL of a row below 1 raises kErrSubscriptOutOfRange like a row beyond the end: no element
// outside the array is ever read or moved.
#include "builtins/array_functions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "builtins/arguments.h"
#include "builtins/entry_points.h"
#include "builtins/object_functions.h"
#include "objects/object.h"
#include "objects/user_class.h"
#include "values/array.h"
#include "values/charset_registry.h"
#include "values/comparison.h"
#include "vm/error_handlers.h"
#include "vm/execute.h"
#include "vm/program.h"
#include "vm/vm_stack.h"
#include "values/errors.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

Array* array_argument(VmStack* stack, size_t n) { return static_cast<Array*>(*argument_value(stack, n)); }

long long_argument(VmStack* stack, size_t n) { return static_cast<long>(integer_argument(stack, n)); }

// An optional integer argument: absent or null gives the default.
long optional_long(VmStack* stack, size_t argc, size_t n, long fallback) {
  if (!has_argument(stack, argc, n)) return fallback;
  return long_argument(stack, n);
}

// The ascending order of the sorts: nulls before everything else, then variant_cmp. Values that
// cannot be compared raise the comparison's error; unordered ones (NaN) are not less.
inline bool sorts_before(const Variant* a, const Variant* b, const VmStack* stack, StringCompare strings) {
  if (b->tag == VT_NULL) return false;
  if (a->tag == VT_NULL) return true;
  // Two strings: the compare variant_cmp would reach, with SET EXACT read once per sort.
  if (a->tag == VT_STRING && b->tag == VT_STRING) return cmp_lt(compare_strings(a->string, b->string, strings));
  bool null_seen = false;
  return cmp_lt(inline_variant_cmp(a, b, &null_seen, stack));
}

// One row of a sort: its key and where the row was. A string key may carry the text's order key
// (StringOrderKeys), which decides against another row's when the two differ.
struct sort_item_st {
  const Variant* key;
  size_t row;
  uint64_t order_key;
  bool has_order_key;
};

// Below this many rows the order keys cost more than they save.
constexpr size_t kOrderKeyRows = 64;

// Gives the string keys of items order keys, made for the charset of the first string.
void add_order_keys(std::vector<sort_item_st>& items) {
  if (items.size() < kOrderKeyRows) return;
  const Charset* cs = nullptr;
  for (const sort_item_st& item : items) {
    if (item.key->tag == VT_STRING) {
      cs = item.key->string.get_charset();
      break;
    }
  }
  if (cs == nullptr) return;
  const StringOrderKeys keys(cs);
  for (sort_item_st& item : items) {
    if (item.key->tag == VT_STRING) item.has_order_key = keys.key(item.key->string, &item.order_key);
  }
}

// A stable merge sort. The comparison may throw; the items are left permuted then, and nothing
// else was touched. Written out rather than taken from the library so that no comparison (NaN
// keys, SET EXACT OFF prefixes) can lead the sort outside its range.
template <class Item, class Less>
void stable_sort_items(std::vector<Item>& items, Less less) {
  const size_t n = items.size();
  constexpr size_t run = 16;
  // Short runs by insertion, each step guarded by the run's start.
  for (size_t start = 0; start < n; start += run) {
    size_t end = std::min(start + run, n);
    for (size_t i = start + 1; i < end; ++i) {
      Item v = items[i];
      size_t j = i;
      while (j > start && less(v, items[j - 1])) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = v;
    }
  }
  std::vector<Item> buffer(n);
  for (size_t width = run; width < n; width *= 2) {
    for (size_t left = 0; left < n; left += 2 * width) {
      size_t mid = std::min(left + width, n);
      size_t right = std::min(left + 2 * width, n);
      size_t i = left, j = mid, k = left;
      while (i < mid && j < right) buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < right) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

// One row of a sort whose keys are all integers: its key and where the row was.
struct integer_item_st {
  int64_t key;
  size_t row;
};

// Below this many rows a radix sort's counting costs more than merging.
constexpr size_t kRadixRows = 256;

// Integer keys order as plain integers, so a stable sort of them has one result: a least
// significant digit radix sort of each key's distance from the least key, eleven bits a pass and
// only as many passes as the keys' range needs.
void sort_integer_items(std::vector<integer_item_st>& items) {
  const size_t n = items.size();
  if (n < kRadixRows) {
    stable_sort_items(items, [](const integer_item_st& x, const integer_item_st& y) { return x.key < y.key; });
    return;
  }
  int64_t low = items[0].key, high = items[0].key;
  for (const integer_item_st& item : items) {
    low = std::min(low, item.key);
    high = std::max(high, item.key);
  }
  const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  if (range == 0) return;
  const int bits = 64 - __builtin_clzll(range);
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<integer_item_st> buffer(n);
  std::vector<size_t> counts(kDigits);
  for (int shift = 0; shift < bits; shift += kDigitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    auto digit = [low, shift](const integer_item_st& item) {
      return static_cast<size_t>(((static_cast<uint64_t>(item.key) - static_cast<uint64_t>(low)) >> shift) &
                                 (kDigits - 1));
    };
    for (const integer_item_st& item : items) ++counts[digit(item)];
    size_t at = 0;
    for (size_t& c : counts) {
      const size_t here = c;
      c = at;
      at += here;
    }
    for (const integer_item_st& item : items) buffer[counts[digit(item)]++] = item;
    items.swap(buffer);
  }
}

// Sorts distinct words in place, most significant byte first from the byte at shift down:
// each pass moves every word into its byte's bucket by following the cycles of the permutation,
// then sorts each bucket by the next byte. No second array is needed.
void sort_words_in_place(size_t* words, size_t n, int shift) {
  if (n <= 64) {
    std::sort(words, words + n);
    return;
  }
  size_t head[256] = {};
  size_t tail[256];
  for (size_t i = 0; i < n; ++i) ++head[(words[i] >> shift) & 255];
  size_t at = 0;
  for (size_t d = 0; d < 256; ++d) {
    const size_t here = head[d];
    head[d] = at;
    at += here;
    tail[d] = at;
  }
  for (size_t d = 0; d < 256; ++d) {
    while (head[d] < tail[d]) {
      size_t w = words[head[d]];
      size_t b = (w >> shift) & 255;
      while (b != d) {
        std::swap(w, words[head[b]++]);
        b = (w >> shift) & 255;
      }
      words[head[d]++] = w;
    }
  }
  if (shift == 0) return;
  const int next = shift >= 8 ? shift - 8 : 0;
  size_t begin = 0;
  for (size_t d = 0; d < 256; ++d) {
    if (tail[d] - begin > 1) sort_words_in_place(words + begin, tail[d] - begin, next);
    begin = tail[d];
  }
}

// Integer keys whose distance from the least key and the row's place within the sorted stretch
// fit one 64-bit word together sort as those words: the distance above, the place below. The
// words are all different, and ordering them orders the keys, equal keys by place; the words are
// sorted where they stand and then give way to the rows. False when the two do not fit one word.
bool sort_packed_integers(const Variant* keys, size_t width, size_t first_row, size_t n, std::vector<size_t>* order) {
  int64_t low = keys[0].integer.value, high = low;
  for (size_t i = 1; i < n; ++i) {
    low = std::min(low, keys[i * width].integer.value);
    high = std::max(high, keys[i * width].integer.value);
  }
  const uint64_t range = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  const int key_bits = range == 0 ? 0 : 64 - __builtin_clzll(range);
  const int place_bits = 64 - __builtin_clzll(static_cast<uint64_t>(n));
  if (key_bits + place_bits > 64) return false;
  std::vector<size_t>& words = *order;
  words.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t distance = static_cast<uint64_t>(keys[i * width].integer.value) - static_cast<uint64_t>(low);
    words[i] = (key_bits == 0 ? 0 : distance << place_bits) | i;
  }
  if (key_bits != 0) {
    const int bits = key_bits + place_bits;
    sort_words_in_place(words.data(), n, bits > 8 ? bits - 8 : 0);
  }
  const size_t place_mask = (size_t{1} << place_bits) - 1;
  for (size_t& w : words) w = first_row + (w & place_mask);
  return true;
}

// The rows first_row .. rows - 1 (0-based) of a, whose keys are in column key of width columns,
// in their sorted order: ascending by sorts_before, equal keys in their order. The way depends on
// the keys: integers alone sort as plain integers, texts with order keys, anything else by
// sorts_before alone.
std::vector<size_t> sorted_rows(const Array* a, size_t first_row, size_t rows, size_t width, size_t key,
                                const VmStack* stack) {
  const size_t n = rows - first_row;
  const Variant* keys = n != 0 ? a->read(first_row * width + key + 1) : nullptr;
  bool integers = true;
  bool strings = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t tag = keys[i * width].tag;
    integers = integers && tag == VT_INTEGER;
    strings = strings || tag == VT_STRING;
  }
  std::vector<size_t> order;
  if (integers && n != 0 && sort_packed_integers(keys, width, first_row, n, &order)) return order;
  if (integers) {
    order.resize(n);
    std::vector<integer_item_st> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = integer_item_st{keys[i * width].integer.value, first_row + i};
    sort_integer_items(items);
    for (size_t i = 0; i < n; ++i) order[i] = items[i].row;
    return order;
  }
  const StringCompare mode = string_compare_mode(stack);
  if (strings) {
    std::vector<sort_item_st> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = sort_item_st{keys + i * width, first_row + i, 0, false};
    add_order_keys(items);
    stable_sort_items(items, [stack, mode](const sort_item_st& x, const sort_item_st& y) {
      if (x.has_order_key && y.has_order_key && x.order_key != y.order_key) return x.order_key < y.order_key;
      return sorts_before(x.key, y.key, stack, mode);
    });
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = items[i].row;
    return order;
  }
  // Other keys: the key's address alone, which gives its row.
  std::vector<const Variant*> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = keys + i * width;
  stable_sort_items(items,
                    [stack, mode](const Variant* x, const Variant* y) { return sorts_before(x, y, stack, mode); });
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = first_row + static_cast<size_t>(items[i] - keys) / width;
  return order;
}

// Puts the rows of items from first_row on into the order: row first_row + i receives the row
// (*order)[i] was. Each cycle of the permutation moves its rows one place round, by their bytes
// (a moved value keeps what it owns); *order is used up.
void permute_rows(Variant* items, size_t width, size_t first_row, std::vector<size_t>* order) {
  std::vector<size_t>& to_from = *order;
  const size_t row_bytes = width * sizeof(Variant);
  std::vector<unsigned char> held(row_bytes);
  auto row = [items, width, first_row](size_t i) { return static_cast<void*>(items + (first_row + i) * width); };
  for (size_t p = 0; p < to_from.size(); ++p) {
    if (to_from[p] == first_row + p) continue;
    std::memcpy(held.data(), row(p), row_bytes);
    size_t j = p;
    for (;;) {
      const size_t k = to_from[j] - first_row;
      to_from[j] = first_row + j;
      if (k == p) {
        std::memcpy(row(j), held.data(), row_bytes);
        break;
      }
      std::memcpy(row(j), row(k), row_bytes);
      j = k;
    }
  }
}

// The searches of ASCAN over n elements: the index of the first element equal to the value, n
// when none is. Each answers as variant_cmp(element, value) would: elements of a type it refuses
// to compare with the value and nulls (whose comparison sets the null flag) never match.

// The numbers that may equal a value compared as a double: every double within the comparison's
// tolerance of it lies in [low, high]. The window is many times wider than the tolerance (relative
// to the value, and absolute around zero, where anything within the tolerance of 0 is equal to a
// value that is), so that only the comparison itself decides near its edges; for a NaN or an
// infinite value it holds every number. A NaN is outside every window, as it is unequal to all.
struct NumberWindow {
  double value;
  double low;
  double high;
  explicit NumberWindow(double v) : value(v) {
    if (!std::isfinite(v)) {
      low = -HUGE_VAL;
      high = HUGE_VAL;
      return;
    }
    const double width = std::max(std::fabs(v), 1.0) * 64 * kCmpTolerance;
    low = v - width;
    high = v + width;
  }
  bool contains(double x) const { return (x >= low) & (x <= high); }
};

// A number (integer, numeric or money) against the value: the comparisons of variant_cmp's number
// pairs, inline; those made as doubles only for an element inside the value's window.
template <uint8_t Tag>
inline bool number_matches(const Variant* item, const Variant* value, const NumberWindow& window) {
  double x;
  switch (item->tag) {
    case VT_INTEGER:
      if (Tag == VT_INTEGER) return item->integer.value == value->integer.value;
      if (Tag == VT_MONEY) return cmp_eq(cmp_int_to_money_exact(item->integer.value, value->money));
      x = static_cast<double>(item->integer.value);
      break;
    case VT_NUMERIC:
      x = item->numeric.value;
      break;
    case VT_MONEY:
      if (Tag == VT_INTEGER) return cmp_eq(cmp_money_to_int_exact(item->money, value->integer.value));
      if (Tag == VT_MONEY) return item->money.value == value->money.value;
      x = static_cast<double>(item->money.value) / 10000;
      break;
    default:
      return false;  // null, or a type that does not compare with numbers
  }
  return window.contains(x) && cmp_eq(cmp_double_inline(x, window.value));
}

// The quick tests of the number searches, one for each type of value: whether an element of the
// value's own type may match it, false only where it cannot. Elements of other types, and
// whatever the test lets through, number_matches decides.
struct IntegerSieve {
  int64_t value;
  bool maybe(const Variant* item) const { return item->integer.value == value; }
};
struct MoneySieve {
  money_raw_type value;
  bool maybe(const Variant* item) const { return item->money.value == value; }
};
struct NumericSieve {
  const NumberWindow& window;
  bool maybe(const Variant* item) const { return window.contains(item->numeric.value); }
};

// The first of n elements that number_matches, n when none does. An element of the value's type
// that the sieve rules out costs one test and one branch. The loop stays one element a step: a
// large array is read as fast as memory allows either way, and an unrolled loop is slower from
// the second-level cache.
template <uint8_t Tag, class Sieve>
size_t scan_numbers(const Variant* items, size_t n, const Variant* value, const NumberWindow& window,
                    const Sieve& sieve) {
  for (size_t i = 0; i < n; ++i) {
    const Variant* item = items + i;
    if ((item->tag != Tag) | sieve.maybe(item)) [[unlikely]] {
      if (number_matches<Tag>(item, value, window)) return i;
    }
  }
  return n;
}

// The searches for a number, by the value's type.
size_t scan_integer(const Variant* items, size_t n, const Variant* value) {
  const NumberWindow window(static_cast<double>(value->integer.value));
  return scan_numbers<VT_INTEGER>(items, n, value, window, IntegerSieve{value->integer.value});
}

size_t scan_money(const Variant* items, size_t n, const Variant* value) {
  const NumberWindow window(static_cast<double>(value->money.value) / 10000);
  return scan_numbers<VT_MONEY>(items, n, value, window, MoneySieve{value->money.value});
}

size_t scan_numeric(const Variant* items, size_t n, const Variant* value) {
  const NumberWindow window(value->numeric.value);
  return scan_numbers<VT_NUMERIC>(items, n, value, window, NumericSieve{window});
}

// A string: only string elements can match.
size_t scan_strings(const Variant* items, size_t n, const String& value, StringCompare mode) {
  const StringEquals equals(value, mode);
  for (size_t i = 0; i < n; ++i) {
    if (items[i].tag == VT_STRING && equals(items[i].string)) return i;
  }
  return n;
}

// Any other value: each element through variant_cmp.
size_t scan_any(const Variant* items, size_t n, const Variant* value, const VmStack* stack) {
  for (size_t i = 0; i < n; ++i) {
    const Variant* item = items + i;
    if (!variant_tags_comparable(item->tag, value->tag)) continue;
    bool null_seen = false;
    int r;
    try {
      r = variant_cmp(item, value, &null_seen, stack);
    } catch (const RuntimeError& e) {
      if (e.code == kErrOperandTypeMismatch) continue;
      throw;
    }
    if (!null_seen && cmp_eq(r)) return i;
  }
  return n;
}

// Makes the by-reference argument an array of rows x cols and returns it.
Array* dimension_argument(VmStack* stack, size_t n, size_t rows, size_t cols) {
  return Param(stack, n)->dimension(stack, rows, cols);
}

void set_string_utf8(Variant* v, const std::string& text) {
  v->set_string(String(text.data(), text.size(), Charset::utf8));
}

}  // namespace

// ARRAY(v1, ..., vn): a one-dimensional array of copies of the arguments.
void bi_array(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc == 0) throw RuntimeError(kErrInvalidArgument);
  Array fresh(argc);
  try {
    for (size_t i = 1; i <= argc; ++i) fresh.write(stack, i)->set_variant(argument_value(stack, i));
    result->set_array(fresh);
  } catch (...) {
    fresh.release(stack);
    throw;
  }
  fresh.release(stack);
}

// ALEN(a [, which]): 0 or absent elements, 1 rows, 2 columns (0 for one dimension).
void bi_alen(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  const Array* a = array_argument(stack, 1);
  switch (optional_long(stack, argc, 2, 0)) {
    case 0:
      result->set_integer(a->count());
      return;
    case 1:
      result->set_integer(a->rows());
      return;
    case 2:
      result->set_integer(a->columns());
      return;
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
}

// AELEMENT(a, row [, column]): the element number of (row, column); without a column the row is
// checked against the rows and returned.
void bi_aelement(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  const Array* a = array_argument(stack, 1);
  long row = long_argument(stack, 2);
  bool with_column = has_argument(stack, argc, 3);
  long column = with_column ? long_argument(stack, 3) : 0;
  if (with_column && a->columns() == 0) throw RuntimeError(kErrInvalidArrayDimensions);
  if (row < 1 || (with_column && column < 1)) throw RuntimeError(kErrSubscriptOutOfRange);
  size_t n = with_column ? a->element_number(static_cast<size_t>(row), static_cast<size_t>(column))
                         : a->check_row(static_cast<size_t>(row));
  result->set_integer(n);
}

// ASUBSCRIPT(a, n, which): the row (1) or the column (2) of element n.
void bi_asubscript(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 3) throw RuntimeError(kErrInvalidArgument);
  const Array* a = array_argument(stack, 1);
  long n = long_argument(stack, 2);
  long which = long_argument(stack, 3);
  if (which != 1 && which != 2) throw RuntimeError(kErrInvalidArgument);
  if (n < 1) throw RuntimeError(kErrSubscriptOutOfRange);
  size_t element = static_cast<size_t>(n);
  result->set_integer(which == 1 ? a->asubscript_row(element) : a->asubscript_column(element));
}

// ADEL(@a, n): deletes row n (element n of a one-dimensional array); what follows moves up and
// the last row becomes .F.; the size stays.
void bi_adel(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  PropertyInPlace in_place(stack, 1);
  Array* a = array_argument(stack, 1);
  long n = long_argument(stack, 2);
  size_t c = a->columns() != 0 ? a->columns() : 1;
  size_t first = 0;
  if (n < 1 || __builtin_mul_overflow(static_cast<size_t>(n) - 1, c, &first) || first >= a->count()) {
    throw RuntimeError(kErrSubscriptOutOfRange);
  }
  // The row's elements go, the rest move up in one step and the last row becomes .F..
  array_remove_items(stack, a, first + 1, c);
  in_place.finish();
  result->set_true();
}

// ACOPY(src, @dst [, start [, count [, dststart]]]): copies elements one by one while both
// indexes stay inside their arrays; a count of -1 copies to the end. A target that is no array is
// first dimensioned like the source. The result is the number copied.
void bi_acopy(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  PropertyInPlace in_place(stack, 2);
  const Array* src = array_argument(stack, 1);
  Variant* target = argument_value(stack, 2);
  long start = optional_long(stack, argc, 3, 1);
  long count = optional_long(stack, argc, 4, static_cast<long>(src->count()));
  long dststart = optional_long(stack, argc, 5, 1);
  if (start < 1 || dststart < 1) throw RuntimeError(kErrSubscriptOutOfRange);
  if (count < -1) throw RuntimeError(kErrInvalidArgument);
  if (target->tag != VT_ARRAY) target->dimension(stack, src->rows(), src->columns());
  Array* dst = static_cast<Array*>(*target);
  // The source argument shares its block with the caller's variable; writing the target copies
  // it first when both are the same array, so the source reads stay as they were.
  const size_t si = static_cast<size_t>(start);
  const size_t di = static_cast<size_t>(dststart);
  size_t copied = 0;
  if (si <= src->count() && di <= dst->count()) {
    copied = std::min(src->count() - si + 1, dst->count() - di + 1);
    if (count != -1) copied = std::min(copied, static_cast<size_t>(count));
  }
  array_copy_items(stack, *src, si, dst, di, copied);
  in_place.finish();
  result->set_integer(copied);
}

// ASCAN(a, value [, start]): the first element from start on that compares equal to value, 0 when
// none does. Elements of a type that cannot be compared with the value are passed over.
void bi_ascan(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc > 3) throw RuntimeError(kErrNotAvailable);
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  const Array* a = array_argument(stack, 1);
  const Variant* value = argument_value(stack, 2);
  long start = optional_long(stack, argc, 3, 1);
  if (start < 1) start = 1;
  const size_t count = a->count();
  const size_t first = static_cast<size_t>(start);
  if (first > count) {
    result->set_integer(0);
    return;
  }
  const Variant* items = a->read(first);
  const size_t n = count - first + 1;
  size_t found;
  switch (value->tag) {
    case VT_INTEGER:
      found = scan_integer(items, n, value);
      break;
    case VT_NUMERIC:
      found = scan_numeric(items, n, value);
      break;
    case VT_MONEY:
      found = scan_money(items, n, value);
      break;
    case VT_STRING:
      found = scan_strings(items, n, value->string, string_compare_mode(stack));
      break;
    default:
      found = scan_any(items, n, value, stack);
      break;
  }
  result->set_integer(found == n ? 0 : first + found);
}

// ASORT(@a [, start]): the array ascending from start on (nulls first, equal keys in their
// order). A two-dimensional array moves whole rows, keyed by the column of the start element,
// from the start element's row on. When a comparison fails the array is as it was.
void bi_asort(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  PropertyInPlace in_place(stack, 1);
  Variant* target = argument_value(stack, 1);
  const Array* a = static_cast<const Array*>(*target);
  long start = optional_long(stack, argc, 2, 1);
  if (start < 1) start = 1;
  const size_t count = a->count();
  const size_t columns = a->columns();
  const size_t width = columns != 0 ? columns : 1;
  const size_t rows = count / width;
  const size_t s = static_cast<size_t>(start);

  // The sorted stretch: rows first_row .. rows (0-based), keyed by column key (0-based).
  size_t first_row = rows;
  size_t key = 0;
  if (s <= count) {
    first_row = (s - 1) / width;
    key = (s - 1) % width;
  }
  std::vector<size_t> order = sorted_rows(a, first_row, rows, width, key, stack);

  // The rows change places where they stand; a block shared with another array is copied first,
  // so that the other keeps the old order.
  Array* sorted = static_cast<Array*>(*target);
  if (!order.empty()) {
    sorted->shm_cow_on_demand(stack);
    permute_rows(const_cast<array_block_st*>(sorted->block())->items, width, first_row, &order);
  }
  in_place.finish();
  result->set_integer(1);
}

// AERROR(@a): the stack's error list, one row of seven values per entry.
void bi_aerror(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  // A copy: releasing the old array may run DESTROY code that records errors of its own.
  std::vector<Error> errors = stack->errors;
  if (!errors.empty()) {
    Array* a = dimension_argument(stack, 1, errors.size(), 7);
    for (size_t i = 0; i < errors.size(); ++i) {
      const Error& e = errors[i];
      const Variant* values[7] = {&e.number, &e.message, &e.detail, &e.value4, &e.value5, &e.value6, &e.value7};
      for (size_t c = 0; c < 7; ++c) a->write(stack, i + 1, c + 1)->set_variant(values[c]);
    }
  }
  result->set_integer(errors.size());
}

// ALISTALLERRORS(@a): the error table by ascending number, two columns (number, message).
void bi_alistallerrors(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  const error_st* rows = nullptr;
  int n = get_list_of_errors(&rows);
  std::map<uint32_t, const char*> by_number;
  for (int i = 0; i < n; ++i) by_number.emplace(rows[i].code, rows[i].message);  // the first wins
  if (n > 0) {
    Array* a = dimension_argument(stack, 1, static_cast<size_t>(n), 2);
    size_t row = 1;
    for (const auto& [code, message] : by_number) {
      a->write(stack, row, 1)->set_integer(static_cast<long>(code));
      set_string_utf8(a->write(stack, row, 2), message);
      ++row;
    }
  }
  result->set_integer(n);
}

// ASTACKINFO(@a): the call stack from the running frame outward, six columns (level, module,
// program, module, line, null).
void bi_astackinfo(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  struct Row {
    String module;
    String program;
    uint32_t line;
  };
  std::vector<Row> rows;
  for (const VmFrame* f = stack->frame; f != nullptr; f = f->previous) {
    Row row{String(""), String(""), 0};
    if (f->program != nullptr) {
      const Module* m = f->program->owner_module();
      if (m != nullptr && vm_module_name != nullptr) row.module = vm_module_name(m);
      row.program = f->program->name();
      const DebugInfo* debug = f->program->debug_info();
      document_location_st loc{};
      if (debug != nullptr && debug->location_of(f->position, &loc)) row.line = loc.begin_line;
    }
    rows.push_back(row);
  }
  if (!rows.empty()) {
    Array* a = dimension_argument(stack, 1, rows.size(), 6);
    for (size_t i = 0; i < rows.size(); ++i) {
      a->write(stack, i + 1, 1)->set_integer(i + 1);
      a->write(stack, i + 1, 2)->set_string(rows[i].module);
      a->write(stack, i + 1, 3)->set_string(rows[i].program);
      a->write(stack, i + 1, 4)->set_string(rows[i].module);
      a->write(stack, i + 1, 5)->set_integer(static_cast<unsigned long>(rows[i].line));
      a->write(stack, i + 1, 6)->set_null();
    }
  }
  result->set_integer(rows.size());
}

// AENV(@a): the environment the host passed, by name, two columns (name, value).
void bi_aenv(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  RuntimeVmState* runtime = runtime_vm(stack);
  std::list<std::pair<String, String>> entries;
  if (runtime != nullptr) entries = runtime->platform.environment.entries();
  if (!entries.empty()) {
    Array* a = dimension_argument(stack, 1, entries.size(), 2);
    size_t row = 1;
    for (const auto& [name, value] : entries) {
      a->write(stack, row, 1)->set_string(name);
      a->write(stack, row, 2)->set_string(value);
      ++row;
    }
  }
  result->set_integer(entries.size());
}

// ACHARSET(@a): the names of the supported character sets, one column.
void bi_acharset(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  std::vector<std::string> names;
  list_supported_charset(
      &names, [](void* ctx, const char* name) { static_cast<std::vector<std::string>*>(ctx)->push_back(name); });
  if (!names.empty()) {
    Array* a = dimension_argument(stack, 1, names.size(), 1);
    for (size_t i = 0; i < names.size(); ++i) set_string_utf8(a->write(stack, i + 1, 1), names[i]);
  }
  result->set_integer(names.size());
}

// AINSTANCE(@a, class): the live instances of the class made through the language, one element
// each. An unknown class leaves the array alone and gives .F..
void bi_ainstance(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  Class* cls = getclass(stack, string_argument(stack, 2));
  if (cls == nullptr) {
    result->set_false();
    return;
  }
  std::vector<Variant> instances;
  std::vector<Variant> passed;  // holds taken on objects whose end has begun, given back after the lock
  struct Release {
    VmStack* stack;
    std::vector<Variant>* values;
    ~Release() {
      for (Variant& v : *values) {
        try {
          v.release(stack);
        } catch (...) {
        }
      }
    }
  } release{stack, &instances}, release_passed{stack, &passed};
  // An instance whose end is under way (or done) is left out: no value may revive it. A listed
  // object's control block is held by its holders, or by the release that tears it down until
  // the object has left the list, so under the list's lock it may be held once more. The strong
  // count is then raised in one step that refuses 0 (the last release has dropped it there); a
  // hold taken while the teardown runs (it keeps the count at 1 meanwhile) is given back once the
  // list's lock is dropped.
  cls->for_each_instance([&](Object* obj) {
    object_control_st* control = obj->control;
    if (control == nullptr) return;
    instances.emplace_back();  // the slots first: nothing may fail once the counts are taken
    passed.emplace_back();
    control->refs.fetch_add(1);
    if (object_ptr_base::increment_strong(control) == 0) {
      object_ptr_base::release_control(control);
      instances.pop_back();
      passed.pop_back();
      return;
    }
    const bool ending = control->destroying.load() != 0;
    Variant& value = ending ? passed.back() : instances.back();
    value.object = object_ptr_st{control, obj};  // takes over both counts
    value.tag = VT_OBJECT;
    if (ending) {
      instances.pop_back();
    } else {
      passed.pop_back();
    }
  });
  for (Variant& v : passed) v.release(stack);
  if (!instances.empty()) {
    Array* a = dimension_argument(stack, 1, instances.size(), 0);
    for (size_t i = 0; i < instances.size(); ++i) {
      Variant* element = a->write(stack, i + 1);
      element->release(stack);
      element->set_variant(&instances[i]);
    }
  }
  result->set_integer(instances.size());
}

// ALINES(@a, text [, flags [, separator, ...]]): the lines of the text. Flags: 1 trims each line,
// 4 leaves out empty lines, 16 keeps each line's separator; 2 and 8 are not available. Without
// separators the line ends are CR LF, LF CR and LF.
void bi_alines(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  String text = string_argument(stack, 2);
  long flags = 0;
  if (has_argument(stack, argc, 3)) {
    flags = int32_argument(stack, 3);
  }
  if (flags & 2) throw RuntimeError(kErrNotAvailable, String("alines parameter 3 flag 1 (force last empty)"));
  if (flags & 8) throw RuntimeError(kErrNotAvailable);

  static const char* const line_ends[] = {"\r\n", "\n\r", "\n"};
  std::vector<String> parse;  // keeps the separator texts alive while the scan runs
  std::vector<const_string_st> separators;
  if (argc >= 4) {
    if (argc - 3 > 23) throw RuntimeError(kErrNotAvailable, String("parsechar count > 23"));
    for (size_t i = 4; i <= argc; ++i) parse.push_back(string_argument(stack, i));
    for (const String& p : parse) separators.push_back(const_string_st{p.read(), p.end(), p.get_charset()});
  } else {
    for (const char* e : line_ends) {
      separators.push_back(const_string_st{e, e + std::char_traits<char>::length(e), Charset::ascii});
    }
  }

  std::list<String> pieces;
  text.explode(separators.data(), separators.size(), (flags & 16) != 0, &pieces);
  std::vector<String> lines;
  lines.reserve(pieces.size());
  for (String& piece : pieces) {
    if (flags & 1) piece.alltrim();
    if ((flags & 4) && piece.is_empty()) continue;
    lines.push_back(piece);
  }
  if (!lines.empty()) {
    Array* a = dimension_argument(stack, 1, lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i) a->write(stack, i + 1)->set_string(lines[i]);
  }
  result->set_integer(lines.size());
}

// DIMENSION(rows, [columns], var): (re)dimensions the variable (argument 3 is the variable or a
// reference to it) keeping elements by position; a null or missing column count makes it
// one-dimensional; 0 rows an empty array. The result is the array.
void bi_dimension(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 3) throw RuntimeError(kErrInvalidArgument);
  long rows = static_cast<long>(*Param(stack, 1));
  const Variant* columns = Param(stack, 2);
  long cols = is_null_argument(columns) ? 0 : static_cast<long>(*columns);
  // No rows at all gives an empty array (the old elements released).
  if (rows < 0 || cols < 0) throw RuntimeError(kErrInvalidArrayDimensions);
  Array* array = Param(stack, 3)->dimension(stack, static_cast<size_t>(rows), static_cast<size_t>(cols));
  result->set_array(*array);
}

}  // namespace qzbase
