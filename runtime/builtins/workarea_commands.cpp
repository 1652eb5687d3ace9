// workarea_commands.cpp - USE, SELECT, GO, SKIP, LOCATE, CONTINUE, REPLACE, DELETE, RECALL,
// APPEND BLANK, UNLOCK, PACK, ZAP, REINDEX, COPY TO, the transaction commands, SEEK, INDEX ON,
// DELETE TAG [ALL], SET FILTER TO, SET ORDER TO and SET DATASESSION TO.
//
// Each command receives its clauses in the order of its option grammar: a flag group as one
// integer mask, every other clause as a value that is null (or an empty object reference) when the
// clause was not written; the commands read them by name (frontend/command_clauses.h). Checks run
// in the order the commands list them.
#include <cstdint>
#include <filesystem>
#include <string>

#include "builtins/arguments.h"
#include "builtins/entry_points.h"
#include "builtins/workarea.h"
#include "frontend/command_clauses.h"
#include "tables/data_session.h"
#include "tables/table_object.h"
#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

using Use = CommandClauses<STMT_USE>;
using Select = CommandClauses<STMT_SELECT>;
using GoRecord = CommandClauses<STMT_GO_RECORD>;
using GoTop = CommandClauses<STMT_GO_TOP>;
using GoBottom = CommandClauses<STMT_GO_BOTTOM>;
using Skip = CommandClauses<STMT_SKIP>;
using Locate = CommandClauses<STMT_LOCATE>;
using Replace = CommandClauses<STMT_REPLACE>;
using Append = CommandClauses<STMT_APPEND>;
using Unlock = CommandClauses<STMT_UNLOCK>;
using CopyTo = CommandClauses<STMT_COPY_TO>;
using Seek = CommandClauses<STMT_SEEK>;
using Index = CommandClauses<STMT_INDEX>;
using DeleteTag = CommandClauses<STMT_DELETE_TAG>;
using SetOrderTo = CommandClauses<STMT_SET_ORDER_TO>;
using SetFilterTo = CommandClauses<STMT_SET_FILTER_TO>;
using SetDatasessionTo = CommandClauses<STMT_SET_DATASESSION_TO>;

// Argument n, or null when the call has fewer (a clause that was not written).
const Variant* clause(VmStack* stack, size_t argc, size_t n) {
  if (n > argc) return nullptr;
  const Variant* v = argument_value(stack, n);
  return is_null_argument(v) ? nullptr : v;
}

// True when clause n was plainly not written (a null value in its slot, or no slot): the test
// without calls. A reference or an object reference is left to clause().
bool clause_unwritten(VmStack* stack, size_t argc, size_t n) {
  return n > argc || (stack->native_arg_top - n)->value.tag == VT_NULL;
}

int64_t flags_argument(VmStack* stack, size_t argc, size_t n) {
  const Variant* v = clause(stack, argc, n);
  return v == nullptr ? 0 : integer_argument(stack, n);
}

Symtable* symtable_of(VmStack* stack) { return get_symtable(stack); }

// The file name without directory and extension: the alias a table gets by default.
String table_stem(const String& filename) {
  const std::filesystem::path path(filename.u8str());
  const std::string stem = path.stem().string();
  return String(stem.data(), stem.size(), Charset::utf8);
}

// The IN-clause rule of GO, GO TOP and GO BOTTOM: the session's current table, or that of the
// named area; none -> kErrNoTableOpen.
Table_Object* in_clause_table(VmStack* stack, const Variant* area) { return session_table(stack, area, true); }

}  // namespace

DataSession_Object* session_of(VmStack* stack) {
  QZ_TRACE;
  DataSession_Object* ds = stack->current_data_session;
  QZ_ASSERT(ds != nullptr);
  return ds;
}

Table_Object* session_table(VmStack* stack, const Variant* area, bool required) {
  QZ_TRACE;
  DataSession_Object* ds = session_of(stack);
  Table_Object* table = (area == nullptr || is_null_argument(area)) ? ds->current_table : ds->select_file(stack, area);
  if (table == nullptr && required) throw RuntimeError(kErrNoTableOpen);
  return table;
}

Table_Object* work_area_table(VmStack* stack, const Variant* area, bool required) {
  QZ_TRACE;
  if (stack->bound_table != nullptr) return stack->bound_table;
  return session_table(stack, area, required);
}

// USE [file] [IN area] [ALIAS name] [AGAIN] [EXCLUSIVE | SHARED] [NOUPDATE]
void void_stackcall_use(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const int64_t flags = flags_argument(stack, argc, Use::flags());
  if (flags & (Use::flag("online") | Use::flag("admin") | Use::flag("nodata"))) throw RuntimeError(kErrNotAvailable);
  if ((flags & Use::flag("exclusive")) && (flags & Use::flag("shared"))) throw RuntimeError(kErrInvalidArgument);
  const Variant* file = clause(stack, argc, Use::at("filename"));
  const Variant* in = clause(stack, argc, Use::at("in"));
  const Variant* alias = clause(stack, argc, Use::at("alias"));
  DataSession_Object* ds = session_of(stack);
  const int area = in == nullptr ? ds->current_area : ds->select(stack, in);
  ds->close(area);
  if (file == nullptr) return;
  bool shared = !ds->settings.exclusive;
  if (flags & Use::flag("shared")) shared = true;
  if (flags & Use::flag("exclusive")) shared = false;
  const String path = static_cast<String>(*file);
  // Area 0 (every area was in use) opens nowhere: kErrInvalidTableNumber before the file is touched.
  const int32_t target = ds->area_for_open(area);
  const bool again = (flags & Use::flag("again")) != 0;
  ObjectPointer table = Table_Object::use(stack, path, shared, (flags & Use::flag("noupdate")) != 0, again);
  const String name =
      alias != nullptr ? static_cast<String>(*alias) : table_stem(static_cast<Table_Object*>(table.get())->filename());
  ds->assign(std::move(table), symtable_of(stack), name, target, again);
}

// SELECT area | alias | 0
void void_stackcall_select(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Select::at("alias")) throw RuntimeError(kErrInvalidArgument);
  DataSession_Object* ds = session_of(stack);
  const int area = ds->select(stack, argument_value(stack, Select::at("alias")));
  ds->select(area);
}

// GO [RECORD] n [IN area]: straight to the record, no filter, deleted or scope test.
void void_stackcall_go_record(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < GoRecord::at("record")) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = in_clause_table(stack, clause(stack, argc, GoRecord::at("in")));
  table->go(stack, integer_argument(stack, GoRecord::at("record")));
}

void void_stackcall_go_top(VmStack* stack, size_t argc) {
  QZ_TRACE;
  in_clause_table(stack, clause(stack, argc, GoTop::at("in")))->movefirst(stack);
}

void void_stackcall_go_bottom(VmStack* stack, size_t argc) {
  QZ_TRACE;
  in_clause_table(stack, clause(stack, argc, GoBottom::at("in")))->movelast(stack);
}

// SKIP [n] [IN area]
void void_stackcall_skip(VmStack* stack, size_t argc) {
  QZ_TRACE;
  // The bare SKIP of a walk: the current area's table found without the general clause reading.
  if (clause_unwritten(stack, argc, Skip::at("records")) && clause_unwritten(stack, argc, Skip::at("in"))) {
    Table_Object* table = stack->bound_table;
    if (table == nullptr) table = current_area_table(stack);
    table->movenext(stack, 1);
    return;
  }
  const Variant* count = clause(stack, argc, Skip::at("records"));
  const Variant* in = clause(stack, argc, Skip::at("in"));
  if (count == nullptr) {
    work_area_table(stack, in, true)->movenext(stack, 1);
    return;
  }
  const int64_t n = int32_argument(stack, Skip::at("records"));
  if (n == 0) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = work_area_table(stack, in, true);
  if (n > 0) {
    table->movenext(stack, static_cast<size_t>(n));
  } else {
    table->moveprevious(stack, static_cast<size_t>(-n));
  }
}

// LOCATE FOR c [WHILE w] [REST]
void void_stackcall_locate(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Locate::at("for")) throw RuntimeError(kErrInvalidArgument);
  const String condition = string_argument(stack, Locate::at("for"));
  const Variant* while_clause = clause(stack, argc, Locate::at("while"));
  const int64_t flags = flags_argument(stack, argc, Locate::flags());
  Table_Object* table = work_area_table(stack, nullptr, true);
  if (while_clause != nullptr) {
    table->locate_for_while(stack, condition, static_cast<String>(*while_clause));
  } else {
    table->locate_for(stack, condition, (flags & Locate::flag("rest")) != 0);
  }
}

void void_stackcall_continue(VmStack* stack, size_t) {
  QZ_TRACE;
  work_area_table(stack, nullptr, true)->locate_continue(stack);
}

namespace {

// The write of every REPLACE, the command's and the interpreter's fused one: the value argument
// stored into the field, and the record written at once where the table's update mode says so.
inline void store_replaced_field(VmStack* stack, Table_Object* table, int field) {
  table->set_field(static_cast<uint16_t>(field), argument_value(stack, Replace::at("value")));
  if (table->get_update_mode() == Table_Object::kUpdateAtOnce) table->update(stack);
}

}  // namespace

// REPLACE field WITH value [IN area]: one field per statement, named or given as an expression
// that yields its name (the grammar takes no list of fields).
void void_stackcall_replace(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Replace::at("value")) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = work_area_table(stack, clause(stack, argc, Replace::at("in")), true);
  const Variant* name = argument_value(stack, Replace::at("field"));
  if (name->tag != VT_STRING) (void)static_cast<String>(*name);  // raises as for any text argument
  // The name is looked up in the table each time: the area, its table or its fields may have
  // changed since the last REPLACE; only the name's symbol is remembered.
  const symbol_id_type symbol = text_symbol(stack, name->string);
  // A field the table lacks is named as an unknown variable is.
  const int field = table->get_field_by_symbol_id(symbol);
  if (field < 0) throw RuntimeError(kErrVariableNotFound, symtable_of(stack)->resolve(symbol));
  store_replaced_field(stack, table, field);
}

namespace {

// REPLACE of a constant field name without IN clause, called by the interpreter's fused operation
// with the command's arguments (the name's slot empty): the table the command would write, the
// field found once per statement and table through the stack's replace cache, the value stored
// and the record written as the command does. False, nothing done, where the command must run
// and raise: no table, a name that is no field of it.
bool replace_constant_field(VmStack* stack, const VmOp* site, const String& name) {
  QZ_TRACE;
  Table_Object* table = stack->bound_table;
  if (table == nullptr) {
    DataSession_Object* ds = stack->current_data_session;
    if (ds == nullptr || (table = ds->current_table) == nullptr) return false;
  }
  const uint64_t epoch = vm_table_epoch.load(std::memory_order_relaxed);
  const uint64_t program = stack->frame != nullptr ? stack->frame->program->serial() : 0;
  // Each fused REPLACE has its own entry: the statements of a loop were numbered one after another.
  replace_cache_st& c = stack->replace_cache[site->cache_slot & (replace_cache_size - 1)];
  int field = c.field;
  if (c.op != site || c.program != program || c.table != table || c.table_epoch != epoch) {
    field = table->get_field_by_symbol_id(text_symbol(stack, name));
    if (field < 0) return false;
    c.op = site;
    c.program = program;
    c.table = table;
    c.table_epoch = epoch;
    c.field = field;
  }
  store_replaced_field(stack, table, field);
  return true;
}

}  // namespace

// The interpreter's fused REPLACE (vm/fuser.cpp, below the grammars) fuses calls of three
// arguments whose last is a null constant and stores the field name into the first.
static_assert(Replace::fixed_count() == 3 && Replace::at("field") == 1 && Replace::at("in") == 3,
              "the fused REPLACE of the interpreter expects the field, the value, then the IN clause");

void install_replace_hooks() {
  QZ_TRACE;
  vm_replace_hooks.command = &void_stackcall_replace;
  vm_replace_hooks.constant_field = &replace_constant_field;
}

void void_stackcall_delete_record(VmStack* stack, size_t) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, nullptr, true);
  table->delete_record();
  table->update(stack);
}

void void_stackcall_recall_record(VmStack* stack, size_t) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, nullptr, true);
  table->recall_record();
  table->update(stack);
}

// APPEND BLANK [IN area]
void void_append_blank(VmStack* stack, size_t argc) {
  QZ_TRACE;
  Table_Object* table = work_area_table(stack, clause(stack, argc, Append::at("in")), true);
  if (flags_argument(stack, argc, Append::flags()) != Append::flag("blank")) {
    throw RuntimeError(kErrNotAvailable, String("blank option only"));
  }
  table->begin_append();
  table->update(stack);
}

// UNLOCK [IN area]: the current record's lock; nothing without a table.
void void_stackcall_unlock(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const int64_t flags = flags_argument(stack, argc, Unlock::flags());
  Table_Object* table = work_area_table(stack, clause(stack, argc, Unlock::at("in")), false);
  if (table == nullptr) return;
  if (flags & Unlock::flag("all")) throw RuntimeError(kErrNotAvailable, String("Unlocking all records"));
  if (clause(stack, argc, Unlock::at("record")) != nullptr) {
    throw RuntimeError(kErrNotAvailable, String("Unlocking specific record"));
  }
  table->unlock();
}

void void_stackcall_pack(VmStack* stack, size_t) {
  QZ_TRACE;
  DataSession_Object* ds = session_of(stack);
  session_table(stack, nullptr, true)->pack(stack, ds);
}

void void_stackcall_zap(VmStack* stack, size_t) {
  QZ_TRACE;
  DataSession_Object* ds = session_of(stack);
  session_table(stack, nullptr, true)->zap(stack, ds);
}

void void_stackcall_reindex(VmStack* stack, size_t) {
  QZ_TRACE;
  work_area_table(stack, nullptr, true)->reindex(stack);
}

// COPY TO file [CDX]: the session's current table, never the bound one.
void void_stackcall_copy_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < CopyTo::at("filename")) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = session_table(stack, nullptr, true);
  table->copyto(stack, string_argument(stack, CopyTo::at("filename")),
                (flags_argument(stack, argc, CopyTo::flags()) & CopyTo::flag("cdx")) != 0);
}

void void_stackcall_begin_transaction(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("BEGIN TRANSACTION"));
}

void void_stackcall_end_transaction(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("COMMIT"));
}

void void_stackcall_rollback(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable, String("ROLLBACK"));
}

void void_stackcall_declare(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeError(kErrNotAvailable);
}

// SEEK expression [IN area] [RECORD n] [NEAR lNear] [ASCENDING | DESCENDING] [PREFIX | EXACT]
// [SAME] [AFTER]
void void_stackcall_seek(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const int64_t flags = flags_argument(stack, argc, Seek::flags());
  if ((flags & Seek::flag("ascending")) && (flags & Seek::flag("descending"))) throw RuntimeError(kErrInvalidArgument);
  if ((flags & Seek::flag("prefix")) && (flags & Seek::flag("exact"))) throw RuntimeError(kErrInvalidArgument);
  const SessionSettings& settings = session_of(stack)->settings;
  KeyOpt option = settings.exact ? KEY_OPT_EXACT : KEY_OPT_PREFIX;
  if (flags & Seek::flag("prefix")) option = KEY_OPT_PREFIX;
  if (flags & Seek::flag("exact")) option = KEY_OPT_EXACT;
  bool near = settings.near;
  if (const Variant* clause_near = clause(stack, argc, Seek::at("near"))) near = clause_near->tag == VT_TRUE;
  // A null key is a value like any other: the key builder decides what it means.
  const Variant* value = argc >= Seek::at("expression") ? argument_value(stack, Seek::at("expression")) : nullptr;
  if (value == nullptr) throw RuntimeError(kErrInvalidArgument);
  Table_Object* table = work_area_table(stack, clause(stack, argc, Seek::at("in")), true);
  if (clause(stack, argc, Seek::at("record")) != nullptr) {
    const int64_t record = integer_argument(stack, Seek::at("record"));
    // No record has a number below 1: such a pair is never found.
    table->seek_record(value, record > 0 ? static_cast<size_t>(record) : 0);
    return;
  }
  // SAME keeps the sought keys inside the range, AFTER opens it toward the end; neither is SAME.
  int range = 0;
  if (flags & Seek::flag("same")) range |= SEEK_RNG_EQUAL;
  if (flags & Seek::flag("after")) range |= SEEK_RNG_OPEN;
  if (range == 0) range = SEEK_RNG_EQUAL;
  SeekDir dir = SEEK_DIR_SELECTED;
  if (flags & Seek::flag("ascending")) dir = SEEK_DIR_FORWARD;
  if (flags & Seek::flag("descending")) dir = SEEK_DIR_BACKWARD;
  table->seek(stack, value, option, static_cast<SeekRng>(range), dir, near);
}

// INDEX ON key TAG name [FOR condition] [COLLATE name] [UNIQUE | CANDIDATE] [ASCENDING |
// DESCENDING] [BINARY] [ADDITIVE]
void void_stackcall_index(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const int64_t flags = flags_argument(stack, argc, Index::flags());
  if ((flags & Index::flag("ascending")) && (flags & Index::flag("descending"))) {
    throw RuntimeError(kErrInvalidArgument);
  }
  Table_Object* table = session_table(stack, nullptr, true);
  if (argc < Index::at("tag")) throw RuntimeError(kErrInvalidArgument);
  internal_indexdef_st def;
  def.key_expression = string_argument(stack, Index::at("on"));
  def.tag_name = string_argument(stack, Index::at("tag"));
  if (const Variant* for_clause = clause(stack, argc, Index::at("for"))) {
    def.for_expression = static_cast<String>(*for_clause);
  }
  if (const Variant* collate = clause(stack, argc, Index::at("collate"))) {
    def.collation_name = static_cast<String>(*collate);
  }
  def.unique = (flags & Index::flag("unique")) ? 1 : 0;
  def.candidate = (flags & Index::flag("candidate")) ? 1 : 0;
  def.descending = (flags & Index::flag("descending")) ? 1 : 0;
  def.binary = (flags & Index::flag("binary")) ? 1 : 0;
  const createopts_st options{};
  table->create_index(stack, &options, &def);
  // The new tag is the order now: a walk that follows without GO TOP starts at its first record
  // (the end of the table when no record is in it), not part-way through. A binary tag leaves
  // the order, and so the record, as they were.
  if (!def.binary) table->movefirst(stack);
}

// DELETE TAG name
void void_stackcall_delete_tag(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < DeleteTag::at("tag")) throw RuntimeError(kErrInvalidArgument);
  const String tag = string_argument(stack, DeleteTag::at("tag"));
  work_area_table(stack, nullptr, true)->drop_index(stack, tag);
}

// DELETE TAG ALL
void void_stackcall_delete_all_tags(VmStack* stack, size_t) {
  QZ_TRACE;
  work_area_table(stack, nullptr, true)->drop_all_indizes(stack);
}

// SET ORDER TO [tag | n] [IN area] [ASCENDING | DESCENDING]; no tag or 0: physical order.
void void_stackcall_set_order_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const int64_t flags = flags_argument(stack, argc, SetOrderTo::flags());
  if ((flags & SetOrderTo::flag("ascending")) && (flags & SetOrderTo::flag("descending"))) {
    throw RuntimeError(kErrInvalidArgument);
  }
  SeekDir dir = SEEK_DIR_SELECTED;
  if (flags & SetOrderTo::flag("ascending")) dir = SEEK_DIR_FORWARD;
  if (flags & SetOrderTo::flag("descending")) dir = SEEK_DIR_BACKWARD;
  const Variant* tag = clause(stack, argc, SetOrderTo::at("tag"));
  Table_Object* table = work_area_table(stack, clause(stack, argc, SetOrderTo::at("in")), true);
  if (tag == nullptr) {
    table->unselect_index();
  } else if (tag->tag == VT_STRING) {
    table->select_index_tag(stack, tag->string, dir);
  } else {
    // A tag number, counted from 1 as TAGNO() counts; 0 is physical order.
    const int64_t n = integer_argument(stack, SetOrderTo::at("tag"));
    if (n < 0) throw RuntimeError(kErrInvalidArgument);
    if (n == 0) {
      table->unselect_index();
    } else {
      table->select_index(stack, static_cast<size_t>(n - 1), dir);
    }
  }
}

// SET FILTER TO [condition] [IN area]
void void_stackcall_set_filter_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  const Variant* condition = clause(stack, argc, SetFilterTo::at("to"));
  Table_Object* table = session_table(stack, clause(stack, argc, SetFilterTo::at("in")), true);
  if (condition == nullptr) {
    // Not from inside a table's own expression: the filter removed may be the one running.
    Table_Object::check_not_bound(stack);
    table->set_filter_to();
  } else {
    table->set_filter_to(stack, static_cast<String>(*condition));
  }
}

// SET DATASESSION TO [n]
void void_stackcall_set_datasession_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  int32_t number = 1;
  if (clause(stack, argc, SetDatasessionTo::at("to")) != nullptr) {
    number = int32_argument(stack, SetDatasessionTo::at("to"));
  }
  DataSession_Object* session = stack->find_data_session(number);
  if (session == nullptr) throw RuntimeError(kErrInvalidSession);
  stack->set_current_data_session(session);
  if (Object* object = stack->method_context.object) {
    // Session numbers are this stack's own: an object made on another stack (a Thread object whose
    // Run switches sessions) keeps the number of its creator's registry.
    if (object->creating_stack_id == stack->id) {
      object->data_session_id.store(session->session_id, std::memory_order_relaxed);
    }
    stack->method_context.data_session_id = session->session_id;
  }
}

}  // namespace qzbase
