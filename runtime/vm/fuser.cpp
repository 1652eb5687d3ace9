// fuser.cpp - fuse_operations: common runs of operations of a linked program rewritten in memory
// into the fused operations of vm_op.h (the interpreter runs each as one dispatch, and falls back
// to the operation named in its rule where the fused one cannot act). A program's stored form
// never holds a fused operation: the compiled-module writer records each one's original opcode.
//
// The rules are the table kRules below, read top to bottom as the list of fusions; the functions
// above it check the operand conditions of one rule each and make its aux.
#include "vm/fuser.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/shared_ops.h"
#include "vm/symtable.h"

namespace qzbase {

struct FusionSite {
  VmOp** code;
  size_t n;
  size_t i;  // the position of the pattern's first operation
  const local_offset_map& offsets;
  mutable std::vector<bool> targeted;  // the positions some jump leads to, made when first asked for

  const VmOp* at(size_t k) const { return code[i + k]; }
  template <class T>
  const T* op(size_t k) const {
    return static_cast<const T*>(code[i + k]);
  }
};

namespace {

// Most fused operations keep the slots they reach besides their own in aux, in bytes below the
// frame's top, 16 bits each: slots up to kSlotLimit, as a frame's LOCALs nearly always are.
constexpr offset_type kSlotLimit = 0xFFFF / sizeof(Memvar);
// The element operations keep up to three slot numbers in 10-bit fields.
constexpr offset_type kItemSlotLimit = 0x3FF;

uint32_t bytes(offset_type slot) { return static_cast<uint32_t>(slot * sizeof(Memvar)); }
bool fits(offset_type slot) { return slot != 0 && slot <= kSlotLimit; }
bool fits_item(offset_type slot) { return slot != 0 && slot <= kItemSlotLimit; }

offset_type local_offset(const FusionSite& s, size_t k) { return s.op<VmOpReadLocalMemvarByOffset>(k)->offset; }
offset_type add_offset(const FusionSite& s, size_t k) { return s.op<VmOpReadAddWriteLocal>(k)->offset; }

// The program's slot of the LOCAL a name read at k names (once the name reads are fused, their
// operations still name the slot through their symbol); 0 when it has none or it does not fit.
offset_type named_slot(const FusionSite& s, size_t k, bool (*fit)(offset_type)) {
  auto it = s.offsets.find(s.op<VmOpReadByName>(k)->symbol);
  return it != s.offsets.end() && fit(it->second) ? it->second : 0;
}

// ---- FOR loops, integer constants and comparisons

// aux: the limit's slot | the counter's << 16 (the step's is the operation's own).
bool for_test(const FusionSite& s, FusionOperands* out) {
  if (!fits(local_offset(s, 1)) || !fits(local_offset(s, 2))) return false;
  out->aux = bytes(local_offset(s, 1)) | bytes(local_offset(s, 2)) << 16;
  return true;
}

// aux: the counter's slot, and the limit's << 16 where the jump leads to the fused test of the
// same step and counter and the step's slot is the one past the limit's, as FOR lays them out; the
// test's successor is then the loop's body.
bool for_step(const FusionSite& s, FusionOperands* out) {
  offset_type counter = add_offset(s, 1);
  if (!fits(counter)) return false;
  out->aux = bytes(counter);
  code_position target = s.op<VmOpJump>(2)->target_position();
  if (target == nullptr || target < s.code || target + 4 >= s.code + s.n) return true;
  const VmOp* test = *target;
  offset_type step = local_offset(s, 0);
  if (test != nullptr && test->opcode == OP_FUSED_FOR_TEST &&
      static_cast<const VmOpReadLocalMemvarByOffset*>(test)->offset == step && (test->aux >> 16) == bytes(counter) &&
      fits(step) && bytes(step) == (test->aux & 0xFFFF) + sizeof(Memvar)) {
    out->aux |= (test->aux & 0xFFFF) << 16;
  }
  return true;
}

// aux: the opcode of the operation after the constant (the comparison, or the addition or
// subtraction).
bool next_opcode(const FusionSite& s, FusionOperands* out) {
  out->aux = s.at(1)->opcode;
  return true;
}

// aux: the comparison's own opcode, which the stored form keeps.
bool own_opcode(const FusionSite& s, FusionOperands* out) {
  out->aux = s.at(0)->opcode;
  return true;
}

bool always(const FusionSite&, FusionOperands*) { return true; }

// ---- Properties of an object a LOCAL holds

// The slot of the object read at k in bytes (| 1 << 16 when by name); 0 when it does not fit.
uint32_t object_slot(const FusionSite& s, size_t k) {
  offset_type slot = 0;
  uint32_t by_name = 0;
  if (s.at(k)->opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) {
    auto it = s.offsets.find(s.op<VmOpReadFileObjectOrMemvarByName>(k)->symbol);
    if (it == s.offsets.end()) return 0;
    slot = it->second;
    by_name = 1u << 16;
  } else {
    slot = local_offset(s, k);
  }
  if (slot == 0 || slot > kSlotLimit) return 0;
  return bytes(slot) | by_name;
}

// aux: the object's slot in bytes, bit 16 when it is read by name.
bool read_property(const FusionSite& s, FusionOperands* out) {
  if (s.op<VmOpObjectReadProperty>(2)->count != 0) return false;
  out->aux = object_slot(s, 1);
  return out->aux != 0;
}

// aux: the object's slot in bytes.
bool write_property_by_name(const FusionSite& s, FusionOperands* out) {
  if (s.op<VmOpObjectWriteProperty>(2)->count != 1) return false;
  out->aux = object_slot(s, 0) & 0xFFFF;
  return out->aux != 0;
}

// The slot is the operation's own.
bool write_property(const FusionSite& s, FusionOperands*) { return s.op<VmOpObjectWriteProperty>(2)->count == 1; }

// ---- REPLACE name WITH value, the name a constant and no IN clause

// An operation's change of the stack's height and the slots at the top it reads or writes (its
// operands, the result's slot); false for one not followed. code_free: only operations that run
// no program code are followed (pushes of constants and variables' values, operators, casts, and
// calls of the built-ins vm_function_runs_no_code names); with property_reads, reads of properties
// without index values too, whose access methods run in frames of their own and are passed
// nothing by reference, so that they cannot rebind a LOCAL of this frame either.
bool stack_effect(const VmOp* op, int* delta, int* touched, bool code_free = false, bool property_reads = false) {
  unsigned opcode = stored_opcode(op);
  auto counted = [&](uint64_t count) {  // count values popped, the result in the slot below them
    int k = static_cast<int>(std::min<uint64_t>(count, 1024));
    *delta = -k;
    *touched = k + 1;
  };
  *touched = 0;
  if (opcode >= OP_BINARY_ADD && opcode <= OP_BINARY_EQ_EQ) {
    *delta = -1;
    *touched = 2;
  } else if ((opcode >= OP_READ_CONST_TRUE && opcode <= OP_READ_CONST_NULL && opcode != OP_UNUSED_67) ||
             (opcode >= OP_READ_BY_NAME && opcode <= OP_READ_LOCAL_MEMVAR_BY_OFFSET &&
              !(code_free && opcode == OP_READ_MEMVAR_BY_NAME_DEFAULT)) ||
             opcode == OP_ESP_ALLOC || (!code_free && opcode == OP_READ_FIELD_BY_FIELD_NUM)) {
    *delta = 1;
  } else if ((opcode >= OP_CAST_TO_BOOLEAN_IMPLICITLY && opcode <= OP_CAST_TO_NOT_NULL) || opcode == OP_UNARY_NOT ||
             opcode == OP_UNARY_NEG) {
    *delta = 0;
    *touched = 1;
  } else if (opcode == OP_CALL_SPEC_DO) {
    auto* call = static_cast<const VmOpCallSpecDo*>(op);
    if (code_free && (call->count > 64 || !vm_function_runs_no_code(call->function))) return false;
    counted(call->count);
  } else if (property_reads && opcode == OP_OBJECT_READ_PROPERTY &&
             static_cast<const VmOpObjectReadProperty*>(op)->count == 0) {
    counted(1);  // the object popped, the value in the result's slot below it
  } else if (code_free) {
    return false;
  } else if (opcode == OP_CALL_SPEC_USER) {
    counted(static_cast<const VmOpCallSpecUser*>(op)->count);
  } else if (opcode == OP_CALL_SPEC_DYNAMIC) {
    counted(static_cast<const VmOpCallSpecDynamic*>(op)->count);
  } else if (opcode == OP_READ_ARRAY_ITEM_BY_NAME) {
    counted(static_cast<const VmOpReadArrayItemByName*>(op)->count);
  } else if (opcode == OP_READ_MEMVAR_INDEX_LOCAL) {
    counted(static_cast<const VmOpReadMemvarIndexLocal*>(op)->count);
  } else {
    return false;
  }
  return true;
}

// Marks the positions some jump of the code leads to.
void mark_jump_targets(VmOp* const* code, size_t n, std::vector<bool>* targeted) {
  targeted->assign(n + 1, false);
  code_position first = code;
  for (size_t k = 0; k < n; ++k) {
    if (!vmop_is_jump(stored_opcode(code[k]))) continue;
    code_position t = static_cast<const VmOpJumpTarget*>(code[k])->target_position();
    if (t != nullptr && t >= first && t <= first + n) (*targeted)[static_cast<size_t>(t - first)] = true;
  }
}

// The position of the call whose argument the text pushed at the site is, found by following the
// stack while the operations after the text are pushes, operators, casts and calls that leave the
// text's slot alone (no jump among them and none into them from elsewhere) until is_call accepts
// an operation with that many slots above the text's; 0 where there is none.
template <class IsCall>
size_t call_of_constant_text(const FusionSite& s, IsCall is_call, size_t from = 1) {
  constexpr size_t max_span = 256;
  const size_t i = s.i;
  int depth = 0;  // slots above the text's
  size_t j = i + from;
  for (; j < s.n && j - i <= max_span; ++j) {
    const VmOp* op = s.code[j];
    if (is_call(op, depth)) break;
    int delta, touched;
    // Only slots above the text's: the text stays as it was pushed.
    if (!stack_effect(op, &delta, &touched) || touched > depth) return 0;
    depth += delta;
  }
  if (j >= s.n || j - i > max_span) return 0;
  if (s.targeted.empty()) mark_jump_targets(s.code, s.n, &s.targeted);
  for (size_t k = i + 1; k <= j; ++k) {
    if (s.targeted[k]) return 0;
  }
  return j;
}

// The name's READ_CONST_STRING is the first operation; its partner is the command's
// CALL_SPEC_VOID, the first one after the name (see call_of_constant_text), of REPLACE, finding the
// name three slots down, the IN clause's null just before it. The partner's aux: the distance back
// to the name.
bool replace_call(const FusionSite& s, FusionOperands* out) {
  if (vm_replace_hooks.command == nullptr || vm_replace_hooks.constant_field == nullptr) return false;
  const size_t j = call_of_constant_text(
      s, [](const VmOp* op, int depth) { return stored_opcode(op) == OP_CALL_SPEC_VOID && depth == 2; });
  if (j == 0 || s.code[j]->opcode != OP_CALL_SPEC_VOID) return false;
  auto* call = static_cast<const VmOpCallSpecVoid*>(s.code[j]);
  if (call->function != vm_replace_hooks.command || call->count != 3 || s.code[j - 1]->opcode != OP_READ_CONST_NULL) {
    return false;
  }
  out->partner = out->partner_aux = static_cast<uint32_t>(j - s.i);
  return true;
}

// The class name's READ_CONST_STRING is the first operation, its cast to text (which leaves a
// text as it is) the second; its partner is the CALL_SPEC_DO of CREATEOBJECT whose first argument
// it is (see call_of_constant_text; the fused operation passes over the cast). The partner's aux:
// the distance back to the name.
bool create_call(const FusionSite& s, FusionOperands* out) {
  if (vm_create_hooks.function == nullptr || vm_create_hooks.create_named == nullptr) return false;
  if (s.i + 1 >= s.n || s.at(1)->opcode != OP_CAST_TO_STRING_IMPLICITLY) return false;
  const size_t j = call_of_constant_text(
      s,
      [](const VmOp* op, int depth) {
        return op->opcode == OP_CALL_SPEC_DO &&
               static_cast<const VmOpCallSpecDo*>(op)->function == vm_create_hooks.function &&
               static_cast<const VmOpCallSpecDo*>(op)->count == static_cast<uint64_t>(depth) + 1;
      },
      2);
  if (j == 0) return false;
  out->partner = out->partner_aux = static_cast<uint32_t>(j - s.i);
  return true;
}

// ---- Name reads of a LOCAL (while no table hides the name)

// aux: the slot read | the slot of READ_ADD_WRITE_LOCAL << 16.
bool add_local_by_name(const FusionSite& s, FusionOperands* out) {
  offset_type slot = named_slot(s, 0, fits);
  if (slot == 0 || !fits(add_offset(s, 1))) return false;
  out->aux = bytes(slot) | bytes(add_offset(s, 1)) << 16;
  return true;
}

// aux: the addition's own. The FOR step after it runs the whole step and test (its aux holds the
// limit's slot) and jumps back to the test just before the addition: the addition is the loop's
// whole body. The sum is neither the limit nor the step, which the loop reads as they were.
bool for_add_loop(const FusionSite& s, FusionOperands* out) {
  const uint32_t limit = s.at(2)->aux >> 16;
  if (limit == 0 || s.i < 4 || s.i + 4 >= s.n || s.at(4)->opcode != OP_JUMP) return false;
  if (s.op<VmOpJump>(4)->target_position() != s.code + s.i - 4 || s.code[s.i - 4]->opcode != OP_FUSED_FOR_TEST) {
    return false;
  }
  const uint32_t sum = s.at(0)->aux >> 16;
  if (sum == limit || sum == limit + sizeof(Memvar)) return false;
  out->aux = s.at(0)->aux;
  return true;
}

// aux: the slot read.
bool read_local_by_name(const FusionSite& s, FusionOperands* out) {
  offset_type slot = named_slot(s, 0, fits);
  out->aux = bytes(slot);
  return slot != 0;
}

// aux: the read's own (the LOCAL's slot in bytes), which its fallback reads, and at bit 16 the
// distance to the test the jump on false leads to when that is the same test on the same LOCAL
// (the next CASE), which this rule fuses in turn; 0 otherwise.
bool local_const_cmp_jump(const FusionSite& s, FusionOperands* out) {
  out->aux = s.at(0)->aux & 0xFFFF;
  if (s.i + 3 >= s.n) return true;
  code_position next = s.op<VmOpCondFalseOrNullJump>(3)->target_position();
  code_position here = s.code + s.i;
  if (next == nullptr || next <= here || next + 3 >= s.code + s.n || next - here > 0xFFFF) return true;
  if (next[0]->opcode == OP_FUSED_READ_LOCAL_BY_NAME && (next[0]->aux & 0xFFFF) == out->aux &&
      next[1]->opcode == OP_FUSED_CONST_CMP_JUMP && stored_opcode(next[3]) == OP_COND_FALSE_OR_NULL_JUMP) {
    out->aux |= static_cast<uint32_t>(next - here) << 16;
  }
  return true;
}

// ---- Calls of user functions run inline

// aux: what entering the callee takes, known once the call is linked: 1 | the slots its frame
// reserves beyond the arguments << 1 | (the parameters its first operation, an
// INIT_LOCAL_PARAMETERS, marks + 1) << 16 (0: it starts otherwise). 0 where the call passes more
// arguments than the callee takes or the counts do not fit, or where the callee's first operation
// to run or the caller's after the call is missing: the call then runs as compiled. (The loop goes
// on to both without looking for the end of the code.)
bool inline_call(const FusionSite& s, FusionOperands* out) {
  const auto* call = s.op<VmOpCallSpecUser>(0);
  const Program* callee = call->function != nullptr ? call->function->program() : nullptr;
  out->aux = 0;
  if (callee == nullptr || call->count > callee->parameter_count()) return true;
  const size_t wanted = callee->slot_count();
  const size_t reserve = wanted > call->count ? wanted - call->count : 0;
  if (reserve >= 0x8000) return true;
  uint32_t marked = 0;
  const VmOp* first = callee->code() != nullptr ? callee->code()[0] : nullptr;
  if (first != nullptr && first->opcode == OP_INIT_LOCAL_PARAMETERS) {
    const uint64_t count = static_cast<const VmOpInitLocalParameters*>(first)->count;
    if (count <= wanted && count < 0xFFFF) marked = static_cast<uint32_t>(count) + 1;
  }
  const size_t start = marked != 0 ? 1 : 0;
  if (s.i + 1 >= s.n || s.at(1) == nullptr || callee->code_length() <= start || callee->code()[start] == nullptr) {
    return true;
  }
  out->aux = 1 | static_cast<uint32_t>(reserve) << 1 | marked << 16;
  return true;
}

// ---- Integer arithmetic on LOCALs read by name and constants

// The operation's number in the fused arithmetic (0 .. 3: BINARY_ADD, BINARY_SUB, BINARY_MUL,
// BINARY_MOD).
uint32_t arith_kind(unsigned opcode) {
  switch (opcode) {
    case OP_BINARY_ADD:
      return 0;
    case OP_BINARY_SUB:
      return 1;
    case OP_BINARY_MUL:
      return 2;
    default:
      return 3;
  }
}

// aux: x's slot in bytes, y's slot << 16 (0 for a constant), the operation << 30.
bool local_arith(const FusionSite& s, FusionOperands* out) {
  offset_type x = named_slot(s, 0, fits);
  if (x == 0) return false;
  offset_type y = 0;
  if (s.at(1)->opcode == OP_FUSED_READ_LOCAL_BY_NAME) {
    y = named_slot(s, 1, fits);
    if (y == 0) return false;
  }
  out->aux = bytes(x) | static_cast<uint32_t>(y) << 16 | arith_kind(s.at(2)->opcode) << 30;
  return true;
}

// aux: y's slot in bytes, the operation << 30.
bool arith_local(const FusionSite& s, FusionOperands* out) {
  offset_type y = named_slot(s, 0, fits);
  out->aux = bytes(y) | arith_kind(s.at(1)->opcode) << 30;
  return y != 0;
}

// aux: the operation's number.
bool const_mul_mod(const FusionSite& s, FusionOperands* out) {
  out->aux = arith_kind(s.at(1)->opcode);
  return true;
}

// aux: the slot read, the operation (arith_kind) at bit 20, and with a WRITE_MEMVAR_BY_OFFSET after
// the operator the slot written at bit 10 and bit 30.
bool local_const_arith(const FusionSite& s, FusionOperands* out) {
  offset_type left = named_slot(s, 0, fits_item);
  if (left == 0) return false;
  out->aux = static_cast<uint32_t>(left) | arith_kind(s.at(2)->opcode) << 20;
  if (s.i + 3 < s.n && s.at(3)->opcode == OP_WRITE_MEMVAR_BY_OFFSET) {
    offset_type written = s.op<VmOpWriteMemvarByOffset>(3)->offset;
    if (fits_item(written)) out->aux |= static_cast<uint32_t>(written) << 10 | 1u << 30;
  }
  return true;
}

// ---- Elements of an array at a LOCAL integer index, the index read by name

// With READ_ADD_WRITE_LOCAL at k (s = s + a[i]): the sum's slot at bit 20 and bit 30.
uint32_t sum_into(const FusionSite& s, size_t k) {
  if (s.i + k >= s.n || s.at(k)->opcode != OP_READ_ADD_WRITE_LOCAL || !fits_item(add_offset(s, k))) return 0;
  return static_cast<uint32_t>(add_offset(s, k)) << 20 | 1u << 30;
}

// aux: the slots of the index and the array, 10 bits each, and sum_into.
bool read_item_local(const FusionSite& s, FusionOperands* out) {
  auto* read = s.op<VmOpReadMemvarIndexLocal>(2);
  offset_type index = named_slot(s, 1, fits_item);
  if (read->count != 1 || index == 0 || !fits_item(read->offset)) return false;
  out->aux = static_cast<uint32_t>(index) | static_cast<uint32_t>(read->offset) << 10 | sum_into(s, 3);
  return true;
}

// aux: the slot of the index, and sum_into.
bool read_item_named(const FusionSite& s, FusionOperands* out) {
  offset_type index = named_slot(s, 1, fits_item);
  if (s.op<VmOpReadArrayItemByName>(2)->count != 1 || index == 0) return false;
  out->aux = static_cast<uint32_t>(index) | sum_into(s, 3);
  return true;
}

// aux: the slot of the index.
bool write_item_named(const FusionSite& s, FusionOperands* out) {
  offset_type index = named_slot(s, 0, fits_item);
  if (s.op<VmOpWriteArrayByName>(1)->count != 1 || index == 0) return false;
  out->aux = static_cast<uint32_t>(index);
  return true;
}

// aux: the slots of the index and the array.
bool write_item_local(const FusionSite& s, FusionOperands* out) {
  auto* write = s.op<VmOpWriteArrayByOffset>(1);
  offset_type index = named_slot(s, 0, fits_item);
  if (write->count != 1 || index == 0 || !fits_item(write->offset)) return false;
  out->aux = static_cast<uint32_t>(index) | static_cast<uint32_t>(write->offset) << 10;
  return true;
}

// aux: the slot of the value, then the fused write's slots of the index and the array.
bool write_local_item_local(const FusionSite& s, FusionOperands* out) {
  offset_type value = named_slot(s, 0, fits_item);
  out->aux = static_cast<uint32_t>(value) | s.at(1)->aux << 10;
  return value != 0;
}

// ---- Two-dimensional elements a[i, j], a found by name, i and j LOCALs read by name

// aux: the slots of the row and the column, and sum_into.
bool read_item2_named(const FusionSite& s, FusionOperands* out) {
  offset_type row = named_slot(s, 1, fits_item);
  offset_type column = named_slot(s, 2, fits_item);
  if (s.op<VmOpReadArrayItemByName>(3)->count != 2 || row == 0 || column == 0) return false;
  out->aux = static_cast<uint32_t>(row) | static_cast<uint32_t>(column) << 10 | sum_into(s, 4);
  return true;
}

// aux: the slots of the row and the column.
bool write_item2_named(const FusionSite& s, FusionOperands* out) {
  offset_type row = named_slot(s, 0, fits_item);
  offset_type column = named_slot(s, 1, fits_item);
  if (s.op<VmOpWriteArrayByName>(2)->count != 2 || row == 0 || column == 0) return false;
  out->aux = static_cast<uint32_t>(row) | static_cast<uint32_t>(column) << 10;
  return true;
}

// The jump leads to a READ_ADD_WRITE_LOCAL of the program with an operation after it. aux: its slot
// in bytes.
bool const_jump_add_local(const FusionSite& s, FusionOperands* out) {
  code_position target = s.op<VmOpJump>(1)->target_position();
  if (target == nullptr || target < s.code || target + 1 >= s.code + s.n) return false;
  const VmOp* add = *target;
  if (add == nullptr || add->opcode != OP_READ_ADD_WRITE_LOCAL || target[1] == nullptr) return false;
  offset_type slot = static_cast<const VmOpReadAddWriteLocal*>(add)->offset;
  if (!fits(slot)) return false;
  out->aux = bytes(slot);
  return true;
}

// ---- Pairs a common statement or condition always has

bool null_cast(const FusionSite& s, FusionOperands*) { return cast_allows_null(s.at(1)); }

bool call_without_arguments(const FusionSite& s, FusionOperands*) { return s.op<VmOpCallSpecDo>(1)->count == 0; }

// ---- Built-ins called with constants and LOCALs

// The pushes a borrowing call does itself, and the checks of a declared parameter's type that may
// follow one (passed where the value already has the type).
constexpr OpcodeSet kBorrowedPushes = {OP_FUSED_READ_LOCAL_BY_NAME, OP_READ_LOCAL_MEMVAR_BY_OFFSET,
                                       OP_READ_CONST_STRING,        OP_READ_CONST_INTEGER,
                                       OP_READ_CONST_TRUE,          OP_READ_CONST_FALSE};
constexpr OpcodeSet kArgumentCasts = OpcodeSet::range(OP_CAST_TO_BOOLEAN_IMPLICITLY, OP_CAST_TO_NOT_NULL);

// The ESP_ALLOC of the result, for each argument one of those pushes and perhaps a cast, then the
// CALL_SPEC_DO of that many arguments of a built-in that only reads them, none but the first a
// jump's target. aux: the count of arguments | the operations between the ESP_ALLOC and the call
// << 8.
bool borrowed_call(const FusionSite& s, FusionOperands* out) {
  if (vm_function_borrows_arguments == nullptr) return false;
  size_t j = s.i + 1;
  uint32_t count = 0;
  while (count < kMaxBorrowedArguments && j < s.n && kBorrowedPushes.has(s.code[j]->opcode)) {
    ++count;
    ++j;
    if (j < s.n && kArgumentCasts.has(s.code[j]->opcode)) ++j;
  }
  if (count == 0 || j >= s.n || s.code[j]->opcode != OP_CALL_SPEC_DO) return false;
  auto* call = static_cast<const VmOpCallSpecDo*>(s.code[j]);
  if (call->count != count || !vm_function_borrows_arguments(call->function)) return false;
  if (s.targeted.empty()) mark_jump_targets(s.code, s.n, &s.targeted);
  for (size_t k = s.i + 1; k <= j; ++k) {
    if (s.targeted[k]) return false;
  }
  out->aux = count | static_cast<uint32_t>(j - s.i - 1) << 8;
  return true;
}

// ---- FOR EACH's step: o.MoveNext() and o.Value, o the loop's LOCAL read by name

// The ESP_ALLOC, the read of the LOCAL, OBJECT_CALL without arguments, the jump out on false,
// then ESP_ALLOC, the same read and OBJECT_READ_PROPERTY of VALUE without index values, none of
// them after the first a jump's target. aux: the LOCAL's slot in bytes.
bool for_each_step(const FusionSite& s, FusionOperands* out) {
  if (s.i + 7 >= s.n || s.op<VmOpObjectCall>(2)->count != 0) return false;
  const symbol_id_type name = s.op<VmOpReadMemvarByName>(1)->symbol;
  const auto it = s.offsets.find(name);
  if (it == s.offsets.end() || !fits(it->second)) return false;
  if (s.at(4)->opcode != OP_ESP_ALLOC || s.at(5)->opcode != OP_READ_MEMVAR_BY_NAME ||
      s.op<VmOpReadMemvarByName>(5)->symbol != name || s.at(6)->opcode != OP_OBJECT_READ_PROPERTY) {
    return false;
  }
  const auto* value = s.op<VmOpObjectReadProperty>(6);
  if (value->symbol != symbol_VALUE || value->count != 0) return false;
  if (s.targeted.empty()) mark_jump_targets(s.code, s.n, &s.targeted);
  for (size_t k = 1; k <= 6; ++k) {
    if (s.targeted[s.i + k]) return false;
  }
  out->aux = bytes(it->second);
  return true;
}

// ---- o.Method(args), o a LOCAL read by name or by slot

// The position of the operation of that opcode the object's slot leads to, searched from the
// site's operation first on: the operations between run no program code (property_reads: reads of
// properties without index values admitted), keep below them the slots they were given and are no
// jump's target. depth: the slots above the object's when it is reached. 0 where there is none.
size_t object_partner(const FusionSite& s, size_t first, unsigned opcode, bool property_reads, int* depth) {
  constexpr size_t max_span = 256;
  const size_t i = s.i;
  *depth = 0;
  size_t j = i + first;
  for (; j < s.n && j - i <= max_span && s.code[j]->opcode != opcode; ++j) {
    int delta, touched;
    if (!stack_effect(s.code[j], &delta, &touched, true, property_reads) || touched > *depth) break;
    *depth += delta;
  }
  if (j >= s.n || s.code[j]->opcode != opcode) return 0;
  if (s.targeted.empty()) mark_jump_targets(s.code, s.n, &s.targeted);
  for (size_t k = i + 1; k <= j; ++k) {
    if (s.targeted[k]) return 0;
  }
  return j;
}

// The ESP_ALLOC before the object's read is the first operation; its partner is the OBJECT_CALL,
// found by following the stack while the operations between run no program code, keep below them
// the slots they were given and are no jump's target. Nothing between can then rebind the LOCAL:
// the call may read it instead of a counted copy pushed before. aux of both: the object's slot.
// Keeps calls rule 3 (docs/calls.md).
bool local_object_call(const FusionSite& s, FusionOperands* out) {
  if (vm_function_runs_no_code == nullptr) return false;
  const uint32_t slot = object_slot(s, 1);
  if (slot == 0) return false;
  int depth;
  const size_t j = object_partner(s, 2, OP_OBJECT_CALL, false, &depth);
  if (j == 0 || static_cast<uint64_t>(depth) != static_cast<const VmOpObjectCall*>(s.code[j])->count) return false;
  out->aux = out->partner_aux = slot;
  out->partner = static_cast<uint32_t>(j - s.i);
  return true;
}

// ---- o.Value = expression, o a LOCAL read by name or by slot

// The object's read is the first operation; its partner is the OBJECT_WRITE_PROPERTY of one value,
// found by following the stack as local_object_call does, reads of properties without index
// values admitted. aux: the read's opcode and the object's slot in bytes << 8; the partner's: the
// slot, bit 16 when read by name.
bool local_object_write(const FusionSite& s, FusionOperands* out) {
  if (vm_function_runs_no_code == nullptr) return false;
  const uint32_t slot = object_slot(s, 0);
  if (slot == 0) return false;
  int depth;
  const size_t j = object_partner(s, 1, OP_OBJECT_WRITE_PROPERTY, true, &depth);
  if (j == 0 || depth != 1 || static_cast<const VmOpObjectWriteProperty*>(s.code[j])->count != 1) return false;
  out->aux = s.at(0)->opcode | (slot & 0xFFFF) << 8;
  out->partner_aux = slot;
  out->partner = static_cast<uint32_t>(j - s.i);
  return true;
}

// ---- Text chains: c = c + a + b, c a LOCAL

// The LOCAL whose read gives, through the additions before it, the left operand of the BINARY_ADD
// at the site: followed back while the operations between keep below them the slot they were
// given (a previous addition of the chain passes the left operand on), no jump among them. aux:
// the LOCAL's slot in bytes. The interpreter checks the text's holders itself: the slot only says
// where the other one is likely to be.
bool add_past_local(const FusionSite& s, FusionOperands* out) {
  constexpr size_t max_span = 256;
  int above = 1;  // slots above the left operand's after the operation at k
  for (size_t k = s.i; k-- > 0 && s.i - k <= max_span;) {
    const VmOp* op = s.code[k];
    const unsigned opcode = stored_opcode(op);
    if (above == 0 && opcode == OP_BINARY_ADD) {  // an addition of the chain made the left operand
      above = 1;
      continue;
    }
    int delta, touched;
    if (!stack_effect(op, &delta, &touched)) return false;
    const int before = above - delta;
    if (before >= 0 && touched <= before) {
      above = before;
      continue;
    }
    // The operation that pushed the left operand: the read of a LOCAL, by slot or by name.
    if (above != 0 || delta != 1 || touched != 0) return false;
    offset_type slot = 0;
    if (opcode == OP_READ_LOCAL_MEMVAR_BY_OFFSET) {
      slot = static_cast<const VmOpReadLocalMemvarByOffset*>(op)->offset;
    } else if (opcode == OP_READ_BY_NAME || opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) {
      const symbol_id_type symbol = opcode == OP_READ_BY_NAME
                                        ? static_cast<const VmOpReadByName*>(op)->symbol
                                        : static_cast<const VmOpReadFileObjectOrMemvarByName*>(op)->symbol;
      auto it = s.offsets.find(symbol);
      if (it != s.offsets.end()) slot = it->second;
    }
    if (!fits(slot)) return false;
    out->aux = bytes(slot);
    return true;
  }
  return false;
}

// ---- The table

using S = FusionSweep;
using Set = OpcodeSet;

constexpr Set kComparisons = Set::range(OP_BINARY_EQ, OP_BINARY_EQ_EQ);
constexpr Set kImplicitCasts = Set::range(OP_CAST_TO_BOOLEAN_IMPLICITLY, OP_CAST_TO_OBJECT_IMPLICITLY);
constexpr Set kObjectReads = {OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME, OP_READ_LOCAL_MEMVAR_BY_OFFSET};
// The pushes a fused property write does itself: constants and LOCALs.
constexpr Set kPlainPushes = {OP_READ_BY_NAME,       OP_FUSED_READ_LOCAL_BY_NAME, OP_READ_LOCAL_MEMVAR_BY_OFFSET,
                              OP_READ_CONST_INTEGER, OP_READ_CONST_NUMERIC,       OP_READ_CONST_MONEY,
                              OP_READ_CONST_DATE,    OP_READ_CONST_DATETIME,      OP_READ_CONST_STRING,
                              OP_READ_CONST_TRUE,    OP_READ_CONST_FALSE,         OP_READ_CONST_NULL};
constexpr Set kAny = Set::any();

constexpr Set kReadLocal = {OP_READ_LOCAL_MEMVAR_BY_OFFSET};
constexpr Set kReadAddWriteLocal = {OP_READ_ADD_WRITE_LOCAL};
constexpr Set kConstInteger = {OP_READ_CONST_INTEGER};
constexpr Set kCondJump = {OP_COND_FALSE_OR_NULL_JUMP};
constexpr Set kEspAlloc = {OP_ESP_ALLOC};
constexpr Set kNameRead = {OP_READ_BY_NAME};
constexpr Set kLocalNameRead = {OP_FUSED_READ_LOCAL_BY_NAME};
constexpr Set kArithmetic = {OP_BINARY_ADD, OP_BINARY_SUB, OP_BINARY_MUL, OP_BINARY_MOD};
// The second operand of a fused arithmetic on a LOCAL: another LOCAL read by name, or an integer
// constant (fused with the operation after it or not).
constexpr Set kArithOperand = {OP_FUSED_READ_LOCAL_BY_NAME, OP_READ_CONST_INTEGER, OP_FUSED_CONST_ADD_SUB,
                               OP_FUSED_CONST_MUL_MOD};

// pattern, conditions: the operations from the first on and what else must hold; fused: what the
// first becomes; fallback: what runs where the fused operation's fast path does not apply.
constexpr FusionRule kRules[] = {
    // sweep, name,
    //   {pattern}, conditions, fused, fallback, partner
    {S::loops_and_constants,
     "FOR's test: step, limit and counter read, then the test",
     {kReadLocal, kReadLocal, kReadLocal, {OP_FOR_COND_FALSE_JUMP}},
     for_test,
     OP_FUSED_FOR_TEST,
     OP_READ_LOCAL_MEMVAR_BY_OFFSET,
     0},
    {S::loops_and_constants,
     "FOR's step: the step added to the counter, then back to the test",
     {kReadLocal, kReadAddWriteLocal, {OP_JUMP}},
     for_step,
     OP_FUSED_FOR_STEP,
     OP_READ_LOCAL_MEMVAR_BY_OFFSET,
     0},
    {S::loops_and_constants,
     "IF n < 2",
     {kConstInteger, kComparisons, kCondJump},
     next_opcode,
     OP_FUSED_CONST_CMP_JUMP,
     OP_READ_CONST_INTEGER,
     0},
    {S::loops_and_constants,
     "n - 1, n + 1",
     {kConstInteger, {OP_BINARY_ADD, OP_BINARY_SUB}},
     next_opcode,
     OP_FUSED_CONST_ADD_SUB,
     OP_READ_CONST_INTEGER,
     0},
    {S::loops_and_constants,
     "n * 7, n % 1000",
     {kConstInteger, {OP_BINARY_MUL, OP_BINARY_MOD}},
     const_mul_mod,
     OP_FUSED_CONST_MUL_MOD,
     OP_READ_CONST_INTEGER,
     0},
    {S::loops_and_constants, "IF a < b", {kComparisons, kCondJump}, own_opcode, OP_FUSED_CMP_JUMP, kFallbackInAux, 0},
    {S::loops_and_constants,
     "FOR EACH's step: MoveNext and Value of the loop's enumerator",
     {kEspAlloc, {OP_READ_MEMVAR_BY_NAME}, {OP_OBJECT_CALL}, kCondJump},
     for_each_step,
     OP_FUSED_FOR_EACH_STEP,
     OP_ESP_ALLOC,
     0},

    {S::properties,
     "o.Value, o a LOCAL",
     {kEspAlloc, kObjectReads, {OP_OBJECT_READ_PROPERTY}},
     read_property,
     OP_FUSED_READ_PROPERTY_LOCAL,
     OP_ESP_ALLOC,
     0},
    {S::properties,
     "o.Value = v, o a LOCAL read by name, v a constant or a LOCAL",
     {{OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME}, kPlainPushes, {OP_OBJECT_WRITE_PROPERTY}},
     write_property_by_name,
     OP_FUSED_WRITE_PROPERTY_LOCAL_BY_NAME,
     OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME,
     0},
    {S::properties,
     "m.o.Value = v, and the object of a WITH block",
     {kReadLocal, kPlainPushes, {OP_OBJECT_WRITE_PROPERTY}},
     write_property,
     OP_FUSED_WRITE_PROPERTY_LOCAL,
     OP_READ_LOCAL_MEMVAR_BY_OFFSET,
     0},

    // The call falls back to CALL_SPEC_VOID, with the name put into its slot.
    {S::replace,
     "REPLACE field WITH value",
     {{OP_READ_CONST_STRING}, kAny, kAny},
     replace_call,
     OP_FUSED_REPLACE_NAME,
     kNoFallback,
     OP_FUSED_REPLACE_CALL},
    // The call falls back to CALL_SPEC_DO, with the name put into its slot.
    {S::replace,
     "CREATEOBJECT(\"name\", ...)",
     {{OP_READ_CONST_STRING}},
     create_call,
     OP_FUSED_CREATE_NAME,
     kNoFallback,
     OP_FUSED_CREATE_CALL},

    {S::names,
     "s = s + i, s and i LOCALs",
     {kNameRead, kReadAddWriteLocal, kAny},
     add_local_by_name,
     OP_FUSED_ADD_LOCAL_BY_NAME,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},
    {S::names,
     "i, a LOCAL read by name",
     {kNameRead},
     read_local_by_name,
     OP_FUSED_READ_LOCAL_BY_NAME,
     OP_READ_BY_NAME,
     0},

    {S::arrays,
     "a[i], a and i LOCALs",
     {kEspAlloc, kLocalNameRead, {OP_READ_MEMVAR_INDEX_LOCAL}},
     read_item_local,
     OP_FUSED_READ_ITEM_LOCAL_INDEX,
     OP_ESP_ALLOC,
     0},
    {S::arrays,
     "a[i], a found by name",
     {kEspAlloc, kLocalNameRead, {OP_READ_ARRAY_ITEM_BY_NAME}},
     read_item_named,
     OP_FUSED_READ_ITEM_NAMED_LOCAL_INDEX,
     OP_ESP_ALLOC,
     0},
    {S::arrays,
     "a[i] = value, a found by name",
     {kLocalNameRead, {OP_WRITE_ARRAY_BY_NAME}},
     write_item_named,
     OP_FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX,
     OP_READ_BY_NAME,
     0},
    {S::arrays,
     "a[i] = value, a a LOCAL",
     {kLocalNameRead, {OP_WRITE_ARRAY_BY_OFFSET}},
     write_item_local,
     OP_FUSED_WRITE_ITEM_LOCAL_INDEX,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},

    {S::arrays,
     "a[i, j], a found by name, i and j LOCALs",
     {kEspAlloc, kLocalNameRead, kLocalNameRead, {OP_READ_ARRAY_ITEM_BY_NAME}},
     read_item2_named,
     OP_FUSED_READ_ITEM2_NAMED_LOCALS,
     OP_ESP_ALLOC,
     0},
    {S::arrays,
     "a[i, j] = value, a found by name, i and j LOCALs",
     {kLocalNameRead, kLocalNameRead, {OP_WRITE_ARRAY_BY_NAME}},
     write_item2_named,
     OP_FUSED_WRITE_ITEM2_NAMED_LOCALS,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},

    // Once the element writes are fused: the read of the value before one.
    {S::pairs,
     "a[i] = v, v a LOCAL too",
     {kLocalNameRead, {OP_FUSED_WRITE_ITEM_LOCAL_INDEX}},
     write_local_item_local,
     OP_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},
    {S::pairs, "DO WHILE !EOF()", {{OP_UNARY_NOT}, kCondJump}, always, OP_FUSED_NOT_JUMP, OP_UNARY_NOT, 0},
    {S::pairs,
     "an optional clause of a command left out",
     {{OP_READ_CONST_NULL}, kImplicitCasts},
     null_cast,
     OP_FUSED_NULL_CAST,
     kNoFallback,
     0},
    {S::pairs, "EOF()", {kEspAlloc, {OP_CALL_SPEC_DO}}, call_without_arguments, OP_FUSED_ALLOC_CALL, kNoFallback, 0},
    {S::pairs,
     "LEN(s), STRTRAN(s, ';', ', '): the arguments constants and LOCALs",
     {kEspAlloc, kBorrowedPushes},
     borrowed_call,
     OP_FUSED_CALL_BORROWED,
     OP_ESP_ALLOC,
     0},
    {S::pairs,
     "n = n + 1",
     {kConstInteger, kReadAddWriteLocal},
     always,
     OP_FUSED_CONST_ADD_LOCAL,
     OP_READ_CONST_INTEGER,
     0},

    {S::pairs,
     "f(args), f a user function of the module",
     {{OP_CALL_SPEC_USER}},
     inline_call,
     OP_FUSED_CALL_USER_INLINE,
     OP_CALL_SPEC_USER,
     0},

    {S::pairs,
     "CASE k = 0, k a LOCAL",
     {kLocalNameRead, {OP_FUSED_CONST_CMP_JUMP}},
     local_const_cmp_jump,
     OP_FUSED_LOCAL_CONST_CMP_JUMP,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},

    {S::pairs,
     "k = i % 7, i and k LOCALs",
     {kLocalNameRead, {OP_READ_CONST_INTEGER, OP_FUSED_CONST_ADD_SUB, OP_FUSED_CONST_MUL_MOD}, kArithmetic},
     local_const_arith,
     OP_FUSED_LOCAL_CONST_ARITH,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},
    {S::pairs,
     "a + b, k - 1, a and b LOCALs",
     {kLocalNameRead, kArithOperand, kArithmetic},
     local_arith,
     OP_FUSED_LOCAL_ARITH,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},
    {S::pairs,
     "(a + b) * c, c a LOCAL",
     {kLocalNameRead, kArithmetic},
     arith_local,
     OP_FUSED_ARITH_LOCAL,
     OP_FUSED_READ_LOCAL_BY_NAME,
     0},
    {S::pairs, "RETURN value", {{OP_RETURN_VALUE}}, always, OP_FUSED_RETURN_INLINE, OP_RETURN_VALUE, 0},
    {S::pairs,
     "FOR i = 1 TO n / s = s + i / ENDFOR",
     {{OP_FUSED_ADD_LOCAL_BY_NAME}, kReadAddWriteLocal, {OP_FUSED_FOR_STEP}, kReadAddWriteLocal},
     for_add_loop,
     OP_FUSED_FOR_ADD_LOOP,
     OP_FUSED_ADD_LOCAL_BY_NAME,
     0},
    {S::pairs,
     "s = s + IIF(c, 5, 6)",
     {kConstInteger, {OP_JUMP}},
     const_jump_add_local,
     OP_FUSED_CONST_JUMP_ADD_LOCAL,
     OP_READ_CONST_INTEGER,
     0},

    // Once the element reads and writes of one LOCAL index are fused: the others.
    {S::pairs,
     "a[i, j], a found by name",
     {{OP_READ_ARRAY_ITEM_BY_NAME}},
     always,
     OP_FUSED_READ_ARRAY_ITEM_NAMED,
     OP_READ_ARRAY_ITEM_BY_NAME,
     0},
    {S::pairs,
     "a[i, j] = value, a found by name",
     {{OP_WRITE_ARRAY_BY_NAME}},
     always,
     OP_FUSED_WRITE_ARRAY_NAMED,
     OP_WRITE_ARRAY_BY_NAME,
     0},

    // Last, over the element and call pairs fused before it; the call falls back to OBJECT_CALL.
    {S::object_calls,
     "o.Method(args), o a LOCAL and the arguments running no program code",
     {kEspAlloc, kObjectReads},
     local_object_call,
     OP_FUSED_CALL_ALLOC_LOCAL,
     OP_ESP_ALLOC,
     OP_FUSED_OBJECT_CALL_LOCAL},
    {S::object_calls,
     "o.Value = expression, o a LOCAL and the expression running no program code but property reads",
     {kObjectReads},
     local_object_write,
     OP_FUSED_WRITE_ALLOC_LOCAL,
     kFallbackInAux,
     OP_FUSED_OBJECT_WRITE_LOCAL},

    // Once the reads are fused, which the chain's first operation may be.
    {S::text_chains,
     "c = c + a + b, c a LOCAL",
     {{OP_BINARY_ADD}},
     add_past_local,
     OP_FUSED_ADD_PAST_LOCAL,
     OP_BINARY_ADD,
     0},
};

constexpr bool rules_in_sweep_order() {
  for (size_t r = 1; r < std::size(kRules); ++r) {
    if (kRules[r].sweep < kRules[r - 1].sweep) return false;
  }
  return true;
}
static_assert(rules_in_sweep_order(), "the rules of one sweep stand together, in the order the sweeps run");

bool pattern_matches(const FusionRule& rule, const FusionSite& s) {
  for (size_t k = 0; k < std::size(rule.pattern) && !rule.pattern[k].empty(); ++k) {
    if (s.i + k >= s.n || !rule.pattern[k].has(s.at(k)->opcode)) return false;
  }
  return true;
}

// Applies the first rule of rules whose pattern and conditions hold at the site; the positions
// to go on after it (past a partner).
size_t fuse_at(std::span<const FusionRule> rules, FusionSite& s) {
  for (const FusionRule& rule : rules) {
    FusionOperands operands;
    if (!pattern_matches(rule, s) || !rule.operands(s, &operands)) continue;
    VmOp** first = &s.code[s.i];
    if (!unshare_op(first)) return 1;
    if (rule.partner_fused != 0) {
      VmOp** partner = &s.code[s.i + operands.partner];
      if (!unshare_op(partner)) return 1;
      (*partner)->aux = operands.partner_aux;
      (*partner)->opcode = rule.partner_fused;
      // The REPLACE and CREATEOBJECT caches' entries of the statement, numbered as the statements
      // are fused.
      if (rule.partner_fused == OP_FUSED_REPLACE_CALL || rule.partner_fused == OP_FUSED_CREATE_CALL) {
        (*partner)->cache_slot = next_cache_slot();
      }
    }
    (*first)->aux = operands.aux;
    (*first)->opcode = rule.fused;
    return 1 + operands.partner;
  }
  return 1;
}

}  // namespace

std::span<const FusionRule> fusion_rules() {
  QZ_TRACE;
  return kRules;
}

void fuse_operations(Program* program) {
  QZ_TRACE;
  VmOp** code = program->mutable_code();
  if (code == nullptr) return;
  FusionSite site{code, program->code_length(), 0, program->local_offsets(), {}};
  const std::span<const FusionRule> rules(kRules);
  for (size_t first = 0; first < rules.size();) {
    size_t end = first;
    OpcodeSet starts;  // the opcodes some rule of the sweep starts with: the others are passed over
    for (; end < rules.size() && rules[end].sweep == rules[first].sweep; ++end) {
      starts.add(rules[end].pattern[0]);
    }
    const std::span<const FusionRule> sweep = rules.subspan(first, end - first);
    for (site.i = 0; site.i < site.n;) site.i += starts.has(code[site.i]->opcode) ? fuse_at(sweep, site) : 1;
    first = end;
  }
}

}  // namespace qzbase
