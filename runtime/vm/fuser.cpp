// fuser.cpp - fuse_operations: common runs of operations of a linked program rewritten in memory
// into the fused operations of vm_op.h (the interpreter runs each as one dispatch, and falls back
// to the first operation of the run where the fused one cannot act). A program's stored form
// never holds a fused operation: the compiled-module writer records each one's original opcode.
#include <unordered_map>

#include "vm/interpreter.h"
#include "vm/program.h"
#include "vm/shared_ops.h"
#include "vm/vm_op.h"

namespace qzbase {

namespace {

// The element reads and writes of one integer index whose index is a LOCAL read by name (after
// the 51 -> 88 pass, whose operations name the slot through their symbol). The slots must fit
// aux's 10-bit fields.
void fuse_array_operations(VmOp** code, size_t n, const local_offset_map& offsets) {
  auto is = [&](size_t i, unsigned opcode) { return i < n && code[i]->opcode == opcode; };
  auto fits = [](uint64_t slot) { return slot != 0 && slot <= 0x3FF; };
  auto slot_read_at = [&](size_t i) -> uint32_t {  // the slot of the 88 at i, 0 when none fits
    auto it = offsets.find(static_cast<const VmOpReadByName*>(code[i])->symbol);
    return it != offsets.end() && fits(it->second) ? static_cast<uint32_t>(it->second) : 0;
  };
  for (size_t i = 0; i < n; ++i) {
    if (is(i, OP_ESP_ALLOC) && is(i + 1, OP_FUSED_READ_LOCAL_BY_NAME) && is(i + 2, OP_READ_MEMVAR_INDEX_LOCAL)) {
      auto* read = static_cast<const VmOpReadMemvarIndexLocal*>(code[i + 2]);
      uint32_t index = slot_read_at(i + 1);
      if (read->count != 1 || !fits(index) || !fits(read->offset)) continue;
      uint32_t aux = index | static_cast<uint32_t>(read->offset) << 10;
      if (is(i + 3, OP_READ_ADD_WRITE_LOCAL)) {
        offset_type sum = static_cast<const VmOpReadAddWriteLocal*>(code[i + 3])->offset;
        if (fits(sum)) aux |= static_cast<uint32_t>(sum) << 20 | 1u << 30;
      }
      if (!unshare_op(&code[i])) continue;
      code[i]->aux = aux;
      code[i]->opcode = OP_FUSED_READ_ITEM_LOCAL_INDEX;
    } else if (is(i, OP_ESP_ALLOC) && is(i + 1, OP_FUSED_READ_LOCAL_BY_NAME) && is(i + 2, OP_READ_ARRAY_ITEM_BY_NAME)) {
      uint32_t index = slot_read_at(i + 1);
      if (static_cast<const VmOpReadArrayItemByName*>(code[i + 2])->count != 1 || !fits(index)) continue;
      uint32_t aux = index;
      if (is(i + 3, OP_READ_ADD_WRITE_LOCAL)) {
        offset_type sum = static_cast<const VmOpReadAddWriteLocal*>(code[i + 3])->offset;
        if (fits(sum)) aux |= static_cast<uint32_t>(sum) << 20 | 1u << 30;
      }
      if (!unshare_op(&code[i])) continue;
      code[i]->aux = aux;
      code[i]->opcode = OP_FUSED_READ_ITEM_NAMED_LOCAL_INDEX;
    } else if (is(i, OP_FUSED_READ_LOCAL_BY_NAME) && is(i + 1, OP_WRITE_ARRAY_BY_NAME)) {
      uint32_t index = slot_read_at(i);
      if (static_cast<const VmOpWriteArrayByName*>(code[i + 1])->count != 1 || !fits(index) || !unshare_op(&code[i])) {
        continue;
      }
      code[i]->aux = index;
      code[i]->opcode = OP_FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX;
    } else if (is(i, OP_FUSED_READ_LOCAL_BY_NAME) && is(i + 1, OP_WRITE_ARRAY_BY_OFFSET)) {
      auto* write = static_cast<const VmOpWriteArrayByOffset*>(code[i + 1]);
      uint32_t index = slot_read_at(i);
      if (write->count != 1 || !fits(index) || !fits(write->offset) || !unshare_op(&code[i])) continue;
      code[i]->aux = index | static_cast<uint32_t>(write->offset) << 10;
      code[i]->opcode = OP_FUSED_WRITE_ITEM_LOCAL_INDEX;
      // The value read just before, from a LOCAL by name too.
      uint32_t value = i > 0 && code[i - 1]->opcode == OP_FUSED_READ_LOCAL_BY_NAME ? slot_read_at(i - 1) : 0;
      if (value != 0 && unshare_op(&code[i - 1])) {
        code[i - 1]->aux = value | code[i]->aux << 10;
        code[i - 1]->opcode = OP_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX;
      }
    }
  }
}

// o.Value = v, o a LOCAL (read by name or by slot) and v a constant or a LOCAL: the object read
// does the value's push and the write too (the name reads are fused by then or after: the value's
// operation is looked at when the write runs). And the reads o.Value of such an o.
void fuse_property_operations(VmOp** code, size_t n, const local_offset_map& offsets, offset_type slot_limit) {
  // The slot of the object read at i in bytes (| 1 << 16 when by name); 0 when it is neither kind
  // or its slot does not fit.
  auto object_slot_at = [&](size_t i) -> uint32_t {
    offset_type slot = 0;
    uint32_t by_name = 0;
    if (code[i]->opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) {
      auto it = offsets.find(static_cast<const VmOpReadFileObjectOrMemvarByName*>(code[i])->symbol);
      if (it == offsets.end()) return 0;
      slot = it->second;
      by_name = 1u << 16;
    } else if (code[i]->opcode == OP_READ_LOCAL_MEMVAR_BY_OFFSET) {
      slot = static_cast<const VmOpReadLocalMemvarByOffset*>(code[i])->offset;
    }
    if (slot == 0 || slot > slot_limit) return 0;
    return static_cast<uint32_t>(slot * sizeof(Memvar)) | by_name;
  };
  for (size_t i = 0; i + 2 < n; ++i) {
    if (code[i]->opcode == OP_ESP_ALLOC && code[i + 2]->opcode == OP_OBJECT_READ_PROPERTY &&
        static_cast<const VmOpObjectReadProperty*>(code[i + 2])->count == 0) {
      uint32_t slot = object_slot_at(i + 1);
      if (slot == 0 || !unshare_op(&code[i])) continue;
      code[i]->aux = slot;
      code[i]->opcode = OP_FUSED_READ_PROPERTY_LOCAL;
      continue;
    }
    if (code[i + 2]->opcode != OP_OBJECT_WRITE_PROPERTY ||
        static_cast<const VmOpObjectWriteProperty*>(code[i + 2])->count != 1) {
      continue;
    }
    switch (code[i + 1]->opcode) {
      case OP_READ_BY_NAME:
      case OP_FUSED_READ_LOCAL_BY_NAME:
      case OP_READ_LOCAL_MEMVAR_BY_OFFSET:
      case OP_READ_CONST_INTEGER:
      case OP_READ_CONST_NUMERIC:
      case OP_READ_CONST_MONEY:
      case OP_READ_CONST_DATE:
      case OP_READ_CONST_DATETIME:
      case OP_READ_CONST_STRING:
      case OP_READ_CONST_TRUE:
      case OP_READ_CONST_FALSE:
      case OP_READ_CONST_NULL: break;
      default: continue;
    }
    if (code[i]->opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) {
      auto it = offsets.find(static_cast<const VmOpReadFileObjectOrMemvarByName*>(code[i])->symbol);
      if (it == offsets.end() || it->second == 0 || it->second > slot_limit || !unshare_op(&code[i])) continue;
      code[i]->aux = static_cast<uint32_t>(it->second * sizeof(Memvar));
      code[i]->opcode = OP_FUSED_WRITE_PROPERTY_LOCAL_BY_NAME;
    } else if (code[i]->opcode == OP_READ_LOCAL_MEMVAR_BY_OFFSET) {
      if (!unshare_op(&code[i])) continue;
      code[i]->opcode = OP_FUSED_WRITE_PROPERTY_LOCAL;
    }
  }
}

// REPLACE name WITH value, the name a constant and no IN clause: the name's READ_CONST_STRING at i
// and the command's CALL_SPEC_VOID at j, found by following the stack from i while the
// operations between are pushes, operators, casts and calls that leave the name's slot alone (no
// jump among them and none into them from elsewhere), until a CALL_SPEC_VOID of REPLACE finds the
// name three slots down.
void fuse_replace_calls(VmOp** code, size_t n) {
  if (vm_replace_hooks.command == nullptr || vm_replace_hooks.constant_field == nullptr) return;
  std::vector<bool> targeted;  // the positions some jump leads to, made at the first candidate
  // An operation's change of the stack's height and the slots at the top it reads or writes
  // (its operands, the result's slot); false for one not followed.
  auto effect = [](const VmOp* op, int* delta, int* touched) {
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
               (opcode >= OP_READ_BY_NAME && opcode <= OP_READ_LOCAL_MEMVAR_BY_OFFSET) || opcode == OP_ESP_ALLOC ||
               opcode == OP_READ_FIELD_BY_FIELD_NUM) {
      *delta = 1;
    } else if ((opcode >= OP_CAST_TO_BOOLEAN_IMPLICITLY && opcode <= OP_CAST_TO_NOT_NULL) ||
               opcode == OP_UNARY_NOT || opcode == OP_UNARY_NEG) {
      *delta = 0;
      *touched = 1;
    } else if (opcode == OP_CALL_SPEC_DO) {
      counted(static_cast<const VmOpCallSpecDo*>(op)->count);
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
  };
  constexpr size_t max_span = 256;
  for (size_t i = 0; i + 2 < n; ++i) {
    if (code[i]->opcode != OP_READ_CONST_STRING) continue;
    int depth = 0;  // slots above the name's
    size_t j = i + 1;
    for (; j < n && j - i <= max_span; ++j) {
      const VmOp* op = code[j];
      if (stored_opcode(op) == OP_CALL_SPEC_VOID) break;
      int delta, touched;
      // Only slots above the name's: the name stays as it was pushed.
      if (!effect(op, &delta, &touched) || touched > depth) break;
      depth += delta;
    }
    if (j >= n || j - i > max_span || depth != 2 || code[j]->opcode != OP_CALL_SPEC_VOID) continue;
    auto* call = static_cast<const VmOpCallSpecVoid*>(code[j]);
    if (call->function != vm_replace_hooks.command || call->count != 3 || code[j - 1]->opcode != OP_READ_CONST_NULL) {
      continue;
    }
    if (targeted.empty()) {
      targeted.assign(n + 1, false);
      for (size_t k = 0; k < n; ++k) {
        code_position t = nullptr;
        switch (stored_opcode(code[k])) {
          case OP_COND_TRUE_JUMP: t = static_cast<const VmOpCondTrueJump*>(code[k])->target_position(); break;
          case OP_COND_TRUE_JUMP_KEEP_ESP:
            t = static_cast<const VmOpCondTrueJumpKeepEsp*>(code[k])->target_position();
            break;
          case OP_COND_FALSE_OR_NULL_JUMP:
            t = static_cast<const VmOpCondFalseOrNullJump*>(code[k])->target_position();
            break;
          case OP_COND_FALSE_OR_NULL_JUMP_KEEP_ESP:
            t = static_cast<const VmOpCondFalseOrNullJumpKeepEsp*>(code[k])->target_position();
            break;
          case OP_FOR_COND_FALSE_JUMP: t = static_cast<const VmOpForCondFalseJump*>(code[k])->target_position(); break;
          case OP_JUMP: t = static_cast<const VmOpJump*>(code[k])->target_position(); break;
          default: break;
        }
        code_position first = code;
        if (t != nullptr && t >= first && t <= first + n) targeted[static_cast<size_t>(t - first)] = true;
      }
    }
    bool entered = false;
    for (size_t k = i + 1; k <= j && !entered; ++k) entered = targeted[k];
    if (entered || !unshare_op(&code[i])) continue;
    if (!unshare_op(&code[j])) continue;
    code[i]->opcode = OP_FUSED_REPLACE_NAME;
    code[j]->aux = static_cast<uint32_t>(j - i);
    code[j]->opcode = OP_FUSED_REPLACE_CALL;
    i = j;
  }
}

// o.Method(args), o a LOCAL read by name or by slot: the ESP_ALLOC before the read at i and the
// OBJECT_CALL at j, where the operations between push only constants and variables' values, apply
// operators and casts and call built-ins that run no program code (vm_function_runs_no_code), keep
// below them the slots they were given, and none of them is a jump's target. Nothing between can
// then rebind the LOCAL: the call may read it instead of a counted copy pushed before.
void fuse_local_object_calls(VmOp** code, size_t n, const local_offset_map& offsets, offset_type slot_limit) {
  if (vm_function_runs_no_code == nullptr) return;
  auto object_slot_at = [&](size_t i) -> uint32_t {  // as fuse_property_operations reads it
    offset_type slot = 0;
    uint32_t by_name = 0;
    if (code[i]->opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME) {
      auto it = offsets.find(static_cast<const VmOpReadFileObjectOrMemvarByName*>(code[i])->symbol);
      if (it == offsets.end()) return 0;
      slot = it->second;
      by_name = 1u << 16;
    } else if (code[i]->opcode == OP_READ_LOCAL_MEMVAR_BY_OFFSET) {
      slot = static_cast<const VmOpReadLocalMemvarByOffset*>(code[i])->offset;
    }
    if (slot == 0 || slot > slot_limit) return 0;
    return static_cast<uint32_t>(slot * sizeof(Memvar)) | by_name;
  };
  // The change of the stack's height and the slots at the top an operation reads; false for one
  // that could run program code or is not followed.
  auto effect = [](const VmOp* op, int* delta, int* touched) {
    unsigned opcode = stored_opcode(op);
    *touched = 0;
    if (opcode >= OP_BINARY_ADD && opcode <= OP_BINARY_EQ_EQ) {
      *delta = -1;
      *touched = 2;
    } else if ((opcode >= OP_READ_CONST_TRUE && opcode <= OP_READ_CONST_NULL && opcode != OP_UNUSED_67) ||
               opcode == OP_READ_BY_NAME || opcode == OP_READ_MEMVAR_BY_NAME ||
               opcode == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME || opcode == OP_READ_LOCAL_MEMVAR_BY_OFFSET ||
               opcode == OP_ESP_ALLOC) {
      *delta = 1;
    } else if ((opcode >= OP_CAST_TO_BOOLEAN_IMPLICITLY && opcode <= OP_CAST_TO_NOT_NULL) ||
               opcode == OP_UNARY_NOT || opcode == OP_UNARY_NEG) {
      *delta = 0;
      *touched = 1;
    } else if (opcode == OP_CALL_SPEC_DO) {
      auto* call = static_cast<const VmOpCallSpecDo*>(op);
      if (call->count > 64 || !vm_function_runs_no_code(call->function)) return false;
      *delta = -static_cast<int>(call->count);
      *touched = static_cast<int>(call->count) + 1;
    } else {
      return false;
    }
    return true;
  };
  constexpr size_t max_span = 256;
  std::vector<bool> targeted;  // the positions some jump leads to, made at the first candidate
  for (size_t i = 0; i + 2 < n; ++i) {
    if (code[i]->opcode != OP_ESP_ALLOC) continue;
    uint32_t slot = object_slot_at(i + 1);
    if (slot == 0) continue;
    int depth = 0;  // slots above the object's
    size_t j = i + 2;
    for (; j < n && j - i <= max_span && code[j]->opcode != OP_OBJECT_CALL; ++j) {
      int delta, touched;
      if (!effect(code[j], &delta, &touched) || touched > depth) break;
      depth += delta;
    }
    if (j >= n || code[j]->opcode != OP_OBJECT_CALL) continue;
    if (static_cast<uint64_t>(depth) != static_cast<const VmOpObjectCall*>(code[j])->count) continue;
    if (targeted.empty()) {
      targeted.assign(n + 1, false);
      for (size_t k = 0; k < n; ++k) {
        code_position t = nullptr;
        switch (stored_opcode(code[k])) {
          case OP_COND_TRUE_JUMP: t = static_cast<const VmOpCondTrueJump*>(code[k])->target_position(); break;
          case OP_COND_TRUE_JUMP_KEEP_ESP:
            t = static_cast<const VmOpCondTrueJumpKeepEsp*>(code[k])->target_position();
            break;
          case OP_COND_FALSE_OR_NULL_JUMP:
            t = static_cast<const VmOpCondFalseOrNullJump*>(code[k])->target_position();
            break;
          case OP_COND_FALSE_OR_NULL_JUMP_KEEP_ESP:
            t = static_cast<const VmOpCondFalseOrNullJumpKeepEsp*>(code[k])->target_position();
            break;
          case OP_FOR_COND_FALSE_JUMP: t = static_cast<const VmOpForCondFalseJump*>(code[k])->target_position(); break;
          case OP_JUMP: t = static_cast<const VmOpJump*>(code[k])->target_position(); break;
          default: break;
        }
        code_position first = code;
        if (t != nullptr && t >= first && t <= first + n) targeted[static_cast<size_t>(t - first)] = true;
      }
    }
    bool entered = false;
    for (size_t k = i + 1; k <= j && !entered; ++k) entered = targeted[k];
    if (entered || !unshare_op(&code[i])) continue;
    if (!unshare_op(&code[j])) {
      code[i]->opcode = OP_ESP_ALLOC;  // the pair or neither
      continue;
    }
    code[i]->aux = slot;
    code[i]->opcode = OP_FUSED_CALL_ALLOC_LOCAL;
    code[j]->aux = slot;
    code[j]->opcode = OP_FUSED_OBJECT_CALL_LOCAL;
  }
}

}  // namespace

// Pairs whose second operation a common statement or condition always has after the first.
void fuse_pairs(VmOp** code, size_t n) {
  auto is_implicit_cast = [](unsigned opcode) {
    return opcode >= OP_CAST_TO_BOOLEAN_IMPLICITLY && opcode <= OP_CAST_TO_OBJECT_IMPLICITLY;
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    const VmOp* next = code[i + 1];
    uint8_t fused = 0;
    switch (code[i]->opcode) {
      case OP_UNARY_NOT:
        if (next->opcode == OP_COND_FALSE_OR_NULL_JUMP) fused = OP_FUSED_NOT_JUMP;
        break;
      case OP_READ_CONST_NULL:
        if (is_implicit_cast(next->opcode) && cast_allows_null(next)) fused = OP_FUSED_NULL_CAST;
        break;
      case OP_ESP_ALLOC:
        if (next->opcode == OP_CALL_SPEC_DO && static_cast<const VmOpCallSpecDo*>(next)->count == 0) {
          fused = OP_FUSED_ALLOC_CALL;
        }
        break;
      case OP_READ_CONST_INTEGER:
        if (next->opcode == OP_READ_ADD_WRITE_LOCAL) fused = OP_FUSED_CONST_ADD_LOCAL;
        break;
      default: break;
    }
    if (fused != 0 && unshare_op(&code[i])) code[i]->opcode = fused;
  }
}

void fuse_operations(Program* program) {
  QZ_TRACE;
  VmOp** code = program->mutable_code();
  size_t n = program->code_length();
  if (code == nullptr) return;
  auto is = [&](size_t i, unsigned opcode) { return i < n && code[i]->opcode == opcode; };
  // The fused operations keep the slots they reach besides their own in aux, in bytes below the
  // frame's top, 16 bits each: slots up to fused_slot_limit, as a frame's LOCALs nearly always are.
  constexpr offset_type fused_slot_limit = 0xFFFF / sizeof(Memvar);
  auto bytes = [](offset_type offset) { return static_cast<uint32_t>(offset * sizeof(Memvar)); };
  auto fits = [&](offset_type offset) { return offset != 0 && offset <= fused_slot_limit; };
  auto offset_at = [&](size_t i) { return static_cast<const VmOpOffset<OP_READ_LOCAL_MEMVAR_BY_OFFSET>*>(code[i])->offset; };
  auto add_offset_at = [&](size_t i) { return static_cast<const VmOpReadAddWriteLocal*>(code[i])->offset; };
  for (size_t i = 0; i < n; ++i) {
    if (!is(i, OP_READ_LOCAL_MEMVAR_BY_OFFSET)) continue;
    if (is(i + 1, OP_READ_LOCAL_MEMVAR_BY_OFFSET) && is(i + 2, OP_READ_LOCAL_MEMVAR_BY_OFFSET) &&
        is(i + 3, OP_FOR_COND_FALSE_JUMP)) {
      if (!fits(offset_at(i + 1)) || !fits(offset_at(i + 2)) || !unshare_op(&code[i])) continue;
      code[i]->aux = bytes(offset_at(i + 1)) | bytes(offset_at(i + 2)) << 16;
      code[i]->opcode = OP_FUSED_FOR_TEST;
    } else if (is(i + 1, OP_READ_ADD_WRITE_LOCAL) && is(i + 2, OP_JUMP)) {
      if (!fits(add_offset_at(i + 1)) || !unshare_op(&code[i])) continue;
      code[i]->aux = bytes(add_offset_at(i + 1));
      code[i]->opcode = OP_FUSED_FOR_STEP;
      code_position target = static_cast<const VmOpJump*>(code[i + 2])->target_position();
      const VmOp* test = target != nullptr ? *target : nullptr;
      // The step does the test too where the test's successor (the loop's body, else this step) is
      // where it goes on, and the step's slot is the one past the limit's, as FOR lays them out.
      bool test_inside = target >= code && target + 4 < code + n;
      if (test_inside && test != nullptr && test->opcode == OP_FUSED_FOR_TEST &&
          static_cast<const VmOpReadLocalMemvarByOffset*>(test)->offset == offset_at(i) &&
          (test->aux >> 16) == bytes(add_offset_at(i + 1)) && fits(offset_at(i)) &&
          bytes(offset_at(i)) == (test->aux & 0xFFFF) + sizeof(Memvar)) {
        code[i]->aux |= (test->aux & 0xFFFF) << 16;  // the limit's slot
      }
    }
  }
  auto is_cmp = [](unsigned opcode) { return opcode >= OP_BINARY_EQ && opcode <= OP_BINARY_EQ_EQ; };
  for (size_t i = 0; i + 1 < n; ++i) {
    unsigned next = code[i + 1]->opcode;
    bool constant = code[i]->opcode == OP_READ_CONST_INTEGER;
    bool fusable = (constant && is_cmp(next) && is(i + 2, OP_COND_FALSE_OR_NULL_JUMP)) ||
                   (constant && (next == OP_BINARY_ADD || next == OP_BINARY_SUB)) ||
                   (is_cmp(code[i]->opcode) && next == OP_COND_FALSE_OR_NULL_JUMP);
    if (!fusable || !unshare_op(&code[i])) continue;
    if (code[i]->opcode == OP_READ_CONST_INTEGER && is_cmp(next) && is(i + 2, OP_COND_FALSE_OR_NULL_JUMP)) {
      code[i]->aux = next;
      code[i]->opcode = OP_FUSED_CONST_CMP_JUMP;
    } else if (code[i]->opcode == OP_READ_CONST_INTEGER && (next == OP_BINARY_ADD || next == OP_BINARY_SUB)) {
      code[i]->aux = next;
      code[i]->opcode = OP_FUSED_CONST_ADD_SUB;
    } else if (is_cmp(code[i]->opcode) && next == OP_COND_FALSE_OR_NULL_JUMP) {
      code[i]->aux = code[i]->opcode;
      code[i]->opcode = OP_FUSED_CMP_JUMP;
    }
  }
  // A name read goes to the program's slot of that name when it holds a LOCAL (as the variable
  // lookup finds it) and no table could have a field of the name.
  const local_offset_map& offsets = program->local_offsets();
  fuse_property_operations(code, n, offsets, fused_slot_limit);
  fuse_replace_calls(code, n);
  if (offsets.empty()) {
    fuse_pairs(code, n);
    fuse_local_object_calls(code, n, offsets, fused_slot_limit);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (code[i]->opcode != OP_READ_BY_NAME) continue;
    auto it = offsets.find(static_cast<const VmOpReadByName*>(code[i])->symbol);
    if (it == offsets.end() || !fits(it->second) || !unshare_op(&code[i])) continue;
    code[i]->aux = bytes(it->second);
    code[i]->opcode = OP_FUSED_READ_LOCAL_BY_NAME;
    if (is(i + 1, OP_READ_ADD_WRITE_LOCAL) && fits(add_offset_at(i + 1)) && i + 2 < n) {
      code[i]->aux |= bytes(add_offset_at(i + 1)) << 16;
      code[i]->opcode = OP_FUSED_ADD_LOCAL_BY_NAME;
    }
  }
  fuse_array_operations(code, n, offsets);
  fuse_pairs(code, n);
  fuse_local_object_calls(code, n, offsets, fused_slot_limit);
}

}  // namespace qzbase
