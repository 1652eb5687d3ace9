// table_dbf.cpp - Table_Object_QzDbf: opening, creating, fields, records, locks.
#include "tables/table_dbf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "objects/class_registry.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tables/data_session.h"
#include "tables/dbf_format.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// The class every DBF table object reports.
Class* file_class(VmStack* stack) {
  static const String name("File");
  // The class is looked up on every call, and a registry without "File" fails use and create with
  // kErrClassNotFound. In use this happens after the path is resolved but before any file is
  // opened; in create it happens before any file is created.
  Class* cls = find_bare_class(stack, name);
  if (cls == nullptr) throw RuntimeError(kErrClassNotFound, name);
  return cls;
}

String utf8_path(const std::filesystem::path& p) {
  // The native bytes of the path are labelled UTF-8 unchanged. These strings go into error
  // contexts and into open_file and finish_table_swap.
  const std::string& s = p.native();
  return String(s.data(), s.size(), Charset::utf8);
}

int default_codepage(VmStack* stack) {
  // Without a stack, a VM or a VM code page, the fallback is Windows code page number 1252. create
  // only calls this when the caller's options leave codepage at 0.
  const RuntimeVmState* vm = stack != nullptr ? runtime_vm(stack) : nullptr;
  if (vm != nullptr && vm->codepage != nullptr) return vm->codepage->record().windows_codepage;
  return 1252;
}

}  // namespace

std::filesystem::path makeDbfPath(const String& name, bool plain_only) {
  // Builds the path of a table to create. A bare name gets the current folder in front. A name
  // with a folder part keeps that part, relative or not. Only a name with no extension at all gets
  // ".dbf". For example, "orders" becomes "<current folder>/orders.dbf", "data/orders" becomes
  // "data/orders.dbf", and "orders.txt" is left as it is.
  QZ_TRACE;
  std::filesystem::path path = static_cast<std::filesystem::path>(name);
  // plain_only is set for in-memory tables. A name with a root or any extension is refused as
  // kErrInvalidArgument before anything else is done with it.
  if (plain_only && (path.has_root_path() || path.has_extension())) throw RuntimeError(kErrInvalidArgument);
  if (!path.has_parent_path()) {
    // A current folder that was removed meanwhile has no path: the name stays relative, and
    // opening or creating it reports the missing file.
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (!error) path = here / path;
  }
  if (!path.has_extension()) path += ".dbf";
  return path;
}

Table_Object_QzDbf::Table_Object_QzDbf(Class* cls, DbfFile* file) : Table_Object(cls), file_(file) {
  QZ_TRACE;
  // errors_ is the error context every later failure of this object is raised with. It names the
  // file that reverts and the charset used to show field names.
  errors_.revert_file = file;
  errors_.field_charset = file->charset();
  // A DbfFile without an underlying File leaves table_filename as the context's default.
  if (file->file() != nullptr) {
    errors_.table_filename = file->file()->name;
    // A table made in memory keeps its field names as the caller gave them (UTF-8).
    if (file->file()->mode & OPEN_UNLINK_ON_CREATE) errors_.field_charset = Charset::utf8;
  }
}

Table_Object_QzDbf::~Table_Object_QzDbf() { QZ_TRACE; }

ObjectPointer Table_Object_QzDbf::use(VmStack* stack, String name, bool shared, bool readonly, bool again) {
  // Opens an existing table. The name is found on the platform search path and made canonical. Any
  // half-finished table swap is completed, the file is opened, the object is built and field names
  // are symbolized. Then the structural index is opened, the uncounted record is counted and the
  // cursor goes to the first record.
  QZ_TRACE;
  std::filesystem::path path = static_cast<std::filesystem::path>(name);
  // Unlike makeDbfPath, no current folder is added here, because the search path decides where the
  // file is found.
  if (!path.has_extension()) path += ".dbf";
  const RuntimePlatform* platform = runtime_platform(stack);
  std::filesystem::path found;
  // The length check comes before the platform lookup, so an overlong name is reported as
  // kErrInvalidPath even without a platform.
  if (path_name_too_long(path)) throw RuntimeError(kErrInvalidPath, name);
  if (platform == nullptr) throw RuntimeError(kErrFileNotFound, name);
  if (!platform->search_path.find_file(path, found, true, true)) {
    // A copy stopped after it was complete but before its table file took the name is put in
    // place first.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) finish_table_swap(utf8_path(absolute));
    // This second search only runs after finish_table_swap has had its chance to put a finished
    // copy in place. A second miss is kErrFileNotFound.
    if (!platform->search_path.find_file(path, found, true, true)) throw RuntimeError(kErrFileNotFound, name);
  }
  std::error_code error;
  // The canonical path is what the file is opened by and what errors name. Failing to resolve it
  // counts as a missing file.
  std::filesystem::path canonical = std::filesystem::canonical(found, error);
  if (error) throw RuntimeError(kErrFileNotFound, name);
  Class* cls = file_class(stack);

  dbf_error_context_st context;
  context.name = name;
  context.canonical_path = utf8_path(canonical);
  ObjectPointer result;
  try {
    // AGAIN opens the file once more with its own hold, never joining one this process has:
    // two handles that each took the file exclusively would each keep their own cache of it.
    OpenMode mode = (shared ? OpenMode{OPEN_SHARED} : 0) | (readonly ? 0 : OpenMode{OPEN_WRITE});
    // The swap is finished again on the canonical path, just before the open, whether or not the
    // first search found the file.
    finish_table_swap(context.canonical_path);
    File* file = nullptr;
    try {
      // Any failure from here on, including the RuntimeErrors raised in this block, reaches the
      // catch-all below. There raise_dbf_error maps it using the open rows.
      file = open_file(context.canonical_path, mode);
    } catch (const file_sharing_violation&) {
      // Refused beside a hold of this session's own: say which file.
      if (again) throw RuntimeError(kErrAccessDenied, context.canonical_path);
      throw;
    }
    DbfFile* dbf = DbfFile::open(file, stack, false);
    Table_Object_QzDbf* table = nullptr;
    try {
      // Until the table object exists the DbfFile has no owner, so a failed allocation deletes it
      // here. Afterwards the table and result own it.
      table = new Table_Object_QzDbf(cls, dbf);
    } catch (...) {
      delete dbf;
      throw;
    }
    // result holds the table from this point. A throw in any later step releases it in the
    // handler, which closes the files.
    result = ObjectPointer(table);
    table->internal_open(stack->get_symtable());
    // Database containers are refused only after internal_open, so the table already exists and is
    // released with its files by the handler.
    if (dbf->is_in_database()) throw RuntimeError(kErrNotAvailable, String("qz database container support"));
    {
      // The table is bound to the stack while the structural index opens and the uncounted record
      // is counted. The guard unbinds it on leaving the block.
      Current_Table_Guard guard(stack, table);
      if (dbf->has_structural_index) dbf->index_hooks()->open_structural_index(stack);
      dbf->count_in_uncounted_record(stack);
    }
    // The cursor is placed on the first record, in whatever order is selected, before the table is
    // handed out.
    table->movefirst(stack);
  } catch (...) {
    // The half-opened table goes first: its files close before the error is raised.
    result.release(stack);
    // The exception in flight is mapped with the open rows. The context carries the name as given
    // and its canonical path.
    raise_dbf_error(dbf_errors::open, context);
  }
  return result;
}

ObjectPointer Table_Object_QzDbf::create(VmStack* stack, String name, const createopts_st* options, fielddef_st* fields,
                                         size_t count) {
  QZ_TRACE;
  // The options are copied so the default code page can be filled in without changing the caller's
  // struct.
  createopts_st opts = *options;
  if (opts.codepage == 0) opts.codepage = static_cast<uint64_t>(default_codepage(stack));
  std::filesystem::path path = makeDbfPath(name, opts.in_memory != 0);
  Class* cls = file_class(stack);

  dbf_error_context_st context;
  context.name = name;
  context.target_path = utf8_path(path);
  DbfFile* dbf = nullptr;
  try {
    if (opts.in_memory) {
      // Every in-memory table uses the same name with OPEN_UNLINK_ON_CREATE. The constructor then
      // keeps its field names as UTF-8.
      dbf = DbfFile::create(create_file(String("memory:///table.dbf"), OPEN_UNLINK_ON_CREATE), &opts, fields, count);
    } else {
      // Never over an existing file: the old table, in use or not, stays as it is.
      dbf = create_table_files(context.target_path, &opts, fields, count, &context);
    }
  } catch (...) {
    // Only creation failures get the create rows. A failure in building the object below
    // propagates as it is, after the DbfFile is deleted.
    raise_dbf_error(dbf_errors::create, context);
  }
  Table_Object_QzDbf* table = nullptr;
  try {
    table = new Table_Object_QzDbf(cls, dbf);
  } catch (...) {
    delete dbf;
    throw;
  }
  ObjectPointer result(table);
  table->internal_open(stack->get_symtable());
  return result;
}

void Table_Object_QzDbf::internal_open(Symtable* symtable) {
  // Gives each field a symbol in the stack's symbol table and fills symbol_by_field with one entry
  // per field, starting from zeros. It also refreshes the object's charset from the file.
  QZ_TRACE;
  clear_field_symbols();
  DbfFile* dbf = file_.get();
  charset = dbf->charset();
  const size_t n = dbf->field_count();
  symbol_by_field.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const DbfField* f = dbf->fields[i];
    // strnlen bounds the read, because a name that fills the fixed array has no terminator.
    symbol_id_type symbol =
        symtable->symbolize(String(f->name, strnlen(f->name, sizeof f->name), errors_.field_charset));
    // Two names that differ only in case: the first field keeps the name.
    if (get_field_by_symbol_id(symbol) >= 0) {
      symbol_by_field[i] = symbol;
    } else {
      set_field_symbol(i, symbol);
    }
  }
}

void Table_Object_QzDbf::begin(DataSession_Object*) {
  // DBF tables offer no data-session transactions. begin, commit and rollback all raise
  // kErrNotAvailable.
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable);
}

void Table_Object_QzDbf::commit(DataSession_Object*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable);
}

void Table_Object_QzDbf::rollback(DataSession_Object*) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable);
}

void Table_Object_QzDbf::gather_memvar(VmStack*) {
  // GATHER MEMVAR is refused the same way, with its name in the error.
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("GATHER MEMVAR"));
}

DbfFile* Table_Object_QzDbf::live_file() const {
  // Raises kErrTable when there is no DbfFile or its file is closed. Most field, record and index
  // operations below start here, before any error mapping is set up.
  DbfFile* dbf = file_.get();
  if (dbf == nullptr || dbf->file() == nullptr) throw RuntimeError(kErrTable);
  return dbf;
}

// ---- fields ----

void Table_Object_QzDbf::get_field(uint16_t field, Variant* result) {
  // Read failures are mapped with the get_field rows. get_old_value, get_blank and get_memo_size
  // map only through the generic rows.
  QZ_TRACE;
  DbfFile* dbf = live_file();
  try {
    dbf->get_variant(field, result);
  } catch (...) {
    raise_dbf_error(dbf_errors::get_field, errors_);
  }
}

void Table_Object_QzDbf::get_old_value(uint16_t field, Variant* result) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->get_old_value(field, result); });
}

void Table_Object_QzDbf::get_blank(uint16_t field, Variant* result) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->get_blank_value(field, result); });
}

void Table_Object_QzDbf::get_chars(uint16_t field, char* buffer, size_t* size, const Charset** cs) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::get_chars, errors_, [&] { dbf->get_char(field, buffer, size, cs); });
}

size_t Table_Object_QzDbf::get_memo_size(uint16_t field) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->get_memo_size(field); });
}

bool Table_Object_QzDbf::deleted() {
  QZ_TRACE;
  return live_file()->deleted();
}

void Table_Object_QzDbf::get_field_info(size_t field, fielddef_st* out) {
  // The whole output struct is zeroed first, so members that are not set below, such as the
  // autoinc values of other fields, read as zero.
  QZ_TRACE;
  DbfFile* dbf = live_file();
  const DbfField* f = with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->get_field(field); });
  std::memset(out, 0, sizeof *out);
  std::string bytes = String(f->name, strnlen(f->name, sizeof f->name), errors_.field_charset).u8str();
  // Copying at most sizeof name - 1 bytes keeps the last byte zero from the memset, so a long
  // UTF-8 name is cut but stays terminated.
  std::memcpy(out->name, bytes.data(), std::min(bytes.size(), sizeof out->name - 1));
  out->type = fieldinfo_code(f->type);
  out->length = f->width;
  // For character fields in a multibyte charset the reported length is in characters. For example,
  // a width of 30 bytes with a charset of at most 3 bytes per character reports 10.
  if ((out->type == FIELDINFO_CHAR || out->type == FIELDINFO_VARCHAR) && dbf->charset() != nullptr &&
      dbf->charset()->max_bytes() > 1) {
    out->length = f->width / dbf->charset()->max_bytes();
  }
  out->decimals = f->decimals;
  out->null_mode = f->nullable ? FIELDINFO_NULL : FIELDINFO_NOT_NULL;
  out->binary = f->binary ? 1 : 0;
  out->autoinc = f->autoinc ? 1 : 0;
  if (f->autoinc) {
    out->autoinc_next = f->autoinc_next;
    out->autoinc_step = f->autoinc_step;
    out->autoinc_next_given = 1;
    out->autoinc_step_given = 1;
  }
}

FieldinfoType Table_Object_QzDbf::get_field_type(size_t field) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  const DbfField* f = with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->get_field(field); });
  return static_cast<FieldinfoType>(fieldinfo_code(f->type));
}

size_t Table_Object_QzDbf::cnt_fields() {
  QZ_TRACE;
  // This only checks that a DbfFile exists, not that its file is still open.
  return file_ != nullptr ? file_->field_count() : 0;
}

bool Table_Object_QzDbf::ignore_readonly_write(uint16_t field) const {
  // Decides whether a write refused as read-only may be dropped silently. That holds only for an
  // existing autoinc field, and only while autoinc_error is false. A field number past the end
  // gives false.
  if (autoinc_error) return false;
  const DbfFile* dbf = file_.get();
  return field < dbf->field_count() && dbf->fields[field]->autoinc;
}

// The codec's read-only slots refuse values other than numbers as a type conflict (or, for a
// null, as a field without nulls); a program writing into a read-only field learns that it is
// read-only.
template <typename Write>
void Table_Object_QzDbf::write_other(std::span<const dbf_error_row_st> rows, Write write) {
  // Runs a non-numeric write. Type conflicts and null refusals go through raise_write_error. Every
  // other exception is mapped with the given rows.
  DbfFile* dbf = live_file();
  try {
    write(dbf);
  } catch (const dbf_error_field_type_conflict& e) {
    raise_write_error(rows, e.field);
  } catch (const dbf_error_field_no_null_support& e) {
    raise_write_error(rows, e.field);
  } catch (...) {
    raise_dbf_error(rows, errors_);
  }
}

void Table_Object_QzDbf::raise_write_error(std::span<const dbf_error_row_st> rows, DbfField* field) {
  // This is called inside write_other's handlers, so the original exception is still in flight. A
  // field whose active codec slots differ byte for byte from its configured ones is treated as
  // read-only, and that error is raised in place of the conflict.
  if (field != nullptr && std::memcmp(&field->active, &field->configured, sizeof field->active) != 0) {
    try {
      throw dbf_error_field_readonly(field);
    } catch (...) {
      raise_dbf_error(rows, errors_);
    }
  }
  raise_dbf_error(rows, errors_);
}

template <typename Write>
void Table_Object_QzDbf::write_number(uint16_t field, Write write) {
  // A read-only refusal on an autoinc field, while autoinc_error is false, returns as though the
  // number was written. Every other failure maps with the set_number rows.
  DbfFile* dbf = live_file();
  try {
    write(dbf);
  } catch (const dbf_error_field_readonly&) {
    if (ignore_readonly_write(field)) return;
    raise_dbf_error(dbf_errors::set_number, errors_);
  } catch (...) {
    raise_dbf_error(dbf_errors::set_number, errors_);
  }
}

void Table_Object_QzDbf::set_field(uint16_t field, const Variant* value) {
  QZ_TRACE;
  // A reference is followed one level, so the switch tests the referenced value's type.
  const Variant* v = value->tag == VT_REFERENCE ? value->reference.target : value;
  DbfFile* dbf = file_.get();
  // A closed table, a field it lacks, a busy file and the other kinds of value: the full way,
  // which raises what each of them raises.
  if (dbf == nullptr || dbf->file() == nullptr || dbf->busy || field >= dbf->field_count()) {
    Table_Object::set_field(field, value);
    return;
  }
  DbfField* f = dbf->fields[field];
  // The fast path writes through the field's active codec slot straight into the current record
  // buffer. DbfFile's own setters are not used.
  char* r = dbf->current_record.get();
  switch (v->tag) {
    case VT_INTEGER:
      write_number(field, [&](DbfFile* d) {
        // The busy guard marks the file for the length of the codec call. A nested set_field on a
        // busy file takes the full way at the check above.
        DbfBusyGuard guard(d);
        f->active.set_integer(d, f, r, v->integer);
      });
      return;
    case VT_NUMERIC:
      write_number(field, [&](DbfFile* d) {
        DbfBusyGuard guard(d);
        f->active.set_numeric(d, f, r, v->numeric);
      });
      return;
    case VT_STRING:
      write_other(dbf_errors::set_string, [&](DbfFile* d) {
        DbfBusyGuard guard(d);
        try {
          f->active.set_string(d, f, r, v->string);
        } catch (const dbf_error_cptrans_char_lost& e) {
          d->lost_in_field(e, f);
        }
      });
      return;
    case VT_DATE:
      write_other(dbf_errors::set_plain, [&](DbfFile* d) {
        DbfBusyGuard guard(d);
        f->active.set_date(d, f, r, v->date);
      });
      return;
    case VT_FALSE:
    case VT_TRUE:
      write_other(dbf_errors::set_plain, [&](DbfFile* d) {
        DbfBusyGuard guard(d);
        f->active.set_logical(d, f, r, v->tag == VT_TRUE);
      });
      return;
    // Nulls and every other kind of value go to the base class.
    default:
      Table_Object::set_field(field, value);
  }
}

void Table_Object_QzDbf::set_field_null(uint16_t field) {
  QZ_TRACE;
  // Null, logical, date, datetime and string writes go through write_other. Integer, numeric and
  // money writes go through write_number, so only those can be dropped on an autoinc field.
  write_other(dbf_errors::set_null, [&](DbfFile* dbf) { dbf->set_null(field); });
}

void Table_Object_QzDbf::set_field_integer(uint16_t field, integer_type_st value) {
  QZ_TRACE;
  write_number(field, [&](DbfFile* dbf) { dbf->set_integer(field, value); });
}

void Table_Object_QzDbf::set_field_numeric(uint16_t field, numeric_type_st value) {
  QZ_TRACE;
  write_number(field, [&](DbfFile* dbf) { dbf->set_numeric(field, value); });
}

void Table_Object_QzDbf::set_field_money(uint16_t field, money_type_st value) {
  QZ_TRACE;
  write_number(field, [&](DbfFile* dbf) { dbf->set_money(field, value); });
}

void Table_Object_QzDbf::set_field_bool(uint16_t field, bool value) {
  QZ_TRACE;
  write_other(dbf_errors::set_plain, [&](DbfFile* dbf) { dbf->set_logical(field, value); });
}

void Table_Object_QzDbf::set_field_date(uint16_t field, const date_st& value) {
  QZ_TRACE;
  write_other(dbf_errors::set_plain, [&](DbfFile* dbf) { dbf->set_date(field, value); });
}

void Table_Object_QzDbf::set_field_datetime(uint16_t field, const datetime_st& value) {
  QZ_TRACE;
  write_other(dbf_errors::set_plain, [&](DbfFile* dbf) { dbf->set_datetime(field, value); });
}

void Table_Object_QzDbf::set_field_string(uint16_t field, const String& value) {
  QZ_TRACE;
  write_other(dbf_errors::set_string, [&](DbfFile* dbf) { dbf->set_string(field, value); });
}

void Table_Object_QzDbf::set_field_readonly(uint16_t field, bool readonly) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] {
    // An out-of-range number raises dbf_error_invalid_field_number, mapped like the codec's own
    // failures through the generic rows.
    if (field >= dbf->field_count()) throw dbf_error_invalid_field_number();
    if (readonly) {
      dbf->set_field_readonly(dbf->fields[field]);
    } else {
      dbf->set_field_readwrite(dbf->fields[field]);
    }
  });
}

void Table_Object_QzDbf::update(VmStack* stack) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  // An unbound table whose record needs no more than a copy into its mapping (the REPLACE of a
  // table held exclusively without an index) is done here.
  if (stack->bound_table == nullptr && dbf->rewrite_in_place()) return;
  // The table is bound for the key expressions the write may evaluate; where it can evaluate none
  // only the binding's rule stands (no write from inside the table's own expressions).
  if (!dbf->index_hooks()->keeps_keys()) {
    // check_not_bound refuses the write when the stack is bound, because without key upkeep the
    // table is never bound for it.
    check_not_bound(stack);
    with_dbf_errors(dbf_errors::update, errors_, [&] { dbf->update(stack); });
    return;
  }
  // The guard binds this table for the whole write, including any key expressions the hooks
  // evaluate.
  Current_Table_Guard guard(stack, this);
  with_dbf_errors(dbf_errors::update, errors_, [&] { dbf->update(stack); });
}

void Table_Object_QzDbf::revert() {
  QZ_TRACE;
  // revert has no with_dbf_errors wrapper, so what it raises goes out unchanged.
  live_file()->revert();
}

// ---- the file ----

const File* Table_Object_QzDbf::get_file() const {
  QZ_TRACE;
  // Null both when there is no DbfFile and when its file is closed.
  return file_ != nullptr ? file_->file() : nullptr;
}

int Table_Object_QzDbf::close(bool) {
  QZ_TRACE;
  // The flag is ignored and the result is always 0. Failures of close map through the generic
  // rows.
  if (file_ != nullptr) with_dbf_errors(dbf_errors::none, errors_, [&] { file_->close(); });
  return 0;
}

void Table_Object_QzDbf::remove() {
  QZ_TRACE;
  if (file_ != nullptr) with_dbf_errors(dbf_errors::none, errors_, [&] { file_->remove(); });
}

String Table_Object_QzDbf::filename() {
  QZ_TRACE;
  // This is the name recorded at construction, so it survives close.
  return errors_.table_filename;
}

int Table_Object_QzDbf::get_version() {
  QZ_TRACE;
  return file_ != nullptr ? file_->version() : 0;
}

int Table_Object_QzDbf::codepage() {
  QZ_TRACE;
  // The code page the table's header names: a rebuild makes its new file with it, and some of
  // these character sets have no Windows number.
  if (charset == nullptr) return 0;
  const int xbase = charset->record().xbase_codepage;
  // An xbase number of 0 means the charset has none, and the Windows number is returned instead.
  return xbase != 0 ? xbase : charset->record().windows_codepage;
}

void Table_Object_QzDbf::last_modified_yyyymmdd(int* year, int* month, int* day) {
  QZ_TRACE;
  uint32_t y = 0, m = 0, d = 0;
  // Without a DbfFile the date reads as 0, 0, 0.
  if (file_ != nullptr) file_->last_modified_yyyymmdd(&y, &m, &d);
  *year = static_cast<int>(y);
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

// ---- navigation, append, delete, locks ----

// A physical move of the file, its failures mapped by the catch-all alone.
void Table_Object_QzDbf::move_in_file(void (DbfFile::*move)()) {
  // Runs one physical move through a DbfFile member pointer. go_top, go_prev, go_bottom and go_eof
  // all come through here.
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { (dbf->*move)(); });
}

void Table_Object_QzDbf::movefirst_lowlevel() {
  QZ_TRACE;
  move_in_file(&DbfFile::go_top);
}

void Table_Object_QzDbf::movenext_lowlevel() {
  // The same mapping as move_in_file, written out for go_next.
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->go_next(); });
}

void Table_Object_QzDbf::moveprevious_lowlevel() { move_in_file(&DbfFile::go_prev); }

void Table_Object_QzDbf::movelast_lowlevel() {
  QZ_TRACE;
  move_in_file(&DbfFile::go_bottom);
}

void Table_Object_QzDbf::movetoeof() {
  QZ_TRACE;
  move_in_file(&DbfFile::go_eof);
}

void Table_Object_QzDbf::go(VmStack* stack, int64_t recno) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  Current_Table_Guard guard(stack, this);
  with_dbf_errors(dbf_errors::go, errors_, [&] {
    // Record numbers count from 1. Zero and negative numbers raise dbf_error_record_out_of_range,
    // mapped with the go rows.
    if (recno <= 0) throw dbf_error_record_out_of_range();
    DbfIndexHooks* h = dbf->index_hooks();
    if (h->selected_index_number() != DbfIndexHooks::kNoIndex) {
      // The index cursor follows, so that SKIP goes on from this record in the order.
      h->go_to(stack, static_cast<size_t>(recno));
      return;
    }
    // Without a tag, the record is loaded by position while the file is marked busy.
    DbfBusyGuard busy(dbf);
    dbf->go_to_in_file(static_cast<size_t>(recno));
  });
}

// A table without a DbfFile reports both bof and eof as true.
bool Table_Object_QzDbf::bof_lowlevel() { return file_ == nullptr || file_->bof; }

bool Table_Object_QzDbf::eof_lowlevel() { return file_ == nullptr || file_->eof; }

size_t Table_Object_QzDbf::recno() {
  QZ_TRACE;
  return file_ != nullptr ? file_->recno : 0;
}

size_t Table_Object_QzDbf::reccount() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->reccount(); });
}

void Table_Object_QzDbf::begin_append() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] {
    DbfBusyGuard busy(dbf);
    // A shared table rereads its header first, so the append starts from the header as it is on
    // disk now and not from this process's copy.
    if (dbf->is_shared()) dbf->refresh_dbf_header();
    dbf->begin_append();
  });
}

void Table_Object_QzDbf::delete_record() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->delete_record(); });
}

void Table_Object_QzDbf::recall_record() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->recall(); });
}

bool Table_Object_QzDbf::lock_lowlevel() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->lock(); });
}

bool Table_Object_QzDbf::isrlocked() {
  QZ_TRACE;
  // Asks about the current record number. Without a DbfFile it answers false rather than raising.
  return file_ != nullptr && file_->isrlocked(file_->recno);
}

bool Table_Object_QzDbf::isrlocked(size_t recno) {
  QZ_TRACE;
  return file_ != nullptr && file_->isrlocked(recno);
}

bool Table_Object_QzDbf::unlock() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return dbf->unlock_record(); });
}

void Table_Object_QzDbf::unlock_all() {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  with_dbf_errors(dbf_errors::none, errors_, [&] { dbf->unlock_all_records(); });
}

// ---- indexes ----
//
// The tags live in the index layer, reached through the file's hooks. Operations that may run a
// key or FOR expression bind the table to the stack first, so that field names in them resolve
// against this table.

DbfIndexHooks* Table_Object_QzDbf::hooks() const { return live_file()->index_hooks(); }

DbfIndexHooks* Table_Object_QzDbf::ordered_hooks() const {
  // Operations that need an order raise kErrNoIndexOrder here, before the hooks are asked.
  DbfIndexHooks* h = hooks();
  if (h->selected_index_number() == DbfIndexHooks::kNoIndex) throw RuntimeError(kErrNoIndexOrder);
  return h;
}

// Inside a catch block: the rows, with the index file named when the exception does not.
void Table_Object_QzDbf::raise_index_error(std::span<const dbf_error_row_st> rows, const String& tag) {
  // Must run inside a catch block. The context adds the tag and the structural file's name, which
  // is empty when the table has none.
  dbf_error_context_st context = errors_;
  context.tag = tag;
  if (file_ != nullptr) context.index_file = file_->index_hooks()->index_file_name();
  raise_dbf_error(rows, context);
}

template <typename Body>
auto Table_Object_QzDbf::with_index_errors(std::span<const dbf_error_row_st> rows, const String* tag, Body&& body)
    -> decltype(body()) {
  // Maps any exception from body with the given rows and the tag. A null tag becomes an empty
  // name.
  try {
    return body();
  } catch (...) {
    raise_index_error(rows, tag != nullptr ? *tag : String());
  }
}

void Table_Object_QzDbf::create_index(VmStack* stack, const createopts_st* options, const internal_indexdef_st* def) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  // The table is bound so the new tag's key and FOR expressions resolve against its fields.
  Current_Table_Guard guard(stack, this);
  try {
    dbf->index_hooks()->create_index_tag(stack, options, def);
  } catch (...) {
    // The context names the tag, its collation and the index file. The file name is read again
    // after the failure, since creating a tag may create the structural file first.
    dbf_error_context_st context = errors_;
    context.tag = def->tag_name;
    context.collation = def->collation_name;
    context.index_file = dbf->index_hooks()->index_file_name();
    raise_dbf_error(dbf_errors::create_index, context);
  }
}

void Table_Object_QzDbf::select_index_tag(VmStack* stack, String tag, SeekDir dir) {
  QZ_TRACE;
  DbfIndexHooks* h = hooks();
  // The overload taking the stack lets the hooks find the current record's entry by key instead of
  // walking the tag.
  Current_Table_Guard guard(stack, this);
  with_index_errors(dbf_errors::select_index_tag, &tag, [&] { h->select_index(stack, tag, dir); });
}

void Table_Object_QzDbf::select_index(VmStack* stack, size_t tag, SeekDir dir) {
  QZ_TRACE;
  DbfIndexHooks* h = hooks();
  Current_Table_Guard guard(stack, this);
  with_index_errors(dbf_errors::select_index, nullptr, [&] { h->select_index(stack, tag, dir); });
}

bool Table_Object_QzDbf::is_index_scan() {
  QZ_TRACE;
  // Without a DbfFile there is no index scan, and no error is raised.
  return file_ != nullptr && file_->index_hooks()->selected_index_number() != DbfIndexHooks::kNoIndex;
}

void Table_Object_QzDbf::unselect_index() {
  QZ_TRACE;
  DbfIndexHooks* h = hooks();
  with_dbf_errors(dbf_errors::none, errors_, [&] { h->unselect_index(); });
}

size_t Table_Object_QzDbf::cnt_indizes() {
  QZ_TRACE;
  return file_ != nullptr ? file_->index_hooks()->index_count() : 0;
}

bool Table_Object_QzDbf::get_index_info(size_t tag, internal_indexdef_st* out) {
  QZ_TRACE;
  if (file_ == nullptr) return false;
  DbfIndexHooks* h = file_->index_hooks();
  // The bound is checked here, so the hooks are only asked about existing tags. An out-of-range
  // number gives false.
  if (tag >= h->index_count()) return false;
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_indexdef(tag, out); });
}

bool Table_Object_QzDbf::get_current_index_info(internal_indexdef_st* out) {
  QZ_TRACE;
  if (file_ == nullptr) return false;
  // With no tag selected the answer is false, and out is left as it was.
  const size_t n = file_->index_hooks()->selected_index_number();
  if (n == DbfIndexHooks::kNoIndex) return false;
  return get_index_info(n, out);
}

size_t Table_Object_QzDbf::create_index_key(const Variant* value, char* buffer, size_t size, bool exact) {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  // exact is passed on as the pad flag, so the key is filled to the tag's key length.
  return with_index_errors(dbf_errors::create_index_key, nullptr,
                           [&] { return h->create_key(value, buffer, size, exact); });
}

size_t Table_Object_QzDbf::eval_index_key(VmStack* stack, char* buffer, size_t size) {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  // Evaluating the key expression needs the table bound, because field names in it resolve against
  // this table.
  Current_Table_Guard guard(stack, this);
  return with_index_errors(dbf_errors::none, nullptr, [&] { return h->eval_key(stack, buffer, size); });
}

size_t Table_Object_QzDbf::get_index_key(char* buffer, size_t size) {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_current_key(buffer, size); });
}

double Table_Object_QzDbf::get_index_pos() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_current_key_pos(); });
}

SeekDir Table_Object_QzDbf::get_index_dir() {
  QZ_TRACE;
  // Follows descending(), so without a selected tag the direction is forward.
  return descending() ? SEEK_DIR_BACKWARD : SEEK_DIR_FORWARD;
}

size_t Table_Object_QzDbf::get_leaf_num_keys() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_current_num_keys(); });
}

size_t Table_Object_QzDbf::get_leaf_key_num() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_current_key_num(); });
}

size_t Table_Object_QzDbf::get_compact_max_prefix() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_compact_max_prefix(); });
}

size_t Table_Object_QzDbf::get_compact_max_suffix() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return h->get_compact_max_suffix(); });
}

std::streampos Table_Object_QzDbf::get_idx_leaf_offset() {
  QZ_TRACE;
  DbfIndexHooks* h = ordered_hooks();
  // The hooks' file offset is turned into a stream position for the caller.
  return with_dbf_errors(dbf_errors::none, errors_, [&] { return std::streampos(h->get_leaf_offset()); });
}

// Without a selected tag the last direction is forgotten: false even after a descending order.
bool Table_Object_QzDbf::descending() {
  QZ_TRACE;
  return file_ != nullptr && file_->index_hooks()->selected_descending();
}

bool Table_Object_QzDbf::seek_record(const Variant* key, size_t recno) {
  QZ_TRACE;
  // found is cleared before ordered_hooks can raise, so a seek refused for lack of an order leaves
  // it false.
  found = false;
  DbfIndexHooks* h = ordered_hooks();
  const bool result = with_index_errors(dbf_errors::seek_record, nullptr, [&] {
    char raw[key_buffer_size];
    // The key is built padded to full length in a stack buffer of key_buffer_size bytes. The
    // returned length is not used, because seek_unique takes the raw buffer and the record number.
    h->create_key(key, raw, sizeof raw, true);
    return h->seek_unique(raw, recno);
  });
  found = result;
  return result;
}

bool Table_Object_QzDbf::seek_lowlevel(VmStack*, const char* key, size_t length, SeekRng range, SeekDir dir,
                                       bool near) {
  QZ_TRACE;
  // There is no kErrNoIndexOrder check here. Without a tag, it is the hooks' seek that raises,
  // mapped with the seek_lowlevel rows.
  DbfIndexHooks* h = hooks();
  return with_index_errors(dbf_errors::seek_lowlevel, nullptr, [&] { return h->seek(key, length, range, dir, near); });
}

void Table_Object_QzDbf::drop_index(VmStack*, const String& tag) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  // Checked before the tag is looked for.
  if (dbf->is_shared()) throw RuntimeError(kErrExclusiveRequired);
  with_index_errors(dbf_errors::drop_index, &tag, [&] { dbf->index_hooks()->delete_index_tag(tag); });
}

void Table_Object_QzDbf::drop_all_indizes(VmStack*) {
  QZ_TRACE;
  DbfFile* dbf = live_file();
  // The same exclusive check as drop_index, also made before the hooks are called.
  if (dbf->is_shared()) throw RuntimeError(kErrExclusiveRequired);
  with_index_errors(dbf_errors::none, nullptr, [&] { dbf->index_hooks()->delete_all_index_tags(); });
}

void init_dbf_tables() {
  QZ_TRACE;
  // Registers use and create as the constructors the generic table layer calls for DBF tables.
  Table_Object::set_table_kind(&Table_Object_QzDbf::use, &Table_Object_QzDbf::create);
}

}  // namespace qzbase
