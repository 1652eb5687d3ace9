// array.cpp - Array: element blocks, the read side, copy on write, writing and
// re-dimensioning.
#include "values/array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "base/fast_paths.h"
#include "values/release_nesting.h"

#if defined(QZ_USE_MIMALLOC)
#include <mimalloc.h>
#endif

namespace qzbase {

namespace {

#if defined(QZ_USE_MIMALLOC)
// Element storage of this size or more (one huge page) comes straight from the system, already
// zero and with its pages made present in one call. The allocator gives blocks this large their
// own mapping too, then writes zeros over all of it, one page fault at a time, which cost about as
// much as filling the array (two arrays of 10^5 elements took more time in faults than a program
// took for all else). Below this size its reuse of freed memory is the cheaper way (an array grown
// one DIMENSION at a time would map and unmap on every step; above it, growth by half as much again
// keeps the mappings few).
constexpr size_t mapped_items_bytes = size_t{2} << 20;

// A mapping of `bytes` straight from the system, zero and present. It starts on a huge-page
// boundary and asks for huge pages: filling a large array then costs a few dozen page faults
// instead of one per 4 KiB, which would be more than half the time of a fill. Where the system
// has no huge pages or cannot make the pages present ahead, they come one fault at a time.
Variant* map_zeroed(size_t bytes) {
  constexpr size_t huge = size_t{2} << 20;
  size_t span;
  if (__builtin_add_overflow(bytes, huge, &span)) return nullptr;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto first = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = (first + huge - 1) & ~(huge - 1);
  if (start > first) munmap(p, start - first);
  size_t tail = first + span - (start + bytes);
  if (tail != 0) munmap(reinterpret_cast<void*>(start + bytes), tail);
  auto* items = reinterpret_cast<void*>(start);
  madvise(items, bytes, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  madvise(items, bytes, MADV_POPULATE_WRITE);
#endif
  return static_cast<Variant*>(items);
}
#endif

// Zero-filled storage for n elements; null when it cannot be had.
Variant* items_alloc(size_t n) {
#if defined(QZ_USE_MIMALLOC)
  size_t bytes;
  if (__builtin_mul_overflow(n, sizeof(Variant), &bytes)) return nullptr;
  if (bytes >= mapped_items_bytes) return map_zeroed(bytes);
  return static_cast<Variant*>(mi_calloc(n, sizeof(Variant)));
#else
  return static_cast<Variant*>(std::calloc(n, sizeof(Variant)));
#endif
}

// Frees storage of items_alloc(capacity).
void items_free(Variant* items, size_t capacity) {
#if defined(QZ_USE_MIMALLOC)
  if (items != nullptr && capacity * sizeof(Variant) >= mapped_items_bytes) {
    munmap(items, capacity * sizeof(Variant));
    return;
  }
  mi_free(items);
#else
  (void)capacity;
  std::free(items);
#endif
}

// The room for an array that grows from `from` to `to` elements: half as much again as it had,
// so that an array grown one element at a time is copied a logarithmic number of times.
size_t grown_capacity(size_t from, size_t to) {
  size_t room = from + from / 2 + 4;
  room = std::min(room, array_max_elements());
  return std::max(room, to);
}

// Zero-filled storage for n elements with room for `room` (room >= n), or for n alone when that
// much cannot be had; null when not even n can. *capacity receives the room given.
Variant* items_alloc_with_room(size_t n, size_t room, size_t* capacity) {
  if (room > n) {
    if (Variant* items = items_alloc(room)) {
      *capacity = room;
      return items;
    }
  }
  *capacity = n;
  return n != 0 ? items_alloc(n) : nullptr;
}

// (row - 1) x columns + col, false when it does not fit a size_t.
bool element_index(size_t row, size_t columns, size_t col, size_t* n) {
  size_t base;
  if (__builtin_mul_overflow(row - 1, columns, &base)) return false;
  return !__builtin_add_overflow(base, col, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Element blocks
// ---------------------------------------------------------------------------------------------

size_t array_max_elements() {
  QZ_TRACE;
  // More elements than the machine has memory for could never be used; asking the allocator
  // for them is not even safe (allocators that reserve lazily succeed, sanitizers abort).
  static const size_t limit = [] {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    size_t by_address = SIZE_MAX / sizeof(Variant);
    if (pages <= 0 || page <= 0) return by_address;
    size_t bytes;
    if (__builtin_mul_overflow(static_cast<size_t>(pages), static_cast<size_t>(page), &bytes)) {
      return by_address;
    }
    return std::min(by_address, bytes / sizeof(Variant));
  }();
  return limit;
}

namespace {

// Every block is made here, with the room its items have. The items from n on are always empty,
// and every Array on the block counts at most n of them: a copy that grows into the spare room
// raises n (atomically: copies on other threads may grow too, and only one may claim an element).
struct array_block_room_st : array_block_st {
  size_t capacity;
};

array_block_room_st* room_of(array_block_st* block) { return static_cast<array_block_room_st*>(block); }

std::atomic_ref<size_t> counted(array_block_st* block) { return std::atomic_ref<size_t>(block->n); }

// A block of n empty elements with room for `room`; std::bad_alloc when not even n can be had.
array_block_st* block_new(size_t n, size_t room) {
  size_t capacity = 0;
  Variant* items = items_alloc_with_room(n, room, &capacity);
  if (items == nullptr && n != 0) throw std::bad_alloc();
  array_block_room_st* block;
  try {
    block = new array_block_room_st{{items, n, 1}, capacity};
  } catch (...) {
    items_free(items, capacity);
    throw;
  }
  return block;
}

}  // namespace

size_t array_block_capacity(const array_block_st* block) {
  QZ_TRACE;
  return static_cast<const array_block_room_st*>(block)->capacity;
}

array_block_st* array_block_new(size_t n) {
  QZ_TRACE;
  return block_new(n, n);
}

array_block_st* array_block_new_checked(size_t n) {
  QZ_TRACE;
  if (n > array_max_elements()) throw RuntimeError(kErrInvalidArrayDimensions);
  try {
    return array_block_new(n);
  } catch (const std::bad_alloc&) {
    throw RuntimeError(kErrInvalidArrayDimensions);
  }
}

namespace {

void release_block_items(void* item, VmStack* stack) {
  auto* block = static_cast<array_block_st*>(item);
  std::exception_ptr first;
  const size_t n = counted(block).load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    Variant& item = block->items[i];
    if (item.tag >= VT_STRING) {
      try {
        item.release(stack);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  items_free(block->items, room_of(block)->capacity);
  delete room_of(block);
  if (first) std::rethrow_exception(first);
}

}  // namespace

void array_block_release(array_block_st* block, VmStack* stack) {
  QZ_TRACE;
  // Arrays nested deeper than the release levels wait in the queue (no native recursion).
  if (release_nesting_exceeded()) {
    queue_release(&release_block_items, block, stack);
  } else {
    run_release(&release_block_items, block, stack);
  }
}

void array_block_release_ref(array_block_st* block, VmStack* stack) {
  QZ_TRACE;
  // The only reference needs no atomic step: no other holder is left to take a new one.
  if (array_block_unshared(block) || block->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    array_block_release(block, stack);
  }
}

// ---------------------------------------------------------------------------------------------
// Construction and release
// ---------------------------------------------------------------------------------------------

Array::Array(size_t n) : block_(nullptr), count_(n), columns_(0) {
  QZ_TRACE;
  block_ = array_block_new_checked(n);
}

Array::Array(size_t rows, size_t cols) : block_(nullptr), count_(0), columns_(cols) {
  QZ_TRACE;
  if (__builtin_mul_overflow(rows, cols, &count_)) throw RuntimeError(kErrInvalidArrayDimensions);
  block_ = array_block_new_checked(count_);
}

Array::Array(const Array& other) noexcept : block_(other.block_), count_(other.count_), columns_(other.columns_) {
  QZ_TRACE;
  if (block_ != nullptr) array_block_add_ref(block_);
}

Array::~Array() noexcept(false) {
  QZ_TRACE;
  if (block_ != nullptr) throw_assert_failed();
}

void Array::release(VmStack* stack) {
  QZ_TRACE;
  array_block_st* held = block_;
  if (held == nullptr) return;
  block_ = nullptr;
  array_block_release_ref(held, stack);
}

// ---------------------------------------------------------------------------------------------
// Read side
// ---------------------------------------------------------------------------------------------

const Variant* Array::read(size_t row, size_t col) const {
  QZ_TRACE;
  if (row == 0) throw RuntimeError(kErrInvalidArgument);
  if (col == 0) return read(row);
  size_t n;
  if (columns_ == 0) {
    if (__builtin_add_overflow(row, col - 1, &n)) throw RuntimeError(kErrSubscriptOutOfRange);
  } else if (col > columns_ || !element_index(row, columns_, col, &n)) {
    // As on the write side: a column beyond the columns would read an element of a later row.
    throw RuntimeError(kErrSubscriptOutOfRange);
  }
  return read(n);
}

size_t Array::element_number(size_t row, size_t col) const {
  QZ_TRACE;
  if (columns_ == 0) throw RuntimeError(kErrInvalidArrayDimensions);
  size_t n;
  if (row == 0 || col == 0 || col > columns_ || !element_index(row, columns_, col, &n) || n > count_) {
    throw RuntimeError(kErrSubscriptOutOfRange);
  }
  return n;
}

size_t Array::check_row(size_t n) const {
  QZ_TRACE;
  if (n == 0 || n > rows()) throw RuntimeError(kErrSubscriptOutOfRange);
  return n;
}

size_t Array::asubscript_row(size_t n) const {
  QZ_TRACE;
  if (n == 0 || n > count_) throw RuntimeError(kErrSubscriptOutOfRange);
  if (columns_ == 0) return n;
  return (n - 1) / columns_ + 1;
}

size_t Array::asubscript_column(size_t n) const {
  QZ_TRACE;
  if (n == 0 || n > count_) throw RuntimeError(kErrSubscriptOutOfRange);
  if (columns_ == 0) throw RuntimeError(kErrInvalidArrayDimensions);
  return (n - 1) % columns_ + 1;
}

// ---------------------------------------------------------------------------------------------
// Write side
// ---------------------------------------------------------------------------------------------

namespace {

// A copy of the first count elements of a block for a writer that shared it (an array sees only
// its own count of them; a grown array that shared the block may count more).
array_block_st* block_copy(const array_block_st* block, size_t count) {
  array_block_st* fresh = array_block_new(count);
  for (size_t i = 0; i < count; ++i) block->items[i].copy(&fresh->items[i]);
  return fresh;
}

}  // namespace

void Array::shm_cow_on_demand(VmStack* stack) {
  QZ_TRACE;
  if (block_ == nullptr || array_block_unshared(block_)) return;
  array_block_st* fresh = block_copy(block_, count_);
  array_block_st* shared = block_;
  block_ = fresh;
  array_block_release_ref(shared, stack);
}

Variant* Array::write(VmStack* stack, size_t n) {
  QZ_TRACE;
  shm_cow_on_demand(stack);
  if (n == 0 || n > count_) throw RuntimeError(kErrSubscriptOutOfRange);
  Variant* item = &block_->items[n - 1];
  item->release(stack);
  return item;
}

size_t Array::write_number(size_t row, size_t col) const {
  QZ_TRACE;
  if (row == 0) throw RuntimeError(kErrInvalidArgument);
  if (col == 0) return row;
  size_t n;
  if (columns_ == 0) {
    if (__builtin_add_overflow(row, col - 1, &n)) n = 0;
  } else if (col > columns_ || !element_index(row, columns_, col, &n)) {
    // A column beyond the array's columns would address an element of a later row.
    n = 0;
  }
  return n;
}

Variant* Array::write(VmStack* stack, size_t row, size_t col) {
  QZ_TRACE;
  // Copies on write first, then raises kErrSubscriptOutOfRange (1234) for n 0.
  return write(stack, write_number(row, col));
}

Variant* Array::write_deferred(size_t n, Variant* replaced, Variant* dropped) {
  QZ_TRACE;
  if (n == 0 || n > count_) throw RuntimeError(kErrSubscriptOutOfRange);
  if (!array_block_unshared(block_)) {
    array_block_st* fresh = block_copy(block_, count_);
    new (&dropped->array) Array();
    dropped->array.block_ = block_;
    dropped->array.count_ = count_;
    dropped->array.columns_ = columns_;
    dropped->tag = VT_ARRAY;
    block_ = fresh;
  }
  Variant* item = &block_->items[n - 1];
  *replaced = static_cast<Variant&&>(*item);
  return item;
}

Variant* Array::write_deferred(size_t row, size_t col, Variant* replaced, Variant* dropped) {
  QZ_TRACE;
  return write_deferred(write_number(row, col), replaced, dropped);
}

namespace {

// Moves the items [from, to) of a block whose only holder is the caller into a block of their
// own, leaving them empty, for the caller to release once the array is in its new shape.
array_block_st* take_items(array_block_st* block, size_t from, size_t to) {
  array_block_st* taken = array_block_new(to - from);
  std::memcpy(static_cast<void*>(taken->items), block->items + from, (to - from) * sizeof(Variant));
  std::memset(static_cast<void*>(block->items + from), 0, (to - from) * sizeof(Variant));
  return taken;
}

// Releases the blocks of values set aside (null ones skipped), all of them also when one throws;
// the first exception is raised again.
void release_set_aside(VmStack* stack, array_block_st* first_block, array_block_st* second_block) {
  std::exception_ptr first;
  for (array_block_st* b : {first_block, second_block}) {
    if (b == nullptr) continue;
    try {
      array_block_release(b, stack);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

void array_remove_items(VmStack* stack, Array* a, size_t first, size_t width) {
  QZ_TRACE;
  const size_t count = a->count();
  if (width == 0 || first == 0 || first > count || width > count - first + 1) throw_assert_failed();
  a->shm_cow_on_demand(stack);
  array_block_st* b = const_cast<array_block_st*>(a->block());
  array_block_st* removed = take_items(b, first - 1, first - 1 + width);
  Variant* at = b->items + (first - 1);
  const size_t after = count - (first - 1) - width;
  std::memmove(static_cast<void*>(at), at + width, after * sizeof(Variant));
  std::memset(static_cast<void*>(at + after), 0, width * sizeof(Variant));
  array_block_release(removed, stack);
}

void array_copy_items(VmStack* stack, const Array& src, size_t from, Array* dst, size_t to, size_t count) {
  QZ_TRACE;
  if (count == 0) return;
  if (from == 0 || to == 0 || from > src.count() || count > src.count() - from + 1 || to > dst->count() ||
      count > dst->count() - to + 1) {
    throw_assert_failed();
  }
  dst->shm_cow_on_demand(stack);
  array_block_st* source_copy = nullptr;
  const Variant* source = src.block()->items + (from - 1);
  if (src.block() == dst->block()) {
    source_copy = array_block_new(count);
    for (size_t k = 0; k < count; ++k) source[k].copy(&source_copy->items[k]);
    source = source_copy->items;
  }
  Variant* target = dst->block()->items + (to - 1);
  size_t owned = 0;
  for (size_t k = 0; k < count; ++k) owned += target[k].tag >= VT_STRING;
  array_block_st* replaced = nullptr;
  if (owned != 0) {
    try {
      replaced = array_block_new(owned);
    } catch (...) {
      release_set_aside(stack, source_copy, nullptr);
      throw;
    }
  }
  if (owned == 0 && fast_paths_on()) {
    // Nothing in the target to release: stretches whose source elements own nothing either (a
    // copy of such an element is its bytes) move as bytes, the others element by element.
    constexpr size_t kStretch = 256;
    for (size_t k = 0; k < count; k += kStretch) {
      const size_t n = std::min(kStretch, count - k);
      uint8_t tags = 0;
      for (size_t j = 0; j < n; ++j) tags |= source[k + j].tag;
      if (tags < 8) {
        std::memcpy(static_cast<void*>(target + k), source + k, n * sizeof(Variant));
        continue;
      }
      for (size_t j = k; j < k + n; ++j) {
        target[j].tag = VT_FALSE;
        source[j].copy(&target[j]);
      }
    }
    release_set_aside(stack, source_copy, nullptr);
    return;
  }
  size_t r = 0;
  for (size_t k = 0; k < count; ++k) {
    Variant& item = target[k];
    if (item.tag >= VT_STRING) {
      std::memcpy(static_cast<void*>(&replaced->items[r++]), &item, sizeof(Variant));
    }
    item.tag = VT_FALSE;
    source[k].copy(&item);
  }
  release_set_aside(stack, source_copy, replaced);
}

// ---------------------------------------------------------------------------------------------
// Variant: dimensioning and storing
// ---------------------------------------------------------------------------------------------

namespace {

// Gives the array of block b (counting count_now elements) count elements in place, where the
// block is the caller's alone; the elements past the new count are handed back in *taken (null
// when none) for the caller to release once the array has its new shape. std::bad_alloc when
// storage cannot be had, nothing changed then.
void resize_unshared(array_block_st* b, size_t count_now, size_t count, array_block_st** taken) {
  array_block_room_st* r = room_of(b);
  const size_t high = counted(b).load(std::memory_order_relaxed);
  *taken = nullptr;
  if (count > r->capacity) {
    size_t capacity = 0;
    Variant* items = items_alloc_with_room(count, grown_capacity(count_now, count), &capacity);
    if (items == nullptr) throw std::bad_alloc();
    if (high != 0) std::memcpy(static_cast<void*>(items), b->items, high * sizeof(Variant));
    items_free(b->items, r->capacity);
    b->items = items;
    r->capacity = capacity;
  } else if (count < high) {
    *taken = take_items(b, count, high);
    // Storage left mostly empty is given back.
    if (count < r->capacity / 4) {
      Variant* items = count != 0 ? items_alloc(count) : nullptr;
      if (items != nullptr || count == 0) {
        if (count != 0) std::memcpy(static_cast<void*>(items), b->items, count * sizeof(Variant));
        items_free(b->items, r->capacity);
        b->items = items;
        r->capacity = count;
      }
    }
  }
  counted(b).store(count, std::memory_order_relaxed);
}

// Whether an array of count_now elements on the shared block b may grow to count in place: from
// the block's last counted element on, into its spare room, and only for the one holder that
// claims the new elements first. The others' elements stay as they are.
bool grow_shared(array_block_st* b, size_t count_now, size_t count) {
  if (count <= count_now || count > room_of(b)->capacity) return false;
  size_t expected = count_now;
  return counted(b).compare_exchange_strong(expected, count, std::memory_order_acq_rel);
}

}  // namespace

Array* Variant::dimension(VmStack* stack, size_t rows, size_t cols) {
  QZ_TRACE;
  Variant* v = tag == VT_REFERENCE ? reference.target : this;
  size_t count = rows;
  if (cols != 0 && __builtin_mul_overflow(rows, cols, &count)) throw RuntimeError(kErrInvalidArrayDimensions);
  if (count > array_max_elements()) throw RuntimeError(kErrInvalidArrayDimensions);

  const bool was_array = v->tag == VT_ARRAY && v->array.block_ != nullptr;
  const size_t oc = was_array && v->array.columns_ ? v->array.columns_ : 1;
  const size_t nc = cols ? cols : 1;
  // Rows of the same width keep every element at its number: the array changes where it stands
  // when it can.
  if (was_array && oc == nc) {
    Array& a = v->array;
    if (array_block_unshared(a.block_) && fast_paths_on()) {
      array_block_st* taken = nullptr;
      try {
        resize_unshared(a.block_, a.count_, count, &taken);
      } catch (const std::bad_alloc&) {
        throw RuntimeError(kErrInvalidArrayDimensions);
      }
      a.count_ = count;
      a.columns_ = cols;
      // A DESTROY that the elements let go of run finds the array complete.
      if (taken != nullptr) array_block_release(taken, stack);
      return &a;
    }

    if (fast_paths_on() && grow_shared(a.block_, a.count_, count)) {
      a.count_ = count;
      a.columns_ = cols;
      return &a;
    }
  }

  array_block_st* fresh;
  if (was_array && count > v->array.count_ && oc == nc) {
    // A shared array growing: its copy gets room to grow further.
    try {
      fresh = block_new(count, grown_capacity(v->array.count_, count));
    } catch (const std::bad_alloc&) {
      throw RuntimeError(kErrInvalidArrayDimensions);
    }
  } else {
    fresh = array_block_new_checked(count);
  }

  if (count != 0 && was_array) {
    const Array& old = v->array;
    size_t keep = std::min(oc, nc);
    const Variant* from = old.block_->items;
    Variant* to = fresh->items;
    // Row r (0-based) is carried over while its first element exists in both arrays.
    for (size_t r = 0; r * oc < old.count_ && r * nc < count; ++r) {
      for (size_t c = 0; c < keep; ++c) {
        size_t o = r * oc + c;
        size_t n = r * nc + c;
        if (o >= old.count_ || n >= count) break;
        from[o].copy(&to[n]);
      }
    }
  }

  // The new array is in place before the old value goes, so that a DESTROY raised while the old
  // elements are released leaves the variable dimensioned.
  Variant old;
  for (int i = 0; i < 4; ++i) old.raw_[i] = v->raw_[i];
  old.tag = v->tag;
  v->tag = VT_FALSE;
  new (&v->array) Array();
  v->array.block_ = fresh;
  v->array.count_ = count;
  v->array.columns_ = cols;
  v->tag = VT_ARRAY;
  old.release(stack);
  return &v->array;
}

void Variant::store_recursive(VmStack* stack, const Variant* value) {
  QZ_TRACE;
  Variant copy(*value);  // the value may live inside what is overwritten
  Variant* v = tag == VT_REFERENCE ? reference.target : this;
  if (v->tag == VT_ARRAY) {
    Array& a = v->array;
    for (size_t n = 1; n <= a.count(); ++n) copy.copy(a.write(stack, n));
    return;
  }
  // The new value goes in before the old one is released: a DESTROY that raises finds the store
  // done.
  Variant old(static_cast<Variant&&>(*v));
  *v = static_cast<Variant&&>(copy);
  old.release(stack);
}

}  // namespace qzbase
