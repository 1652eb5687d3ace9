// runtime_platform.h - what the platform layer keeps for one runtime: the host's screen and
// executable, the environment copy and the SET PATH list.
//
// The runtime host owns one RuntimePlatform (inside the VM state of its runtime) and fills it when
// it makes the runtime and when the host passes its environment; a stack reaches it through its VM
// state. Everything here is shared by the runtime's language threads: the environment copy and the
// search list each have their own read-write lock; the screen and the executable's name are set
// by the host before any language thread runs.
#pragma once

#include <qzbase.h>

#include <filesystem>
#include <list>
#include <map>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "values/string_keys.h"

namespace qzbase {

// The environment copy: the only environment the runtime's programs and child processes see (the
// process environment is never read).
class Environment {
 public:
  using entry_map = std::map<String, String, string_machine_less>;

  // Replaces the whole copy (the host's environment, split into names and values).
  void replace(entry_map entries);
  // Exact, case-sensitive lookup; value may be null.
  bool getenv(const String& name, String* value) const;
  // Inserts or replaces one entry (SETENV); child processes receive the copy.
  void setenv(const String& name, const String& value);
  // Removes one entry (UNSETENV); false when it was not there.
  bool unsetenv(const String& name);
  // The copy in name order (UTF-8 name and value pairs), taken under its lock.
  std::list<std::pair<String, String>> entries() const;
  // HOME from the copy: true and out set when present and not empty; nothing is created.
  bool create_home_dir(String& out) const;

 private:
  mutable std::shared_mutex lock_;
  entry_map entries_;
};

// SET PATH and the searches along it. A search copies the list under its lock and probes the file
// system without holding it.
class SearchPath {
 public:
  // The file of a program name: the current directory joined with the name, then each entry in
  // order (a relative entry is joined to the current directory at the time of the search), each
  // probed with exists_ci (the flags allow a case-insensitive stem / extension). The first match,
  // made canonical, goes to found.
  bool find_file(const std::filesystem::path& name, std::filesystem::path& found, bool stem_ci,
                 bool extension_ci) const;
  // The same candidates with exact names; the first that exists as anything goes to found as it
  // is (not canonical).
  bool find_library(const std::filesystem::path& name, std::filesystem::path& found) const;
  // SET PATH TO dir [ADDITIVE]: without additive the list is emptied first; dir is kept without a
  // trailing separator and only when no entry equals it. kErrInvalidPath (202) with dir, and the
  // list unchanged, when dir cannot be made UTF-8.
  void set_path_to(String dir, bool additive);
  void set_path_to_null();  // SET PATH TO with nothing
  // The entries in list order, as paths and as UTF-8 Strings.
  std::vector<std::filesystem::path> paths() const;
  std::vector<String> path_entries() const;

 private:
  mutable std::shared_mutex lock_;
  std::vector<std::filesystem::path> entries_;
};

struct RuntimePlatform {
  Screen* screen = nullptr;                // the host's screen
  std::filesystem::path module_file_name;  // the host's executable: plug-ins are looked for beside it
  Environment environment;
  SearchPath search_path;

  // The screen the calling thread writes to: its innermost override for this runtime
  // (ScreenRedirect, platform/screen.h) while one is active, else `screen`. Every writer goes
  // through this, not through the field.
  Screen* get_screen() const;
};

}  // namespace qzbase
