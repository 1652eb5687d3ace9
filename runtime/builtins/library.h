// library.h - the built-in library's description, and the plug-in libraries' shared objects,
// registered through Library (vm/library.h).
#pragma once

#include <qzbase.h>

#include <filesystem>

#include "vm/library.h"

namespace qzbase {

// The built-in library's description (the built-in tables).
void describe_builtin_module(module_description_st* out);
// The order of the built-in tables' rows by name, worked out at compile time.
table_order_st builtin_table_order();

// A shared object opened with the dynamic loader.
class LinuxLibraryFile : public LibraryFile {
 public:
  LinuxLibraryFile(std::filesystem::path path, void* handle) : LibraryFile(std::move(path)), handle_(handle) {}
  ~LinuxLibraryFile() override;                             // dlclose
  describe_function_type get_describe_function() override;  // dlsym "qz1_describe_module"

 private:
  void* handle_;
};

// Opens the shared object; null when it cannot be opened or its location cannot be told. Never
// throws for a file-system problem.
LibraryFile* open_library_file(const std::filesystem::path& path);

}  // namespace qzbase
