// library.cpp - the plug-in libraries' shared objects, opened with the dynamic loader.
#include "builtins/library.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <system_error>
#include <utility>

namespace qzbase {

LinuxLibraryFile::~LinuxLibraryFile() {
  QZ_TRACE;
  if (handle_ != nullptr) dlclose(handle_);
}

describe_function_type LinuxLibraryFile::get_describe_function() {
  QZ_TRACE;
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<describe_function_type>(dlsym(handle_, "qz1_describe_module"));
}

LibraryFile* open_library_file(const std::filesystem::path& path) {
  QZ_TRACE;
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  if (handle == nullptr) return nullptr;
  std::error_code ec;
  std::filesystem::path where;
  if (path.is_absolute()) {
    where = std::filesystem::canonical(path, ec);
  } else {
    // The loader tells where it found the object; its directory joins the file name only (the
    // given directory part, if any, is already inside the origin).
    char origin[PATH_MAX + 1] = {};
    if (dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0) {
      where = std::filesystem::canonical(std::filesystem::path(origin) / path.filename(), ec);
    } else {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
  }
  if (ec) {
    dlclose(handle);
    return nullptr;
  }
  try {
    return new LinuxLibraryFile(std::move(where), handle);
  } catch (...) {
    dlclose(handle);
    throw;
  }
}

}  // namespace qzbase
