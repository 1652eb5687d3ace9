// table_files.cpp - DROP TABLE and RENAME TABLE.
//
// Both act on the table as a whole: every file is opened exclusively (and, for a rename, every
// target checked) before the first one is touched, so a memo file in use elsewhere cannot leave
// half a table behind, and a rename onto an existing table changes nothing.
#include "tables/table_files.h"

#include <atomic>
#include <memory>
#include <system_error>

#include "platform/file.h"
#include "platform/paths.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

namespace fs = std::filesystem;

// The exclusive opens that hold the files while they are dropped or moved.
class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() {
    for (auto& f : files_) {
      try {
        f->close();
      } catch (...) {  // closing a file we only locked: nothing to lose
      }
    }
  }

  // kErrAccessDenied when the file is in use elsewhere, kErrFileNotFound for any other file error.
  void hold(const fs::path& path) {
    try {
      files_.emplace_back(open_file(String(path), OPEN_WRITE));
    } catch (const file_sharing_violation&) {
      throw RuntimeError(kErrAccessDenied);
    } catch (const file_error&) {
      throw RuntimeError(kErrFileNotFound);
    }
  }

 private:
  std::vector<std::unique_ptr<File>> files_;
};

const SearchPath* search_path_of(VmStack* stack) {
  const RuntimePlatform* platform = stack != nullptr ? runtime_platform(stack) : nullptr;
  QZ_ASSERT(platform != nullptr);
  return &platform->search_path;
}

bool is_dbf_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() != 4) return false;
  for (size_t i = 1; i < 4; ++i) ext[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i])));
  return ext == ".dbf";
}

}  // namespace

std::vector<fs::path> table_file_set(const SearchPath* search, const String& name) {
  QZ_TRACE;
  fs::path wanted = static_cast<fs::path>(name);
  if (!wanted.has_extension()) wanted += ".dbf";
  // A search for a name the system cannot take would say it does not exist.
  if (path_name_too_long(wanted)) throw RuntimeError(kErrInvalidPath, name);
  fs::path found;
  if (!search->find_file(wanted, found, false, false)) throw RuntimeError(kErrFileNotFound, name);
  if (!is_dbf_extension(found)) throw RuntimeError(kErrInvalidArgument);
  std::vector<fs::path> files{found};
  for (const char* ext : {".fpt", ".cdx"}) {
    fs::path companion = found;
    companion.replace_extension(ext);
    std::error_code error;
    fs::path match;
    if (exists_ci(companion, false, true, error, match)) files.push_back(match);
  }
  return files;
}

void drop_table(VmStack* stack, const String& name) {
  QZ_TRACE;
  std::vector<fs::path> files = table_file_set(search_path_of(stack), name);
  HeldFiles held;
  for (const fs::path& f : files) held.hold(f);
  for (const fs::path& f : files) {
    std::error_code error;
    fs::remove(f, error);
    if (error) throw RuntimeError(kErrAccessDenied);
  }
}

namespace {
std::atomic<rename_table_fault_hook> rename_fault_hook{nullptr};
}  // namespace

void set_rename_table_fault_hook(rename_table_fault_hook hook) {
  rename_fault_hook.store(hook, std::memory_order_release);
}

void rename_table(VmStack* stack, const String& from, const String& to) {
  QZ_TRACE;
  std::vector<fs::path> files = table_file_set(search_path_of(stack), from);
  HeldFiles held;
  for (const fs::path& f : files) held.hold(f);
  fs::path base = static_cast<fs::path>(to);
  std::vector<fs::path> targets;
  for (const fs::path& f : files) {
    fs::path target = base;
    target.replace_extension(f.extension());
    if (path_name_too_long(target)) throw RuntimeError(kErrInvalidPath, to);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (fs::exists(status)) throw RuntimeError(kErrFileExists, String(target));
    if (error == std::errc::filename_too_long) throw RuntimeError(kErrInvalidPath, to);
    if (error && error != std::errc::no_such_file_or_directory) throw RuntimeError(kErrAccessDenied);
    targets.push_back(std::move(target));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    const rename_table_fault_hook hook = rename_fault_hook.load(std::memory_order_acquire);
    if (hook != nullptr && hook(i)) {
      error = std::make_error_code(std::errc::io_error);
    } else {
      fs::rename(files[i], targets[i], error);
    }
    if (!error) continue;
    // Put back what was moved, newest first, so the table stays whole under its old name.
    while (i-- > 0) {
      std::error_code ignored;
      fs::rename(targets[i], files[i], ignored);
    }
    throw RuntimeError(kErrAccessDenied);
  }
}

}  // namespace qzbase
