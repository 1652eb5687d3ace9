// paths.h - taking file names apart and the runtime's directories.
//
// Each name function converts its argument to UTF-8, works on it as a POSIX path and converts
// the result back to the argument's charset. Stem and extension follow std::filesystem::path:
// the extension begins at the last "." of the file name unless that is its first character.
//
// - useropcodecachedir raises kErrCannotCreateTempFile (1101) with the directory when it cannot
//   use or make it (a plain file named .qz under HOME, a directory that cannot be made), never
//   std::filesystem::filesystem_error.
// - systemtempdir takes TMPDIR from the runtime's environment copy (never from the process
//   environment, which the runtime does not read); without a runtime, or when the copy has no
//   usable TMPDIR (set, not empty, a directory), it is /tmp.
// - The directories and tempfilename's name are UTF-8 Strings.
#pragma once

#include <qzbase.h>

#include <filesystem>

namespace qzbase {

class Environment;  // platform/runtime_platform.h

enum Systemdir : int {
  SYSTEMDIR_TEMP = 0,          // the system temporary directory
  SYSTEMDIR_OPCODE_CACHE = 1,  // HOME/.qz/opcode
};

String justfname(String path);  // file name with extension; empty when the path ends with "/"
String justpath(String path);   // parent path (/a/b/c.txt -> /a/b; /a/b/ -> /a/b)
String juststem(String path);   // file name without extension
String justext(String path);    // extension without its dot; empty when none
String addbs(String path);      // "/" appended when the path ends with a file-name component
// The extension replaced by ext (the old one removed; a non-empty ext added with a "." in front
// unless it starts with one).
String force_extension(String path, const String& ext);
// The same replacement when the file name has no extension; otherwise the path unchanged.
String default_extension(String path, const String& ext);
// The file name of path inside dir ("/" put between unless dir ends with one).
String force_path(String path, const String& dir);
// Canonical absolute path (links, "." and ".." resolved), UTF-8; RuntimeError(1, path) when it
// cannot be resolved.
String canonical_path(String path);
// True when the system cannot take the path as a name: a component longer than NAME_MAX bytes or
// the whole longer than PATH_MAX. A search for such a file would say it does not exist.
bool path_name_too_long(const std::filesystem::path& path);
// The system temporary directory (see above).
String systemtempdir(const Environment* environment = nullptr);
// HOME/.qz/opcode, made when missing; false (directory unchanged) when there is no environment
// copy, or it has no HOME
// or an empty one; kErrCannotCreateTempFile (1101) when a directory cannot be examined or made.
bool useropcodecachedir(const Environment* environment, String& directory);
// A fresh name (tempname) in the directory of `where` with the given extension; no file is made.
// False when `where` is 1 and there is no cache directory; kErrNotAvailable (1001) for any other
// where.
bool tempfilename(const Environment* environment, Systemdir where, String extension, String& name);

}  // namespace qzbase
