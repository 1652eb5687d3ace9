// vm_op.cpp - the operations' destructors, the name-cache numbering and the opcode name table.
#include "vm/vm_op.h"

#include <atomic>

#include "vm/program.h"

namespace qzbase {

namespace {

// Indexed by opcode; null for 67.
constexpr const char* kClassNames[kVmOpCount] = {
    "VmOpUnwind",
    "VmOpUnwindContinue",
    "VmOpBinaryAdd",
    "VmOpBinarySub",
    "VmOpBinaryMul",
    "VmOpBinaryDiv",
    "VmOpBinaryPow",
    "VmOpBinaryMod",
    "VmOpBinaryEq",
    "VmOpBinaryLt",
    "VmOpBinaryLtEq",
    "VmOpBinaryGt",
    "VmOpBinaryGtEq",
    "VmOpBinaryLtGt",
    "VmOpBinaryEqEq",
    "VmOpCallSpecUser",
    "VmOpCallSpecDynamic",
    "VmOpCallSpecDo",
    "VmOpCallSpecVoid",
    "VmOpCastToBooleanImplicitly",
    "VmOpCastToIntegerImplicitly",
    "VmOpCastToNumericImplicitly",
    "VmOpCastToMoneyImplicitly",
    "VmOpCastToDateImplicitly",
    "VmOpCastToDatetimeImplicitly",
    "VmOpCastToStringImplicitly",
    "VmOpCastToObjectImplicitly",
    "VmOpCastToNotNull",
    "VmOpCheckArgument",
    "VmOpCondTrueJump",
    "VmOpCondTrueJumpKeepEsp",
    "VmOpCondFalseOrNullJump",
    "VmOpCondFalseOrNullJumpKeepEsp",
    "VmOpCondTrueOrNullMerge2P",
    "VmOpReadMemvarPointerByNameDefault",
    "VmOpDefLocal",
    "VmOpDefLocalOffset",
    "VmOpDefPrivateSymbol",
    "VmOpDefPublicOffset",
    "VmOpEspAlloc",
    "VmOpEspFree",
    "VmOpForCondFalseJump",
    "VmOpInitLocalParameters",
    "VmOpInitParameter",
    "VmOpJump",
    "VmOpMacro",
    "VmOpObjectCall",
    "VmOpObjectCallPointer",
    "VmOpReturnValue",
    "VmOpReturnPointer",
    "VmOpReturn",
    "VmOpReadByName",
    "VmOpReadMemvarByName",
    "VmOpReadMemvarByNameDefault",
    "VmOpReadFileObjectOrMemvarByName",
    "VmOpReadLocalMemvarByOffset",
    "VmOpReadArrayItemByName",
    "VmOpReadMemvarIndexLocal",
    "VmOpReadConstTrue",
    "VmOpReadConstFalse",
    "VmOpReadConstInteger",
    "VmOpReadConstNumeric",
    "VmOpReadConstMoney",
    "VmOpReadConstString",
    "VmOpReadConstDate",
    "VmOpReadConstDatetime",
    "VmOpReadConstNull",
    nullptr,
    "VmOpObjectReadProperty",
    "VmOpObjectReadPropertyPointer",
    "VmOpReadMemvarPointerByName",
    "VmOpReadLocalMemvarPointerByOffset",
    "VmOpReadAddWrite",
    "VmOpReadAddWriteLocal",
    "VmOpStore",
    "VmOpUnaryNot",
    "VmOpUnaryNeg",
    "VmOpTestTextmergeOn",
    "VmOpWriteMemvarByName",
    "VmOpWriteMemvarByOffset",
    "VmOpWriteArrayByName",
    "VmOpWriteArrayByOffset",
    "VmOpObjectWriteProperty",
    "VmOpUnresolvedCall",
    "VmOpInstallErrorHandler",
    "VmOpReadFieldByFieldNum",
};

}  // namespace

// Gives the class name of a stored opcode from kClassNames, for example 44 gives "VmOpJump". Both
// 67 and every fused opcode (86 on) give null, so for a fused operation pass stored_opcode(op) to
// get the name of the class it was compiled as.
const char* vmop_class_name(unsigned opcode) {
  QZ_TRACE;
  // The bound check is needed because kClassNames has exactly kVmOpCount (86) entries: a fused
  // opcode such as 90 would otherwise index past the array.
  return opcode < kVmOpCount ? kClassNames[opcode] : nullptr;
}

// The virtual destructor is defined here, out of line, and it is the only virtual function of
// VmOp, so deleting any operation through a VmOp* runs its class's destructor.
VmOp::~VmOp() = default;

// Numbers the cache_slot of each operation made, across all threads. The counter is 16 bits, so
// after 65535 it wraps to 0 and entries are shared again.
uint16_t next_cache_slot() noexcept {
  static std::atomic<uint16_t> next{0};
  // Relaxed ordering is enough: only the distinct value each caller gets matters, not its order
  // with other memory. The first three operations made get 0, 1 and 2.
  return next.fetch_add(1, std::memory_order_relaxed);
}
// These bodies are defaulted, so members such as the String of an unresolved call or a string
// constant are released by their own destructors.
VmOpCallSpecUser::~VmOpCallSpecUser() = default;
VmOpCallSpecDo::~VmOpCallSpecDo() = default;
VmOpCallSpecVoid::~VmOpCallSpecVoid() = default;
VmOpUnresolvedCall::~VmOpUnresolvedCall() = default;
VmOpCheckArgument::~VmOpCheckArgument() = default;
VmOpInitLocalParameters::~VmOpInitLocalParameters() = default;
VmOpReadFieldByFieldNum::~VmOpReadFieldByFieldNum() = default;
VmOpReadConstInteger::~VmOpReadConstInteger() = default;
VmOpReadConstNumeric::~VmOpReadConstNumeric() = default;
VmOpReadConstMoney::~VmOpReadConstMoney() = default;
VmOpReadConstString::~VmOpReadConstString() = default;
VmOpReadConstDate::~VmOpReadConstDate() = default;
VmOpReadConstDatetime::~VmOpReadConstDatetime() = default;
VmOpMacro::~VmOpMacro() = default;

// The operation owns each clause's condition Program and deletes it here; a null condition is
// skipped by delete.
VmOpInstallErrorHandler::~VmOpInstallErrorHandler() {
  QZ_TRACE;
  for (catch_clause_st& clause : clauses) {
    delete clause.condition;
    clause.condition = nullptr;
  }
}

}  // namespace qzbase
