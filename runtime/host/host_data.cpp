// host_data.cpp - what the host hands the Runtime: arguments, environment, module file name, code
// page; init; AllocArgsW/FreeArgsW, SetRuntimeAsserts.
//
// - set_codepage_by_id / set_codepage_by_name leave the code page unchanged and return false for
//   a code page they do not know.
// - A pass_environment entry without "=" is skipped.
// - pass_arguments called again frees the first copy only once the new copy is complete.
// - The environment copy (platform/runtime_platform.h) has a reader-writer lock: language threads
//   may run SETENV while another starts a child process, which reads the whole copy.
// - Wide environment entries are stored as UTF-8 Strings, like the narrow ones.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/runtime.h"
#include "values/charset_registry.h"

namespace qzbase {

namespace {

// A separately allocated NUL-terminated copy of n bytes.
char* copy_bytes(const char* bytes, size_t n) {
  char* copy = new char[n + 1];
  if (n) std::memcpy(copy, bytes, n);
  copy[n] = 0;
  return copy;
}

// The UTF-8 bytes of a wide text (decoded as String(const wchar_t*) decodes).
String wide_to_utf8(const wchar_t* text) {
  String s(text);
  s.convert(Charset::utf8, CON_NONE, 0);
  return s;
}

String wide_to_utf8(const wchar_t* text, size_t n) {
  std::wstring part(text, n);
  return wide_to_utf8(part.c_str());
}

void free_argument_copies(char** argv, int32_t argc) {
  if (argv == nullptr) return;
  for (int32_t i = 0; i < argc; ++i) delete[] argv[i];
  delete[] argv;
}

// Stores the copies made by make(i) for i in 0 .. argc - 1 and frees the earlier set.
template <typename Make>
void store_arguments(RuntimePrivate* priv, int argc, Make make) {
  if (argc < 0) throw std::bad_array_new_length();
  char** copies = new char*[static_cast<size_t>(argc) == 0 ? 1 : static_cast<size_t>(argc)];
  int made = 0;
  try {
    for (; made < argc; ++made) copies[made] = make(made);
  } catch (...) {
    free_argument_copies(copies, made);
    throw;
  }
  free_argument_copies(priv->argv, priv->argc);
  priv->argv = copies;
  priv->argc = argc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// init
// ---------------------------------------------------------------------------------------------

void RuntimeState::init() {
  QZ_TRACE;
  register_builtin_library();
  priv->vm.system_formats.date_format = DATE_SHORT;
  priv->vm.codepage = get_locale_default_charset();
}

// ---------------------------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------------------------

void Runtime::pass_arguments(int argc, const char* const* argv) {
  QZ_TRACE;
  store_arguments(RuntimeState::of(this)->priv, argc,
                  [argv](int i) { return copy_bytes(argv[i], std::strlen(argv[i])); });
}

void Runtime::pass_arguments(int argc, const wchar_t* const* argv) {
  QZ_TRACE;
  store_arguments(RuntimeState::of(this)->priv, argc, [argv](int i) {
    String s = wide_to_utf8(argv[i]);
    return copy_bytes(s.read(), s.size());
  });
}

int RuntimeState::argument_count() const {
  QZ_TRACE;
  return priv->argc;
}

const char* RuntimeState::argument(int index) const {
  QZ_TRACE;
  if (index < 0 || index >= priv->argc) return nullptr;
  return priv->argv[index];
}

int AllocArgsW(const wchar_t* const* argv, int argc, char*** out) {
  QZ_TRACE;
  if (argc < 0) throw std::bad_array_new_length();
  char** block = new char*[static_cast<size_t>(argc) + 1];
  int made = 0;
  try {
    for (; made < argc; ++made) {
      String s = wide_to_utf8(argv[made]);
      block[made] = copy_bytes(s.read(), s.size());
    }
  } catch (...) {
    free_argument_copies(block, made);
    throw;
  }
  block[argc] = nullptr;
  *out = block;
  return 0;
}

int FreeArgsW(char** block) {
  QZ_TRACE;
  if (block == nullptr) return 0;
  for (char** p = block; *p != nullptr; ++p) delete[] * p;
  delete[] block;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------------------------

void Runtime::pass_environment(const char* const* envp) {
  QZ_TRACE;
  // The names in byte order, which is the map's code-point order for UTF-8: each entry then goes
  // in at the map's end after one comparison instead of a search (a name that is not UTF-8 may
  // find the hint wrong, and is then placed by a search as before). The sort is stable, so the
  // first entry of a name stays the one that wins.
  std::vector<std::pair<std::string_view, const char*>> rows;  // name, value
  for (const char* const* p = envp; p != nullptr && *p != nullptr; ++p) {
    const char* entry = *p;
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) continue;  // no "=": not an entry
    rows.emplace_back(std::string_view(entry, static_cast<size_t>(equals - entry)), equals + 1);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Environment::entry_map fresh;
  for (const auto& [name, value] : rows) {
    fresh.emplace_hint(fresh.end(), String(name.data(), name.size(), Charset::utf8),
                       String(value, std::strlen(value), Charset::utf8));
  }
  RuntimeState::of(this)->platform().environment.replace(std::move(fresh));
}

void Runtime::pass_environment(const wchar_t* const* envp) {
  QZ_TRACE;
  Environment::entry_map fresh;
  for (const wchar_t* const* p = envp; p != nullptr && *p != nullptr; ++p) {
    const wchar_t* entry = *p;
    const wchar_t* equals = std::wcschr(entry, L'=');
    if (equals == nullptr) continue;
    fresh.emplace(wide_to_utf8(entry, static_cast<size_t>(equals - entry)), wide_to_utf8(equals + 1));
  }
  RuntimeState::of(this)->platform().environment.replace(std::move(fresh));
}

// ---------------------------------------------------------------------------------------------
// Module file name, code page, asserts
// ---------------------------------------------------------------------------------------------

void Runtime::set_module_file_name(const char* name) {
  QZ_TRACE;
  RuntimeState::of(this)->platform().module_file_name = std::filesystem::path(String(name));
}

void Runtime::set_module_file_name(const wchar_t* name) {
  QZ_TRACE;
  RuntimeState::of(this)->platform().module_file_name = std::filesystem::path(String(name));
}

bool RuntimeState::set_codepage_by_id(int codepage_id) {
  QZ_TRACE;
  const Charset* cs = get_charset_by_codepage(codepage_id, false);
  if (cs == nullptr) return false;
  priv->vm.codepage = cs;
  return true;
}

bool RuntimeState::set_codepage_by_name(const char* name) {
  QZ_TRACE;
  if (name == nullptr) return false;
  const Charset* cs = get_charset_by_name(name);
  if (cs == nullptr) return false;
  priv->vm.codepage = cs;
  return true;
}

void SetRuntimeAsserts(Runtime* runtime, bool value) {
  QZ_TRACE;
  if (runtime) RuntimeState::of(runtime)->vm().asserts = value;
}

}  // namespace qzbase
