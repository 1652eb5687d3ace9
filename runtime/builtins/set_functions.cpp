// set_functions.cpp - SET with a logical or a number, SET("name"), and the SET ... TO forms of the
// data session's formats (CENTURY, SECONDS, HOURS, FDOW, POINT, SEPARATOR, DATE).
//
// Every check runs before anything is stored, so a failed SET leaves every setting as it was. Among
// the checks:
// - SET DECIMALS TO takes a count of 0 .. 18 and raises kErrInvalidArgument (11) outside it: a
//   larger count would make every number with free decimals ask a fixed buffer for that many
//   digits, and a negative one means nothing.
// - SET POINT TO and SET SEPARATOR TO raise kErrInvalidArgument for an empty text, which has no
//   first character to take.
#include "builtins/set_functions.h"

#include <unicode/uchar.h>

#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/arguments.h"
#include "frontend/command_clauses.h"
#include "frontend/keyword_map.h"
#include "frontend/scanner.h"
#include "tables/data_session.h"
#include "values/session_settings.h"
#include "vm/debugger.h"
#include "vm/execute.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// SET passes the one option it sets as a flag of its group.
using Set = CommandClauses<STMT_SET>;
using SetCenturyTo = CommandClauses<STMT_SET_CENTURY_TO>;
using SetSecondsTo = CommandClauses<STMT_SET_SECONDS_TO>;
using SetHoursTo = CommandClauses<STMT_SET_HOURS_TO>;
using SetFdowTo = CommandClauses<STMT_SET_FDOW_TO>;
using SetPointTo = CommandClauses<STMT_SET_POINT_TO>;
using SetSeparatorTo = CommandClauses<STMT_SET_SEPARATOR_TO>;
using SetDateTo = CommandClauses<STMT_SET_DATE_TO>;

// Digits a number with free decimals may show; the formatters' buffers are sized for this.
constexpr int64_t kMaxDecimals = 18;

// The runtime's VM state, asserted non-null. SET ASSERTS, SET FDOW and the path, procedure and
// library lists live there and are shared by all of the runtime's data sessions.
RuntimeVmState* runtime_of(VmStack* stack) {
  RuntimeVmState* runtime = runtime_vm(stack);
  QZ_ASSERT(runtime != nullptr);
  return runtime;
}

// The settings SET changes: the current data session's (a stack always has one).
SessionSettings& session_of(VmStack* stack) {
  // Writers go through the stack's session_settings pointer, which must be set; the readers below
  // take current_settings instead.
  QZ_ASSERT(stack->session_settings != nullptr);
  return *stack->session_settings;
}

// Through a const Variant: the non-const array conversion would otherwise win over bool.
bool logical_argument(VmStack* stack, size_t n) {
  const Variant* v = argument_value(stack, n);
  return static_cast<bool>(*v);
}

void set_ascii(Variant* result, const char* text) {
  result->set_string(String(text, std::strlen(text), Charset::ascii));
}

// SET() reports logical options as the ASCII words ON or OFF.
void set_on_off(Variant* result, bool on) { set_ascii(result, on ? "ON" : "OFF"); }

// A code point as UTF-8 bytes (at most 4).
std::string utf8_of(char32_t c) {
  // UTF-8 encoding by range: U+00E9 is 233, so the lead byte is 0xC0 | (233 >> 6) = 0xC3 and the
  // trail byte is 0x80 | (233 & 0x3F) = 0xA9; code points below 0x80 stay one byte.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The entries joined by ";" in the runtime's character set.
void set_joined(Variant* result, const RuntimeVmState* runtime, const std::vector<String>& entries) {
  // Entries are joined as UTF-8 and converted once at the end: entries a and b give a;b, and an
  // empty list gives an empty string.
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += ';';
    joined += entries[i].u8str();
  }
  String text(joined.data(), joined.size(), Charset::utf8);
  // The text is left as UTF-8 when the runtime has no code page or already uses UTF-8.
  if (runtime->codepage != nullptr && runtime->codepage != Charset::utf8) text.convert(runtime->codepage, 0, 0);
  result->set_string(text);
}

// --- SET() readers ----------------------------------------------------------------------------

using set_reader_fn = void (*)(VmStack* stack, size_t argc, Variant* result, uint64_t id);

// One row of the SET() table: a scanner keyword id and the reader that fills the result for it.
struct set_reader_st {
  uint64_t id;
  set_reader_fn reader;
};

// read_date indexes this array by the stored date_format code, so the position of each name has to
// match the numbering of the DATE_ codes.
const char* const kDateNames[] = {"AMERICAN", "ANSI", "BRITISH", "DMY",   "FRENCH", "GERMAN", "ITALIAN",
                                  "JAPAN",    "LONG", "MDY",     "SHORT", "TAIWAN", "USA",    "YMD"};

void read_asserts(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, runtime_of(stack)->asserts.load(std::memory_order_relaxed));
}
void read_blocksize(VmStack* stack, size_t, Variant* result, uint64_t) {
  result->set_integer(static_cast<long>(current_settings(stack).blocksize));
}
void read_century(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, current_settings(stack).century);
}
void read_datasession(VmStack* stack, size_t, Variant* result, uint64_t) {
  const DataSession_Object* session = stack->current_data_session;
  // Without a current data session, the default session id 1 is reported.
  result->set_integer(static_cast<long>(session != nullptr ? session->session_id : 1));
}
void read_date(VmStack* stack, size_t, Variant* result, uint64_t) {
  const uint32_t code = current_settings(stack).date_format;
  // A code past the end of kDateNames raises kErrNotAvailable instead of indexing the array.
  if (code >= std::size(kDateNames)) throw RuntimeError(kErrNotAvailable, String("date region to string const"));
  set_ascii(result, kDateNames[code]);
}
void read_decimals(VmStack* stack, size_t, Variant* result, uint64_t) {
  result->set_integer(static_cast<long>(current_settings(stack).decimals));
}
void read_deleted(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, current_settings(stack).deleted);
}
void read_exact(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, current_settings(stack).exact);
}
void read_exclusive(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, current_settings(stack).exclusive);
}
void read_fdow(VmStack* stack, size_t, Variant* result, uint64_t) {
  // FDOW is runtime-wide and is read from an atomic, not from the session settings.
  result->set_integer(static_cast<long>(runtime_of(stack)->fdow.load(std::memory_order_relaxed)));
}
void read_hours(VmStack* stack, size_t, Variant* result, uint64_t) {
  result->set_integer(static_cast<long>(current_settings(stack).hours));
}
void read_near(VmStack* stack, size_t, Variant* result, uint64_t) { set_on_off(result, current_settings(stack).near); }
void read_path(VmStack* stack, size_t, Variant* result, uint64_t) {
  RuntimeVmState* runtime = runtime_of(stack);
  set_joined(result, runtime, runtime->platform.search_path.path_entries());
}
void read_procedure(VmStack* stack, size_t, Variant* result, uint64_t) {
  RuntimeVmState* runtime = runtime_of(stack);
  set_joined(result, runtime, runtime_loader(stack).procedure_entries());
}
void read_library(VmStack* stack, size_t, Variant* result, uint64_t) {
  RuntimeVmState* runtime = runtime_of(stack);
  set_joined(result, runtime, runtime_loader(stack).library_entries());
}
void read_point(VmStack* stack, size_t, Variant* result, uint64_t) {
  const SessionSettings& s = current_settings(stack);
  result->set_string(
      String(s.decimal_point, std::strlen(s.decimal_point), s.point_is_ascii ? Charset::ascii : Charset::utf8));
}
void read_seconds(VmStack* stack, size_t, Variant* result, uint64_t) {
  set_on_off(result, current_settings(stack).seconds);
}
void read_separator(VmStack* stack, size_t, Variant* result, uint64_t) {
  const std::string text = utf8_of(current_settings(stack).separator);
  result->set_string(String(text.data(), text.size(), Charset::utf8));
}
void read_space(VmStack* stack, size_t, Variant* result, uint64_t) { set_on_off(result, stack->set_space != 0); }
void read_sysformats(VmStack* stack, size_t, Variant* result, uint64_t) {
  RuntimeVmState* runtime = runtime_of(stack);
  SystemFormats& sys = runtime->system_formats;
  // The system formats are refreshed from the locale on every call. The result is ON only when
  // every session format, and the runtime's FDOW, equals the system's; the decimal point and mark
  // are compared byte for byte over their whole arrays.
  sys.read_locale();
  const SessionSettings& s = current_settings(stack);
  const bool same = std::memcmp(s.decimal_point, sys.point_text, sizeof s.decimal_point) == 0 &&
                    static_cast<uint32_t>(s.decimal_point_code) == sys.point && s.point_is_ascii == sys.point_ascii &&
                    static_cast<uint32_t>(s.separator) == sys.separator && s.decimals == sys.decimals &&
                    s.date_format == sys.date_format && std::memcmp(s.mark, sys.mark, sizeof s.mark) == 0 &&
                    s.century == sys.century && s.hours == sys.hours && s.seconds == sys.seconds &&
                    runtime->fdow.load(std::memory_order_relaxed) == sys.fdow;
  set_on_off(result, same);
}
void read_textmerge(VmStack* stack, size_t, Variant* result, uint64_t) { set_on_off(result, stack->textmerge_on != 0); }

// Keyed by the scanner's keyword ids.
const set_reader_st set_readers[] = {
    {KEYWORD_ASSERT, read_asserts},
    {KEYWORD_ASSERTS, read_asserts},
    {KEYWORD_BLOCKSIZE, read_blocksize},
    {KEYWORD_CENTURY, read_century},
    {KEYWORD_DATASESSION, read_datasession},
    {KEYWORD_DATE, read_date},
    {KEYWORD_DECIMALS, read_decimals},
    {KEYWORD_DELETE, read_deleted},
    {KEYWORD_DELETED, read_deleted},
    {KEYWORD_EXACT, read_exact},
    {KEYWORD_EXCLUSIVE, read_exclusive},
    {KEYWORD_FDOW, read_fdow},
    {KEYWORD_HOURS, read_hours},
    {KEYWORD_LIBRARY, read_library},
    {KEYWORD_NEAR, read_near},
    {KEYWORD_PATH, read_path},
    {KEYWORD_POINT, read_point},
    {KEYWORD_PROCEDURE, read_procedure},
    {KEYWORD_SECONDS, read_seconds},
    {KEYWORD_SEPARATOR, read_separator},
    {KEYWORD_SPACE, read_space},
    {KEYWORD_SYSFORMATS, read_sysformats},
    {KEYWORD_TEXT, read_textmerge},
    {KEYWORD_TEXTMERGE, read_textmerge},
    {0, nullptr},
};

// Built once, on the first SET() call, from set_readers up to its null-reader row. ASSERT and
// ASSERTS, DELETE and DELETED, and TEXT and TEXTMERGE share readers; a repeated id would keep its
// first row, since emplace does not replace.
const std::unordered_map<uint64_t, set_reader_fn>& set_reader_map() {
  static const std::unordered_map<uint64_t, set_reader_fn> map = [] {
    std::unordered_map<uint64_t, set_reader_fn> m;
    for (const set_reader_st* row = set_readers; row->reader != nullptr; ++row) m.emplace(row->id, row->reader);
    return m;
  }();
  return map;
}

// --- SET DATE TO ------------------------------------------------------------------------------

struct date_format_row_st {
  const char32_t* word;
  uint32_t format;
  const char* mark;  // null: the mark stays
  uint64_t hours;    // 0: the hours stay
  uint64_t min_length;
};

// Each row sets the format and, where given, the date mark and the 12 or 24 hour clock: GERMAN
// gives . and 24, while SHORT and LONG change only the format.
const date_format_row_st date_format_rows[] = {
    {U"AMERICAN", DATE_AMERICAN, "/", 12, 4},
    {U"ANSI", DATE_ANSI, ".", 24, 0},
    {U"BRITISH", DATE_BRITISH, "/", 12, 4},
    {U"DMY", DATE_DMY, "/", 12, 0},
    {U"FRENCH", DATE_FRENCH, "/", 24, 4},
    {U"GERMAN", DATE_GERMAN, ".", 24, 4},
    {U"ITALIAN", DATE_ITALIAN, "-", 24, 4},
    {U"JAPAN", DATE_JAPAN, "/", 24, 4},
    {U"MDY", DATE_MDY, "/", 12, 0},
    {U"SHORT", DATE_SHORT, nullptr, 0, 4},
    {U"TAIWAN", DATE_TAIWAN, "/", 24, 4},
    {U"USA", DATE_USA, "-", 12, 0},
    {U"LONG", DATE_LONG, nullptr, 0, 0},
    {U"YMD", DATE_YMD, "/", 12, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const keyword_map<date_format_row_st>& date_format_map() {
  // Built on first use and held through a pointer that is never deleted, so the map is not
  // destroyed at exit.
  static const keyword_map<date_format_row_st>* map = [] {
    auto* m = new keyword_map<date_format_row_st>;
    keyword_map_init(*m, date_format_rows);
    return m;
  }();
  return *map;
}

// The first character of an argument text; an empty text raises kErrInvalidArgument (11).
char32_t first_character(const String& text) {
  if (text.size() == 0) throw RuntimeError(kErrInvalidArgument);
  const char* p = text.read();
  // A text without a charset is read as UTF-8; only the first character is decoded.
  const Charset* cs = text.get_charset() != nullptr ? text.get_charset() : Charset::utf8;
  return cs->next(&p, text.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void void_stackcall_set(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Set::flags()) throw RuntimeError(kErrInvalidArgument);
  const int64_t option = integer_argument(stack, Set::flags());
  // Every option but STEP needs its TO argument present; STEP takes none.
  if (option != Set::flag("step") && argc < Set::at("to")) throw RuntimeError(kErrInvalidArgument);
  switch (option) {
    case Set::flag("step"): {
      const ProgramDebugger* debugger = stack->debugger;
      // STEP needs an attached debugger with a writer; otherwise it raises kErrNoDebugger and
      // nothing changes. STEP only sets step_request.
      if (debugger == nullptr || !debugger->attached || debugger->writer == nullptr) throw RuntimeError(kErrNoDebugger);
      stack->step_request = 1;
      return;
    }
    case Set::flag("exact"):
      session_of(stack).exact = logical_argument(stack, Set::at("to"));
      return;
    case Set::flag("exclusive"):
      session_of(stack).exclusive = logical_argument(stack, Set::at("to"));
      return;
    case Set::flag("deleted"):
      session_of(stack).deleted = logical_argument(stack, Set::at("to"));
      return;
    case Set::flag("near"):
      session_of(stack).near = logical_argument(stack, Set::at("to"));
      return;
    case Set::flag("space"):
      stack->set_space = logical_argument(stack, Set::at("to")) ? 1 : 0;
      return;
    case Set::flag("asserts"):
      // ASSERTS is stored in the runtime with a relaxed store, so it holds across data sessions.
      runtime_of(stack)->asserts.store(logical_argument(stack, Set::at("to")), std::memory_order_relaxed);
      return;
    case Set::flag("decimals"): {
      const int64_t n = integer_argument(stack, Set::at("to"));
      if (n < 0 || n > kMaxDecimals) throw RuntimeError(kErrInvalidArgument);
      session_of(stack).decimals = static_cast<uint32_t>(n);
      return;
    }
    case Set::flag("blocksize"): {
      // The value is converted through long and then to unsigned, so a negative size such as -1
      // becomes 2^64 - 1 and fails the 32768 check with kErrSyntax.
      const uint64_t n = static_cast<uint64_t>(static_cast<long>(*argument_value(stack, Set::at("to"))));
      if (n > 32768) throw RuntimeError(kErrSyntax);
      // 0 is stored as 1, 1 .. 32 count 512-byte units (32 gives 16384), and 33 .. 32768 are
      // stored as given.
      session_of(stack).blocksize = n == 0 ? 1 : n <= 32 ? n * 512 : n;
      return;
    }
    default:
      // Options of the SET group that are not handled here raise kErrNotAvailable.
      throw RuntimeError(kErrNotAvailable);
  }
}

void bi_set(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  const auto& readers = set_reader_map();
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  // The name must be a string that the scanner recognizes as a keyword and that has a row in
  // set_readers; anything else raises kErrInvalidArgument. Aliases work because the scanner's id,
  // not the text, is the key.
  const Variant* name = argument_value(stack, 1);
  if (name->tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  const String text = static_cast<String>(*name);
  int id = 0;
  if (!Scanner::is_keyword(text.read(), text.end(), text.get_charset(), &id)) throw RuntimeError(kErrInvalidArgument);
  auto it = readers.find(static_cast<uint64_t>(id));
  if (it == readers.end()) throw RuntimeError(kErrInvalidArgument);
  // argc and the id are passed on, though every reader here ignores both.
  it->second(stack, argc, result, static_cast<uint64_t>(id));
}

void set_century_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  // A missing argument is not an error: anything but a TO value tagged VT_TRUE, including no
  // argument at all, turns CENTURY off.
  session_of(stack).century =
      argc >= SetCenturyTo::at("to") && argument_value(stack, SetCenturyTo::at("to"))->tag == VT_TRUE;
}

void set_seconds_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  // The same rule as for CENTURY: only VT_TRUE turns SECONDS on.
  session_of(stack).seconds =
      argc >= SetSecondsTo::at("to") && argument_value(stack, SetSecondsTo::at("to"))->tag == VT_TRUE;
}

void set_hours_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < SetHoursTo::at("to")) throw RuntimeError(kErrInvalidArgument);
  const int64_t n = integer_argument(stack, SetHoursTo::at("to"));
  // Only 12 and 24 are accepted; any other count raises kErrInvalidArgument before the session
  // changes.
  if (n != 12 && n != 24) throw RuntimeError(kErrInvalidArgument);
  session_of(stack).hours = static_cast<uint32_t>(n);
}

void set_fdow_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < SetFdowTo::at("to")) throw RuntimeError(kErrInvalidArgument);
  const int64_t n = integer_argument(stack, SetFdowTo::at("to"));
  if (n < 1 || n > 7) throw RuntimeError(kErrInvalidArgument);
  // Stored in the runtime, not the session: days 1 .. 7 only, and every data session of the
  // runtime sees the change.
  runtime_of(stack)->fdow.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
}

void set_point_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < SetPointTo::at("to")) throw RuntimeError(kErrInvalidArgument);
  const String text = string_argument(stack, SetPointTo::at("to"));
  // Decoding the first character raises kErrInvalidArgument for an empty text before any
  // conversion is tried.
  const char32_t code = first_character(text);
  const Charset* cs = text.get_charset() != nullptr ? text.get_charset() : Charset::utf8;
  // At most 3 bytes: ASCII when the whole text is, else UTF-8; neither fitting refuses the text.
  char buffer[4] = {0, 0, 0, 0};
  bool ascii = true;
  // Converts the whole text into at most 3 bytes, leaving buffer[3] zero as a terminator; a
  // nonzero return sends it to the UTF-8 attempt. For example, a comma converts as ASCII to one
  // byte.
  if (cs->convert(text.read(), text.end(), buffer, buffer + 3, Charset::ascii, 1) != 0) {
    // The buffer is cleared between attempts, so no bytes of the failed ASCII attempt remain
    // beside the UTF-8 ones.
    std::memset(buffer, 0, sizeof buffer);
    ascii = false;
    if (cs->convert(text.read(), text.end(), buffer, buffer + 3, Charset::utf8, 1) != 0)
      throw RuntimeError(kErrInvalidArgument);
  }
  SessionSettings& s = session_of(stack);
  // The whole field is cleared before the three bytes are copied, so read_point's strlen stops at
  // the converted text.
  std::memset(s.decimal_point, 0, sizeof s.decimal_point);
  std::memcpy(s.decimal_point, buffer, 3);
  // decimal_point_code keeps the first character's code point, which read_sysformats compares with
  // the system's.
  s.decimal_point_code = code;
  s.point_is_ascii = ascii;
}

void set_separator_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < SetSeparatorTo::at("to")) throw RuntimeError(kErrInvalidArgument);
  const char32_t code = first_character(string_argument(stack, SetSeparatorTo::at("to")));
  // u_isdigit refuses any Unicode decimal digit as a separator, not just 0 .. 9.
  if (u_isdigit(static_cast<UChar32>(code))) throw RuntimeError(kErrInvalidArgument);
  session_of(stack).separator = code;
}

void set_date_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < SetDateTo::at("to")) throw RuntimeError(kErrInvalidArgument);
  const String name = string_argument(stack, SetDateTo::at("to"));
  // The name is matched through the keyword map in the text's own charset; an unknown name raises
  // kErrInvalidArgument and leaves the session unchanged.
  const date_format_row_st* row = date_format_map().find(name.read(), name.end(), name.get_charset());
  if (row == nullptr) throw RuntimeError(kErrInvalidArgument);
  SessionSettings& s = session_of(stack);
  s.date_format = row->format;
  if (row->mark != nullptr) {
    // The mark is cleared and then copied with room left for a terminator, so it stays terminated
    // even for a row mark longer than the field.
    std::memset(s.mark, 0, sizeof s.mark);
    std::strncpy(s.mark, row->mark, sizeof s.mark - 1);
  }
  // Rows with 0 hours, SHORT and LONG, keep the session's clock.
  if (row->hours != 0) s.hours = static_cast<uint32_t>(row->hours);
}

}  // namespace qzbase
