// runtime_platform.cpp - the environment copy, SET PATH with its searches, and the screen a thread
// writes to.
#include "platform/runtime_platform.h"

#include <mutex>
#include <system_error>

#include "platform/file.h"
#include "platform/screen.h"

namespace qzbase {

// ---------------------------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------------------------

void Environment::replace(entry_map entries) {
  // The map arrives by value and is swapped in under the writer lock, so readers see either the
  // whole old copy or the whole new one. The old entries are left in the parameter and freed after
  // the lock, a local, has already been released.
  QZ_TRACE;
  std::unique_lock<std::shared_mutex> lock(lock_);
  entries_.swap(entries);
}

// Readers share the lock, so lookups from several language threads run together. The value is
// copied out while the lock is still held, so a concurrent setenv cannot change it mid-copy.
bool Environment::getenv(const String& name, String* value) const {
  QZ_TRACE;
  std::shared_lock<std::shared_mutex> lock(lock_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  if (value) *value = it->second;
  return true;
}

// insert_or_assign keeps one entry per name: an existing name gets the new value, and a new name
// is placed in name order.
void Environment::setenv(const String& name, const String& value) {
  QZ_TRACE;
  std::unique_lock<std::shared_mutex> lock(lock_);
  entries_.insert_or_assign(name, value);
}

// erase by key returns the count removed, which for a map is 0 or 1, so the result is false only
// when the name was absent.
bool Environment::unsetenv(const String& name) {
  QZ_TRACE;
  std::unique_lock<std::shared_mutex> lock(lock_);
  return entries_.erase(name) != 0;
}

// Every pair is copied while the shared lock is held. The caller gets a snapshot that later setenv
// or unsetenv calls cannot disturb.
std::list<std::pair<String, String>> Environment::entries() const {
  QZ_TRACE;
  std::list<std::pair<String, String>> out;
  std::shared_lock<std::shared_mutex> lock(lock_);
  for (const auto& [name, value] : entries_) out.emplace_back(name, value);
  return out;
}

// An empty HOME counts as missing, and out is left untouched in both failing cases.
bool Environment::create_home_dir(String& out) const {
  QZ_TRACE;
  String home;
  if (!getenv(String("HOME"), &home) || home.size() == 0) return false;
  out = home;
  return true;
}

// ---------------------------------------------------------------------------------------------
// SET PATH
// ---------------------------------------------------------------------------------------------

namespace {

// The error_code overload is used, so a deleted or unreachable working directory yields an empty
// path instead of throwing.
std::filesystem::path current_directory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // Without a current directory a relative candidate is left relative; opening it then fails.
  return ec ? std::filesystem::path() : cwd;
}

// The candidates in search order: the current directory, then each entry (a relative entry
// joined to the current directory now, not when it was added).
std::vector<std::filesystem::path> candidates(const SearchPath& search, const std::filesystem::path& name) {
  // The list comes through paths(), so its lock is released before any probing. Example: with cwd
  // /home/u, entries /opt/bin and tools, and name x, the candidates are /home/u/x, /opt/bin/x and
  // /home/u/tools/x.
  std::filesystem::path cwd = current_directory();
  std::vector<std::filesystem::path> entries = search.paths();
  std::vector<std::filesystem::path> out;
  out.reserve(entries.size() + 1);
  out.push_back(cwd / name);
  for (const std::filesystem::path& entry : entries) {
    out.push_back(entry.has_root_directory() ? entry / name : cwd / entry / name);
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> SearchPath::paths() const {
  QZ_TRACE;
  std::shared_lock lock(lock_);
  return entries_;
}

bool SearchPath::find_file(const std::filesystem::path& name, std::filesystem::path& found, bool stem_ci,
                           bool extension_ci) const {
  QZ_TRACE;
  // A candidate is skipped when exists_ci finds nothing or reports an error. The match it reports
  // is made canonical, which fails if the file vanished in between.
  for (const std::filesystem::path& probe : candidates(*this, name)) {
    std::error_code error;
    std::filesystem::path match;
    if (!exists_ci(probe, stem_ci, extension_ci, error, match) || error) continue;
    std::filesystem::path canonical = std::filesystem::canonical(match, error);
    if (error) continue;  // gone or unreadable since the probe: try the next candidate
    found = canonical;
    return true;
  }
  return false;
}

bool SearchPath::find_library(const std::filesystem::path& name, std::filesystem::path& found) const {
  QZ_TRACE;
  for (const std::filesystem::path& probe : candidates(*this, name)) {
    std::error_code error;
    // status follows symlinks, so a dangling link reports not_found and is skipped. A failed call
    // reports none and is skipped too. Directories and any other existing type count as found.
    std::filesystem::file_status status = std::filesystem::status(probe, error);
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
      continue;
    }
    found = probe;
    return true;
  }
  return false;
}

void SearchPath::set_path_to(String dir, bool additive) {
  QZ_TRACE;
  // The name is made before the list changes, so a name that cannot be converted changes nothing.
  try {
    dir.convert(Charset::utf8, CON_NONE, 1);
  } catch (const cstran_chars_lost&) {
    throw RuntimeError(kErrInvalidPath, dir);
  } catch (const string_buffer_invalid_exception&) {
    throw RuntimeError(kErrInvalidPath, dir);
  }
  std::filesystem::path entry(std::string(dir.read(), dir.size()));
  // A trailing separator leaves an empty filename. For example, /opt/bin/ becomes /opt/bin, so
  // both spellings compare equal below.
  if (!entry.has_filename()) entry = entry.parent_path();

  // Clearing, the duplicate check and the append all happen under one writer lock, so a search
  // never sees the list emptied but not yet refilled.
  std::unique_lock lock(lock_);
  if (!additive) entries_.clear();
  for (const std::filesystem::path& existing : entries_) {
    // A duplicate returns at once, leaving the list and its order unchanged, even in ADDITIVE
    // mode.
    if (existing.compare(entry) == 0) return;
  }
  entries_.push_back(std::move(entry));
}

void SearchPath::set_path_to_null() {
  QZ_TRACE;
  std::unique_lock lock(lock_);
  entries_.clear();
}

std::vector<String> SearchPath::path_entries() const {
  QZ_TRACE;
  // The conversion runs under the shared lock, so the result reflects one consistent state of the
  // list.
  std::shared_lock lock(lock_);
  std::vector<String> out;
  out.reserve(entries_.size());
  for (const std::filesystem::path& entry : entries_) out.emplace_back(entry);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Screen
// ---------------------------------------------------------------------------------------------

Screen* RuntimePlatform::get_screen() const {
  QZ_TRACE;
  // The override chain is thread_local, so one thread's redirection never changes what another
  // thread gets. A null result means this runtime has no override on this thread.
  Screen* s = screen_override(this);
  return s ? s : screen;
}

}  // namespace qzbase
