// Library start-up and shutdown: process-wide state prepared before the host calls anything.
//
// C++ fixes no order between the dynamic initializers of different files, so nothing here relies
// on them: the registries and tables are function-local statics or constant-initialized (as is
// empty_string_buffer), and the one library constructor below builds them in a fixed order. It
// runs at the first constructor priority, before any dynamic initializer of the library. ICU is not
// linked (dynload/icu_common.cpp): it gets the library's allocator when the runtime maps it, or
// here when the process had it mapped already.
//
// Tables whose units keep them private (the compiler's dispatch maps, the scanner's keywords, the
// native member tables) are built on first use under the thread-safe initialisation of statics.
#include <qzbase.h>

#include <new>

#if defined(QZ_USE_MIMALLOC)
#include <mimalloc.h>
#endif

#include "dynload/icu_common.h"
#include "platform/file_io.h"
#include "values/charset_registry.h"
#include "values/collation.h"

namespace qzbase {

namespace {

// A failed allocation throws std::bad_alloc (base/memory.cpp), which a running program sees
// as kErrOutOfMemory (43); a host's own handler is kept.
void throw_bad_alloc() { throw std::bad_alloc(); }

__attribute__((constructor(101))) void library_initializer() {
  if (std::get_new_handler() == nullptr) std::set_new_handler(&throw_bad_alloc);
#if defined(QZ_USE_MIMALLOC)
  mi_option_disable(mi_option_show_errors);
#endif
  prepare_icu_at_load();
  __init_character_sets();
  __init_collations();
  standard_stream_names();
}

__attribute__((destructor(101))) void library_finalizer() {
  __cleanup_collations();
  __cleanup_character_sets();
}

}  // namespace

}  // namespace qzbase
