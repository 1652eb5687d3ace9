// paths.cpp - path functions and the runtime's directories.
#include "platform/paths.h"

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/runtime_platform.h"
#include "platform/tempname.h"

namespace qzbase {

namespace fs = std::filesystem;

namespace {

// A UTF-8 result converted back to the charset of the argument it came from.
String in_charset_of(const std::string& utf8, const String& argument) {
  // The bytes are taken as UTF-8 and converted back only when the argument has a charset other
  // than UTF-8; an argument without a charset gets a UTF-8 result.
  String result(utf8.data(), utf8.size(), Charset::utf8);
  const Charset* cs = argument.get_charset();
  if (cs != nullptr && cs != Charset::utf8) result.convert(cs, CON_NONE, 0);
  return result;
}

String utf8_string(const std::string& text) { return String(text.data(), text.size(), Charset::utf8); }

}  // namespace

String justfname(String path) {
  QZ_TRACE;
  fs::path p = path;
  return in_charset_of(p.filename().native(), path);
}

String justpath(String path) {
  QZ_TRACE;
  fs::path p = path;
  return in_charset_of(p.parent_path().native(), path);
}

String juststem(String path) {
  QZ_TRACE;
  fs::path p = path;
  return in_charset_of(p.stem().native(), path);
}

String justext(String path) {
  QZ_TRACE;
  fs::path p = path;
  std::string extension = p.extension().native();
  // The extension is taken from the last dot only, so "a.tar.gz" gives ".gz" and then "gz".
  if (!extension.empty()) extension.erase(0, 1);  // the dot
  return in_charset_of(extension, path);
}

String addbs(String path) {
  QZ_TRACE;
  fs::path p = path;
  // A path ending in "/" (or an empty one) has no file name and is returned as it is, in its own
  // charset, with no conversion.
  if (!p.has_filename()) return path;
  std::string text = p.native();
  text.push_back('/');
  return in_charset_of(text, path);
}

String force_extension(String path, const String& ext) {
  QZ_TRACE;
  fs::path p = path;
  // The extension goes in as UTF-8; for example "a.txt" with "prg" becomes "a.prg", and an empty
  // ext removes ".txt".
  p.replace_extension(fs::path(ext.u8str()));
  return in_charset_of(p.native(), path);
}

String default_extension(String path, const String& ext) {
  QZ_TRACE;
  fs::path p = path;
  // A leading-dot name such as ".profile" counts as a stem with no extension, so it still gets
  // one.
  if (p.has_extension()) return path;
  return force_extension(path, ext);
}

String force_path(String path, const String& dir) {
  QZ_TRACE;
  fs::path p = path;
  std::string text = dir.u8str();
  // An empty dir becomes "/", so force_path("x/b.txt", "") gives "/b.txt".
  if (text.empty() || text.back() != '/') text.push_back('/');
  return in_charset_of(text + p.filename().native(), path);
}

bool path_name_too_long(const std::filesystem::path& path) {
  QZ_TRACE;
  // PATH_MAX counts the terminating NUL, hence ">="; each element, the root included, is then
  // checked against NAME_MAX.
  if (path.native().size() >= PATH_MAX) return true;
  for (const std::filesystem::path& part : path) {
    if (part.native().size() > NAME_MAX) return true;
  }
  return false;
}

String canonical_path(String path) {
  QZ_TRACE;
  fs::path p = path;
  std::error_code error;
  // The error_code overload reports any failure (a missing component, a loop, no permission) as
  // kErrFileNotFound with the path as given; the result is UTF-8, not the argument's charset.
  fs::path resolved = fs::canonical(p, error);
  if (error) throw RuntimeError(kErrFileNotFound, path);
  return utf8_string(resolved.native());
}

String systemtempdir(const Environment* environment) {
  QZ_TRACE;
  if (environment != nullptr) {
    String value;
    if (environment->getenv(String("TMPDIR"), &value) && value.size() != 0) {
      std::error_code error;
      fs::path dir = value;
      // An error from is_directory counts as not a directory, so /tmp is used.
      if (fs::is_directory(dir, error)) return utf8_string(dir.native());
    }
  }
  return String("/tmp");
}

bool useropcodecachedir(const Environment* environment, String& directory) {
  QZ_TRACE;
  String home;
  if (environment == nullptr || !environment->create_home_dir(home)) return false;
  fs::path dir = home;
  // Each level is checked and made in turn, so HOME/.qz is made before HOME/.qz/opcode.
  for (const char* part : {".qz", "opcode"}) {
    dir /= part;
    std::error_code error;
    bool is_dir = fs::is_directory(dir, error);
    // Only a missing directory is let through, to be made below; any other error raises.
    if (error && error != std::errc::no_such_file_or_directory)
      throw RuntimeError(kErrCannotCreateTempFile, utf8_string(dir.native()));
    if (!is_dir) {
      fs::create_directory(dir, error);
      // A directory made meanwhile by another thread or process is as good as ours.
      if (error || !fs::is_directory(dir, error))
        throw RuntimeError(kErrCannotCreateTempFile, utf8_string(dir.native()));
    }
  }
  // directory is written only on success.
  directory = utf8_string(dir.native());
  return true;
}

bool tempfilename(const Environment* environment, Systemdir where, String extension, String& name) {
  QZ_TRACE;
  String directory;
  if (where == SYSTEMDIR_TEMP) {
    directory = systemtempdir(environment);
  } else if (where == SYSTEMDIR_OPCODE_CACHE) {
    if (!useropcodecachedir(environment, directory)) return false;
  } else {
    throw RuntimeError(kErrNotAvailable);
  }
  fs::path p = directory;
  p /= fs::path(tempname());
  fs::path ext = extension;
  // replace_extension drops any extension of the generated name first, so an empty extension
  // leaves the name with none.
  p.replace_extension(ext);
  name = utf8_string(p.native());
  return true;
}

}  // namespace qzbase
