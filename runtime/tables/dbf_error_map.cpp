// dbf_error_map.cpp - the operations' lists of caught kinds and the mapping itself.
#include "tables/dbf_error_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <stdexcept>

#include "platform/file.h"
#include "tables/dbf_exceptions.h"
#include "tables/dbf_file.h"

namespace qzbase {

namespace {

using F = DbfFault;
using D = DbfDetail;

// Rows are tried in order and the first whose caught kind fits decides the error. So each specific
// kind comes before the two family rows at the end, which match any file exception or any table
// exception. A sharing violation on open is reported as access denied.
constexpr dbf_error_row_st kOpen[] = {
    {F::file_sharing_violation, kErrAccessDenied, D::none, nullptr, false},
    {F::other_dbf_version, kErrNotATable, D::version_of_path, nullptr, false},
    {F::unsupported_version, kErrNotATable, D::canonical_path, nullptr, false},
    {F::codepage_not_supported, kErrNotAvailable, D::text, "codepage", false},
    {F::invalid_reccount, kErrTableCorrupted, D::canonical_path, nullptr, false},
    {F::field_name_dup_or_inv, kErrInvalidFieldName, D::none, nullptr, false},
    {F::fpt_file_missing, kErrMemoFileInvalid, D::none, nullptr, false},
    {F::fpt_file_corrupted, kErrMemoFileInvalid, D::memo_file_name, nullptr, false},
    {F::index_file_corrupted, kErrIndexCorrupted, D::index_file_name, nullptr, false},
    {F::cdx_file_missing, kErrStructuralCdxNotFound, D::index_file_name, nullptr, false},
    {F::file_corruption, kErrTableCorrupted, D::none, nullptr, false},
    // A header or descriptor area cut short: the file ends before its first record.
    {F::buffer_underrun, kErrTableCorrupted, D::canonical_path, nullptr, false},
    {F::any_file_error, kErrFilesystem, D::none, nullptr, false},
    {F::any_dbf_exception, kErrTable, D::none, nullptr, false},
};

// Whatever fails, the files the create made are gone before it maps (create_table_files).
constexpr dbf_error_row_st kCreate[] = {
    {F::field_name_dup_or_inv, kErrInvalidFieldName, D::none, nullptr, false},
    {F::file_error_exists, kErrFileExists, D::name_as_given, nullptr, false},
    {F::file_error_no_directory, kErrCannotCreateFile, D::target_path, nullptr, false},
    {F::file_error_access_denied, kErrAccessDenied, D::target_path, nullptr, false},
    {F::cannot_create_fpt, kErrWritingFile, D::memo_file_name, nullptr, false},
    {F::file_sharing_violation, kErrFileInUse, D::none, nullptr, false},
    {F::any_file_error, kErrAccessDenied, D::none, nullptr, false},
    {F::any_dbf_exception, kErrTableCorrupted, D::none, nullptr, false},
};

// A damaged memo file is told as such, naming it, before the generic table error.
constexpr dbf_error_row_st kGetField[] = {
    {F::fpt_file_corrupted, kErrMemoFileInvalid, D::memo_file_name, nullptr, false},
    {F::any_dbf_exception, kErrTable, D::none, nullptr, false},
};

// Reading characters adds a lost-character row that names the field's charset. Here a buffer
// underrun means the caller's buffer was too small, not a damaged file.
constexpr dbf_error_row_st kGetChars[] = {
    {F::fpt_file_corrupted, kErrMemoFileInvalid, D::memo_file_name, nullptr, false},
    {F::cptrans_char_lost, kErrCharsetTranslation, D::charset_of_field, nullptr, false},
    {F::buffer_underrun, kErrNotAvailable, D::text, "Buffer too small", false},
    {F::any_dbf_exception, kErrTable, D::none, nullptr, false},
};

// Only these two kinds are mapped here; any other fault falls through to the catch-all rows after
// this list.
constexpr dbf_error_row_st kSetNull[] = {
    {F::field_readonly, kErrFieldReadOnly, D::field_name, nullptr, false},
    {F::field_no_null_support, kErrFieldNotNullable, D::field_name, nullptr, false},
};

// The auto-increment exception to the read-only row is decided by the table object first.
constexpr dbf_error_row_st kSetNumber[] = {
    {F::field_readonly, kErrFieldReadOnly, D::field_name, nullptr, false},
    {F::field_type_conflict, kErrOperandTypeMismatch, D::none, nullptr, false},
    {F::overflow, kErrNumericOverflow, D::none, nullptr, false},
};

// Same as the number setter without the overflow row, so an overflow here is mapped by the
// catch-all rows.
constexpr dbf_error_row_st kSetPlain[] = {
    {F::field_readonly, kErrFieldReadOnly, D::field_name, nullptr, false},
    {F::field_type_conflict, kErrOperandTypeMismatch, D::none, nullptr, false},
};

// The lost-character row sits before the type conflict, so a failed translation is reported with
// its charset even for a text field.
constexpr dbf_error_row_st kSetString[] = {
    {F::field_readonly, kErrFieldReadOnly, D::field_name, nullptr, false},
    {F::cptrans_char_lost, kErrCharsetTranslation, D::charset_of_field, nullptr, false},
    {F::field_type_conflict, kErrOperandTypeMismatch, D::none, nullptr, false},
};

// Every row but recursion has revert set, so the current record is reverted to its stored state
// before the error is thrown. The update can then be tried again.
constexpr dbf_error_row_st kUpdate[] = {
    {F::illegal_recursion, kErrRuleRecursion, D::none, nullptr, false},
    {F::index_file_corrupted, kErrIndexCorrupted, D::index_file_name, nullptr, true},
    {F::index_cannot_store_null, kErrIndexRejectsNull, D::none, nullptr, true},
    {F::invalid_index_key_len, kErrInvalidKeyLength, D::none, nullptr, true},
    {F::unique_key_violation, kErrUniquenessViolated, D::tag_name, nullptr, true},
    {F::file_readonly, kErrCursorReadOnly, D::table_filename, nullptr, true},
    // Nothing was written: the record shows what the disk holds, and the write can be tried again.
    {F::record_in_use, kErrRecordInUse, D::record_of_table, nullptr, true},
};

// A jump past the table's ends is the only fault mapped specially; others use the catch-all rows.
constexpr dbf_error_row_st kGo[] = {
    {F::record_out_of_range, kErrRecordOutOfRange, D::none, nullptr, false},
};

// The first row gives its code as a literal number rather than a named constant. Like the other
// tag rows, it takes the tag name as detail.
constexpr dbf_error_row_st kCreateIndex[] = {
    {F::tag_name_duplicate, 1898, D::tag_name, nullptr, false},
    {F::tag_name_invalid_characters, kErrTagNameInvalid, D::tag_name, nullptr, false},
    {F::tag_name_too_long, kErrTagNameTooLong, D::tag_name, nullptr, false},
    {F::illegal_recursion, kErrRuleRecursion, D::none, nullptr, false},
    {F::invalid_index_key_len, kErrInvalidKeyLength, D::none, nullptr, false},
    {F::unique_key_violation, kErrUniquenessViolated, D::tag_name, nullptr, false},
    {F::index_filter_must_be_logical, kErrForWhileNotLogical, D::none, nullptr, false},
    {F::type_index_expression, kErrInvalidForMemoField, D::none, nullptr, false},
    {F::cannot_create_cdx, kErrWritingFile, D::index_file_name, nullptr, false},
    // A collation this runtime does not know, and a key that came out null, are the program's
    // faults and must be catchable like the rows above.
    {F::collation_not_supported, kErrNotAvailable, D::collation_name, nullptr, false},
    {F::index_cannot_store_null, kErrIndexRejectsNull, D::none, nullptr, false},
};

// Building a key from a value of the wrong type is reported as an invalid argument, not a type
// mismatch.
constexpr dbf_error_row_st kCreateIndexKey[] = {
    {F::field_type_conflict, kErrInvalidArgument, D::none, nullptr, false},
};

// Seeking without an active order is reported before any type conflict in the sought value.
constexpr dbf_error_row_st kSeekRecord[] = {
    {F::no_index_selected, kErrNoIndexOrder, D::none, nullptr, false},
    {F::field_type_conflict, kErrInvalidArgument, D::none, nullptr, false},
};

// The low-level seek names the corrupted index file: the one the exception carries, else the
// context's index file.
constexpr dbf_error_row_st kSeekLowlevel[] = {
    {F::index_file_corrupted, kErrIndexCorrupted, D::index_file_name, nullptr, false},
    {F::no_index_selected, kErrNoIndexOrder, D::none, nullptr, false},
};

// Selecting by tag names the missing tag, while selecting by index below reports the same fault
// with no detail.
constexpr dbf_error_row_st kSelectIndexTag[] = {
    {F::unknown_index_tag, kErrTagNotFound, D::tag_name, nullptr, false},
    {F::select_binary_index_not_supported, kErrNotAvailable, D::none, nullptr, false},
};

// No detail row: the raised error carries the code alone.
constexpr dbf_error_row_st kSelectIndex[] = {
    {F::unknown_index_tag, kErrTagNotFound, D::none, nullptr, false},
};

// Dropping an unknown tag names it, taken from the exception or else from the context's tag.
constexpr dbf_error_row_st kDropIndex[] = {
    {F::unknown_index_tag, kErrTagNotFound, D::tag_name, nullptr, false},
};

// A new column whose name clashes with another is the program's mistake, told as CREATE TABLE
// tells it, not as a failed table. An old memo or index file in the way that cannot be removed
// is a failed change of that file, named.
constexpr dbf_error_row_st kRestructure[] = {
    {F::field_name_dup_or_inv, kErrInvalidFieldName, D::none, nullptr, false},
    {F::file_error_exists, kErrFileExists, D::target_path, nullptr, false},
    {F::cannot_create_fpt, kErrWritingFile, D::memo_file_name, nullptr, false},
    {F::cannot_create_cdx, kErrWritingFile, D::index_file_name, nullptr, false},
    {F::file_error_no_directory, kErrCannotCreateFile, D::target_path, nullptr, false},
    {F::file_error_access_denied, kErrAccessDenied, D::target_path, nullptr, false},
};

// The same rows as the restructure list, in the same order.
constexpr dbf_error_row_st kCopyTo[] = {
    {F::field_name_dup_or_inv, kErrInvalidFieldName, D::none, nullptr, false},
    {F::file_error_exists, kErrFileExists, D::target_path, nullptr, false},
    {F::cannot_create_fpt, kErrWritingFile, D::memo_file_name, nullptr, false},
    {F::cannot_create_cdx, kErrWritingFile, D::index_file_name, nullptr, false},
    {F::file_error_no_directory, kErrCannotCreateFile, D::target_path, nullptr, false},
    {F::file_error_access_denied, kErrAccessDenied, D::target_path, nullptr, false},
};

// Searched after every operation's own list, so it decides any kind that list leaves open. The
// overflow row is reached despite standing after the table family row, because an overflow belongs
// to neither family.
constexpr dbf_error_row_st kCatchAll[] = {
    {F::illegal_recursion, kErrRuleRecursion, D::none, nullptr, false},
    {F::fpt_file_corrupted, kErrMemoFileInvalid, D::memo_file_name, nullptr, false},
    {F::index_file_corrupted, kErrIndexCorrupted, D::index_file_name, nullptr, false},
    {F::cdx_file_missing, kErrStructuralCdxNotFound, D::index_file_name, nullptr, false},
    {F::file_corruption, kErrTableCorrupted, D::none, nullptr, false},
    {F::file_error_no_directory, kErrCannotCreateFile, D::none, nullptr, false},
    {F::file_error_access_denied, kErrAccessDenied, D::none, nullptr, false},
    {F::any_file_error, kErrFilesystem, D::none, nullptr, false},
    {F::any_dbf_exception, kErrTable, D::none, nullptr, false},
    {F::overflow, kErrNumericOverflow, D::none, nullptr, false},
};

// The exception being handled, as far as the rows need it.
struct caught_st {
  // False for any exception that is neither a file, overflow nor table exception; such an
  // exception is rethrown untouched.
  bool known = false;
  // Set for every file exception so that any_file_error rows match it, whatever its exact kind.
  bool file_family = false;
  bool dbf_family = false;
  DbfFault kind = F::any_dbf_exception;
  // The field a field-level exception refers to, used for the field-name detail and the charset
  // message.
  DbfField* field = nullptr;
  // Points at the string the exception's named() returns. It is read only while that exception is
  // still being handled.
  const std::string* named = nullptr;
  int error_number = 0;              // the errno of a file exception
  const Charset* charset = nullptr;  // of a lost character's field
  uint8_t version = 0;               // of an unsupported table
  size_t record = 0;                 // of a record another holds locked
  String path;                       // the file a failed write was meant for
};

// Version bytes that other writers of tables give their files (memo files of other kinds, newer
// or older layouts): such a file is no table this runtime reads either, and the error says which
// version it has; any other first byte means the file is no table at all.
bool other_dbf_version(uint8_t version) {
  // A plain membership test on the version byte. A byte in this list maps to other_dbf_version,
  // whose detail shows the version; any other byte maps to unsupported_version.
  constexpr uint8_t kOthers[] = {0x04, 0x05, 0x43, 0x63, 0x7B, 0x83, 0x8B, 0x8E, 0xCB, 0xFB};
  return std::find(std::begin(kOthers), std::end(kOthers), version) != std::end(kOthers);
}

// Adds one more catch clause to the try statement it follows, recording only the kind.
#define QZ_CATCH_KIND(type, fault) \
  catch (const type&) {            \
    c.kind = fault;                \
  }

// Sorts the exception currently being handled into a caught_st by rethrowing it. It must therefore
// be called from inside a catch handler; with no active exception the bare throw ends the program.
caught_st classify() {
  caught_st c;
  try {
    throw;
  } catch (const file_error& e) {
    c.known = c.file_family = true;
    c.error_number = e.error_number;
    c.path = e.path;
    // The first of these types that fits decides the kind; a file exception of none of them is
    // any_file_error.
    if (dynamic_cast<const file_sharing_violation*>(&e) != nullptr) {
      c.kind = F::file_sharing_violation;
    } else if (dynamic_cast<const file_error_exists*>(&e) != nullptr) {
      c.kind = F::file_error_exists;
    } else if (dynamic_cast<const file_error_no_directory*>(&e) != nullptr) {
      c.kind = F::file_error_no_directory;
    } else if (dynamic_cast<const file_error_access_denied*>(&e) != nullptr) {
      c.kind = F::file_error_access_denied;
    } else {
      c.kind = F::any_file_error;
    }
    return c;
  } catch (const std::overflow_error&) {
    c.known = true;
    c.kind = F::overflow;
    return c;
  } catch (const dbf_exception&) {
    c.known = c.dbf_family = true;
  } catch (...) {
    return c;
  }
  // One of the table family: which one.
  try {
    throw;
  } catch (const dbf_error_field_type_conflict& e) {
    c.kind = F::field_type_conflict;
    c.field = e.field;
  } catch (const dbf_error_field_readonly& e) {
    c.kind = F::field_readonly;
    c.field = e.field;
  } catch (const dbf_error_field_no_null_support& e) {
    c.kind = F::field_no_null_support;
    c.field = e.field;
  } catch (const dbf_index_file_corrupted& e) {
    c.kind = F::index_file_corrupted;
    c.named = &e.named();
  } catch (const dbf_unique_key_violation& e) {
    c.kind = F::unique_key_violation;
    c.named = &e.named();
  } catch (const dbf_fpt_file_corrupted& e) {
    c.kind = F::fpt_file_corrupted;
    c.named = &e.named();
  } catch (const dbf_unsupported_version& e) {
    // The same exception type splits into two kinds by its version byte, so the open list can
    // report the two differently.
    c.kind = other_dbf_version(e.version) ? F::other_dbf_version : F::unsupported_version;
    c.version = e.version;
  } catch (const dbf_error_record_in_use& e) {
    c.kind = F::record_in_use;
    c.record = e.record;
  } catch (const dbf_error_cptrans_char_lost& e) {
    c.kind = F::cptrans_char_lost;
    c.field = e.field;
    c.charset = e.charset;
  } catch (const dbf_error_cannot_create_fpt& e) {
    c.kind = F::cannot_create_fpt;
    c.named = &e.named();
  } catch (const dbf_error_cannot_create_cdx& e) {
    c.kind = F::cannot_create_cdx;
    c.named = &e.named();
  } catch (const dbf_cdx_file_missing& e) {
    c.kind = F::cdx_file_missing;
    c.named = &e.named();
  }
  // These clauses belong to the same try as the handlers above and record the kind alone; none
  // carries a field, name or number.
  QZ_CATCH_KIND(dbf_error_buffer_underrun, F::buffer_underrun)
  QZ_CATCH_KIND(dbf_error_codepage_not_supported, F::codepage_not_supported)
  QZ_CATCH_KIND(dbf_error_field_name_dup_or_inv, F::field_name_dup_or_inv)
  QZ_CATCH_KIND(dbf_error_file_corruption, F::file_corruption)
  QZ_CATCH_KIND(dbf_invalid_reccount_detected, F::invalid_reccount)
  QZ_CATCH_KIND(dbf_fpt_file_missing, F::fpt_file_missing)
  QZ_CATCH_KIND(dbf_illegal_recursion, F::illegal_recursion)
  QZ_CATCH_KIND(dbf_error_record_out_of_range, F::record_out_of_range)
  QZ_CATCH_KIND(dbf_error_file_readonly, F::file_readonly)
  QZ_CATCH_KIND(dbf_error_index_cannot_store_null, F::index_cannot_store_null)
  QZ_CATCH_KIND(dbf_invalid_index_key_len, F::invalid_index_key_len)
  QZ_CATCH_KIND(dbf_error_index_tag_name_duplicate, F::tag_name_duplicate)
  QZ_CATCH_KIND(dbf_error_index_tag_name_invalid_characters, F::tag_name_invalid_characters)
  QZ_CATCH_KIND(dbf_error_index_tag_name_too_long, F::tag_name_too_long)
  QZ_CATCH_KIND(dbf_index_filter_must_be_logical, F::index_filter_must_be_logical)
  QZ_CATCH_KIND(dbf_error_type_index_expression, F::type_index_expression)
  QZ_CATCH_KIND(dbf_error_no_index_selected, F::no_index_selected)
  QZ_CATCH_KIND(dbf_error_unknown_index_tag, F::unknown_index_tag)
  QZ_CATCH_KIND(dbf_select_binary_index_not_supported, F::select_binary_index_not_supported)
  QZ_CATCH_KIND(dbf_error_collation_not_supported, F::collation_not_supported)
  catch (...) {
    c.kind = F::any_dbf_exception;
  }
  // Only table exceptions reach this return; file, overflow and unknown exceptions returned above.
  return c;
}

#undef QZ_CATCH_KIND

// Family rows match by family flag, not by kind, so any_dbf_exception matches a field conflict as
// much as an unknown table fault.
bool matches(const dbf_error_row_st& row, const caught_st& c) {
  if (row.caught == F::any_file_error) return c.file_family;
  if (row.caught == F::any_dbf_exception) return c.dbf_family;
  return row.caught == c.kind;
}

// A null field gives an empty name; with no charset in the context the name is read as UTF-8.
String field_name(const DbfField* field, const Charset* charset) {
  if (field == nullptr) return String();
  // strnlen bounds the length by the array, so a name that fills the whole array is still read
  // without a terminator.
  size_t n = strnlen(field->name, sizeof field->name);
  return String(field->name, n, charset != nullptr ? charset : Charset::utf8);
}

// Wraps raw bytes from an exception or built message as UTF-8 text.
String utf8(const std::string& s) { return String(s.data(), s.size(), Charset::utf8); }

// Turns the matched row into a RuntimeError and always throws. The row's detail picks which
// context value or caught data follows the code.
[[noreturn]] void raise_row(const dbf_error_row_st& row, const caught_st& c, const dbf_error_context_st& context) {
  // Reverting happens before the throw and only when the row asks for it and the context has a
  // file to revert.
  if (row.revert && context.revert_file != nullptr) context.revert_file->revert();
  switch (row.detail) {
    case D::none:
      throw RuntimeError(row.code);
    case D::name_as_given:
      throw RuntimeError(row.code, context.name);
    case D::canonical_path:
      throw RuntimeError(row.code, context.canonical_path);
    case D::target_path:
      throw RuntimeError(row.code, context.target_path);
    case D::field_name:
      throw RuntimeError(row.code, field_name(c.field, context.field_charset));
    case D::tag_name:
      // The name carried by the exception wins; the context's tag is used only when the exception
      // has none, and neither gives a bare code.
      if (c.named != nullptr && !c.named->empty()) throw RuntimeError(row.code, utf8(*c.named));
      if (context.tag.size() == 0) throw RuntimeError(row.code);
      throw RuntimeError(row.code, context.tag);
    case D::index_file_name:
      if (c.named != nullptr && !c.named->empty()) throw RuntimeError(row.code, utf8(*c.named));
      if (context.index_file.size() == 0) throw RuntimeError(row.code);
      throw RuntimeError(row.code, context.index_file);
    case D::memo_file_name:
      if (c.named != nullptr && !c.named->empty()) throw RuntimeError(row.code, utf8(*c.named));
      throw RuntimeError(row.code);
    case D::table_filename:
      throw RuntimeError(row.code, context.table_filename);
    case D::collation_name:
      if (context.collation.size() == 0) throw RuntimeError(row.code);
      throw RuntimeError(row.code, context.collation);
    case D::text:
      throw RuntimeError(row.code, String(row.text));
    case D::charset_of_field: {
      // Without a charset there is no detail at all, even if the field is known.
      if (c.charset == nullptr) throw RuntimeError(row.code);
      // The detail is the character set alone, as everywhere this error is raised; the field
      // follows it in the message.
      RuntimeError error(row.code, String(c.charset->name()));
      // The message is first built with the charset alone; with a known field, its final period is
      // cut and " for field NAME." is added. A message "... latin1." becomes "... latin1 for field
      // CITY.".
      if (c.field == nullptr) throw error;
      std::string message = error.message.u8str();
      if (!message.empty() && message.back() == '.') message.pop_back();
      error.message = utf8(message + " for field " + field_name(c.field, context.field_charset).u8str() + ".");
      throw error;
    }
    case D::version_of_path: {
      // "0x%02X" writes at most four characters plus the terminator. Version 7 prints as "0x07"
      // and the detail reads "PATH (DBF version 0x07)".
      char version[8];
      std::snprintf(version, sizeof version, "0x%02X", c.version);
      throw RuntimeError(row.code, utf8(context.canonical_path.u8str() + " (DBF version " + version + ")"));
    }
    case D::record_of_table: {
      // Record number 0 counts as unknown and gives the bare code. Record 12 of table orders.dbf
      // gives "12 of orders.dbf".
      if (c.record == 0) throw RuntimeError(row.code);
      std::string detail = std::to_string(c.record);
      if (context.table_filename.size() != 0) detail += " of " + context.table_filename.u8str();
      throw RuntimeError(row.code, utf8(detail));
    }
  }
  // Reached only for a detail value outside the cases above.
  throw RuntimeError(row.code);
}

// The file a failed write names: the one it was meant for, or the file that one is built for.
String written_file(const caught_st& c, const dbf_error_context_st& context) {
  // Without both paths there is nothing to compare, so the failed path is shown as it is (possibly
  // empty).
  if (c.path.size() == 0 || context.build_path.size() == 0) return c.path;
  std::filesystem::path failed = static_cast<std::filesystem::path>(c.path);
  std::filesystem::path build = static_cast<std::filesystem::path>(context.build_path);
  const std::filesystem::path extension = failed.extension();
  // replace_extension() strips both paths in place; the failed file's extension was saved first.
  // Different stems mean the write was not part of the build, and the failed path is shown.
  if (failed.replace_extension() != build.replace_extension()) return c.path;
  // With build path /tmp/b1.tmp, failed path /tmp/b1.fpt and built_for /data/orders.dbf, the shown
  // name is /data/orders.fpt.
  std::filesystem::path shown = static_cast<std::filesystem::path>(context.built_for);
  shown.replace_extension(extension);
  return String::create_from_path(shown, c.path.get_charset());
}

// A name the system cannot take, or a write the disk or a file size limit stopped, is reported as
// such whatever the operation: the rows would call it a file in use or a generic error. A write
// names the file it was meant for (the table file when that is not known).
void raise_by_cause(const caught_st& c, const dbf_error_context_st& context) {
  // Picks the first non-empty of name, target path, table file name and canonical path; the loop
  // replaces the choice only while it is still empty.
  const String* named = &context.name;
  for (const String* candidate : {&context.target_path, &context.table_filename, &context.canonical_path}) {
    if (named->size() == 0) named = candidate;
  }
  // Decided by the errno alone, before any row. Each case throws, and only the default can return
  // so the rows are searched.
  switch (c.error_number) {
    case ENAMETOOLONG:
      throw RuntimeError(kErrInvalidPath, *named);
    case ENOSPC:
    case EFBIG:
    case EDQUOT: {
      const String written = written_file(c, context);
      if (written.size() != 0) throw RuntimeError(kErrWritingFile, written);
      if (context.table_filename.size() != 0) named = &context.table_filename;
      if (named->size() == 0) throw RuntimeError(kErrWritingFile);
      throw RuntimeError(kErrWritingFile, *named);
    }
    default:
      // Any other failed write (an I/O error) names the file it was meant for as well.
      if (c.kind == F::any_file_error && c.path.size() != 0)
        throw RuntimeError(kErrWritingFile, written_file(c, context));
      // Every other errno for a specific file kind, or a plain file exception with no path, is
      // left to the rows.
      return;
  }
}

}  // namespace

namespace dbf_errors {
// Each span views one of the tables above; callers pass the span for the operation that failed.
const std::span<const dbf_error_row_st> open{kOpen};
const std::span<const dbf_error_row_st> create{kCreate};
const std::span<const dbf_error_row_st> get_field{kGetField};
const std::span<const dbf_error_row_st> get_chars{kGetChars};
const std::span<const dbf_error_row_st> set_null{kSetNull};
const std::span<const dbf_error_row_st> set_number{kSetNumber};
const std::span<const dbf_error_row_st> set_plain{kSetPlain};
const std::span<const dbf_error_row_st> set_string{kSetString};
const std::span<const dbf_error_row_st> update{kUpdate};
const std::span<const dbf_error_row_st> go{kGo};
const std::span<const dbf_error_row_st> create_index{kCreateIndex};
const std::span<const dbf_error_row_st> create_index_key{kCreateIndexKey};
const std::span<const dbf_error_row_st> seek_record{kSeekRecord};
const std::span<const dbf_error_row_st> seek_lowlevel{kSeekLowlevel};
const std::span<const dbf_error_row_st> select_index_tag{kSelectIndexTag};
const std::span<const dbf_error_row_st> select_index{kSelectIndex};
const std::span<const dbf_error_row_st> drop_index{kDropIndex};
const std::span<const dbf_error_row_st> restructure{kRestructure};
const std::span<const dbf_error_row_st> copyto{kCopyTo};
// An empty list, so only the catch-all rows are searched.
const std::span<const dbf_error_row_st> none{};
const std::span<const dbf_error_row_st> catch_all{kCatchAll};
}  // namespace dbf_errors

// Must be called from inside a catch handler. It always throws: a mapped RuntimeError, or the
// original exception when nothing maps it.
void raise_dbf_error(std::span<const dbf_error_row_st> rows, const dbf_error_context_st& context) {
  QZ_TRACE;
  caught_st c = classify();
  // For a file exception, the errno is looked at first and can decide the error before any row is
  // seen.
  if (c.file_family) raise_by_cause(c, context);
  // Unknown exceptions skip both lists and go straight to the rethrow.
  if (c.known) {
    // The operation's own rows come first; raise_row throws, so the first match ends the search.
    for (const dbf_error_row_st& row : rows) {
      if (matches(row, c)) raise_row(row, c, context);
    }
    // Reached only when the operation's list had no match.
    for (const dbf_error_row_st& row : dbf_errors::catch_all) {
      if (matches(row, c)) raise_row(row, c, context);
    }
  }
  // Rethrows the original exception unchanged: an unknown one, or a known kind that no row in
  // either list matches.
  throw;
}

}  // namespace qzbase
