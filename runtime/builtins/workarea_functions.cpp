// workarea_functions.cpp - the functions that report on work areas, tables, records and index
// orders (ALIAS, DBF, RECNO, RECCOUNT, EOF, BOF, FOUND, DELETED, USED, SELECT, ORDER, TAGNO,
// ATAGINFO, ...), and CURSORGETPROP / CURSORSETPROP.
//
// RECNO, RECCOUNT and the others name their area by number or alias alike.
#include <cstring>

#include "builtins/arguments.h"
#include "builtins/entry_points.h"
#include "builtins/workarea.h"
#include "frontend/keyword_map.h"
#include "tables/data_session.h"
#include "tables/table_object.h"
#include "vm/execute.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// Argument 1 when it was passed and is not null.
const Variant* optional_area(VmStack* stack, size_t argc, size_t n = 1) {
  // The area is argument n, 1 unless a caller passes another. A slot past argc and a null value
  // both mean no area. For example, ISRLOCKED(5) has argc 1, and n 2 gives null, so its area falls
  // back to the current one.
  if (argc < n) return nullptr;
  const Variant* v = argument_value(stack, n);
  return is_null_argument(v) ? nullptr : v;
}

// Text results are converted to this code page. ALIAS() uses it both for its empty result and for
// the alias it returns.
const Charset* default_charset(VmStack* stack) { return runtime_codepage(stack); }

// The length comes from strlen, so text must be NUL-terminated. Charset::utf8 applies unless a
// caller names another.
void set_text(Variant* result, const char* text, const Charset* cs = Charset::utf8) {
  result->set_string(String(text, std::strlen(text), cs));
}

void set_size(Variant* result, size_t n) { result->set_integer(static_cast<int64_t>(n)); }

// The one property CURSORGETPROP and CURSORSETPROP know.
struct cursor_property_row_st {
  const char32_t* word;
  int id;
  uint64_t min_length;
};
constexpr int kAutoIncError = 1;
const cursor_property_row_st cursor_property_rows[] = {
    {U"AUTOINCERROR", kAutoIncError, 4},
    {nullptr, 0, 0},
};

int cursor_property(VmStack* stack, size_t n) {
  // The map is built once, on the first call, through a function-local static whose initialisation
  // the language makes thread-safe. It is never freed, and every later lookup reuses it.
  static const keyword_map<cursor_property_row_st>* map = [] {
    auto* m = new keyword_map<cursor_property_row_st>;
    keyword_map_init(*m, cursor_property_rows);
    return m;
  }();
  const String name = string_argument(stack, n);
  const cursor_property_row_st* row = map->find(name.read(), name.end(), name.get_charset());
  // An unknown property name raises here, before any value is read or written. So the switch in
  // each caller only ever sees a known id.
  if (row == nullptr) throw RuntimeError(kErrInvalidArgument);
  return row->id;
}

}  // namespace

void bi_alias(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  const Variant* area = optional_area(stack, argc);
  // ALIAS() reads the session directly and never the bound table, unlike DBF() and RECNO().
  Table_Object* table =
      area != nullptr ? session_of(stack)->select_file(stack, area) : session_of(stack)->current_table;
  // Having no table is not an error: the result is an empty string in the runtime code page.
  if (table == nullptr) {
    result->set_string(String(static_cast<size_t>(0), default_charset(stack)));
    return;
  }
  String name = table->alias.name;
  name.convert(default_charset(stack), 0, 0);
  result->set_string(name);
}

void bi_dbf(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // required is false here, so no table gives an empty name instead of kErrNoTableOpen.
  Table_Object* table = work_area_table(stack, optional_area(stack, argc), false);
  if (table == nullptr) {
    set_text(result, "");
    return;
  }
  result->set_string(table->filename());
}

void bi_cpdbf(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  result->set_integer(work_area_table(stack, optional_area(stack, argc), true)->codepage());
}

void bi_recno(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // RECNO() goes through work_area_table, so inside a table's own expression it reports the bound
  // table. RECCOUNT() below uses session_table and never does.
  set_size(result, work_area_table(stack, optional_area(stack, argc), true)->recno());
}

void bi_reccount(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  set_size(result, session_table(stack, optional_area(stack, argc), true)->reccount());
}

// EOF() of a loop's condition: no area argument to resolve, and no trace frame (the loop's).
void bi_eof(VmStack* stack, size_t argc, Variant* result) {
  // The bare call skips argument reading and the bound table. It reads the session's current table
  // just as session_table(stack, nullptr, true) would.
  if (argc == 0) {
    result->set_bool(current_area_table(stack)->eof());
    return;
  }
  result->set_bool(session_table(stack, optional_area(stack, argc), true)->eof());
}

void bi_bof(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  result->set_bool(session_table(stack, optional_area(stack, argc), true)->bof());
}

void bi_found(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  result->set_bool(session_table(stack, optional_area(stack, argc), true)->found);
}

void bi_deleted(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  result->set_bool(work_area_table(stack, optional_area(stack, argc), true)->deleted());
}

void bi_isnull(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // ISNULL() with no argument is true.
  result->set_bool(argc < 1 || is_null_argument(argument_value(stack, 1)));
}

void bi_used(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  DataSession_Object* ds = session_of(stack);
  int area = 0;
  // An area or alias that does not resolve gives .F. and no error.
  if (!ds->resolve(stack, argument_value(stack, 1), &area)) {
    result->set_false();
    return;
  }
  result->set_bool(ds->used(area));
}

// SELECT([x]): the current area; 0 / 1 the lowest / highest free area; an alias's area (0 when it
// is not open). Nothing is selected.
void bi_select(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  DataSession_Object* ds = session_of(stack);
  // With no argument, the current area number is returned, and nothing is looked up.
  if (argc < 1) {
    result->set_integer(ds->current_area);
    return;
  }
  const Variant* x = argument_value(stack, 1);
  switch (x->tag) {
    case VT_INTEGER:
    case VT_NUMERIC:
    case VT_MONEY: {
      const int64_t n = integer_argument(stack, 1);
      // Only 0 and 1 are accepted after integer conversion. SELECT(2) raises kErrInvalidArgument,
      // while SELECT(1.0) gives the highest free area.
      if (n == 0) {
        result->set_integer(ds->first_free_area());
      } else if (n == 1) {
        result->set_integer(ds->last_free_area());
      } else {
        throw RuntimeError(kErrInvalidArgument);
      }
      return;
    }
    case VT_STRING: {
      int area = 0;
      // area is reset when resolve fails, so an alias that is not open gives 0 whatever resolve
      // may have left in it.
      if (!ds->resolve(x->string, get_symtable(stack), &area)) area = 0;
      result->set_integer(area);
      return;
    }
    default:
      throw RuntimeError(kErrOperandTypeMismatch);
  }
}

// ISRLOCKED([n [, area]])
void bi_isrlocked(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  // Argument 2 is the area and argument 1 the record. The table is resolved first, so with no
  // table the error comes before the record number is read.
  Table_Object* table = work_area_table(stack, optional_area(stack, argc, 2), true);
  const Variant* record = optional_area(stack, argc, 1);
  if (record == nullptr) {
    result->set_bool(table->isrlocked());
  } else {
    const int64_t n = integer_argument(stack, 1);
    // A record number below 1 gives .F. without asking the table. The size_t cast is only reached
    // for n > 0, so -1 never turns into a huge record number.
    result->set_bool(n > 0 && table->isrlocked(static_cast<size_t>(n)));
  }
}

void bi_lock(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // LOCK() ignores its arguments and the bound table. It works only on the session's current
  // table, and with none it returns .F.
  Table_Object* table = session_of(stack)->current_table;
  if (table == nullptr) {
    result->set_false();
    return;
  }
  // The state goes in as LOCK_STATE_IN_RANGE, and whatever the call leaves in it is never read.
  LockState state = LOCK_STATE_IN_RANGE;
  result->set_bool(table->lock_current_record(stack, state));
}

void bi_descending(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  result->set_bool(work_area_table(stack, nullptr, true)->descending());
}

void bi_order(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, optional_area(stack, argc), false);
  internal_indexdef_st def;
  // No table and a table with no current order both give an empty string.
  if (table == nullptr || !table->get_current_index_info(&def)) {
    set_text(result, "");
    return;
  }
  result->set_string(def.tag_name);
}

void bi_tagno(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, nullptr, false);
  internal_indexdef_st def;
  if (table == nullptr || !table->get_current_index_info(&def)) {
    result->set_integer(0);
    return;
  }
  // tag_number counts from 0, and the +1 matches SET ORDER TO n, which counts from 1. The first
  // tag yields 1, so 0 can only mean no table or physical order.
  set_size(result, def.tag_number + 1);
}

// ATAGINFO(array): one row of six columns per tag; a table without tags leaves no rows. Without a
// table there are no tags: 0, and the array is left as it was.
void bi_ataginfo(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, nullptr, false);
  if (table == nullptr) {
    result->set_integer(0);
    return;
  }
  // The array's old elements go first: an object's DESTROY may close the table's work area.
  const ObjectPointer hold(table);
  const size_t count = table->cnt_indizes();
  // Argument 1 is reshaped to count rows by 6 columns. Rows and columns are written from 1.
  Array* rows = argument_value(stack, 1)->dimension(stack, count, 6);
  for (size_t i = 0; i < count; ++i) {
    internal_indexdef_st def;
    table->get_index_info(i, &def);
    const size_t row = i + 1;
    rows->write(stack, row, 1)->set_string(def.tag_name);
    // BINARY is tested first, then CANDIDATE, then UNIQUE, so a tag with both candidate and unique
    // set reads CANDIDATE.
    const char* kind = def.binary ? "BINARY" : def.candidate ? "CANDIDATE" : def.unique ? "UNIQUE" : "REGULAR";
    set_text(rows->write(stack, row, 2), kind);
    rows->write(stack, row, 3)->set_string(def.key_expression);
    rows->write(stack, row, 4)->set_string(def.for_expression);
    set_text(rows->write(stack, row, 5), def.descending ? "DESCENDING" : "ASCENDING");
    // An empty collation name is reported as MACHINE.
    if (def.collation_name.size() == 0) {
      set_text(rows->write(stack, row, 6), "MACHINE");
    } else {
      rows->write(stack, row, 6)->set_string(def.collation_name);
    }
  }
  set_size(result, count);
}

void bi_get_key(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, nullptr, true);
  char key[256];
  // get_index_key is given the 256-byte buffer and 240. Its returned count n alone sets the length
  // of the binary-charset result.
  const size_t n = table->get_index_key(key, 240);
  result->set_string(String(key, n, Charset::binary));
}

void bi_get_leaf_num_keys(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  // This function and the next three report figures of the current order straight from the table.
  // Each requires a table and prefers the bound one.
  set_size(result, work_area_table(stack, nullptr, true)->get_leaf_num_keys());
}

void bi_get_leaf_key_num(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  set_size(result, work_area_table(stack, nullptr, true)->get_leaf_key_num());
}

void bi_get_compact_max_prefix(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  set_size(result, work_area_table(stack, nullptr, true)->get_compact_max_prefix());
}

void bi_get_compact_max_suffix(VmStack* stack, size_t, Variant* result) {
  QZ_TRACE;
  set_size(result, work_area_table(stack, nullptr, true)->get_compact_max_suffix());
}

// CURSORGETPROP(name [, area])
void bi_cursorgetprop(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 1) throw RuntimeError(kErrInvalidArgument);
  // The area is argument 2. The table is resolved before the name is checked, so with no table
  // kErrNoTableOpen wins even over an unknown name.
  Table_Object* table = work_area_table(stack, optional_area(stack, argc, 2), true);
  switch (cursor_property(stack, 1)) {
    case kAutoIncError:
      result->set_bool(table->autoinc_error);
      return;
  }
}

// CURSORSETPROP(name, value [, area])
void bi_cursorsetprop(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = work_area_table(stack, optional_area(stack, argc, 3), true);
  switch (cursor_property(stack, 1)) {
    case kAutoIncError: {
      const Variant* value = argument_value(stack, 2);
      // The value goes through Variant's bool conversion, and how a non-logical value converts
      // rests with that conversion.
      table->autoinc_error = static_cast<bool>(*value);
      break;
    }
  }
  // After setting the property, CURSORSETPROP() returns .F. as its result.
  result->set_false();
}

}  // namespace qzbase
