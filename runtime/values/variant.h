// variant.h - internals of Variant shared inside the library.
//
// The class itself, its payload records and the member tables are in qzbase.h (plug-ins hold
// Variants); this header has what only the library uses.
#pragma once

#include <qzbase.h>

#include "values/array.h"
#include "values/object_ptr.h"

namespace qzbase {

// A private copy of a value that lives elsewhere under a lock (an object's property), for the
// references made of it: what is done through such a reference (an element written, the array
// sorted, moved up or redimensioned) is done to the copy, never to the stored value that other
// threads read meanwhile. The last reference to go hands the box to store_back, which puts the
// copy in place under the lock unless it is still the value taken.
struct reference_box_st {
  Variant value;
  Variant taken;  // a share of the value as taken, which keeps its payload from being reused
  std::atomic<uint64_t> refs{1};
  void (*store_back)(reference_box_st* box, VmStack* stack) = nullptr;
  void* holder = nullptr;  // for store_back: where the value lives
  size_t slot = 0;
};

// Makes the empty dst a reference to box->value with the given owner, as Variant::ref does, and
// hands it the box's first reference.
void make_box_reference(VmStack* stack, reference_box_st* box, Variant* dst, Object* owner);
// True while the box holds the very value taken (nothing was stored through its references).
bool box_unchanged(const reference_box_st* box);

// The tolerance within which a double counts as zero (EMPTY() and the comparisons
// use the same test).
inline constexpr double numeric_zero_tolerance = 4.440892098500626e-16;

inline bool numeric_is_zero(double value) {
  return value >= -numeric_zero_tolerance && value <= numeric_zero_tolerance;
}

}  // namespace qzbase
