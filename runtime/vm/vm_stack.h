// vm_stack.h - VmStack: the whole execution state of one thread of the language.
//
// Slots. The stack is an array of slots, each a Variant followed by a one-byte declaration flag
// (a Memvar). It grows toward lower addresses: pushing moves the stack pointer one slot down,
// popping one slot up; an empty stack points one past the last slot. Every pop releases the
// slot's value, so a free slot is always empty.
//
// Frames. Each running call has a VmFrame (owned by the code that runs the call). Argument i of
// the running frame (1 = first pushed) lies i slots below the frame argument top; a compiled local
// with offset k lies k slots below it. The frame local base is the stack pointer once the frame
// has reserved its locals; its operand stack grows below it. Frames nest at most 128 deep.
//
// Variables. LOCALs that the compiler placed live in slots; other variables are Memvars:
//   - the memory-variable map (symbol -> Memvar*) holds the bindings every frame sees: PRIVATE
//     variables (created by assignment to an unbound name), PARAMETERS (bound to the argument
//     slot itself) and PUBLIC variables (heap records owned by the map);
//   - the frame memory-variable map (symbol -> Memvar*) owns the heap memvars of the running frame
//     (LOCALs the compiler did not place, and the records behind its PRIVATE variables); at top
//     level, with no frame, it holds those of command lines.
// Each time a frame hides or creates a binding of the memory-variable map, an undo record
// {symbol, previous binding} is pushed; when the frame ends its records are undone, newest first.
// The undo array fills from its end toward its start.
//
// A VmStack belongs to one thread and takes no lock. What it shares with other threads (the
// symbol table, the stack-id counter, the services of vm/runtime_vm.h) is reached through its
// runtime's VM state.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "values/errors.h"
#include "vm/vm_op.h"

namespace qzbase {

class Class;
class Library;
class Object;
class Program;
class ProgramDebugger;
class Table_Object;
struct RuntimeVmState;
struct how_to_handle_st;          // vm/execute.h
enum RuntimeErrorRecovery : int;  // vm/execute.h
struct SessionSettings;           // values/session_settings.h
struct DataSessionState;          // vm/data_session_state.h

// Declaration flags of a slot or memvar.
enum MemvarFlag : uint8_t {
  MEMVAR_NONE = 0,     // a temporary, an undeclared argument, or a freed record
  MEMVAR_LOCAL = 1,    // LOCAL (or LPARAMETERS) of its frame
  MEMVAR_PRIVATE = 2,  // bound in the memory-variable map: PARAMETERS, or created by assignment
  MEMVAR_PUBLIC = 3,   // PUBLIC: a heap record owned by the memory-variable map
};

// A variable or a stack slot: a value and its declaration flag (48 bytes).
struct Memvar {
  Variant value;
  uint8_t flag = MEMVAR_NONE;
};
static_assert(sizeof(Memvar) == 48, "a slot is a Variant and a flag byte");

using memvar_map = std::unordered_map<symbol_id_type, Memvar*>;

// The binding a symbol had before a frame hid or created one (null: it had none).
struct UndoMemvar {
  symbol_id_type symbol;
  Memvar* saved;
};

// A session of a stack whose last reference goes on another thread while a thread runs the stack
// is handed to the stack (its tables belong to that thread): the whole object and the session
// part of it.
struct handed_session_st {
  ObjectPointer object;
  DataSession_Object* session;
};

// Where other threads hand a stack its sessions, shared by the stack and the links of its
// sessions. The stack takes the sessions on its own thread and ends them once it no longer works
// in them.
struct session_mailbox_st {
  std::mutex mutex;
  // The thread that runs the stack now; none while no thread does (a session dropped then ends
  // where it is dropped). Guarded by mutex.
  std::thread::id thread;
  bool open = true;  // false once the stack is being released
  std::vector<handed_session_st> sessions;
  // Set with a session handed over (under mutex), so that the stack's thread looks soon.
  std::atomic<bool>* mail_flag = nullptr;

  // Whether the calling thread runs the stack now.
  bool runs_here() {
    std::lock_guard<std::mutex> lock(mutex);
    return open && thread == std::this_thread::get_id();
  }
};

// The link between a data session and the stack whose registry lists it. The registry holds the
// link, not the session: a session that ends on another thread only clears `session` here and
// never touches the owner's registry, which skips (and drops) such dead entries on its own
// thread. The stack clears `owner` when it goes first.
struct data_session_link_st {
  std::atomic<DataSession_Object*> session{nullptr};
  std::atomic<VmStack*> owner{nullptr};
  std::shared_ptr<session_mailbox_st> mailbox;  // the owner's
};
using data_session_link = std::shared_ptr<data_session_link_st>;

// A data session saved by a member's scope to be made current again when the member ends; the
// stack keeps them in a list, newest first, so that a session handed to the stack is not ended
// while a scope would return to it.
struct saved_session_st {
  DataSession_Object* session;
  const saved_session_st* previous;
};

// One installed TRY handler of a frame; newest first.
struct handler_record_st {
  const VmOpInstallErrorHandler* handler;
  handler_record_st* next;
};

class VmStack;

// One entry of a stack's cache of plain name reads (VmOpReadByName): what the operation op found
// last time, run by a frame of program, valid while the table and the table epoch are the same.
// A field stands as it is. Otherwise a local slot of the program is taken when it holds a LOCAL in
// the running frame (it is checked, so it stands across calls and recursion); the variable found
// by name stands while the stack's binding version is the same.
struct name_cache_st {
  const VmOp* op = nullptr;
  // The name as well: an operation freed with its program can be followed by a new one at the
  // same address that reads another name.
  symbol_id_type symbol = 0;
  Table_Object* table = nullptr;
  uint64_t table_epoch = 0;
  uint64_t program = 0;  // the serial of the running frame's program (0: no frame)
  uint64_t binding_version = 0;
  int32_t field = -1;        // the field number found in the table, -1 for none
  offset_type local = 0;     // the program's slot of the name, 0 for none
  Memvar* memvar = nullptr;  // the variable found by name (null when it was the local slot)
};
inline constexpr size_t name_cache_size = 64;

// One entry of a stack's cache of names that commands receive as text (REPLACE's field): the
// symbol of the name's bytes in its character set. A symbol never changes once handed out, and a
// stack keeps its symbol table for life, so an entry stands until another name takes its place.
struct text_symbol_cache_st {
  static constexpr size_t max_bytes = 22;  // longer names are looked up every time
  const Charset* charset = nullptr;        // null: the entry is empty
  symbol_id_type symbol = 0;
  uint8_t size = 0;
  char bytes[max_bytes] = {};
};
inline constexpr size_t text_symbol_cache_size = 32;

// One entry of a stack's cache of classes named by text (CREATEOBJECT's first argument): the class
// the name's bytes, in their character set, found from a frame of the module of that serial (0:
// no module). A module never changes once loaded and its serial is never reused, and a stack keeps
// its runtime's built-in library for life, so an entry stands until another name takes its place.
struct class_name_cache_st {
  static constexpr size_t max_bytes = 22;  // longer names are looked up every time
  const Charset* charset = nullptr;        // null: the entry is empty
  uint64_t module = 0;
  Class* cls = nullptr;
  uint8_t size = 0;
  char bytes[max_bytes] = {};
};
inline constexpr size_t class_name_cache_size = 8;

// One entry of a stack's cache of CREATEOBJECT calls whose class name is a constant (the fused
// call's site op): what the class name cache would hold for the name, so that the entry is valid
// exactly where that cache's entry would be.
struct create_cache_st {
  const VmOp* op = nullptr;
  class_name_cache_st found;
};
inline constexpr size_t create_cache_size = 16;

// One entry of a stack's cache of REPLACE statements whose field name is a constant: the field
// number the statement's call op found in table, run by a frame of program, valid while the table
// and the table epoch are the same (the epoch changes whenever a work area opens, closes or is
// selected, or a table's fields change).
struct replace_cache_st {
  const VmOp* op = nullptr;
  uint64_t program = 0;  // the serial of the running frame's program (0: no frame)
  Table_Object* table = nullptr;
  uint64_t table_epoch = 0;
  int32_t field = -1;
};
inline constexpr unsigned replace_cache_bits = 5;
inline constexpr size_t replace_cache_size = size_t{1} << replace_cache_bits;

// What a frame raises once it is released, chosen while it unwinds: nothing, an error, a THROW on
// its way to an outer frame, or QUIT. Only a call that an interrupt leaves fills the pointers.
enum class FrameRethrow : uint8_t { none, error, pending_throw, quit };
struct frame_rethrow_st {
  FrameRethrow choice = FrameRethrow::none;
  QuitKind quit = QUIT_QUIT;
  std::unique_ptr<RuntimeError> error;  // copied when chosen: DESTROY code may replace the stack's
  std::unique_ptr<RuntimeThrow> pending;
  void reset() {
    choice = FrameRethrow::none;
    error.reset();
    pending.reset();
  }
};

// One running call. Lives on the native stack of the code that runs the call, or, for a call its
// caller's interpreter loop runs itself, in the stack's inline_frames; VmStack::enter_frame fills it
// and VmStack::leave_frame restores the caller from it.
struct VmFrame {
  uint64_t depth;                // 1 for a frame without a caller, else the caller's + 1
  VmFrame* previous;             // the calling frame, null for the outermost
  code_position position;        // the operation being executed
  code_position saved_position;  // where an interrupt stopped the frame (restored on unwinding)
  const Program* program;
  handler_record_st* handlers;  // newest first; freed when the frame ends
  // The caller's registers, restored when the frame ends.
  Memvar* caller_arg_top;
  Memvar* caller_local_base;
  Memvar* caller_sp;
  UndoMemvar* caller_undo_top;
  uint64_t caller_nargs;
  VmStack* stack;
  memvar_map* caller_frame_memvars;
  Variant* result;   // where the frame's RETURN leaves its value (set by the code that runs it)
  bool inline_call;  // run by the interpreter loop of its caller's frame (see inline_frame_st)
};

// The deepest nesting of frames.
inline constexpr uint64_t max_frame_depth = 128;

// Accessor modes of the method context.
enum AccessorMode : uint32_t {
  ACCESS_NONE = 0,
  ACCESS_READ = 1,            // property read
  ACCESS_READ_REENTERED = 2,  // property read from inside the same property's own read
  ACCESS_WRITE = 3,           // property write
  ACCESS_WRITE_REENTERED = 4,
  ACCESS_CALL = 5,  // method call
};

// The member running now: set around every method call, property access and DODEFAULT, and
// restored afterwards (member_scope_st).
struct method_context_st {
  Object* object = nullptr;     // THIS
  Object* owner = nullptr;      // the object of the chain that holds the running member
  Class* cls = nullptr;         // the class whose code runs (DODEFAULT starts above it)
  symbol_id_type member = 0;    // the member's symbol
  uint32_t mode = ACCESS_NONE;  // AccessorMode
  int32_t data_session_id = 0;  // the data session of THIS (0: none)
};

// The registers a member (method, property access, DODEFAULT) changes while it runs, saved by
// open and given back by close, whichever route the call takes: the method context, the data
// session and the native-call registers. Every route keeps its scope in one of these, so that a
// register added here is saved and restored by all of them.
// Keeps calls rule 1 (docs/calls.md).
struct member_scope_st {
  method_context_st saved_context;
  saved_session_st session{nullptr, nullptr};  // in the stack's list of saved sessions meanwhile
  Memvar* native_arg_top = nullptr;
  uint64_t native_nargs = 0;

  // Saves the registers and sets the native-call ones for nargs arguments on top of the stack;
  // the method context is left for the caller to set (the objects layer's enter_member).
  inline void open(VmStack* stack, size_t nargs);
  // Gives back what open saved; the saved session is made current again unless the member ended
  // it (then the stack already fell back on its default session).
  inline void close(VmStack* stack) noexcept;
};

// The member scope of a method that the interpreter loop runs inline (active): what the call
// replaced, given back when its frame ends, and the object its slot (THIS) was given.
struct inline_method_st {
  bool active = false;
  member_scope_st scope;
  Object* object = nullptr;
  object_control_st* counts = nullptr;
};

// A call that the interpreter loop of execute_program runs without a native call of its own: its
// frame, what it raises once released and, for a method, its member scope. The entry of a frame
// of depth d is inline_frames[d]: the running frames have one depth each.
struct inline_frame_st {
  VmFrame frame;
  frame_rethrow_st rethrow;
  inline_method_st method;
};
// The frame is the entry's first member: an inline frame leads to its entry without the table.
// (The entry is not standard-layout with every standard library, as unique_ptr's own layout
// varies; both compilers give offsetof of a class without virtual members.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(inline_frame_st, frame) == 0);
#pragma GCC diagnostic pop

// The output of SET TEXTMERGE TO.
struct textmerge_target_st {
  std::list<String> texts;
};

// The size of a language thread's stack and of the runtime's main stack: value slots, and undo
// records of PRIVATE bindings (the bound on bindings hidden at once; frames are bounded apart).
inline constexpr size_t kDefaultStackSlots = 65536;
inline constexpr size_t kDefaultStackUndoRecords = 8192;

class VmStack {
 public:
  // A stack of nslots slots and nundo undo records on the runtime (whose VM state must be
  // attached, see vm/runtime_vm.h), with its default data session current.
  VmStack(Runtime* runtime, size_t nslots, size_t nundo);
  // A small stack without a runtime (no symbol table, stack id 0), for code that only needs
  // values, settings and a data session.
  VmStack();
  ~VmStack();
  VmStack(const VmStack&) = delete;
  VmStack& operator=(const VmStack&) = delete;

  Runtime* get_runtime() const { return runtime; }
  Symtable* get_symtable() const { return symtable; }

  // --- slots ---

  // The slot of local offset k of the running frame.
  Memvar* local_slot(offset_type k) const { return frame_arg_top - k; }
  // The lowest slot and one past the highest.
  Memvar* slots_begin() const { return slots; }
  Memvar* slots_end() const { return slots + nslots; }
  // Pushes an empty slot and returns it; kErrStackOverflow (9010) when the stack is full.
  Memvar* push() {
    if (sp == slots) throw_stack_overflow();
    return --sp;
  }
  // Releases and pops the top slot (clearing its flag).
  void pop();
  // Releases and pops every slot from the stack pointer up to, not including, mark.
  void release_stack_to(Memvar* mark);

  // --- variables ---

  // The variable of the running frame only: a compiled local slot, else the frame memory-variable
  // map's entry. False when the frame has neither.
  bool get_frame_memvar_pointer(symbol_id_type symbol, Memvar** out) const;
  // The variable a name denotes: a LOCAL of the running frame, else the memory-variable map's
  // binding. False when neither has it.
  bool get_memvar(symbol_id_type symbol, Memvar** out) const;
  // The frame's variable of that name, created empty (flag 0) in the frame memory-variable map
  // when the frame has none.
  void alloc_memvar(symbol_id_type symbol, Memvar** out);
  // Pushes an undo record; kErrNestingTooDeep (103) when the undo array is full (nothing changes
  // then).
  void alloc_undo_memvar(symbol_id_type symbol, Memvar* saved);
  // True when the running frame (or, with no frame, the top level) already holds an undo record
  // of the symbol.
  bool frame_has_undo_record(symbol_id_type symbol) const;
  // Given the frame's memvar *m of that name: a LOCAL stays as it is; an existing binding of the
  // name replaces *m; otherwise *m becomes a PRIVATE of the frame bound in the map.
  void define_undefined_memvar(symbol_id_type symbol, Memvar** m);
  // alloc_memvar then define_undefined_memvar: the variable an assignment to the name writes.
  void alloc_undefined_memvar(symbol_id_type symbol, Memvar** out);

  // The declarations (what the declaration operations do).
  // LOCAL by name (VmOpDefLocal); kErrVariableRedefined (1960) when the name is a PARAMETERS
  // variable here.
  void declare_local(symbol_id_type symbol);
  // LOCAL of a compiled slot (VmOpDefLocalOffset); kErrVariableRedefined when the slot is a
  // parameter.
  void declare_local_offset(offset_type offset, symbol_id_type symbol);
  // LPARAMETERS: the first count local slots become LOCALs (VmOpInitLocalParameters).
  void init_local_parameters(uint64_t count);
  // PARAMETERS: the argument slot becomes the name's PRIVATE binding (VmOpInitParameter).
  void init_parameter(offset_type offset, symbol_id_type symbol);
  // PRIVATE: hides the name's current binding until the frame ends (VmOpDefPrivateSymbol).
  void declare_private(symbol_id_type symbol);
  // PUBLIC (VmOpDefPublicOffset); kErrVariableRedefined for a conflicting declaration. Offset 0
  // names no frame slot (a unit without slots): only the name is declared.
  void declare_public(offset_type offset, symbol_id_type symbol);

  // --- frames ---

  // Starts a call of program with nargs arguments (and extra further slot) already pushed:
  // kErrMissingParameters (94) for more arguments than the program takes, kErrNestingTooDeep
  // (103) beyond 128 frames (the stack is unchanged then), kErrStackOverflow (9010) when its
  // locals do not fit (the caller's registers are restored first).
  // The frame is current afterwards with its local slots reserved.
  void enter_frame(VmFrame* frame, const Program* program, size_t nargs, bool extra);
  // What a frame's end releases: its slots down from the stack pointer to the caller's stack
  // pointer, its undo records up to the caller's undo top (restoring the saved bindings), and its
  // frame memory-variable map. Values are released with this stack, so DESTROY code runs. An
  // interrupt raised by such code leaves the stack consistent: calling again finishes the work.
  void release_variables(UndoMemvar* caller_undo_top, Memvar* caller_sp);
  // Restores the caller's registers from the frame and frees its handler records.
  void leave_frame(VmFrame* frame) noexcept;
  // enter_frame's counterpart: release_variables, then leave_frame. An interrupt raised by DESTROY
  // code does not stop the release: the rest is released, the frame left, and the first interrupt
  // raised again.
  void end_frame(VmFrame* frame);
  // The entry for an inline frame of that depth (1 .. max_frame_depth), the entries made on the
  // first call (std::bad_alloc when they cannot be).
  inline_frame_st* inline_frame_at(uint64_t depth) {
    if (__builtin_expect(inline_frames == nullptr, 0)) make_inline_frames();
    return &inline_frames[depth];
  }
  // The entry of f, an inline frame.
  inline_frame_st* inline_entry_of(const VmFrame* f) { return &inline_frames[f->depth]; }
  // The same, from the frame's own address (f must be an inline frame).
  static inline_frame_st* inline_entry_holding(VmFrame* f) { return reinterpret_cast<inline_frame_st*>(f); }
  // The common cases of enter_frame and end_frame without a call (vm/frame_inline.h). Each returns
  // false, having changed nothing the full function would not redo, when the full one must run.
  inline bool enter_frame_quick(VmFrame* frame, const Program* program, size_t nargs, bool extra);
  // Fills a new frame with the program and the caller's registers it gives back at its end.
  inline void fill_frame(VmFrame* frame, const Program* program, uint64_t depth);
  // fill_frame for the frame of an inline entry: its depth, stack and inline_call are the entry's
  // own from make_inline_frames on (every fill writes the same), and result is given.
  inline void fill_inline_frame(VmFrame* frame, const Program* program, Variant* result);
  inline bool end_frame_quick(VmFrame* frame);

  // --- errors ---

  // Replaces the error list (AERROR()) by a copy of the one error, or of all the given errors.
  void error(const Error& e);
  void error(const std::vector<Error>& list);
  // The same as error(Error(code, message, detail)), refilling a one-error list in place.
  void error(int code, const String& message, const String& detail);

  // The handler search (vm/error_handlers.h). handle_exception offers the last error (flagged
  // handled) to the handlers, the debugger and the user; find_handler searches the handlers of the
  // running frame and its callers for a clause that takes error.
  RuntimeErrorRecovery handle_exception(how_to_handle_st& how);
  bool find_handler(Variant* error, const VmFrame** frame, intptr_t* target, symbol_id_type* symbol);

  // --- data sessions ---

  // Makes session current and points session_state and session_settings at its state and SET
  // values (null: none).
  void set_current_data_session(DataSession_Object* session);
  // The session a member's scope saved (member_scope_st::close) made current again, unless it is
  // no longer one of this stack's (the member ended it: the stack already fell back on its
  // default session); null makes none current.
  void return_to_saved_session(DataSession_Object* saved);
  // The default data session (created by the constructor).
  DataSession_Object* get_default_data_session() const;
  // The live session of that number in this stack's registry, null when none (dead entries are
  // dropped on the way).
  DataSession_Object* find_data_session(int32_t number);
  // Enters a new session's link under its number (an existing live entry is left in place) and
  // drops the entries of sessions that ended elsewhere.
  void register_data_session(int32_t number, const data_session_link& link);
  // Removes the entry of that number when it is this link (the session ends on this stack).
  void unregister_data_session(int32_t number, const data_session_link_st* link);

  // The calling thread runs the stack from now on (a language thread as it starts): sessions of
  // this stack dropped on other threads are handed to it. The constructing thread runs it first.
  void enter_thread();
  // The thread is done with the stack: the default session becomes current, and the sessions
  // handed to the stack end now; later ones end where they are dropped.
  void leave_thread();
  // Takes the sessions handed over and ends those the stack no longer works in: neither current
  // nor saved by a running member's scope (while a table runs its own expression, none end).
  // What their end raises goes on (the rest wait for the next call). With all, every one ends.
  void end_handed_sessions(bool all = false);

  // ------------------------------------------------------------------------------------------
  // Fields. Other subsystems read and write them directly.

  uint64_t id = 0;           // from the runtime's stack-id counter; 0 without a runtime
  Memvar* slots = nullptr;   // the lowest slot
  uint64_t frame_nargs = 0;  // arguments of the running frame (PCOUNT())
  Memvar* frame_arg_top = nullptr;
  Memvar* frame_local_base = nullptr;
  Memvar* sp = nullptr;              // the top value
  Memvar* native_arg_top = nullptr;  // set around a built-in's call: argument i is i slots below
  uint64_t native_nargs = 0;
  uint64_t nslots = 0;
  UndoMemvar* undo = nullptr;      // the first undo record
  UndoMemvar* undo_top = nullptr;  // the newest record; one past the last when there is none
  uint64_t nundo = 0;
  uint64_t last_call_nargs = 0;  // set by every call of a user function (PARAMETERS())

  uint32_t next_data_session_id = 1;  // a new data session takes it and adds 1
  // Number -> link of each session made on this stack; read and written by this stack's thread only.
  std::unordered_map<int32_t, data_session_link> data_sessions;
  DataSession_Object* current_data_session = nullptr;
  // What the interpreter reads of the current session (null: none); set with it.
  DataSessionState* session_state = nullptr;
  // Its selected table, or a null one when there is no session; set with it. Where a plain name
  // could be a field, one load answers whether a table is selected.
  Table_Object* const* selected_table = &no_selected_table;
  static constexpr Table_Object* no_selected_table = nullptr;

  uint8_t textmerge_on = 0;
  uint8_t textmerge_show = 1;
  textmerge_target_st* textmerge_target = nullptr;  // owned; null when none
  Variant textmerge_value;
  String textmerge_variable;  // the variable that receives the merged text
  uint8_t set_space = 1;
  ProgramDebugger* debugger = nullptr;  // null when none is attached
  uint8_t step_request = 0;

  memvar_map memvars;                   // the bindings every frame sees
  Table_Object* bound_table = nullptr;  // set while a table evaluates its own expressions
  // The session that was current when bound_table was bound (the one holding it); null when none.
  DataSession_Object* bound_session = nullptr;
  // The bound session when its last reference went on this stack's own thread while the table
  // ran its own expression (a filter function that drops the Session object): it ends once the
  // command that ran the expression has returned (end_kept_sessions), not under the running code.
  // The last reference going on another thread hands the session over instead (handed_sessions).
  std::vector<ObjectPointer> kept_sessions;
  // Ends the kept sessions, the newest first; what their end raises goes on (the rest wait).
  void end_kept_sessions();
  // Shared with the links of this stack's sessions (see session_mailbox_st).
  std::shared_ptr<session_mailbox_st> session_mailbox;
  // Set when a session was handed over, or when the current session changed while one handed
  // over is kept: end_handed_sessions has work. Polled after each built-in call.
  std::atomic<bool> session_mail{false};
  // Sessions handed over that the stack still works in (see end_handed_sessions).
  std::vector<handed_session_st> handed_sessions;
  // The sessions the running members' scopes return to, newest first.
  const saved_session_st* saved_sessions = nullptr;
  VmFrame* frame = nullptr;  // the running call, null when nothing runs

  std::vector<Error> errors;  // AERROR()
  // The last error offered to the handlers of this stack (code 0: none).
  RuntimeError last_error;
  RuntimeThrow pending_throw;  // a caught error on its way to an outer frame
  // While a handler search runs WHEN conditions: the frame that was running when it began. A
  // search started inside a condition stops there. Null when no search runs.
  const VmFrame* handler_search_base = nullptr;
  // The exception object of an error that no CATCH takes, reported (or left to the runtime entry)
  // where it was raised and now passing through FINALLY statements on its way out; empty when
  // none. When a TRY raises that object again after its FINALLY statements, it sets
  // raising_uncaught, and the next handle_exception passes the error on without asking again.
  Variant uncaught_exception;
  bool raising_uncaught = false;
  // The exception object of the error a CATCH test (a clause's WHEN) raised, which its TRY raises
  // again from the code after its clauses, with the program and position of the operation that
  // failed in the test; empty when none. When the TRY raises that object again it sets
  // report_position, and the next handle_exception reports the error there, where it was raised.
  Variant test_error;
  const Program* test_error_program = nullptr;
  code_position test_error_position = nullptr;
  code_position report_position = nullptr;
  // The frame of the TRY test (a clause's WHEN) the handler search runs now; null when none. A
  // THROW that no handler inside the test takes leaves the test with its value.
  const VmFrame* running_test = nullptr;
  // The built-in class of the exception objects, found once in the runtime's built-in library
  // (the objects layer fills both; a null library: not looked up yet).
  const Library* exception_class_library = nullptr;
  Class* exception_class = nullptr;
  method_context_st method_context;
  memvar_map* frame_memvars = nullptr;  // the running frame's memvars; null until first used

  // A language error or THROW a command hands back instead of throwing it (vm_defer_error,
  // vm_defer_throw). error_deferral_top is set while the interpreter of a frame calls a command
  // directly, to the argument top of that call; null otherwise. Throwing costs microseconds of
  // unwinding where the frame takes the interrupt itself.
  enum class Deferred : uint8_t { none, error, thrown };
  Memvar* error_deferral_top = nullptr;
  Deferred deferred = Deferred::none;
  // Set by the interpreter just before it calls a user function straight from a frame that takes
  // handed-back interrupts; the called execute_program takes it (and clears it) at once, and then
  // hands the error or THROW it would rethrow to that frame in the same way.
  bool caller_takes_interrupt = false;
  RuntimeError deferred_error;
  RuntimeThrow deferred_throw;

  Runtime* runtime = nullptr;
  ObjectPointer default_data_session;

  // The SET values of the current data session. The stack points this at the current session's
  // record (set_current_data_session); null reads as the defaults. Read it through
  // current_settings() (values/session_settings.h).
  SessionSettings* session_settings = nullptr;

  // The runtime's symbol table (null without a runtime).
  Symtable* symtable = nullptr;
  // The VM state of the runtime (null without a runtime).
  RuntimeVmState* vm_state = nullptr;

  // Incremented whenever what a name denotes by the memory-variable map or a frame's memvars may
  // change: a binding of the map, a frame memvar or a declaration flag, and a call or return when
  // either frame has memvars of its own. A frame's local slots are not covered: caches of name
  // lookups check the slot's flag themselves.
  uint64_t binding_version = 1;
  void bindings_changed() { ++binding_version; }
  // The interpreter's cache of plain name reads (see name_cache_st), indexed by the operation's
  // cache_slot.
  name_cache_st name_cache[name_cache_size];
  // Commands' names given as text (see text_symbol_cache_st), indexed by a hash of the bytes.
  text_symbol_cache_st text_symbol_cache[text_symbol_cache_size];
  // REPLACE statements of a constant field name (see replace_cache_st), indexed by the fused call
  // operation's cache_slot.
  replace_cache_st replace_cache[replace_cache_size];
  // Classes named by text (see class_name_cache_st), indexed by a hash of the bytes.
  class_name_cache_st class_name_cache[class_name_cache_size];
  // CREATEOBJECT calls of a constant class name (see create_cache_st), indexed by the fused call
  // operation's cache_slot.
  create_cache_st create_cache[create_cache_size];

 private:
  [[noreturn]] void throw_stack_overflow();
  void make_inline_frames();
  inline_frame_st* inline_frames = nullptr;  // max_frame_depth + 1 entries once made
  void init(Runtime* runtime, size_t nslots, size_t nundo);
  void release_all() noexcept;
  // What the stack adds to live_stack_count (base/sole_stack.h) while it lives.
  uint32_t stack_count_weight = 0;
  // Ends every session handed over, now and while their ends hand over more.
  void end_all_handed_sessions() noexcept;
  // Undoes the records from the undo top up to mark, newest first (at most limit of them).
  void undo_to(UndoMemvar* mark, size_t limit = SIZE_MAX);
  void release_frame_memvars();
};

inline void member_scope_st::open(VmStack* stack, size_t nargs) {
  saved_context = stack->method_context;
  session = saved_session_st{stack->current_data_session, stack->saved_sessions};
  native_arg_top = stack->native_arg_top;
  native_nargs = stack->native_nargs;
  stack->native_arg_top = stack->sp + nargs;
  stack->native_nargs = nargs;
  // A scope on the native stack (MemberScope) is closed before it goes, which takes it back off
  // the list: the address never outlives it, which the optimizer cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  stack->saved_sessions = &session;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

inline void member_scope_st::close(VmStack* stack) noexcept {
  stack->saved_sessions = session.previous;
  stack->method_context = saved_context;
  stack->native_arg_top = native_arg_top;
  stack->native_nargs = native_nargs;
  if (stack->current_data_session != session.session) stack->return_to_saved_session(session.session);
}

// A member scope on the native stack: opened for a member with nargs arguments, closed on every
// exit (also during unwinding).
// Keeps calls rule 1 (docs/calls.md).
class MemberScope {
 public:
  MemberScope(VmStack* stack, size_t nargs) : stack_(stack) { scope_.open(stack, nargs); }
  ~MemberScope() { scope_.close(stack_); }
  MemberScope(const MemberScope&) = delete;
  MemberScope& operator=(const MemberScope&) = delete;

  const method_context_st& saved() const { return scope_.saved_context; }

 private:
  VmStack* stack_;
  member_scope_st scope_;
};

// Called with each stack of a runtime as it is released, before anything of it goes, so that a
// higher layer can forget what it keeps per stack (the built-in library's FERROR codes). One
// process-wide hook, installed from above; null: none. The hook must not throw.
using stack_release_hook_type = void (*)(VmStack* stack) noexcept;
void set_stack_release_hook(stack_release_hook_type hook);

// Lets the value layer reach a stack's SET values and date formats (values/session_settings.h).
void install_value_hooks();

// The runtime's symbol table of a stack (null for a stack without a runtime).
inline Symtable* get_symtable(VmStack* stack) { return stack->symtable; }
// Pops and releases every slot from the stack pointer up to, not including, mark.
void release_stack_to(VmStack* stack, Memvar* mark);

}  // namespace qzbase
