// array.h - element blocks of Array, shared with Variant.
#pragma once

#include <qzbase.h>

namespace qzbase {

// A block of n zero-filled (empty) elements with refcount 1 and no spare room. std::bad_alloc when
// the storage cannot be had. Blocks are made and freed only here (they carry their room).
array_block_st* array_block_new(size_t n);
// The same for a new array's size: kErrInvalidArrayDimensions (230) when n elements are more than
// the machine's memory could hold or the storage cannot be allocated.
array_block_st* array_block_new_checked(size_t n);
// Releases every element with tag 10 or more with the stack, then frees the items and the block.
// When releases throw, the rest are still released and the block freed; the first exception is
// raised again.
void array_block_release(array_block_st* block, VmStack* stack);
inline void array_block_add_ref(array_block_st* block) { block->refcount.fetch_add(1, std::memory_order_relaxed); }
// refcount - 1; the last reference releases the block.
void array_block_release_ref(array_block_st* block, VmStack* stack);
// True when the caller's reference is the block's only one, so that it may write in place: the
// other holders' last reads of it (on any thread) are over.
__attribute__((always_inline)) inline bool array_block_unshared(const array_block_st* block) {
  return block->refcount.load(std::memory_order_acquire) == 1;
}

// The number of elements the block has room for (its items from n on are empty).
size_t array_block_capacity(const array_block_st* block);

// The largest element count a new array may have.
size_t array_max_elements();

// Element n (1-based) of an array whose block nothing else shares, when it holds a plain value
// (tag below 10): Array::write would neither copy the block nor release anything, so the caller
// may store a value into it directly. Null otherwise (shared block, n out of range, an element
// that owns a resource): the caller takes the full way. Kept inline: it is the interpreter's
// fast way for a[i] = x.
__attribute__((always_inline)) inline Variant* array_plain_item_for_write(const Array& a, size_t n) {
  const array_block_st* b = a.block();
  if (b == nullptr || !array_block_unshared(b) || n - 1 >= a.count()) return nullptr;
  Variant* item = b->items + (n - 1);
  return item->tag < VT_STRING ? item : nullptr;
}

// Removes the `width` elements from element `first` on (1-based; first + width - 1 <= count),
// moving the elements after them forward in one step; the last `width` elements become empty. The
// block is made private first. The removed values are released with the stack once the array is
// in its new state, so that a DESTROY they run finds it complete.
void array_remove_items(VmStack* stack, Array* a, size_t first, size_t width);

// Copies `count` elements of src from element `from` on over those of dst from element `to` on
// (1-based; the caller keeps both ranges inside their arrays). dst's block is made private
// first; when src is dst itself, every element is read before any is overwritten. The values
// replaced are released with the stack once every element is copied.
void array_copy_items(VmStack* stack, const Array& src, size_t from, Array* dst, size_t to, size_t count);

}  // namespace qzbase
