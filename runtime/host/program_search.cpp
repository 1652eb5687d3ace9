// program_search.cpp - FindFile: the runtime's SET PATH search for hosts. The list and the search
// itself belong to the platform layer (SearchPath, platform/runtime_platform.h).
#include <filesystem>

#include "host/runtime.h"

namespace qzbase {

bool FindFile(Runtime* runtime, const String& name, String& found, bool stem_ci, bool extension_ci) {
  QZ_TRACE;
  std::filesystem::path path;
  const SearchPath& search = RuntimeState::of(runtime)->platform().search_path;
  if (!search.find_file(static_cast<std::filesystem::path>(name), path, stem_ci, extension_ci)) return false;
  found = String(path);
  return true;
}

}  // namespace qzbase
