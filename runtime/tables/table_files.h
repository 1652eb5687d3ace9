// table_files.h - DROP TABLE and RENAME TABLE: the file-level routines that act on a table's
// files (the .dbf and, beside it, its .fpt memo and .cdx structural index) as one.
#pragma once

#include <qzbase.h>

#include <filesystem>
#include <vector>

namespace qzbase {

class SearchPath;  // platform/runtime_platform.h

// The files of the table a name designates: a name without extension gets ".dbf"; the table is
// searched with SearchPath::find_file (kErrFileNotFound naming the name when missing, kErrInvalidPath
// naming it when the system cannot take it as a name); its extension must be dbf
// (kErrInvalidArgument otherwise); the memo and index files are listed when they exist beside it.
std::vector<std::filesystem::path> table_file_set(const SearchPath* search, const String& name);

// Deletes a table's files. Every file is opened exclusively before any is removed, so a file in
// use elsewhere (kErrAccessDenied) leaves them all in place; another file error raises kErrFileNotFound.
void drop_table(VmStack* stack, const String& name);

// Moves a table's files to the new name, each keeping its own extension. All files are checked
// first (exclusive opens: kErrAccessDenied / kErrFileNotFound; an existing target: kErrFileExists
// naming it; a new name the system cannot take: kErrInvalidPath naming it); a rename that fails
// undoes those already made and raises kErrAccessDenied.
void rename_table(VmStack* stack, const String& from, const String& to);

// For tests: called before each file's rename with its position in the table's file set; true
// makes that rename fail as the file system would.
using rename_table_fault_hook = bool (*)(size_t position);
void set_rename_table_fault_hook(rename_table_fault_hook hook);

}  // namespace qzbase
