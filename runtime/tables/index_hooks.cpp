// index_hooks.cpp - the table layer's own index hooks (no tags), the factory slot, and the guard
// that holds every index file locked.
#include "tables/index_hooks.h"

#include <qzbase.h>
#include <sched.h>

#include <atomic>

#include "tables/dbf_exceptions.h"
#include "tables/dbf_file.h"

namespace qzbase {

namespace {

// The factory installed by set_dbf_index_hooks_factory. While it is null, every table gets
// DbfNoIndexHooks. It is atomic, so a swap on one thread and a make on another each see a whole
// pointer.
std::atomic<dbf_index_hooks_factory> hooks_factory{nullptr};

}  // namespace

// Both structural-index entry points, opening and creating, raise kErrNotAvailable naming the
// structural index.
void DbfNoIndexHooks::open_structural_index(VmStack*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("structural index"));
}

// Without tags no order can be selected: reaching these is a caller's fault.
void DbfNoIndexHooks::go_top_in_index(DbfIndex*) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
void DbfNoIndexHooks::go_bottom_in_index(DbfIndex*) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
void DbfNoIndexHooks::go_next_in_index(DbfIndex*) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
void DbfNoIndexHooks::go_prev_in_index(DbfIndex*) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}

void DbfNoIndexHooks::create_index_tag(VmStack*, const createopts_st*, const internal_indexdef_st*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("structural index"));
}

// Selecting a tag by number or by name fails as an unknown tag, since this layer has none.
void DbfNoIndexHooks::select_index(size_t, int) {
  QZ_TRACE;
  throw dbf_error_unknown_index_tag();
}
void DbfNoIndexHooks::select_index(const String&, int) {
  QZ_TRACE;
  throw dbf_error_unknown_index_tag();
}

// Positioning still works without an index: it goes straight to the record in the DBF file, and
// does nothing when no file is attached.
void DbfNoIndexHooks::go_to(size_t recno) {
  QZ_TRACE;
  if (file_ != nullptr) file_->go_to_in_file(recno);
}

// Every key, key-position and seek query needs a selected order, so each one raises
// dbf_error_no_index_selected.
size_t DbfNoIndexHooks::create_key(const Variant*, char*, size_t, bool) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::eval_key(VmStack*, char*, size_t) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::get_current_key(char*, size_t) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
double DbfNoIndexHooks::get_current_key_pos() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::get_current_num_keys() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::get_current_key_num() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::get_compact_max_prefix() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
size_t DbfNoIndexHooks::get_compact_max_suffix() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
std::streamoff DbfNoIndexHooks::get_leaf_offset() {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
bool DbfNoIndexHooks::seek(const char*, size_t, int, int, bool) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}
bool DbfNoIndexHooks::seek_unique(const char*, size_t) {
  QZ_TRACE;
  throw dbf_error_no_index_selected();
}

// Returns the factory it replaces, so a caller can restore it. The acq_rel exchange pairs with the
// acquire load in make_dbf_index_hooks.
dbf_index_hooks_factory set_dbf_index_hooks_factory(dbf_index_hooks_factory factory) {
  QZ_TRACE;
  return hooks_factory.exchange(factory, std::memory_order_acq_rel);
}

// Uses the installed factory when there is one, else plain DbfNoIndexHooks bound to file.
DbfIndexHooks* make_dbf_index_hooks(DbfFile* file) {
  QZ_TRACE;
  dbf_index_hooks_factory factory = hooks_factory.load(std::memory_order_acquire);
  if (factory != nullptr) return factory(file);
  return new DbfNoIndexHooks(file);
}

LockAllIndexes::LockAllIndexes(DbfFile* file) : hooks_(file->index_hooks()) {
  QZ_TRACE;
  // On a detected deadlock it releases everything it holds and yields before retrying from the
  // start, so another holder can finish. The retry loop has no bound.
  for (;;) {
    try {
      hooks_->lock_indizes();
      return;
    } catch (const dbf_index_deadlock_detected&) {
      hooks_->unlock_indizes();
      sched_yield();
    } catch (...) {
      // What was taken before the failure goes back before the error passes on.
      hooks_->unlock_indizes();
      throw;
    }
  }
}

// Releases every index lock the constructor took once the guard leaves scope.
LockAllIndexes::~LockAllIndexes() {
  QZ_TRACE;
  try {
    hooks_->unlock_indizes();
  } catch (...) {  // a destructor during unwinding must not throw; closing the file releases them
  }
}

}  // namespace qzbase
