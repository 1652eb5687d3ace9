// control_commands.cpp - QUIT, CANCEL, ASSERT, ERROR, THROW and PRIVATE.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/arguments.h"
#include "builtins/entry_points.h"
#include "builtins/regular_expressions.h"
#include "frontend/command_clauses.h"
#include "vm/error_handlers.h"
#include "vm/execute.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

using Assert = CommandClauses<STMT_ASSERT>;
using ErrorCommand = CommandClauses<STMT_ERROR>;  // Error is the error table's class
using Throw = CommandClauses<STMT_THROW>;

}  // namespace

void cmd_quit(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeQuit(QUIT_QUIT);
}

void cmd_cancel(VmStack*, size_t) {
  QZ_TRACE;
  throw RuntimeQuit(QUIT_CANCEL);
}

// ASSERT condition, text: only false fails (null and every other value pass). Whether ASSERT runs
// at all while asserts are off is the compiler's choice.
void cmd_assert(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Assert::at("expr")) throw RuntimeError(kErrInvalidArgument);
  const Variant* condition = Param(stack, Assert::at("expr"));
  if (condition->tag == VT_REFERENCE) condition = condition->reference.target;
  if (condition->tag != VT_FALSE) return;
  RuntimeVmState* runtime = runtime_vm(stack);
  if (runtime == nullptr) throw_assert_failed();
  Screen* screen = runtime->platform.get_screen();
  String text("");
  if (argc >= Assert::at("exprtext")) text = static_cast<String>(*Param(stack, Assert::at("exprtext")));
  {
    ScreenOutputLock lock(screen);
    screen->out(String("ASSERT FAILED: "));
    screen->outendl(text);
  }
  throw RuntimeError(kErrUserDefined);
}

// ERROR text raises kErrUserDefined (1098) with the text; ERROR n [, message] raises n (with the
// message as its detail). Numbers must fit 32 bits (kErrNumericOverflow); a number below 1 would be
// an error that reads as "no error" (ERROR() 0, a run reported as a success), so it is refused as
// an invalid argument. The error goes back to the interpreter without unwinding when it can take it
// there.
void cmd_error(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < ErrorCommand::at("code")) throw RuntimeError(kErrInvalidArgument);
  const Variant* first = argument_value(stack, ErrorCommand::at("code"));
  RuntimeError e = [&] {
    if (first->tag == VT_STRING) return RuntimeError(kErrUserDefined, first->string);
    const int code = int32_argument(stack, ErrorCommand::at("code"));
    if (code < 1) throw RuntimeError(kErrInvalidArgument);
    if (!has_argument(stack, argc, ErrorCommand::at("message"))) return RuntimeError(code);
    return RuntimeError(code, string_argument(stack, ErrorCommand::at("message")));
  }();
  if (vm_defer_error(stack, e)) return;
  throw e;
}

// THROW value: an exception object carrying the value goes to the handler that takes it, handed
// back to the interpreter without unwinding when it can take it there.
void cmd_throw(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < Throw::at("expression")) throw RuntimeError(kErrInvalidArgument);
  vm_throw(stack, *argument_value(stack, Throw::at("expression")));
}

namespace {

// A PRIVATE pattern (UTF-16LE text) compiled to match names without regard to case;
// kErrPatternSyntax (9007) when the matching engine refuses it.
Regex compile_pattern(VmStack* stack, size_t n) {
  String text = string_argument(stack, n);
  text.convert(Charset::utf16le, CON_NONE, 0);
  if (text.size() / 2 > static_cast<size_t>(INT32_MAX)) throw RuntimeError(kErrInvalidArgument);
  const auto units = static_cast<int32_t>(text.size() / 2);
  std::u16string pattern(static_cast<size_t>(units), u'\0');
  if (units > 0) std::memcpy(pattern.data(), text.read(), static_cast<size_t>(units) * 2);
  UErrorCode status = U_ZERO_ERROR;
  Regex compiled = compile_regex(pattern.data(), units, UREGEX_CASE_INSENSITIVE, &status);
  if (U_FAILURE(status) || !compiled) throw RuntimeError(kErrPatternSyntax);
  return compiled;
}

// Whether the whole name matches; the compiled pattern is its own matcher.
bool matches_whole(URegularExpression* regex, const std::u16string& name) {
  UErrorCode status = U_ZERO_ERROR;
  uregex_setText(regex, name.data(), static_cast<int32_t>(name.size()), &status);
  const bool found = U_SUCCESS(status) && uregex_matches(regex, -1, &status) != 0;
  if (status == U_REGEX_TIME_OUT) throw RuntimeError(kErrPatternTimeLimit);
  return U_SUCCESS(status) && found;
}

}  // namespace

// PRIVATE ALL [LIKE p] [EXCEPT q]: every memory variable whose name matches the LIKE pattern and
// not the EXCEPT pattern is hidden until the running procedure ends, as the declaration of each
// name would hide it; so running it again (in a loop) saves no binding twice.
void cmd_private(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc < 2) throw RuntimeError(kErrInvalidArgument);
  Symtable* symtable = stack->get_symtable();
  QZ_ASSERT(symtable != nullptr);
  Regex like = compile_pattern(stack, 1);
  Regex except = compile_pattern(stack, 2);

  std::vector<symbol_id_type> selected;
  for (const auto& [symbol, memvar] : stack->memvars) {
    const std::string utf8 = symtable->resolve(symbol).u8str();
    const std::u16string name = utf16_of_utf8(utf8);
    if (matches_whole(like.get(), name) && !matches_whole(except.get(), name)) selected.push_back(symbol);
  }
  for (symbol_id_type symbol : selected) stack->declare_private(symbol);
}

}  // namespace qzbase
