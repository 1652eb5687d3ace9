// collation_registry.cpp - the 77 collation records and the collation cache.
//
// The cache is a slot per record row (the first row of each COLID), read without a lock and filled
// under a mutex, so two threads that look up an uncached COLID at the same moment get one object.
// Everything here is constant-initialized (the record table, the atomic slots, the mutex), so the
// registry may be used from a library constructor before any dynamic initializer has run.
#include <atomic>
#include <mutex>

#include "values/charset_registry.h"
#include "values/collation.h"

namespace qzbase {

// Row order matters in two ways: a row's index is its cache slot in g_slots, and
// GetCollationFromGroup returns the first row that matches both code page and group. Each mapped
// factory is instantiated with its table's size in bytes, and the factory divides that by
// sizeof(collation_entry_st) to get the row count (a 264-row table gives 264). Machine rows build
// a Generic_Machine_Coll through generic_collation_factory, which passes ' ' as the pad and 1 as
// the width.
const collation_st collation_table[kCollationTableSize] = {
    {1, "unicode_machine", 39, 0, &generic_collation_factory<Unicode_Machine>},
    {1002, "unicode_machine_ci", 39, 0, &generic_collation_factory<Unicode_Machine_CI>},
    {3, "ibm_437_machine", 437, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {16003, "ibm_437_dutch_ci", 437, 16,
     &mapped_collation_factory<sizeof(codepage_437_dutch_ci_table), codepage_437_dutch_ci_table>},
    {2003, "ibm_437_general_ci", 437, 2,
     &mapped_collation_factory<sizeof(codepage_437_general_ci_table), codepage_437_general_ci_table>},
    {4003, "ibm_437_german_ci", 437, 4,
     &mapped_collation_factory<sizeof(codepage_437_german_ci_table), codepage_437_german_ci_table>},
    {7003, "ibm_437_iceland_ci", 437, 7,
     &mapped_collation_factory<sizeof(codepage_437_iceland_ci_table), codepage_437_iceland_ci_table>},
    {8003, "ibm_437_nordan_ci", 437, 8,
     &mapped_collation_factory<sizeof(codepage_437_nordan_ci_table), codepage_437_nordan_ci_table>},
    {15003, "ibm_437_spanish_ci", 437, 15,
     &mapped_collation_factory<sizeof(codepage_437_spanish_ci_table), codepage_437_spanish_ci_table>},
    {9003, "ibm_437_swefin_ci", 437, 9,
     &mapped_collation_factory<sizeof(codepage_437_swefin_ci_table), codepage_437_swefin_ci_table>},
    {5, "qz_620_machine", 620, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2005, "qz_620_general_ci", 620, 2,
     &mapped_collation_factory<sizeof(codepage_620_general_ci_table), codepage_620_general_ci_table>},
    {5005, "qz_620_polish_ci", 620, 5,
     &mapped_collation_factory<sizeof(codepage_620_polish_ci_table), codepage_620_polish_ci_table>},
    {4, "ibm_737_machine", 737, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {3004, "ibm_737_greek_ci", 737, 3,
     &mapped_collation_factory<sizeof(codepage_737_greek_ci_table), codepage_737_greek_ci_table>},
    {6, "ibm_850_machine", 850, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {16006, "ibm_850_dutch_ci", 850, 16,
     &mapped_collation_factory<sizeof(codepage_850_dutch_ci_table), codepage_850_dutch_ci_table>},
    {2006, "ibm_850_general_ci", 850, 2,
     &mapped_collation_factory<sizeof(codepage_850_general_ci_table), codepage_850_general_ci_table>},
    {7006, "ibm_850_iceland_ci", 850, 7,
     &mapped_collation_factory<sizeof(codepage_850_iceland_ci_table), codepage_850_iceland_ci_table>},
    {8006, "ibm_850_nordan_ci", 850, 8,
     &mapped_collation_factory<sizeof(codepage_850_nordan_ci_table), codepage_850_nordan_ci_table>},
    {15006, "ibm_850_spanish_ci", 850, 15,
     &mapped_collation_factory<sizeof(codepage_850_spanish_ci_table), codepage_850_spanish_ci_table>},
    {9006, "ibm_850_swefin_ci", 850, 9,
     &mapped_collation_factory<sizeof(codepage_850_swefin_ci_table), codepage_850_swefin_ci_table>},
    {7, "ibm_852_machine", 852, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2007, "ibm_852_general_ci", 852, 2,
     &mapped_collation_factory<sizeof(codepage_852_general_ci_table), codepage_852_general_ci_table>},
    {8, "ibm_857_machine", 857, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2008, "ibm_857_general_ci", 857, 2,
     &mapped_collation_factory<sizeof(codepage_857_general_ci_table), codepage_857_general_ci_table>},
    {6008, "ibm_857_turkish_ci", 857, 6,
     &mapped_collation_factory<sizeof(codepage_857_turkish_ci_table), codepage_857_turkish_ci_table>},
    {9, "ibm_861_machine", 861, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2009, "ibm_861_general_ci", 861, 2,
     &mapped_collation_factory<sizeof(codepage_861_general_ci_table), codepage_861_general_ci_table>},
    {7009, "ibm_861_iceland_ci", 861, 7,
     &mapped_collation_factory<sizeof(codepage_861_iceland_ci_table), codepage_861_iceland_ci_table>},
    {10, "ibm_865_machine", 865, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2010, "ibm_865_general_ci", 865, 2,
     &mapped_collation_factory<sizeof(codepage_865_general_ci_table), codepage_865_general_ci_table>},
    {8010, "ibm_865_nordan_ci", 865, 8,
     &mapped_collation_factory<sizeof(codepage_865_nordan_ci_table), codepage_865_nordan_ci_table>},
    {9010, "ibm_865_swefin_ci", 865, 9,
     &mapped_collation_factory<sizeof(codepage_865_swefin_ci_table), codepage_865_swefin_ci_table>},
    {11, "ibm_866_machine", 866, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {10011, "ibm_866_russian_ci", 866, 10,
     &mapped_collation_factory<sizeof(codepage_866_russian_ci_table), codepage_866_russian_ci_table>},
    {12, "windows_874_machine", 874, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {13, "qz_895_machine", 895, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2013, "qz_895_general_ci", 895, 2,
     &mapped_collation_factory<sizeof(codepage_895_general_ci_table), codepage_895_general_ci_table>},
    {12013, "qz_895_czech_ci", 895, 12,
     &mapped_collation_factory<sizeof(codepage_895_czech_ci_table), codepage_895_czech_ci_table>},
    {13013, "qz_895_slovak_ci", 895, 13,
     &mapped_collation_factory<sizeof(codepage_895_slovak_ci_table), codepage_895_slovak_ci_table>},
    {14, "windows_932_machine", 932, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {15, "windows_936_machine", 936, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {16, "windows_949_machine", 949, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {17, "windows_950_machine", 950, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {18, "windows_1250_machine", 1250, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2018, "windows_1250_general_ci", 1250, 2,
     &mapped_collation_factory<sizeof(codepage_1250_general_ci_table), codepage_1250_general_ci_table>},
    {5018, "windows_1250_polish_ci", 1250, 5,
     &mapped_collation_factory<sizeof(codepage_1250_polish_ci_table), codepage_1250_polish_ci_table>},
    {12018, "windows_1250_czech_ci", 1250, 12,
     &mapped_collation_factory<sizeof(codepage_1250_czech_ci_table), codepage_1250_czech_ci_table>},
    {13018, "windows_1250_slovak_ci", 1250, 13,
     &mapped_collation_factory<sizeof(codepage_1250_slovak_ci_table), codepage_1250_slovak_ci_table>},
    {14018, "windows_1250_hungary_ci", 1250, 14,
     &mapped_collation_factory<sizeof(codepage_1250_hungary_ci_table), codepage_1250_hungary_ci_table>},
    {19, "windows_1251_machine", 1251, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {10019, "windows_1251_russian_ci", 1251, 10,
     &mapped_collation_factory<sizeof(codepage_1251_russian_ci_table), codepage_1251_russian_ci_table>},
    {20, "windows_1252_machine", 1252, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2020, "windows_1252_general_ci", 1252, 2,
     &mapped_collation_factory<sizeof(codepage_1252_general_ci_table), codepage_1252_general_ci_table>},
    {4020, "windows_1252_german_ci", 1252, 4,
     &mapped_collation_factory<sizeof(codepage_1252_german_ci_table), codepage_1252_german_ci_table>},
    {8020, "windows_1252_nordan_ci", 1252, 8,
     &mapped_collation_factory<sizeof(codepage_1252_nordan_ci_table), codepage_1252_nordan_ci_table>},
    {15020, "windows_1252_spanish_ci", 1252, 15,
     &mapped_collation_factory<sizeof(codepage_1252_spanish_ci_table), codepage_1252_spanish_ci_table>},
    {9020, "windows_1252_swefin_ci", 1252, 9,
     &mapped_collation_factory<sizeof(codepage_1252_swefin_ci_table), codepage_1252_swefin_ci_table>},
    {21, "windows_1253_machine", 1253, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {3021, "windows_1253_greek_ci", 1253, 3,
     &mapped_collation_factory<sizeof(codepage_1253_greek_ci_table), codepage_1253_greek_ci_table>},
    {22, "windows_1254_machine", 1254, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2022, "windows_1254_general_ci", 1254, 2,
     &mapped_collation_factory<sizeof(codepage_1254_general_ci_table), codepage_1254_general_ci_table>},
    {6022, "windows_1254_turkish_ci", 1254, 6,
     &mapped_collation_factory<sizeof(codepage_1254_turkish_ci_table), codepage_1254_turkish_ci_table>},
    {23, "windows_1255_machine", 1255, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {24, "windows_1256_machine", 1256, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {25, "mac_10000_machine", 10000, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {16025, "mac_10000_dutch_ci", 10000, 16,
     &mapped_collation_factory<sizeof(codepage_10000_dutch_ci_table), codepage_10000_dutch_ci_table>},
    {2025, "mac_10000_general_ci", 10000, 2,
     &mapped_collation_factory<sizeof(codepage_10000_general_ci_table), codepage_10000_general_ci_table>},
    {4025, "mac_10000_german_ci", 10000, 4,
     &mapped_collation_factory<sizeof(codepage_10000_german_ci_table), codepage_10000_german_ci_table>},
    {8025, "mac_10000_nordan_ci", 10000, 8,
     &mapped_collation_factory<sizeof(codepage_10000_nordan_ci_table), codepage_10000_nordan_ci_table>},
    {15025, "mac_10000_spanish_ci", 10000, 15,
     &mapped_collation_factory<sizeof(codepage_10000_spanish_ci_table), codepage_10000_spanish_ci_table>},
    {9025, "mac_10000_swefin_ci", 10000, 9,
     &mapped_collation_factory<sizeof(codepage_10000_swefin_ci_table), codepage_10000_swefin_ci_table>},
    {26, "mac_10006_machine", 10006, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {27, "mac_10007_machine", 10007, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {28, "mac_10029_machine", 10029, 1, &generic_collation_factory<Generic_Machine_Coll>},
    {2, "utf8_machine", 65001, 1, &generic_collation_factory<Generic_Machine_Coll>},
};

namespace {

// Each slot is null until its row's collation is first requested, and it then owns the object made
// by that row's factory until __cleanup_collations deletes it. Because the slots are constinit and
// zero-initialized, lookups made before dynamic initialization see empty slots.
constinit std::atomic<Collation*> g_slots[kCollationTableSize] = {};
// Serializes every slot fill and both start-up and unload; readers on the fast path never take it.
constinit std::mutex g_mutex;

// The row of the first record with this COLID, or -1.
int row_of(int colid) {
  // Zero and negative COLIDs return -1 at once, so they never reach the unsigned comparison.
  if (colid <= 0) return -1;
  // Linear scan over the 77 rows; the index of the first match doubles as the cache slot index.
  for (size_t i = 0; i < kCollationTableSize; ++i)
    if (collation_table[i].colid == static_cast<uint64_t>(colid)) return static_cast<int>(i);
  return -1;
}

// With g_mutex held.
Collation* make_locked(int row) {
  // The slot is checked again under the lock because another thread may have filled it between the
  // caller's unlocked load and acquiring the mutex; without this check a second object would be
  // built and the first one overwritten.
  Collation* c = g_slots[row].load(std::memory_order_acquire);
  if (c) return c;
  const collation_st* rec = &collation_table[row];
  // The factory allocates the object with new. If it throws (Mapped_Collation asserts on a
  // malformed table), the slot stays null and the lock_guard in the caller releases the mutex.
  c = rec->factory(rec);
  // This release store pairs with the acquire load in GetCollationByCOLID, so a lock-free reader
  // that sees the pointer also sees a fully constructed object.
  g_slots[row].store(c, std::memory_order_release);
  return c;
}

}  // namespace

// Double-checked lookup: an unlocked acquire load serves cached rows, and only a miss takes
// g_mutex and builds the object.
Collation* GetCollationByCOLID(int colid) {
  QZ_TRACE;
  int row = row_of(colid);
  // An unknown COLID returns nullptr and creates nothing.
  if (row < 0) return nullptr;
  Collation* c = g_slots[row].load(std::memory_order_acquire);
  if (c) return c;
  // Slow path. Concurrent first requests for the same COLID queue here, and make_locked's re-check
  // hands all of them the one object.
  std::lock_guard<std::mutex> lock(g_mutex);
  return make_locked(row);
}

// Maps a code page and group to a record, then goes through the COLID lookup so the object is
// cached in, and shared with, the same slot. For example, (1252, 2) matches
// windows_1252_general_ci and looks up COLID 2020. (39, 0) matches both unicode rows, and the
// first one, unicode_machine, wins.
Collation* GetCollationFromGroup(int codepage, int group) {
  QZ_TRACE;
  for (const collation_st& rec : collation_table) {
    if (rec.codepage == static_cast<uint32_t>(codepage) && rec.group == static_cast<uint32_t>(group))
      return GetCollationByCOLID(static_cast<int>(rec.colid));
  }
  // Reached when no row has that pair. Code page 874, for instance, has only its group 1 machine
  // row, so asking for group 2 returns nullptr.
  return nullptr;
}

// Both globals are set while the mutex is held, so another thread running init cannot observe one
// set without the other.
void __init_collations() {
  QZ_TRACE;
  std::lock_guard<std::mutex> lock(g_mutex);
  // unicode_machine_ci is assigned last, so a non-null value means an earlier init finished. After
  // __cleanup_collations nulls it, a later init builds the globals again.
  if (Collation::unicode_machine_ci != nullptr) return;
  // make_locked reuses any object already cached by an earlier COLID lookup, so the globals and
  // the cache point at the same instances (rows 0 and 1).
  Collation::unicode_machine = make_locked(row_of(1));
  Collation::unicode_machine_ci = make_locked(row_of(1002));
}

void __cleanup_collations() {
  QZ_TRACE;
  std::lock_guard<std::mutex> lock(g_mutex);
  // The globals are nulled before the objects are deleted, so they never hold deleted pointers
  // once the lock is released.
  Collation::unicode_machine = nullptr;
  Collation::unicode_machine_ci = nullptr;
  for (auto& slot : g_slots) {
    // Each slot is swapped to null before its object is deleted. A later lookup then builds a
    // fresh object instead of returning a freed one. Deleting null is a no-op for slots that were
    // never filled.
    Collation* c = slot.exchange(nullptr, std::memory_order_acq_rel);
    delete c;
  }
}

}  // namespace qzbase
