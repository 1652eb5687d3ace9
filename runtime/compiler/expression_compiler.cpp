// expression_compiler.cpp - operand dispatch, constants and implicit casts.
#include "compiler/expression_compiler.h"

#include "compiler/expression_parts.h"
#include "platform/native_stack.h"

#include <array>

namespace qzbase {

namespace {

using const_compiler_type = void (*)(const SkalarType* constant, CompiledCodeCollection* collection,
                                     compiler_type_info_st* type);

// Compiles one operand of an expression into VM ops. compile_operand looks up the operand's kind
// in a table, refuses nesting past kMaxOperandDepth or past what the native stack has left, and
// then calls the compiler for that kind; constants go through a second table indexed by constant
// type. Each compiler appends its ops at the node's location and fills in the caller's type record
// (type code, string width, constant flag). compile_const_generic emits a load for a value
// computed at compile time, and select_implicit_cast / compile_implicit_cast pick the op that
// makes an argument fit a signature parameter.
void compile_operand_name(const Operand* operand, bool, bool, CompiledCodeCollection* collection, CodePath&,
                          compiler_type_info_st* type) {
  const auto* name = static_cast<const Name*>(operand);
  collection->push_back(operand->location, new VmOpReadConstString(name->name));
  // Not constant: a bare name is never folded.
  type->type = TYPE_STRING;
  type->width = static_cast<int64_t>(name->name.length());
}

// Needs no payload: the stored bool chooses between the true-load and the false-load op.
void compile_const_boolean(const SkalarType* c, CompiledCodeCollection* collection, compiler_type_info_st* type) {
  if (static_cast<const Const<bool>*>(c)->value) {
    collection->push_back(c->location, new VmOpReadConstTrue());
  } else {
    collection->push_back(c->location, new VmOpReadConstFalse());
  }
  type->type = TYPE_LOGICAL;
}

// The type is both null and nullable: 4 | 16 = 20.
void compile_const_null(const SkalarType* c, CompiledCodeCollection* collection, compiler_type_info_st* type) {
  collection->push_back(c->location, new VmOpReadConstNull());
  type->type = TYPE_NULL | TYPE_NULLABLE;
}

// One instantiation per constant type: the value is read through Const<T> and passed to Op's
// constructor, and the caller's width stays untouched.
template <class T, class Op, uint32_t Type>
void compile_const_value(const SkalarType* c, CompiledCodeCollection* collection, compiler_type_info_st* type) {
  collection->push_back(c->location, new Op(static_cast<const Const<T>*>(c)->value));
  type->type = Type;
}

// The width is the string's length as String reports it, so a three-unit literal gives width 3.
void compile_const_string(const SkalarType* c, CompiledCodeCollection* collection, compiler_type_info_st* type) {
  const String& value = static_cast<const Const_String*>(c)->value;
  collection->push_back(c->location, new VmOpReadConstString(value));
  type->type = TYPE_STRING;
  type->width = static_cast<int64_t>(value.length());
}

// Sized so that CONST_STRING, the highest code filled in below, has a slot.
constexpr size_t kConstTypes = CONST_STRING + 1;

// Built at compile time; any code without an entry stays null and is rejected by
// compile_operand_const_value.
constexpr std::array<const_compiler_type, kConstTypes> kConstCompilers = [] {
  std::array<const_compiler_type, kConstTypes> t{};
  t[CONST_BOOL] = &compile_const_boolean;
  t[CONST_NULL] = &compile_const_null;
  t[CONST_LONG] = &compile_const_value<long, VmOpReadConstInteger, TYPE_INTEGER>;
  t[CONST_NUMERIC] = &compile_const_value<numeric_type_st, VmOpReadConstNumeric, TYPE_NUMERIC>;
  t[CONST_MONEY] = &compile_const_value<money_type_st, VmOpReadConstMoney, TYPE_MONEY>;
  t[CONST_DATE] = &compile_const_value<date_st, VmOpReadConstDate, TYPE_DATE>;
  t[CONST_DATETIME] = &compile_const_value<datetime_st, VmOpReadConstDatetime, TYPE_DATETIME>;
  t[CONST_STRING] = &compile_const_string;
  return t;
}();

// The bound is checked before indexing, and a null slot raises kErrNotAvailable. The constant flag
// is set here, after the per-type compiler, so every constant kind reports it.
void compile_operand_const_value(const Operand* operand, bool, bool, CompiledCodeCollection* collection, CodePath&,
                                 compiler_type_info_st* type) {
  const auto* c = static_cast<const SkalarType*>(operand);
  const_compiler_type compile = c->const_type < kConstTypes ? kConstCompilers[c->const_type] : nullptr;
  if (compile == nullptr) throw RuntimeError(kErrNotAvailable);
  compile(c, collection, type);
  type->constant = true;
}

constexpr size_t kOperandKinds = OPERAND_CALL + 1;

// Kind 1 (a list) has no row: a list is never compiled as one operand.
std::array<operand_compiler_type, kOperandKinds> operand_compilers = [] {
  std::array<operand_compiler_type, kOperandKinds> t{};
  t[OPERAND_NAME] = &compile_operand_name;
  t[OPERAND_CONSTANT] = &compile_operand_const_value;
  t[OPERAND_VARIABLE] = &compile_operand_variable;
  t[OPERAND_VARIABLE_WITH_INDEX] = &compile_variable_with_index;
  t[OPERAND_PATH] = &compile_operand_path;
  t[OPERAND_REFERENCE] = &compile_operand_reference;
  t[OPERAND_UNARY] = &compile_operand_unary;
  t[OPERAND_BINARY] = &compile_binary_operator;
  t[OPERAND_CALL] = &compile_operand_call;
  return t;
}();

}  // namespace

// The kind is checked first, so an unknown kind throws even at the depth limit. When the limit is
// hit, nothing is pushed and the type record is left as the caller set it. Callers therefore have
// to rely on nesting_exceeded, not on the stack convention. With operand_depth at 4000, the next
// nested operand is refused.
void compile_operand(const Operand* operand, bool default_read, bool want_value, CompiledCodeCollection* collection,
                     CodePath& path, compiler_type_info_st* type) {
  QZ_TRACE;
  operand_compiler_type compile = operand->kind < kOperandKinds ? operand_compilers[operand->kind] : nullptr;
  if (compile == nullptr) throw RuntimeError(kErrNotAvailable);
  Compiler* compiler = path.compiler;
  if (compiler->operand_depth >= kMaxOperandDepth || native_stack_exhausted()) {
    // Reported at the first operand past the limit, or past what the thread's stack has left;
    // nothing below it is compiled, and the messages the cut would cause are not recorded.
    compiler->add_message(kErrNestingTooDeep, operand->location);
    // Marks the compiled output as incomplete for whoever checks the compiler afterwards.
    compiler->nesting_exceeded = true;
    return;
  }
  // The guard's destructor decrements the depth even when the compiler throws, so the counter
  // stays balanced across errors.
  struct depth_guard {
    explicit depth_guard(Compiler* c) : c(c) { ++c->operand_depth; }
    ~depth_guard() { --c->operand_depth; }
    Compiler* c;
  } guard(compiler);
  compile(operand, default_read, want_value, collection, path, type);
}

// Maps the Variant tag to its constant-load op. Only a string sets the width, and every accepted
// tag marks the result constant.
void compile_const_generic(const document_location_st& location, const Variant* value,
                           CompiledCodeCollection* collection, CodePath&, compiler_type_info_st* type) {
  QZ_TRACE;
  VmOp* op;
  uint32_t t;
  switch (value->tag) {
    case VT_FALSE:
      op = new VmOpReadConstFalse();
      t = TYPE_LOGICAL;
      break;
    case VT_NULL:
      op = new VmOpReadConstNull();
      t = TYPE_NULL | TYPE_NULLABLE;
      break;
    case VT_TRUE:
      op = new VmOpReadConstTrue();
      t = TYPE_LOGICAL;
      break;
    case VT_INTEGER:
      op = new VmOpReadConstInteger(value->integer.value);
      t = TYPE_INTEGER;
      break;
    case VT_NUMERIC:
      op = new VmOpReadConstNumeric(value->numeric);
      t = TYPE_NUMERIC;
      break;
    case VT_MONEY:
      op = new VmOpReadConstMoney(value->money);
      t = TYPE_MONEY;
      break;
    case VT_DATE:
      op = new VmOpReadConstDate(value->date);
      t = TYPE_DATE;
      break;
    case VT_DATETIME:
      op = new VmOpReadConstDatetime(value->datetime);
      t = TYPE_DATETIME;
      break;
    case VT_STRING:
      op = new VmOpReadConstString(value->string);
      t = TYPE_STRING;
      type->width = static_cast<int64_t>(value->string.length());
      break;
    default:
      throw_assert_failed();  // a constant expression cannot make an object or an array
  }
  collection->push_back(location, op);
  type->type = t;
  type->constant = true;
}

VmOp* select_implicit_cast(const function_signature_entry_st& parameter, uint32_t argument_type) {
  QZ_TRACE;
  const bool nullable = (parameter.type & kSignatureNullable) != 0;
  const uint8_t allow_null = nullable ? 1 : 0;
  // The nullable bit is split off before the switch, and every cast op gets it as allow_null, 1 or
  // 0.
  const uint32_t wanted = parameter.type & ~kSignatureNullable;
  // Exactly: a value that may be null (bit 16) is still cast.
  const bool exact = argument_type == wanted;
  switch (wanted) {
    // Here the argument type plays no part: the only question is whether null must be refused.
    case SIGNATURE_ANY:
      // A default-read ("*") entry names the target variable itself, null included.
      return nullable || parameter.default_read ? nullptr : new VmOpCastToNotNull();
    case SIGNATURE_LOGICAL:
      return exact ? nullptr : new VmOpCastToBooleanImplicitly(allow_null);
    case SIGNATURE_INTEGER:
      return exact ? nullptr : new VmOpCastToIntegerImplicitly(allow_null);
    case SIGNATURE_NUMERIC:
      return exact ? nullptr : new VmOpCastToNumericImplicitly(allow_null);
    case SIGNATURE_MONEY:
      return exact ? nullptr : new VmOpCastToMoneyImplicitly(allow_null);
    case SIGNATURE_DATE:
      return exact ? nullptr : new VmOpCastToDateImplicitly(allow_null);
    case SIGNATURE_DATETIME:
      return exact ? nullptr : new VmOpCastToDatetimeImplicitly(allow_null);
    case SIGNATURE_STRING:
      return exact ? nullptr : new VmOpCastToStringImplicitly(allow_null);
    // Always cast, even when the argument is already known to be an object.
    case SIGNATURE_OBJECT:
      return new VmOpCastToObjectImplicitly(allow_null);
    case SIGNATURE_ARRAY: {
      // "@" demands a reference; "$" takes a reference or a value, and the check must let both by.
      int32_t flags = 0;
      // The reference flag is chosen as follows: by reference with rvalue_allowed gives
      // CHECK_ARG_MAY_BE_REFERENCE, by reference alone gives CHECK_ARG_BY_REFERENCE, and a
      // by-value array parameter gets neither.
      if (parameter.by_reference)
        flags |= parameter.rvalue_allowed ? CHECK_ARG_MAY_BE_REFERENCE : CHECK_ARG_BY_REFERENCE;
      if (nullable) flags |= CHECK_ARG_NULL_ALLOWED;
      return new VmOpCheckArgument(VT_ARRAY, flags);
    }
    default:
      throw_assert_failed();
  }
}

void compile_implicit_cast(const function_signature_entry_st& parameter, const compiler_type_info_st& argument,
                           const document_location_st& location, CompiledCodeCollection* collection) {
  QZ_TRACE;
  // Appends the op only when one was selected; an exact match adds no code.
  if (VmOp* op = select_implicit_cast(parameter, argument.type)) collection->push_back(location, op);
}

}  // namespace qzbase
