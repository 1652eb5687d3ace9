// vm_op.h - the operations of the virtual machine.
//
// A compiled code unit is an array of VmOp*. Each operation is a one-byte opcode and the operands
// of its class; the number of the statement that emitted it is kept by its Program (program.h).
// Execution dispatches on the opcode, never on the class: the destructors are the only virtual
// functions. Opcode numbers belong to the running process alone: the compiled-module file stores
// file opcodes of its own (kOpcodeTable, module_file_ops.cpp; see module_file.md), so renumbering
// breaks no file. What holds them in place is this header: QZ_VM_OP_NAMES names each opcode at the
// place of its number, the stored ones come before the fused ones (kVmOpCount bounds the tables
// indexed by a stored opcode), and code tests ranges of neighbours (the binary operators, the
// implicit casts, the reads of constants and of names), so a new opcode goes at the end of its
// enum, never between.
//
// Operand kinds:
//   symbol  symbol_id_type, the id of a name in the runtime's Symtable
//   offset  offset_type, a local slot of the running frame (see vm_stack.h)
//   count   number of argument or index values on the stack
//   target  a jump target: 0 (or a label key) while the program is being assembled, afterwards the
//           address of the target element of the program's code array (a code_position)
#pragma once

#include <qzbase.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qzbase {

class VmOp;

// A position in a program's code array: the address of one of its elements.
using code_position = const VmOp* const*;

// The number of a local slot of a call frame: offset k is the slot k places below the frame's
// argument top (1 .. n are the parameters in push order, larger offsets the LOCAL variables).
using offset_type = uint64_t;

// The 86 stored opcodes, one line each: the operands, the stack effect and what the operation does.
// A stack effect [before -- after] lists the values it reads and leaves, the top last; "l" and "r"
// are the left and right operands, "ref" a reference, "v" any value, "args" count argument or index
// values. An operation that raises an error leaves the stack to the handler search. 67 has no class
// and never occurs in a program.
enum VmOpType : uint8_t {
  OP_UNWIND = 0,           // []: ends the frame's run: its temporaries released, its saved position restored
  OP_UNWIND_CONTINUE = 1,  // []: releases the frame's temporaries and goes on
  OP_BINARY_ADD = 2,       // [l r -- l+r]: numbers, dates and times, money, texts joined
  OP_BINARY_SUB = 3,       // [l r -- l-r]: texts joined after l's trailing blanks are dropped
  OP_BINARY_MUL = 4,       // [l r -- l*r]
  OP_BINARY_DIV = 5,       // [l r -- l/r]
  OP_BINARY_POW = 6,       // [l r -- l**r]
  OP_BINARY_MOD = 7,       // [l r -- l%r]: the remainder takes the sign of r
  OP_BINARY_EQ = 8,        // [l r -- l=r]: compared under the stack's SET EXACT, ANSI and collation
  OP_BINARY_LT = 9,        // [l r -- l<r]
  OP_BINARY_LT_EQ = 10,    // [l r -- l<=r]
  OP_BINARY_GT = 11,       // [l r -- l>r]
  OP_BINARY_GT_EQ = 12,    // [l r -- l>=r]
  OP_BINARY_LT_GT = 13,    // [l r -- l<>r]
  OP_BINARY_EQ_EQ = 14,    // [l r -- l==r]: exact comparison, whatever the settings
  // The four calls, named after their operation classes (VmOpCallSpec*). Each leaves the result in
  // the slot the caller pushed below the arguments (ESP_ALLOC), or none for a command:
  OP_CALL_SPEC_USER = 15,     // function, count [res args -- res]: a user function of the module, linked at build time
  OP_CALL_SPEC_DYNAMIC = 16,  // symbol, count [res args -- res]: a function found by its name at run time
  OP_CALL_SPEC_DO = 17,       // function, count [res args -- res]: a built-in function
  OP_CALL_SPEC_VOID = 18,     // function, count [args --]: a built-in command
  // The implicit casts of a typed context, v converted in place; allow_null: a null passes. A value
  // that does not convert (a null without allow_null) is 11.
  OP_CAST_TO_BOOLEAN_IMPLICITLY = 19,   // allow_null [v -- v]: a logical value
  OP_CAST_TO_INTEGER_IMPLICITLY = 20,   // allow_null [v -- int]: from a number
  OP_CAST_TO_NUMERIC_IMPLICITLY = 21,   // allow_null [v -- numeric]: from a number
  OP_CAST_TO_MONEY_IMPLICITLY = 22,     // allow_null [v -- money]: from a number
  OP_CAST_TO_DATE_IMPLICITLY = 23,      // allow_null [v -- date]
  OP_CAST_TO_DATETIME_IMPLICITLY = 24,  // allow_null [v -- datetime]
  OP_CAST_TO_STRING_IMPLICITLY = 25,    // allow_null [v -- text]
  OP_CAST_TO_OBJECT_IMPLICITLY = 26,    // allow_null [v -- v]: an object
  OP_CAST_TO_NOT_NULL = 27,             // [v -- v]: a null is 11
  OP_CHECK_ARGUMENT = 28,  // tag, flags [v -- v]: a declared parameter's type and passing mode (CheckArgumentFlags)
  // Jumps on a logical value (anything else is 11); a null counts as false.
  OP_COND_TRUE_JUMP = 29,                       // target [b --]: jumps when b is true
  OP_COND_TRUE_JUMP_KEEP_ESP = 30,              // target [b -- b]: jumps when b is true; never pops
  OP_COND_FALSE_OR_NULL_JUMP = 31,              // target [b --]: jumps when b is false or null
  OP_COND_FALSE_OR_NULL_JUMP_KEEP_ESP = 32,     // target [b -- b | ]: jumps keeping b when false or null, else pops
  OP_COND_TRUE_OR_NULL_MERGE_2P = 33,           // [a b -- a OR b]: the two sides of an OR, null OR false is null
  OP_READ_MEMVAR_POINTER_BY_NAME_DEFAULT = 34,  // symbol [-- ref]: to the named variable, made (PRIVATE) when absent
  OP_DEF_LOCAL = 35,              // symbol []: LOCAL by name, in a unit without frame slots (a command line)
  OP_DEF_LOCAL_OFFSET = 36,       // offset, symbol []: LOCAL of the frame's slot
  OP_DEF_PRIVATE_SYMBOL = 37,     // symbol []: PRIVATE: hides the visible variable of the name until the frame ends
  OP_DEF_PUBLIC_OFFSET = 38,      // offset, symbol []: PUBLIC of the name (its value kept in the slot)
  OP_ESP_ALLOC = 39,              // [-- .F.]: an empty slot (a call's result, a temporary)
  OP_ESP_FREE = 40,               // [v --]
  OP_FOR_COND_FALSE_JUMP = 41,    // target [step limit counter --]: jumps out when the counter is past the limit
  OP_INIT_LOCAL_PARAMETERS = 42,  // count []: the first count parameter slots become LOCALs (LPARAMETERS)
  OP_INIT_PARAMETER = 43,         // offset, symbol []: a parameter slot becomes the PRIVATE of the name (PARAMETERS)
  OP_JUMP = 44,                   // target []
  OP_MACRO = 45,                  // mode [text --]: compiles the text as a command line, runs it in this frame
  OP_OBJECT_CALL = 46,            // symbol, count [res obj args -- res]: calls the method; result by value
  OP_OBJECT_CALL_POINTER = 47,    // symbol, count [res obj args -- ref]: the same; the result must be a reference
  OP_RETURN_VALUE = 48,           // [v --]: returns v
  OP_RETURN_POINTER = 49,         // [ref --]: returns the reference
  OP_RETURN = 50,                 // []: returns .T.
  OP_READ_BY_NAME = 51,           // symbol [-- v]: a field of the selected table, else the variable (12 if none)
  OP_READ_MEMVAR_BY_NAME = 52,    // symbol [-- v]: the variable (m.name), 12 if none
  OP_READ_MEMVAR_BY_NAME_DEFAULT = 53,  // symbol [-- v]: the variable, .F. when none
  // symbol [-- v]: the table object of an alias of the name, else the variable
  OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME = 54,
  OP_READ_LOCAL_MEMVAR_BY_OFFSET = 55,  // offset [-- v]: the frame's slot
  // symbol, count [res args -- res]: an element of the named array, or an object's "[]"
  OP_READ_ARRAY_ITEM_BY_NAME = 56,
  OP_READ_MEMVAR_INDEX_LOCAL = 57,       // offset, count [res args -- res]: an element of the array in the frame's slot
  OP_READ_CONST_TRUE = 58,               // [-- .T.]
  OP_READ_CONST_FALSE = 59,              // [-- .F.]
  OP_READ_CONST_INTEGER = 60,            // value [-- int]
  OP_READ_CONST_NUMERIC = 61,            // value [-- numeric]: the value with its decimals
  OP_READ_CONST_MONEY = 62,              // value [-- money]
  OP_READ_CONST_STRING = 63,             // value [-- text]: shares the constant's buffer
  OP_READ_CONST_DATE = 64,               // value [-- date]
  OP_READ_CONST_DATETIME = 65,           // value [-- datetime]
  OP_READ_CONST_NULL = 66,               // [-- .NULL.]
  OP_UNUSED_67 = 67,                     // no class; executing it is a broken invariant
  OP_OBJECT_READ_PROPERTY = 68,          // symbol, count [res obj args -- res]: the property (count index values)
  OP_OBJECT_READ_PROPERTY_POINTER = 69,  // symbol, count [res obj args -- ref]: a reference to the property
  OP_READ_MEMVAR_POINTER_BY_NAME = 70,   // symbol [-- ref]: to the named variable, 12 if none
  OP_READ_LOCAL_MEMVAR_POINTER_BY_OFFSET = 71,  // offset [-- ref]: to the frame's slot
  // symbol [v --]: the named variable (or what it refers to) = itself + v. As a FOR loop's step
  // (a JUMP back to the loop's test after it) it leaves the loop where v, not 0, left it as it was.
  OP_READ_ADD_WRITE = 72,
  OP_READ_ADD_WRITE_LOCAL = 73,    // offset [v --]: the same on the frame's slot
  OP_STORE = 74,                   // [ref v -- ref]: v stored where ref points (into each element of an array)
  OP_UNARY_NOT = 75,               // [b -- !b]: a null stays null; anything but a logical value is 11
  OP_UNARY_NEG = 76,               // [v -- -v]
  OP_TEST_TEXTMERGE_ON = 77,       // [-- b]: the stack's SET TEXTMERGE
  OP_WRITE_MEMVAR_BY_NAME = 78,    // symbol [v --]: assigned to the named variable, made PRIVATE when absent
  OP_WRITE_MEMVAR_BY_OFFSET = 79,  // offset [v --]: assigned to the frame's slot (or what it refers to)
  // symbol, count [v args --]: v assigned to an element of the named array, or an object's "[]"
  OP_WRITE_ARRAY_BY_NAME = 80,
  OP_WRITE_ARRAY_BY_OFFSET = 81,    // offset, count [v args --]: v assigned to an element of the frame slot's array
  OP_OBJECT_WRITE_PROPERTY = 82,    // symbol, count [obj v args --]: v assigned to the property (count: v and args)
  OP_UNRESOLVED_CALL = 83,          // name, count: a call the linker replaces by 15..18; never executed
  OP_INSTALL_ERROR_HANDLER = 84,    // range, clauses []: registers a TRY block's handler on the frame (see the class)
  OP_READ_FIELD_BY_FIELD_NUM = 85,  // field [-- v]: a field of the bound table by number
};

inline constexpr unsigned kVmOpCount = 86;  // opcodes 0 .. 85

// Operations fused in memory after linking (fuse_operations): the first operation of a common
// sequence takes one of these opcodes and does the work of the whole sequence, whose other
// operations stay in place (a jump into the middle still finds them). Never stored: a module file
// keeps the opcode the operation had, which stored_opcode gives.
enum VmOpFusedType : uint8_t {
  // Slots other than an operation's own are kept in aux in bytes below the frame's top, 16 bits
  // each.
  // On a READ_LOCAL_MEMVAR_BY_OFFSET followed by READ_LOCAL_MEMVAR_BY_OFFSET,
  // READ_LOCAL_MEMVAR_BY_OFFSET and FOR_COND_FALSE_JUMP (a FOR loop's test): the test on the three
  // local slots. aux: the limit's slot | the counter's << 16.
  OP_FUSED_FOR_TEST = 86,
  // On a READ_LOCAL_MEMVAR_BY_OFFSET followed by READ_ADD_WRITE_LOCAL and JUMP (a FOR loop's step):
  // the increment and the jump. aux: the counter's slot | the limit's << 16 when the jump leads to
  // the fused test of the same step and counter and the step's slot is the one past the limit's (0
  // otherwise).
  OP_FUSED_FOR_STEP = 87,
  // On a READ_BY_NAME whose name is a local slot of its program (aux: the slot): the slot, while it
  // holds a LOCAL and no table is selected or bound, or the operation's name cache entry holds that
  // the table has no field of the name; READ_BY_NAME otherwise (which fills that entry).
  OP_FUSED_READ_LOCAL_BY_NAME = 88,
  // On a READ_BY_NAME as in FUSED_READ_LOCAL_BY_NAME followed by READ_ADD_WRITE_LOCAL (s = s + i):
  // the integer sum into the slot of READ_ADD_WRITE_LOCAL, while both slots hold LOCALs, no table
  // is selected or bound and the sum fits; FUSED_READ_LOCAL_BY_NAME otherwise. aux: the slot read |
  // the slot of READ_ADD_WRITE_LOCAL << 16.
  OP_FUSED_ADD_LOCAL_BY_NAME = 89,
  // On a READ_CONST_INTEGER followed by BINARY_ADD or BINARY_SUB (n - 1): the constant added to or
  // taken from the integer on top, where the result fits; READ_CONST_INTEGER otherwise. aux: the
  // opcode of the arithmetic.
  OP_FUSED_CONST_ADD_SUB = 90,
  // On a comparison (BINARY_EQ .. BINARY_EQ_EQ) followed by COND_FALSE_OR_NULL_JUMP (IF a < b): the
  // jump on two integers without pushing the result; the comparison otherwise. aux: the
  // comparison's opcode.
  OP_FUSED_CMP_JUMP = 91,
  // On a READ_CONST_INTEGER followed by a comparison and COND_FALSE_OR_NULL_JUMP (IF n < 2): the
  // integer on top compared with the constant and the jump taken; READ_CONST_INTEGER otherwise.
  // aux: the comparison's opcode.
  OP_FUSED_CONST_CMP_JUMP = 92,
  // On an ESP_ALLOC followed by FUSED_READ_LOCAL_BY_NAME and a READ_MEMVAR_INDEX_LOCAL of one index
  // (a[i], i a LOCAL read by name): the element pushed, while no table is selected or bound, both
  // slots hold LOCALs, the index is an integer within the array; ESP_ALLOC otherwise. With
  // READ_ADD_WRITE_LOCAL after it (s = s + a[i]): the integer element added into that slot without
  // a push, where both are integers and the sum fits. aux: the slots of the index, the array and
  // the sum (10 bits each), bit 30 when READ_ADD_WRITE_LOCAL follows.
  OP_FUSED_READ_ITEM_LOCAL_INDEX = 93,
  // On a FUSED_READ_LOCAL_BY_NAME followed by a WRITE_ARRAY_BY_OFFSET of one index (a[i] = value, i
  // a LOCAL read by name): the value on top stored into the element and popped, while no table is
  // selected or bound, the index is an integer within the array, the array's block is its own and
  // the element holds a plain value; FUSED_READ_LOCAL_BY_NAME otherwise. aux: the slots of the
  // index and the array (10 bits each).
  OP_FUSED_WRITE_ITEM_LOCAL_INDEX = 94,
  // On a FUSED_READ_LOCAL_BY_NAME followed by FUSED_WRITE_ITEM_LOCAL_INDEX (a[i] = v, v a LOCAL
  // too): the plain value of v stored as in FUSED_WRITE_ITEM_LOCAL_INDEX without a push;
  // FUSED_READ_LOCAL_BY_NAME otherwise. aux: the slots of v, the index and the array (10 bits
  // each).
  OP_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX = 95,
  // On a READ_FILE_OBJECT_OR_MEMVAR_BY_NAME whose name is a local slot of its program (aux: the
  // slot in bytes), followed by the push of a constant or of a LOCAL (READ_CONST_*,
  // READ_LOCAL_MEMVAR_BY_OFFSET, FUSED_READ_LOCAL_BY_NAME) and an OBJECT_WRITE_PROPERTY of one
  // value (o.Value = i): the value stored into the property of the object the slot holds, the
  // object not pushed, while no alias has the name, the slot holds a LOCAL with a live object and
  // the value's operation would push it without a lookup; when the property's write would run
  // code or fail, the object and the value are pushed and the write runs as compiled.
  // READ_FILE_OBJECT_OR_MEMVAR_BY_NAME otherwise.
  OP_FUSED_WRITE_PROPERTY_LOCAL_BY_NAME = 96,
  // The same on a READ_LOCAL_MEMVAR_BY_OFFSET (m.o.Value = i, and the object of a WITH block):
  // READ_LOCAL_MEMVAR_BY_OFFSET otherwise.
  OP_FUSED_WRITE_PROPERTY_LOCAL = 97,
  // On an ESP_ALLOC followed by the read of a LOCAL's object (a READ_FILE_OBJECT_OR_MEMVAR_BY_NAME
  // of a local slot of its program, or a READ_LOCAL_MEMVAR_BY_OFFSET) and an OBJECT_READ_PROPERTY
  // without index values (o.Value): the property's value pushed, the object not, while the slot
  // holds a LOCAL with a live object, no alias has the name and the property's read runs no code;
  // ESP_ALLOC otherwise. aux: the slot in bytes, bit 16 when the object is read by name.
  OP_FUSED_READ_PROPERTY_LOCAL = 98,
  // On a UNARY_NOT followed by COND_FALSE_OR_NULL_JUMP (DO WHILE !EOF()): a logical value popped
  // and the jump taken when it is true; UNARY_NOT otherwise.
  OP_FUSED_NOT_JUMP = 99,
  // On a READ_CONST_NULL followed by an implicit cast that lets null through (an optional clause
  // of a command left out): the null pushed and the cast passed over.
  OP_FUSED_NULL_CAST = 100,
  // On an ESP_ALLOC followed by a CALL_SPEC_DO of no arguments (EOF()): the result's slot pushed
  // and the call made without a dispatch between them.
  OP_FUSED_ALLOC_CALL = 101,
  // On a READ_CONST_INTEGER followed by READ_ADD_WRITE_LOCAL (n = n + 1): the constant added into
  // the LOCAL where it holds an integer and the sum fits, nothing pushed; READ_CONST_INTEGER
  // otherwise.
  OP_FUSED_CONST_ADD_LOCAL = 102,
  // On an ESP_ALLOC followed by FUSED_READ_LOCAL_BY_NAME and a READ_ARRAY_ITEM_BY_NAME of one index
  // (a[i], a a variable found by name, i a LOCAL read by name): as FUSED_READ_ITEM_LOCAL_INDEX,
  // the variable found through the stack's name cache. aux: the slots of the index and of the sum
  // (10 bits each, the sum's at bit 20), bit 30 when READ_ADD_WRITE_LOCAL follows.
  OP_FUSED_READ_ITEM_NAMED_LOCAL_INDEX = 103,
  // On a FUSED_READ_LOCAL_BY_NAME followed by a WRITE_ARRAY_BY_NAME of one index (a[i] = value, a
  // found by name): as FUSED_WRITE_ITEM_LOCAL_INDEX, the variable found through the name cache.
  // aux: the slot of the index (10 bits).
  OP_FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX = 104,
  // On the READ_CONST_STRING of a REPLACE's field name (see FUSED_REPLACE_CALL): an empty slot
  // pushed in place of the name.
  OP_FUSED_REPLACE_NAME = 105,
  // On the CALL_SPEC_VOID of REPLACE whose first argument FUSED_REPLACE_NAME pushed, with only
  // operations of a known stack effect and no jump in between, and none jumping into them: the
  // field stored through vm_replace_hooks.constant_field, else the name put into its slot and the
  // command called. aux: the distance back to the name's operation.
  OP_FUSED_REPLACE_CALL = 106,
  // On an ESP_ALLOC followed by the read of a LOCAL's object (as for FUSED_READ_PROPERTY_LOCAL)
  // whose OBJECT_CALL is a FUSED_OBJECT_CALL_LOCAL: while the slot holds a LOCAL with a live
  // object, no alias has the name and the stack has room, the result's slot and an empty slot in
  // place of the object pushed; ESP_ALLOC otherwise. aux: the slot in bytes, bit 16 when the
  // object is read by name.
  OP_FUSED_CALL_ALLOC_LOCAL = 107,
  // On the OBJECT_CALL whose object FUSED_CALL_ALLOC_LOCAL reads, with only the pushes of
  // constants and LOCALs, operators, casts and calls of built-ins that run no program code
  // between them (so nothing can rebind the LOCAL) and no jump into them: where the object's slot
  // was left empty and the LOCAL holds a live object, the member is called on it without the
  // object's count (the LOCAL's reference keeps it alive) when its class lets a method run
  // without the slot; else the object is put into its slot and the call runs as compiled. aux: as
  // FUSED_CALL_ALLOC_LOCAL's.
  OP_FUSED_OBJECT_CALL_LOCAL = 108,
  // On an ESP_ALLOC followed by a READ_MEMVAR_BY_NAME of a local slot of its program, an
  // OBJECT_CALL without arguments, COND_FALSE_OR_NULL_JUMP, ESP_ALLOC, the same read and an
  // OBJECT_READ_PROPERTY of VALUE without index values (the step of FOR EACH): where the slot holds
  // a LOCAL with the live iterator FOR EACH makes over an array and the call is its MoveNext, the
  // next element pushed as the read of VALUE would push it and the operation after that read run
  // next, or the jump taken past the last element; ESP_ALLOC otherwise. aux: the slot in bytes.
  OP_FUSED_FOR_EACH_STEP = 109,
  // On a BINARY_ADD whose left operand comes, through the additions before it, from the read of a
  // LOCAL (c = c + a + b, the chain's texts joined): where both operands are texts of one charset
  // and the left one's buffer has exactly one other holder, the LOCAL, whose text starts where
  // the left one does and ends no later, the right text is appended past the left one's end in
  // place (the LOCAL's text does not reach there); BINARY_ADD otherwise. aux: the LOCAL's slot in
  // bytes.
  OP_FUSED_ADD_PAST_LOCAL = 110,
  // On the read of a LOCAL's object (a READ_FILE_OBJECT_OR_MEMVAR_BY_NAME of a local slot of its
  // program, or a READ_LOCAL_MEMVAR_BY_OFFSET) whose OBJECT_WRITE_PROPERTY of one value is a
  // FUSED_OBJECT_WRITE_LOCAL (o.Value = o.Value + 1): while the slot holds a LOCAL with a live
  // object, no alias has the name and the stack has room, an empty slot pushed in place of the
  // object; the read otherwise. aux: the read's opcode, and the slot in bytes << 8.
  OP_FUSED_WRITE_ALLOC_LOCAL = 111,
  // On the OBJECT_WRITE_PROPERTY whose object FUSED_WRITE_ALLOC_LOCAL reads, with only operations
  // that cannot rebind the LOCAL between them (as for FUSED_OBJECT_CALL_LOCAL, and reads of
  // properties without index values) and no jump into them: where the object's slot was left
  // empty and the LOCAL holds a live object, the value is stored into the property without the
  // object's count where the write runs no code (as FUSED_WRITE_PROPERTY_LOCAL stores it); else the
  // object is put into its slot and the write runs as compiled. aux: the slot in bytes, bit 16
  // when the object is read by name.
  OP_FUSED_OBJECT_WRITE_LOCAL = 112,
  // On a CALL_SPEC_USER: run by execute_program's loop (may_defer) and within the frame limit, the
  // callee's frame is entered in the stack's inline_frames and its code runs in the same loop, its
  // return going on after the call; CALL_SPEC_USER otherwise (a native call of execute_program).
  // The callee's parameters of an INIT_LOCAL_PARAMETERS that starts it are marked with the entry.
  // aux: 1 | the slots the callee's frame reserves beyond the arguments << 1 | (the count of that
  // INIT_LOCAL_PARAMETERS + 1, 0: none) << 16; 0 (always CALL_SPEC_USER) where the call passes
  // more arguments than the callee takes or the counts do not fit.
  OP_FUSED_CALL_USER_INLINE = 113,
  // On a READ_ARRAY_ITEM_BY_NAME: the variable found through the stack's name cache, the element
  // read as READ_ARRAY_ITEM_BY_NAME reads it; READ_ARRAY_ITEM_BY_NAME where the name denotes nothing.
  OP_FUSED_READ_ARRAY_ITEM_NAMED = 114,
  // On a WRITE_ARRAY_BY_NAME: the same for the element's write.
  OP_FUSED_WRITE_ARRAY_NAMED = 115,
  // On a FUSED_READ_LOCAL_BY_NAME followed by FUSED_CONST_CMP_JUMP (CASE k = 0, IF n < 2, n a
  // LOCAL): where the LOCAL holds an integer and the read would take the slot, it is compared with
  // the constant and the jump taken, nothing pushed; FUSED_READ_LOCAL_BY_NAME otherwise. Where the
  // jump on false leads to the same operation on the same slot (the next CASE of a DO CASE), that
  // test follows without a dispatch. aux: the slot in bytes, and at bit 16 the distance to that
  // next test (0: none).
  OP_FUSED_LOCAL_CONST_CMP_JUMP = 116,
  // On an ESP_ALLOC followed by one push per argument (a constant text, integer or logical value,
  // or the read of a LOCAL by name or by slot), each perhaps with its parameter's cast, and the
  // CALL_SPEC_DO of a built-in that only reads its arguments (vm_function_borrows_arguments): where
  // every read would take its LOCAL's slot, every cast would leave its value as it is and the
  // stack has room, the texts are passed as their LOCALs and constants hold them, without a count
  // of their own, and the call made; ESP_ALLOC otherwise. aux: the count of arguments | the
  // operations between the ESP_ALLOC and the call << 8.
  OP_FUSED_CALL_BORROWED = 117,
  // On a RETURN_VALUE: in a frame the interpreter runs inline (FUSED_CALL_USER_INLINE) whose end
  // can run no code (no undo records, memvars or handlers, plain values in its slots and
  // arguments), the value is moved into the caller's result slot, the frame's slots and the
  // call's arguments popped and the caller goes on after the call; RETURN_VALUE otherwise.
  OP_FUSED_RETURN_INLINE = 118,
  // On a FUSED_READ_LOCAL_BY_NAME (x) followed by the push of another LOCAL read by name or of an
  // integer constant (y) and BINARY_ADD, BINARY_SUB, BINARY_MUL or BINARY_MOD (a + b, k - 1): x op
  // y pushed, nothing else, while x and y are integers read as the operations would read them
  // and the result is an integer (no overflow, no remainder by 0); FUSED_READ_LOCAL_BY_NAME
  // otherwise. aux: x's slot in bytes, y's slot number (0: a constant) << 16, the operation (0 ..
  // 3 in the order above) << 30.
  OP_FUSED_LOCAL_ARITH = 119,
  // On a FUSED_READ_LOCAL_BY_NAME (y) followed by BINARY_ADD, BINARY_SUB, BINARY_MUL or BINARY_MOD
  // ((a + b) * c): the integer on top becomes top op y, nothing pushed, under the same conditions;
  // FUSED_READ_LOCAL_BY_NAME otherwise. aux: y's slot in bytes, the operation << 30.
  OP_FUSED_ARITH_LOCAL = 120,
  // On a READ_CONST_INTEGER followed by BINARY_MUL or BINARY_MOD (x * 7, x % 1000): the integer on
  // top multiplied by the constant, or its remainder by it taken, where the result is an integer;
  // READ_CONST_INTEGER otherwise. aux: 2 for the product, 3 for the remainder (the operation's
  // number in FUSED_LOCAL_ARITH).
  OP_FUSED_CONST_MUL_MOD = 121,
  // On an ESP_ALLOC followed by two FUSED_READ_LOCAL_BY_NAME and a READ_ARRAY_ITEM_BY_NAME of two
  // indexes (a[i, j], a found by name, i and j LOCALs read by name): the element pushed, while no
  // table is selected or bound, both slots hold LOCAL integers and a is a two-dimensional array
  // holding the element; with READ_ADD_WRITE_LOCAL after it (s = s + a[i, j]), the integer
  // element added into that slot without a push where both are integers and the sum fits.
  // ESP_ALLOC otherwise. aux: the slots of the row, the column and the sum (10 bits each), bit 30
  // when READ_ADD_WRITE_LOCAL follows.
  OP_FUSED_READ_ITEM2_NAMED_LOCALS = 122,
  // On a FUSED_READ_LOCAL_BY_NAME followed by FUSED_READ_LOCAL_BY_NAME and a WRITE_ARRAY_BY_NAME of
  // two indexes (a[i, j] = value): the value on top stored into the element and popped, under the
  // conditions of FUSED_READ_ITEM2_NAMED_LOCALS, where the array's block is its own and the element
  // holds a plain value; FUSED_READ_LOCAL_BY_NAME otherwise. aux: the slots of the row and the
  // column (10 bits each).
  OP_FUSED_WRITE_ITEM2_NAMED_LOCALS = 123,
  // On a FUSED_READ_LOCAL_BY_NAME followed by the push of an integer constant and BINARY_ADD,
  // BINARY_SUB, BINARY_MUL or BINARY_MOD (i % 7): the integer result pushed; with a
  // WRITE_MEMVAR_BY_OFFSET after them (k = i % 7), stored into that LOCAL where it holds a plain
  // value, nothing pushed. While no table is selected or bound, the slot holds a LOCAL integer, the
  // result fits and a divisor is not 0; FUSED_READ_LOCAL_BY_NAME otherwise. aux: the slot read and
  // the slot written (10 bits each), the operation (0 .. 3 as in FUSED_LOCAL_ARITH) at bit 20, bit 30 when the write
  // follows.
  OP_FUSED_LOCAL_CONST_ARITH = 124,
  // On a READ_CONST_INTEGER followed by a JUMP to a READ_ADD_WRITE_LOCAL (s = s + IIF(c, 5, 6)):
  // the constant added into the LOCAL where it holds an integer and the sum fits, nothing pushed,
  // and the operation after the READ_ADD_WRITE_LOCAL run next; READ_CONST_INTEGER otherwise.
  OP_FUSED_CONST_JUMP_ADD_LOCAL = 125,
  // On a FUSED_ADD_LOCAL_BY_NAME (s = s + i) that is the whole body of a FOR loop whose
  // FUSED_FOR_STEP after it runs the whole step and test: the loop runs in this operation, body,
  // step and test again and again, while no table is selected or bound, the slots are LOCALs, the
  // sum, the addend, the counter and the step hold integers and the sums fit, and leaves at the
  // loop's exit; where one of these fails it goes on as the body or the step would, one by one.
  // FUSED_ADD_LOCAL_BY_NAME otherwise. aux: FUSED_ADD_LOCAL_BY_NAME's.
  OP_FUSED_FOR_ADD_LOOP = 126,
  // On the READ_CONST_STRING of CREATEOBJECT's class name (see FUSED_CREATE_CALL): an empty slot
  // pushed in place of the name.
  OP_FUSED_CREATE_NAME = 127,
  // On the CALL_SPEC_DO of CREATEOBJECT whose first argument FUSED_CREATE_NAME pushed, with only
  // operations of a known stack effect and no jump in between, and none jumping into them: the
  // class found through the stack's cache of the call's site (vm_create_hooks.create_named) and
  // the object made as the built-in makes it, else the name put into its slot and the built-in
  // called. aux: the distance back to the name's operation.
  OP_FUSED_CREATE_CALL = 128,
};
inline constexpr unsigned kVmOpCountFused = 129;

// Every opcode's name in the order of its number, the fused ones last: the interpreter's labels and
// its dispatch table are made from this list, and the checks below keep it in the enums' order. A
// new operation goes at the end of its enum and at the same place here (a stored one moves every
// fused number up by one: nothing outside the process keeps them).
#define QZ_VM_OP_NAMES(X)                          \
  X(UNWIND)                              /* 0 */   \
  X(UNWIND_CONTINUE)                     /* 1 */   \
  X(BINARY_ADD)                          /* 2 */   \
  X(BINARY_SUB)                          /* 3 */   \
  X(BINARY_MUL)                          /* 4 */   \
  X(BINARY_DIV)                          /* 5 */   \
  X(BINARY_POW)                          /* 6 */   \
  X(BINARY_MOD)                          /* 7 */   \
  X(BINARY_EQ)                           /* 8 */   \
  X(BINARY_LT)                           /* 9 */   \
  X(BINARY_LT_EQ)                        /* 10 */  \
  X(BINARY_GT)                           /* 11 */  \
  X(BINARY_GT_EQ)                        /* 12 */  \
  X(BINARY_LT_GT)                        /* 13 */  \
  X(BINARY_EQ_EQ)                        /* 14 */  \
  X(CALL_SPEC_USER)                      /* 15 */  \
  X(CALL_SPEC_DYNAMIC)                   /* 16 */  \
  X(CALL_SPEC_DO)                        /* 17 */  \
  X(CALL_SPEC_VOID)                      /* 18 */  \
  X(CAST_TO_BOOLEAN_IMPLICITLY)          /* 19 */  \
  X(CAST_TO_INTEGER_IMPLICITLY)          /* 20 */  \
  X(CAST_TO_NUMERIC_IMPLICITLY)          /* 21 */  \
  X(CAST_TO_MONEY_IMPLICITLY)            /* 22 */  \
  X(CAST_TO_DATE_IMPLICITLY)             /* 23 */  \
  X(CAST_TO_DATETIME_IMPLICITLY)         /* 24 */  \
  X(CAST_TO_STRING_IMPLICITLY)           /* 25 */  \
  X(CAST_TO_OBJECT_IMPLICITLY)           /* 26 */  \
  X(CAST_TO_NOT_NULL)                    /* 27 */  \
  X(CHECK_ARGUMENT)                      /* 28 */  \
  X(COND_TRUE_JUMP)                      /* 29 */  \
  X(COND_TRUE_JUMP_KEEP_ESP)             /* 30 */  \
  X(COND_FALSE_OR_NULL_JUMP)             /* 31 */  \
  X(COND_FALSE_OR_NULL_JUMP_KEEP_ESP)    /* 32 */  \
  X(COND_TRUE_OR_NULL_MERGE_2P)          /* 33 */  \
  X(READ_MEMVAR_POINTER_BY_NAME_DEFAULT) /* 34 */  \
  X(DEF_LOCAL)                           /* 35 */  \
  X(DEF_LOCAL_OFFSET)                    /* 36 */  \
  X(DEF_PRIVATE_SYMBOL)                  /* 37 */  \
  X(DEF_PUBLIC_OFFSET)                   /* 38 */  \
  X(ESP_ALLOC)                           /* 39 */  \
  X(ESP_FREE)                            /* 40 */  \
  X(FOR_COND_FALSE_JUMP)                 /* 41 */  \
  X(INIT_LOCAL_PARAMETERS)               /* 42 */  \
  X(INIT_PARAMETER)                      /* 43 */  \
  X(JUMP)                                /* 44 */  \
  X(MACRO)                               /* 45 */  \
  X(OBJECT_CALL)                         /* 46 */  \
  X(OBJECT_CALL_POINTER)                 /* 47 */  \
  X(RETURN_VALUE)                        /* 48 */  \
  X(RETURN_POINTER)                      /* 49 */  \
  X(RETURN)                              /* 50 */  \
  X(READ_BY_NAME)                        /* 51 */  \
  X(READ_MEMVAR_BY_NAME)                 /* 52 */  \
  X(READ_MEMVAR_BY_NAME_DEFAULT)         /* 53 */  \
  X(READ_FILE_OBJECT_OR_MEMVAR_BY_NAME)  /* 54 */  \
  X(READ_LOCAL_MEMVAR_BY_OFFSET)         /* 55 */  \
  X(READ_ARRAY_ITEM_BY_NAME)             /* 56 */  \
  X(READ_MEMVAR_INDEX_LOCAL)             /* 57 */  \
  X(READ_CONST_TRUE)                     /* 58 */  \
  X(READ_CONST_FALSE)                    /* 59 */  \
  X(READ_CONST_INTEGER)                  /* 60 */  \
  X(READ_CONST_NUMERIC)                  /* 61 */  \
  X(READ_CONST_MONEY)                    /* 62 */  \
  X(READ_CONST_STRING)                   /* 63 */  \
  X(READ_CONST_DATE)                     /* 64 */  \
  X(READ_CONST_DATETIME)                 /* 65 */  \
  X(READ_CONST_NULL)                     /* 66 */  \
  X(UNUSED_67)                           /* 67 */  \
  X(OBJECT_READ_PROPERTY)                /* 68 */  \
  X(OBJECT_READ_PROPERTY_POINTER)        /* 69 */  \
  X(READ_MEMVAR_POINTER_BY_NAME)         /* 70 */  \
  X(READ_LOCAL_MEMVAR_POINTER_BY_OFFSET) /* 71 */  \
  X(READ_ADD_WRITE)                      /* 72 */  \
  X(READ_ADD_WRITE_LOCAL)                /* 73 */  \
  X(STORE)                               /* 74 */  \
  X(UNARY_NOT)                           /* 75 */  \
  X(UNARY_NEG)                           /* 76 */  \
  X(TEST_TEXTMERGE_ON)                   /* 77 */  \
  X(WRITE_MEMVAR_BY_NAME)                /* 78 */  \
  X(WRITE_MEMVAR_BY_OFFSET)              /* 79 */  \
  X(WRITE_ARRAY_BY_NAME)                 /* 80 */  \
  X(WRITE_ARRAY_BY_OFFSET)               /* 81 */  \
  X(OBJECT_WRITE_PROPERTY)               /* 82 */  \
  X(UNRESOLVED_CALL)                     /* 83 */  \
  X(INSTALL_ERROR_HANDLER)               /* 84 */  \
  X(READ_FIELD_BY_FIELD_NUM)             /* 85 */  \
  X(FUSED_FOR_TEST)                      /* 86 */  \
  X(FUSED_FOR_STEP)                      /* 87 */  \
  X(FUSED_READ_LOCAL_BY_NAME)            /* 88 */  \
  X(FUSED_ADD_LOCAL_BY_NAME)             /* 89 */  \
  X(FUSED_CONST_ADD_SUB)                 /* 90 */  \
  X(FUSED_CMP_JUMP)                      /* 91 */  \
  X(FUSED_CONST_CMP_JUMP)                /* 92 */  \
  X(FUSED_READ_ITEM_LOCAL_INDEX)         /* 93 */  \
  X(FUSED_WRITE_ITEM_LOCAL_INDEX)        /* 94 */  \
  X(FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX)  /* 95 */  \
  X(FUSED_WRITE_PROPERTY_LOCAL_BY_NAME)  /* 96 */  \
  X(FUSED_WRITE_PROPERTY_LOCAL)          /* 97 */  \
  X(FUSED_READ_PROPERTY_LOCAL)           /* 98 */  \
  X(FUSED_NOT_JUMP)                      /* 99 */  \
  X(FUSED_NULL_CAST)                     /* 100 */ \
  X(FUSED_ALLOC_CALL)                    /* 101 */ \
  X(FUSED_CONST_ADD_LOCAL)               /* 102 */ \
  X(FUSED_READ_ITEM_NAMED_LOCAL_INDEX)   /* 103 */ \
  X(FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX)  /* 104 */ \
  X(FUSED_REPLACE_NAME)                  /* 105 */ \
  X(FUSED_REPLACE_CALL)                  /* 106 */ \
  X(FUSED_CALL_ALLOC_LOCAL)              /* 107 */ \
  X(FUSED_OBJECT_CALL_LOCAL)             /* 108 */ \
  X(FUSED_FOR_EACH_STEP)                 /* 109 */ \
  X(FUSED_ADD_PAST_LOCAL)                /* 110 */ \
  X(FUSED_WRITE_ALLOC_LOCAL)             /* 111 */ \
  X(FUSED_OBJECT_WRITE_LOCAL)            /* 112 */ \
  X(FUSED_CALL_USER_INLINE)              /* 113 */ \
  X(FUSED_READ_ARRAY_ITEM_NAMED)         /* 114 */ \
  X(FUSED_WRITE_ARRAY_NAMED)             /* 115 */ \
  X(FUSED_LOCAL_CONST_CMP_JUMP)          /* 116 */ \
  X(FUSED_CALL_BORROWED)                 /* 117 */ \
  X(FUSED_RETURN_INLINE)                 /* 118 */ \
  X(FUSED_LOCAL_ARITH)                   /* 119 */ \
  X(FUSED_ARITH_LOCAL)                   /* 120 */ \
  X(FUSED_CONST_MUL_MOD)                 /* 121 */ \
  X(FUSED_READ_ITEM2_NAMED_LOCALS)       /* 122 */ \
  X(FUSED_WRITE_ITEM2_NAMED_LOCALS)      /* 123 */ \
  X(FUSED_LOCAL_CONST_ARITH)             /* 124 */ \
  X(FUSED_CONST_JUMP_ADD_LOCAL)          /* 125 */ \
  X(FUSED_FOR_ADD_LOOP)                  /* 126 */ \
  X(FUSED_CREATE_NAME)                   /* 127 */ \
  X(FUSED_CREATE_CALL)                   /* 128 */

namespace vm_op_numbering {
#define QZ_VM_OP_NUMBER(name) static_cast<unsigned>(OP_##name),
inline constexpr unsigned kListed[] = {QZ_VM_OP_NAMES(QZ_VM_OP_NUMBER)};
#undef QZ_VM_OP_NUMBER
constexpr bool each_name_keeps_its_number() {
  for (unsigned i = 0; i < sizeof(kListed) / sizeof(kListed[0]); ++i) {
    if (kListed[i] != i) return false;
  }
  return true;
}
static_assert(sizeof(kListed) / sizeof(kListed[0]) == kVmOpCountFused, "one name per opcode");
static_assert(each_name_keeps_its_number(), "the list names each opcode at the place of its number");
}  // namespace vm_op_numbering

class VmOp;
inline uint8_t stored_opcode(const VmOp* op);

// The class name of an opcode ("VmOpJump"); null for OP_UNUSED_67 and from kVmOpCount on.
const char* vmop_class_name(unsigned opcode);

// ----------------------------------------------------------------------------------------------
// The base

class VmOp {
 public:
  explicit VmOp(VmOpType type) noexcept : opcode(type) {}
  virtual ~VmOp();
  VmOp(const VmOp&) = delete;
  VmOp& operator=(const VmOp&) = delete;

  uint8_t opcode;  // a VmOpType (or a VmOpFusedType once fused)
  // 1: the operation stands at several positions and belongs to a SharedOps (shared_ops.h), not
  // to the code arrays it stands in; it is never changed.
  uint8_t shared = 0;
  // The entry of a stack's cache this operation uses: the name cache for the operations that read
  // a name through it (read_by_name and the like), the REPLACE cache for a fused REPLACE call.
  // Numbered in the order they are made (fused), so the operations of one loop take neighbouring
  // entries and never evict each other, wherever the allocator puts them.
  uint16_t cache_slot = 0;
  uint32_t aux = 0;  // an operand of the fused operation (in what was padding)
};

// The next cache entry number (cache_slot), counted over the whole process.
uint16_t next_cache_slot() noexcept;

// The operations whose reads go through the name cache.
constexpr bool reads_through_name_cache(VmOpType t) {
  return t == OP_READ_BY_NAME || t == OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME || t == OP_READ_ARRAY_ITEM_BY_NAME ||
         t == OP_WRITE_ARRAY_BY_NAME;
}

// Deletes an operation a code array owns; a shared one stays with its SharedOps.
inline void release_op(VmOp* op) noexcept {
  if (op != nullptr && op->shared == 0) delete op;
}

// The opcode as compiled: a fused operation's original one.
inline uint8_t stored_opcode(const VmOp* op) {
  switch (op->opcode) {
    case OP_FUSED_FOR_TEST:
    case OP_FUSED_FOR_STEP:
    case OP_FUSED_WRITE_PROPERTY_LOCAL:
      return OP_READ_LOCAL_MEMVAR_BY_OFFSET;
    case OP_FUSED_WRITE_PROPERTY_LOCAL_BY_NAME:
      return OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME;
    case OP_FUSED_READ_LOCAL_BY_NAME:
    case OP_FUSED_ADD_LOCAL_BY_NAME:
    case OP_FUSED_WRITE_ITEM_LOCAL_INDEX:
    case OP_FUSED_WRITE_LOCAL_ITEM_LOCAL_INDEX:
    case OP_FUSED_WRITE_ITEM_NAMED_LOCAL_INDEX:
    case OP_FUSED_LOCAL_CONST_CMP_JUMP:
    case OP_FUSED_LOCAL_ARITH:
    case OP_FUSED_ARITH_LOCAL:
    case OP_FUSED_WRITE_ITEM2_NAMED_LOCALS:
    case OP_FUSED_LOCAL_CONST_ARITH:
    case OP_FUSED_FOR_ADD_LOOP:
      return OP_READ_BY_NAME;
    case OP_FUSED_READ_ITEM_LOCAL_INDEX:
    case OP_FUSED_READ_ITEM_NAMED_LOCAL_INDEX:
    case OP_FUSED_READ_PROPERTY_LOCAL:
    case OP_FUSED_ALLOC_CALL:
    case OP_FUSED_CALL_ALLOC_LOCAL:
    case OP_FUSED_FOR_EACH_STEP:
    case OP_FUSED_CALL_BORROWED:
    case OP_FUSED_READ_ITEM2_NAMED_LOCALS:
      return OP_ESP_ALLOC;
    case OP_FUSED_OBJECT_CALL_LOCAL:
      return OP_OBJECT_CALL;
    case OP_FUSED_CONST_ADD_SUB:
    case OP_FUSED_CONST_CMP_JUMP:
    case OP_FUSED_CONST_ADD_LOCAL:
    case OP_FUSED_CONST_MUL_MOD:
    case OP_FUSED_CONST_JUMP_ADD_LOCAL:
      return OP_READ_CONST_INTEGER;
    case OP_FUSED_NOT_JUMP:
      return OP_UNARY_NOT;
    case OP_FUSED_NULL_CAST:
      return OP_READ_CONST_NULL;
    case OP_FUSED_REPLACE_NAME:
    case OP_FUSED_CREATE_NAME:
      return OP_READ_CONST_STRING;
    case OP_FUSED_CREATE_CALL:
      return OP_CALL_SPEC_DO;
    case OP_FUSED_REPLACE_CALL:
      return OP_CALL_SPEC_VOID;
    case OP_FUSED_CMP_JUMP:
      return static_cast<uint8_t>(op->aux);
    case OP_FUSED_ADD_PAST_LOCAL:
      return OP_BINARY_ADD;
    case OP_FUSED_WRITE_ALLOC_LOCAL:
      return static_cast<uint8_t>(op->aux);
    case OP_FUSED_OBJECT_WRITE_LOCAL:
      return OP_OBJECT_WRITE_PROPERTY;
    case OP_FUSED_CALL_USER_INLINE:
      return OP_CALL_SPEC_USER;
    case OP_FUSED_RETURN_INLINE:
      return OP_RETURN_VALUE;
    case OP_FUSED_READ_ARRAY_ITEM_NAMED:
      return OP_READ_ARRAY_ITEM_BY_NAME;
    case OP_FUSED_WRITE_ARRAY_NAMED:
      return OP_WRITE_ARRAY_BY_NAME;
    default:
      return op->opcode;
  }
}

// Operations without operands of their own are plain VmOps of a fixed opcode.
template <VmOpType T>
class VmOpPlain : public VmOp {
 public:
  VmOpPlain() noexcept : VmOp(T) {}
  ~VmOpPlain() override = default;
};

using VmOpUnwind = VmOpPlain<OP_UNWIND>;
using VmOpUnwindContinue = VmOpPlain<OP_UNWIND_CONTINUE>;
using VmOpBinaryAdd = VmOpPlain<OP_BINARY_ADD>;
using VmOpBinarySub = VmOpPlain<OP_BINARY_SUB>;
using VmOpBinaryMul = VmOpPlain<OP_BINARY_MUL>;
using VmOpBinaryDiv = VmOpPlain<OP_BINARY_DIV>;
using VmOpBinaryPow = VmOpPlain<OP_BINARY_POW>;
using VmOpBinaryMod = VmOpPlain<OP_BINARY_MOD>;
using VmOpBinaryEq = VmOpPlain<OP_BINARY_EQ>;
using VmOpBinaryLt = VmOpPlain<OP_BINARY_LT>;
using VmOpBinaryLtEq = VmOpPlain<OP_BINARY_LT_EQ>;
using VmOpBinaryGt = VmOpPlain<OP_BINARY_GT>;
using VmOpBinaryGtEq = VmOpPlain<OP_BINARY_GT_EQ>;
using VmOpBinaryLtGt = VmOpPlain<OP_BINARY_LT_GT>;
using VmOpBinaryEqEq = VmOpPlain<OP_BINARY_EQ_EQ>;
using VmOpCastToNotNull = VmOpPlain<OP_CAST_TO_NOT_NULL>;
using VmOpCondTrueOrNullMerge2P = VmOpPlain<OP_COND_TRUE_OR_NULL_MERGE_2P>;
using VmOpEspAlloc = VmOpPlain<OP_ESP_ALLOC>;
using VmOpEspFree = VmOpPlain<OP_ESP_FREE>;
using VmOpReturnValue = VmOpPlain<OP_RETURN_VALUE>;
using VmOpReturnPointer = VmOpPlain<OP_RETURN_POINTER>;
using VmOpReturn = VmOpPlain<OP_RETURN>;
using VmOpReadConstTrue = VmOpPlain<OP_READ_CONST_TRUE>;
using VmOpReadConstFalse = VmOpPlain<OP_READ_CONST_FALSE>;
using VmOpReadConstNull = VmOpPlain<OP_READ_CONST_NULL>;
using VmOpStore = VmOpPlain<OP_STORE>;
using VmOpUnaryNot = VmOpPlain<OP_UNARY_NOT>;
using VmOpUnaryNeg = VmOpPlain<OP_UNARY_NEG>;
using VmOpTestTextmergeOn = VmOpPlain<OP_TEST_TEXTMERGE_ON>;

// ----------------------------------------------------------------------------------------------
// Operand shapes shared by several opcodes

// One symbol.
template <VmOpType T>
class VmOpSymbol : public VmOp {
 public:
  explicit VmOpSymbol(symbol_id_type symbol) noexcept : VmOp(T), symbol(symbol) {
    if constexpr (reads_through_name_cache(T)) cache_slot = next_cache_slot();
  }
  ~VmOpSymbol() override = default;
  symbol_id_type symbol;
};

// One local slot offset.
template <VmOpType T>
class VmOpOffset : public VmOp {
 public:
  explicit VmOpOffset(offset_type offset) noexcept : VmOp(T), offset(offset) {}
  ~VmOpOffset() override = default;
  offset_type offset;
};

// A local slot offset and a symbol.
template <VmOpType T>
class VmOpOffsetSymbol : public VmOp {
 public:
  VmOpOffsetSymbol(offset_type offset, symbol_id_type symbol) noexcept : VmOp(T), offset(offset), symbol(symbol) {}
  ~VmOpOffsetSymbol() override = default;
  offset_type offset;
  symbol_id_type symbol;
};

// A symbol and a count of argument or index values.
template <VmOpType T>
class VmOpSymbolCount : public VmOp {
 public:
  VmOpSymbolCount(symbol_id_type symbol, uint64_t count) noexcept : VmOp(T), symbol(symbol), count(count) {
    if constexpr (reads_through_name_cache(T)) cache_slot = next_cache_slot();
  }
  ~VmOpSymbolCount() override = default;
  symbol_id_type symbol;
  uint64_t count;
};

// A local slot offset and a count of index values.
template <VmOpType T>
class VmOpOffsetCount : public VmOp {
 public:
  VmOpOffsetCount(offset_type offset, uint64_t count) noexcept : VmOp(T), offset(offset), count(count) {}
  ~VmOpOffsetCount() override = default;
  offset_type offset;
  uint64_t count;
};

// A jump's target, the operand of every jump (vmop_is_jump): read through this class whichever
// jump the operation is. Built without a target (0) and patched when the program is assembled.
class VmOpJumpTarget : public VmOp {
 public:
  // The target element of the code array (valid once the program is assembled).
  code_position target_position() const { return reinterpret_cast<code_position>(target); }
  void set_target(code_position p) { target = reinterpret_cast<uint64_t>(p); }

  uint64_t target;

 protected:
  VmOpJumpTarget(VmOpType type, uint64_t target) noexcept : VmOp(type), target(target) {}
  ~VmOpJumpTarget() override = default;
};

template <VmOpType T>
class VmOpTarget : public VmOpJumpTarget {
 public:
  VmOpTarget() noexcept : VmOpJumpTarget(T, 0) {}
  explicit VmOpTarget(uint64_t target) noexcept : VmOpJumpTarget(T, target) {}
  ~VmOpTarget() override = default;
};

// An implicit cast: a non-zero allow_null lets a null value pass unchanged.
template <VmOpType T>
class VmOpCast : public VmOp {
 public:
  explicit VmOpCast(uint8_t allow_null) noexcept : VmOp(T), allow_null(allow_null) {}
  ~VmOpCast() override = default;
  uint8_t allow_null;
};

// ----------------------------------------------------------------------------------------------
// Calls

// 15: a direct call of a user function of the module.
class VmOpCallSpecUser : public VmOp {
 public:
  VmOpCallSpecUser(const UserFunction* function, uint64_t count) noexcept
      : VmOp(OP_CALL_SPEC_USER), function(function), count(count) {}
  ~VmOpCallSpecUser() override;
  const UserFunction* function;
  uint64_t count;
};

// 16: a call of a function looked up by name when the call runs.
using VmOpCallSpecDynamic = VmOpSymbolCount<OP_CALL_SPEC_DYNAMIC>;

// 17: a call of a built-in function with a result.
class VmOpCallSpecDo : public VmOp {
 public:
  VmOpCallSpecDo(native_function_type function, uint64_t count) noexcept
      : VmOp(OP_CALL_SPEC_DO), function(function), count(count) {}
  ~VmOpCallSpecDo() override;
  native_function_type function;
  uint64_t count;
};

// 18: a call of a built-in command.
class VmOpCallSpecVoid : public VmOp {
 public:
  VmOpCallSpecVoid(native_command_type function, uint64_t count) noexcept
      : VmOp(OP_CALL_SPEC_VOID), function(function), count(count) {}
  ~VmOpCallSpecVoid() override;
  native_command_type function;
  uint64_t count;
};

// 83: a call by name that the linker replaces by 15..18 before the program runs.
class VmOpUnresolvedCall : public VmOp {
 public:
  VmOpUnresolvedCall(const String& name, uint64_t count) : VmOp(OP_UNRESOLVED_CALL), name(name), count(count) {}
  ~VmOpUnresolvedCall() override;  // releases the name
  String name;                     // the callee's name as written
  uint64_t count;
};

// ----------------------------------------------------------------------------------------------
// Casts and checks

using VmOpCastToBooleanImplicitly = VmOpCast<OP_CAST_TO_BOOLEAN_IMPLICITLY>;
using VmOpCastToIntegerImplicitly = VmOpCast<OP_CAST_TO_INTEGER_IMPLICITLY>;
using VmOpCastToNumericImplicitly = VmOpCast<OP_CAST_TO_NUMERIC_IMPLICITLY>;
using VmOpCastToMoneyImplicitly = VmOpCast<OP_CAST_TO_MONEY_IMPLICITLY>;
using VmOpCastToDateImplicitly = VmOpCast<OP_CAST_TO_DATE_IMPLICITLY>;
using VmOpCastToDatetimeImplicitly = VmOpCast<OP_CAST_TO_DATETIME_IMPLICITLY>;
using VmOpCastToStringImplicitly = VmOpCast<OP_CAST_TO_STRING_IMPLICITLY>;
using VmOpCastToObjectImplicitly = VmOpCast<OP_CAST_TO_OBJECT_IMPLICITLY>;

// Flags of VmOpCheckArgument.
enum CheckArgumentFlags : int32_t {
  CHECK_ARG_BY_REFERENCE = 1,      // the argument must be passed by reference
  CHECK_ARG_MAY_BE_REFERENCE = 2,  // it may be passed by reference
  CHECK_ARG_NULL_ALLOWED = 4,      // null is accepted
};

// 28: checks a declared parameter's type (a Variant tag) and passing mode.
class VmOpCheckArgument : public VmOp {
 public:
  VmOpCheckArgument(uint8_t expected_tag, int32_t flags) noexcept
      : VmOp(OP_CHECK_ARGUMENT), expected_tag(expected_tag), flags(flags) {}
  ~VmOpCheckArgument() override;
  uint8_t expected_tag;
  int32_t flags;
};

// ----------------------------------------------------------------------------------------------
// Jumps

using VmOpCondTrueJump = VmOpTarget<OP_COND_TRUE_JUMP>;
using VmOpCondTrueJumpKeepEsp = VmOpTarget<OP_COND_TRUE_JUMP_KEEP_ESP>;
using VmOpCondFalseOrNullJump = VmOpTarget<OP_COND_FALSE_OR_NULL_JUMP>;
using VmOpCondFalseOrNullJumpKeepEsp = VmOpTarget<OP_COND_FALSE_OR_NULL_JUMP_KEEP_ESP>;
using VmOpForCondFalseJump = VmOpTarget<OP_FOR_COND_FALSE_JUMP>;
using VmOpJump = VmOpTarget<OP_JUMP>;

// The jumps, the one list of them: each is a VmOpTarget of its opcode, its target read through
// VmOpJumpTarget. The assembler fixes their targets up (program_assembly.cpp), the fuser fuses no
// sequence that a jump leads into (mark_jump_targets, fuser.cpp) and the listing prints their
// targets (program_dump.cpp), all through vmop_is_jump.
inline constexpr VmOpType kJumpOpcodes[] = {OP_COND_TRUE_JUMP,          OP_COND_TRUE_JUMP_KEEP_ESP,
                                            OP_COND_FALSE_OR_NULL_JUMP, OP_COND_FALSE_OR_NULL_JUMP_KEEP_ESP,
                                            OP_FOR_COND_FALSE_JUMP,     OP_JUMP};
namespace vm_op_jumps {
inline constexpr std::array<bool, 256> kIsJump = [] {
  std::array<bool, 256> t{};
  for (VmOpType type : kJumpOpcodes) t[type] = true;
  return t;
}();
}  // namespace vm_op_jumps

// True for a stored opcode of kJumpOpcodes (a fused opcode is none: ask with stored_opcode).
constexpr bool vmop_is_jump(unsigned opcode) { return opcode < 256 && vm_op_jumps::kIsJump[opcode]; }

// ----------------------------------------------------------------------------------------------
// Declarations and variables

using VmOpReadMemvarPointerByNameDefault = VmOpSymbol<OP_READ_MEMVAR_POINTER_BY_NAME_DEFAULT>;
using VmOpDefLocal = VmOpSymbol<OP_DEF_LOCAL>;
using VmOpDefLocalOffset = VmOpOffsetSymbol<OP_DEF_LOCAL_OFFSET>;
using VmOpDefPrivateSymbol = VmOpSymbol<OP_DEF_PRIVATE_SYMBOL>;
using VmOpDefPublicOffset = VmOpOffsetSymbol<OP_DEF_PUBLIC_OFFSET>;
using VmOpInitParameter = VmOpOffsetSymbol<OP_INIT_PARAMETER>;

// 42: marks the first count local slots as defined locals.
class VmOpInitLocalParameters : public VmOp {
 public:
  explicit VmOpInitLocalParameters(uint64_t count) noexcept : VmOp(OP_INIT_LOCAL_PARAMETERS), count(count) {}
  ~VmOpInitLocalParameters() override;
  uint64_t count;
};

using VmOpReadByName = VmOpSymbol<OP_READ_BY_NAME>;
using VmOpReadMemvarByName = VmOpSymbol<OP_READ_MEMVAR_BY_NAME>;
using VmOpReadMemvarByNameDefault = VmOpSymbol<OP_READ_MEMVAR_BY_NAME_DEFAULT>;
using VmOpReadFileObjectOrMemvarByName = VmOpSymbol<OP_READ_FILE_OBJECT_OR_MEMVAR_BY_NAME>;
using VmOpReadLocalMemvarByOffset = VmOpOffset<OP_READ_LOCAL_MEMVAR_BY_OFFSET>;
using VmOpReadArrayItemByName = VmOpSymbolCount<OP_READ_ARRAY_ITEM_BY_NAME>;
using VmOpReadMemvarIndexLocal = VmOpOffsetCount<OP_READ_MEMVAR_INDEX_LOCAL>;
using VmOpReadMemvarPointerByName = VmOpSymbol<OP_READ_MEMVAR_POINTER_BY_NAME>;
using VmOpReadLocalMemvarPointerByOffset = VmOpOffset<OP_READ_LOCAL_MEMVAR_POINTER_BY_OFFSET>;
using VmOpReadAddWrite = VmOpSymbol<OP_READ_ADD_WRITE>;
using VmOpReadAddWriteLocal = VmOpOffset<OP_READ_ADD_WRITE_LOCAL>;
using VmOpWriteMemvarByName = VmOpSymbol<OP_WRITE_MEMVAR_BY_NAME>;
using VmOpWriteMemvarByOffset = VmOpOffset<OP_WRITE_MEMVAR_BY_OFFSET>;
using VmOpWriteArrayByName = VmOpSymbolCount<OP_WRITE_ARRAY_BY_NAME>;
using VmOpWriteArrayByOffset = VmOpOffsetCount<OP_WRITE_ARRAY_BY_OFFSET>;

// 85: pushes a field of the bound table by number (a u16 held in a 64-bit operand).
class VmOpReadFieldByFieldNum : public VmOp {
 public:
  explicit VmOpReadFieldByFieldNum(uint64_t field) noexcept : VmOp(OP_READ_FIELD_BY_FIELD_NUM), field(field) {}
  ~VmOpReadFieldByFieldNum() override;
  uint64_t field;
};

// ----------------------------------------------------------------------------------------------
// Objects

using VmOpObjectCall = VmOpSymbolCount<OP_OBJECT_CALL>;
using VmOpObjectCallPointer = VmOpSymbolCount<OP_OBJECT_CALL_POINTER>;
using VmOpObjectReadProperty = VmOpSymbolCount<OP_OBJECT_READ_PROPERTY>;
using VmOpObjectReadPropertyPointer = VmOpSymbolCount<OP_OBJECT_READ_PROPERTY_POINTER>;
using VmOpObjectWriteProperty = VmOpSymbolCount<OP_OBJECT_WRITE_PROPERTY>;

// ----------------------------------------------------------------------------------------------
// Constants

class VmOpReadConstInteger : public VmOp {
 public:
  explicit VmOpReadConstInteger(int64_t value) noexcept : VmOp(OP_READ_CONST_INTEGER), value(value) {}
  ~VmOpReadConstInteger() override;
  int64_t value;
};

class VmOpReadConstNumeric : public VmOp {
 public:
  explicit VmOpReadConstNumeric(const numeric_type_st& value) noexcept : VmOp(OP_READ_CONST_NUMERIC), value(value) {}
  ~VmOpReadConstNumeric() override;
  numeric_type_st value;
};

class VmOpReadConstMoney : public VmOp {
 public:
  explicit VmOpReadConstMoney(const money_type_st& value) noexcept : VmOp(OP_READ_CONST_MONEY), value(value) {}
  ~VmOpReadConstMoney() override;
  alignas(16) money_type_st value;
};

// Pushing it shares the constant's buffer.
class VmOpReadConstString : public VmOp {
 public:
  explicit VmOpReadConstString(const String& value) : VmOp(OP_READ_CONST_STRING), value(value) {}
  ~VmOpReadConstString() override;  // releases the string
  String value;
};

class VmOpReadConstDate : public VmOp {
 public:
  explicit VmOpReadConstDate(const date_st& value) noexcept : VmOp(OP_READ_CONST_DATE), value(value) {}
  ~VmOpReadConstDate() override;
  date_st value;
};

class VmOpReadConstDatetime : public VmOp {
 public:
  explicit VmOpReadConstDatetime(const datetime_st& value) noexcept : VmOp(OP_READ_CONST_DATETIME), value(value) {}
  ~VmOpReadConstDatetime() override;
  datetime_st value;
};

// ----------------------------------------------------------------------------------------------
// Macros and error handlers

// 45: compiles the top string as a command and runs it in the current frame. The compiler always
// stores 1; execution does not read it.
class VmOpMacro : public VmOp {
 public:
  explicit VmOpMacro(uint64_t mode) noexcept : VmOp(OP_MACRO), mode(mode) {}
  ~VmOpMacro() override;
  uint64_t mode;
};

// One CATCH clause of a TRY block.
struct catch_clause_st {
  uint64_t target;          // where the clause's body starts (a jump target)
  symbol_id_type variable;  // the variable the error object goes to when taken, 0 for none
  Program* condition;       // owned; run with the error object as its argument; null: no such test
  // The clause's WHEN as code of the TRY's own program (a jump target, 0: none), ending in
  // VmOpReturnValue: the handler search runs it with the variables of the TRY's frame, the error
  // object bound to `bound` (the CATCH TO variable, 0: none) for the length of the test only.
  uint64_t test = 0;
  symbol_id_type bound = 0;

  code_position target_position() const { return reinterpret_cast<code_position>(target); }
  code_position test_position() const { return reinterpret_cast<code_position>(test); }
};

// 84: registers a TRY block's handler on the current frame. A position p is protected when
// start <= p < end. start, end and the clause targets are jump targets (label keys until the
// program is assembled). The operation owns the clauses' condition programs.
// An error no clause takes is not the handler's, but with passing set it goes through code of the
// TRY on its way out (its FINALLY statements): at passing, the error object in error_variable. An
// error raised by a clause's test goes on from test_failed (0: none), its object in error_variable.
class VmOpInstallErrorHandler : public VmOp {
 public:
  VmOpInstallErrorHandler() noexcept : VmOp(OP_INSTALL_ERROR_HANDLER), start(0), end(0) {}
  VmOpInstallErrorHandler(uint64_t start, uint64_t end, std::vector<catch_clause_st> clauses)
      : VmOp(OP_INSTALL_ERROR_HANDLER),
        start(start),
        end(end),
        clauses(static_cast<std::vector<catch_clause_st>&&>(clauses)) {}
  ~VmOpInstallErrorHandler() override;  // deletes the condition programs

  code_position start_position() const { return reinterpret_cast<code_position>(start); }
  code_position end_position() const { return reinterpret_cast<code_position>(end); }
  bool protects(code_position p) const { return start_position() <= p && p < end_position(); }

  uint64_t start;
  uint64_t end;
  std::vector<catch_clause_st> clauses;
  uint64_t passing = 0;
  uint64_t test_failed = 0;
  symbol_id_type error_variable = 0;
};

// The allow_null byte of an implicit cast (read by the interpreter and the fuser).
inline bool cast_allows_null(const VmOp* op) {
  switch (op->opcode) {
    case OP_CAST_TO_BOOLEAN_IMPLICITLY:
      return static_cast<const VmOpCastToBooleanImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_INTEGER_IMPLICITLY:
      return static_cast<const VmOpCastToIntegerImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_NUMERIC_IMPLICITLY:
      return static_cast<const VmOpCastToNumericImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_MONEY_IMPLICITLY:
      return static_cast<const VmOpCastToMoneyImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_DATE_IMPLICITLY:
      return static_cast<const VmOpCastToDateImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_DATETIME_IMPLICITLY:
      return static_cast<const VmOpCastToDatetimeImplicitly*>(op)->allow_null != 0;
    case OP_CAST_TO_STRING_IMPLICITLY:
      return static_cast<const VmOpCastToStringImplicitly*>(op)->allow_null != 0;
    default:
      return static_cast<const VmOpCastToObjectImplicitly*>(op)->allow_null != 0;
  }
}

}  // namespace qzbase
