// build_input.cpp - the front door: parse, compile, assemble, link.
#include "compiler/build_input.h"

#include "base/fast_paths.h"

#include <qzbase.h>

#include "compiler/class_definitions.h"
#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "compiler/linker.h"
#include "compiler/programs.h"
#include "compiler/statements.h"
#include "frontend/operands.h"
#include "frontend/parser.h"
#include "frontend/parser_interface.h"
#include "frontend/source_pieces.h"
#include "platform/file_text.h"
#include "platform/paths.h"
#include "vm/execute.h"
#include "vm/interpreter.h"
#include "vm/compiled_text_cache.h"
#include "vm/module.h"
#include "vm/program.h"
#include "vm/vm_stack.h"
#include "vm/runtime_vm.h"

namespace qzbase {

import_loader_fn import_loader = nullptr;

namespace {

// The tokens of a text to compile, under the bounds of a program file: a text longer than a
// program file may be is refused (kErrStringTooLong) and a line keeps at most kMaxLineTokens tokens (the rest
// is one TOKEN_LINE_CUT), so a macro or EVALUATE of a huge text costs bounded memory.
void tokenize_source(const String& text, token_list_type* buffer) {
  if (text.size() > kMaxProgramFileSize) throw RuntimeError(kErrStringTooLong);
  tokenize(text.read(), text.end(), text.get_charset(), buffer, kMaxLineTokens);
}

// The same for a text parsed as one piece without the preprocessor: a cut line is refused
// (kErrNestingTooDeep).
void tokenize_piece(const String& text, token_list_type* buffer) {
  tokenize_source(text, buffer);
  for (const token_st& token : *buffer) {
    if (token.kind == TOKEN_LINE_CUT) throw RuntimeError(kErrNestingTooDeep);
  }
}

// The error a whole text fails with when its parse or build failed with `code`: a limit keeps its
// own number (the runtime's nesting bounds 103, the parser's stack 9013), as in a program file;
// anything else is a syntax error of the text.
uint32_t kept_parse_error(uint32_t code) {
  return code == kErrNestingTooDeep || code == kErrParserStackExhausted ? code : kErrSyntax;
}

}  // namespace

ParseModuleResult::~ParseModuleResult() {
  statements.detach_source();
  for (Statement* statement : statements.items) delete statement;
}

void parse_module_callback(void* data, int event, intptr_t value, const document_location_st& location) {
  QZ_TRACE;
  auto* result = static_cast<ParseModuleResult*>(data);
  if (location.end_char < location.begin_char) throw_assert_failed();
  switch (event) {
    case QZPARSE_EVENT_DIAGNOSTIC: {
      const auto* pair = reinterpret_cast<const document_location_st*>(value);
      result->diagnostics.emplace_back(pair[0], pair[1]);
      break;
    }
    case QZPARSE_EVENT_STATEMENT:
      if (value != 0) result->statements.push_back(reinterpret_cast<Statement*>(value));
      break;
    case QZPARSE_EVENT_SYNTAX_CLASS:
      if (result->keep_syntax) result->syntax_items.push_back(syntax_item_st{static_cast<uint32_t>(value), location});
      break;
    case QZPARSE_EVENT_MACRO_LINE:
      result->error_locations.push_back(location);
      break;
    case QZPARSE_EVENT_CALL:
      if (result->keep_syntax)
        result->calls.push_back(parsed_call_st{reinterpret_cast<const Call*>(value)->name, location});
      break;
    default:
      break;
  }
}

BuildInput::BuildInput(VmStack* stack_in) : preprocessor(std::make_unique<Preprocessor>(stack_in)), stack(stack_in) {
  QZ_TRACE;
}

BuildInput::~BuildInput() = default;

void BuildInput::set_module_context_from_frame(VmStack* frame_stack) {
  QZ_TRACE;
  if (frame_stack->frame == nullptr) return;
  module_context = frame_stack->frame->program->owner_module();
}

const Module* frame_module(const VmStack* stack) {
  QZ_TRACE;
  return stack->frame != nullptr ? stack->frame->program->owner_module() : nullptr;
}

void BuildInput::parse_module(const String& text, ParseModuleResult* result) {
  QZ_TRACE;
  tokens.emplace_back();
  token_list_type& buffer = tokens.back();
  tokenize_source(text, &buffer);
  preprocessor->callback = &parse_module_callback;
  preprocessor->callback_data = result;
  preprocessor->current_text = text;
  preprocessor->preprocess(buffer.cbegin(), buffer.cend());
  add_parse_messages(*result);
}

void BuildInput::add_parse_messages(const ParseModuleResult& result) {
  QZ_TRACE;
  messages.add_preprocessor_messages(preprocessor->messages, preprocessor->current_file);
  for (const auto& [begin, end] : result.diagnostics) messages.add(BUILD_MESSAGE_PARSER, kErrSyntax, begin, end);
}

void BuildInput::init_compiler(Compiler& compiler) const {
  QZ_TRACE;
  if (module_context != nullptr) {
    for (Library* library : module_context->libraries) compiler.libraries.push_back(library);
  }
  for (Library* library : libraries) compiler.libraries.push_back(library);
}

void BuildInput::log_compiler_errors(Compiler& compiler) {
  QZ_TRACE;
  messages.add_compiler_messages(compiler);
  if (messages.empty()) return;
  // A text past the compiler's nesting or length bounds or the parser's stack fails with that
  // error, as a program file does; any other build message is a syntax error of the text.
  throw RuntimeError(kept_parse_error(messages.records.front().code));
}

void BuildInput::link(Program* program) {
  QZ_TRACE;
  LinkerInfo info(stack->get_runtime());
  if (module_context != nullptr) {
    link_program(info, program, module_context);
  } else {
    link_anonymous_program(info, program);
  }
}

Program* BuildInput::build_statements(const String& text, const document_location_st* location, uint32_t kind) {
  QZ_TRACE;
  ParseModuleResult result;
  result.keep_syntax = false;
  parse_module(text, &result);
  Compiler compiler(stack, kind);
  compiler.location_override = location;
  init_compiler(compiler);
  const size_t libraries_before = compiler.libraries.size();
  statement_list::iterator it = result.statements.begin();
  statement_list::const_iterator end = result.statements.cend();
  compile_program(end, it, nullptr, compiler);
  // A statement the list stops at (a terminator with no block open, such as ENDCASE or FUNCTION)
  // is recorded as message kErrSyntax; the statements after it are still compiled for their messages.
  while (statement_list::const_iterator(it) != end) {
    compiler.add_message(kErrSyntax, (*it)->location);
    ++it;
    compile_statement_list(end, it, &compiler.collection, compiler);
    compiler.close_open_withs();
  }
  log_compiler_errors(compiler);
  // An IMPORT of a library ran its operand and loaded the library while compiling.
  ran_at_compile_time = compiler.libraries.size() != libraries_before;
  std::unique_ptr<Program> program(compiler.build_program());
  link(program.get());
  return program.release();
}

namespace {

// A literal the scanner could not build (a date that does not exist, a number out of range) is
// reported as a diagnostic while the parse goes on with a stand-in value: a text holding one is a
// syntax error here as in a program file, not an expression of that stand-in.
void note_diagnostic(void* data, int event, intptr_t, const document_location_st&) {
  if (event == QZPARSE_EVENT_DIAGNOSTIC) *static_cast<bool*>(data) = true;
}

}  // namespace

Operand* BuildInput::parse_operand(token_list_type::const_iterator& it, token_list_type::const_iterator end,
                                   bool partial) {
  QZ_TRACE;
  token_list_type::const_iterator trial_end = end;
  bool first_failure = true;
  for (;;) {
    parse_status_st status;
    bool diagnosed = false;
    Operand* operand = parse_operand_tokens(it, trial_end, &status, &note_diagnostic, &diagnosed);
    if (diagnosed) {
      delete operand;
      throw RuntimeError(kErrSyntax);
    }
    if (operand != nullptr) {
      while (it != trial_end && it->location.begin_char < operand->location.end_char) ++it;
      return operand;
    }
    uint32_t code = status.error_code != 0 ? status.error_code : PARSER_ERROR_SYNTAX;
    if (!partial) throw RuntimeError(code);
    // Retry on ever shorter prefixes, ending before the token that stopped the first attempt.
    if (first_failure) {
      first_failure = false;
      trial_end = status.position;
    }
    if (it == trial_end) throw RuntimeError(code);
    --trial_end;
  }
}

Statement* BuildInput::parse_statement(const String& text) {
  QZ_TRACE;
  tokens.emplace_back();
  token_list_type& buffer = tokens.back();
  tokenize_piece(text, &buffer);
  struct parsed_st {
    Statement* statement = nullptr;
    bool diagnosed = false;
  } parsed;
  auto callback = [](void* data, int event, intptr_t value, const document_location_st& location) {
    auto* out = static_cast<parsed_st*>(data);
    if (event != QZPARSE_EVENT_STATEMENT) {
      note_diagnostic(&out->diagnosed, event, value, location);
      return;
    }
    if (out->statement != nullptr) throw_assert_failed();
    out->statement = reinterpret_cast<Statement*>(value);
  };
  int result = 0;
  parse_status_st status;
  try {
    result = parse_tokens(buffer.cbegin(), buffer.cend(), QZ_TOKEN_START_STATEMENT, &parsed, callback, &status);
  } catch (...) {
    delete parsed.statement;
    throw;
  }
  Statement* statement = parsed.statement;
  // A header holding a literal that cannot be built is a syntax error, as in a program file.
  if (result != 0 || statement == nullptr || parsed.diagnosed) {
    delete statement;
    throw RuntimeError(result != 0 ? kept_parse_error(status.error_code) : kErrSyntax);
  }
  return statement;
}

Operand* BuildInput::parse_expression(const String& text) {
  QZ_TRACE;
  tokens.emplace_back();
  token_list_type& buffer = tokens.back();
  tokenize_piece(text, &buffer);
  // Blanks and line ends after the expression are not part of it (EVALUATE("x + 1 ")).
  token_list_type::const_iterator end = buffer.cend();
  while (end != buffer.cbegin() && ((end - 1)->kind == TOKEN_BLANK || (end - 1)->kind == TOKEN_LINE_END)) --end;
  bool diagnosed = false;
  parse_status_st status;
  std::unique_ptr<Operand> operand(
      parse_expression_tokens(buffer.cbegin(), end, &status, &note_diagnostic, &diagnosed));
  if (operand == nullptr) throw RuntimeError(kept_parse_error(status.error_code));
  if (diagnosed) throw RuntimeError(kErrSyntax);
  // The parser accepts once an expression is complete: text after it ("2))") is an error here.
  for (token_list_type::const_iterator it = buffer.cbegin(); it != end; ++it) {
    if (it->location.begin_char >= operand->location.end_char) throw RuntimeError(kErrSyntax);
  }
  return operand.release();
}

void BuildInput::compile_operand(const Operand* operand, const Program** out) {
  QZ_TRACE;
  Compiler compiler(stack, COMPILE_KIND_COMMAND);
  init_compiler(compiler);
  qzbase::compile_operand(operand, compiler);
  log_compiler_errors(compiler);
  std::unique_ptr<Program> program(compiler.build_program());
  link(program.get());
  if (!compiler.symbol_map.empty()) throw_assert_failed();
  *out = program.release();
}

void BuildInput::build_expression(const String& text, const Program** out) {
  QZ_TRACE;
  std::unique_ptr<Operand> operand(parse_expression(text));
  compile_operand(operand.get(), out);
}

Module* BuildInput::build_module(const String& file_name, const String& text, string_key_map<Module*>* loaded) {
  QZ_TRACE;
  preprocessor->current_file = static_cast<std::filesystem::path>(file_name);
  // The text is tokenized and parsed a piece at a time as the compiler asks for statements, and
  // each top-level statement's syntax tree goes once its code is made: a large file never holds
  // all of its tokens or trees at once. The statements hold what they need of the text, never
  // the tokens.
  SourcePieces pieces(text, source_piece_bytes);
  token_list_type piece;
  ParseModuleResult result;
  result.keep_syntax = false;
  preprocessor->callback = &parse_module_callback;
  preprocessor->callback_data = &result;
  preprocessor->current_text = text;
  preprocessor->begin_text();
  result.statements.release_compiled = true;
  result.statements.source = [&]() {
    if (!pieces.next(&piece)) return false;
    preprocessor->preprocess_more(piece.cbegin(), piece.cend());
    // The comments, macro uses and inactive lines serve only to classify a text's syntax: a
    // build keeps none of them past its piece.
    preprocessor->comments.clear();
    preprocessor->expanded_references.clear();
    preprocessor->discarded.clear();
    return true;
  };
  Compiler compiler(stack, COMPILE_KIND_PROGRAM);
  compiler.module_file_name = new String(file_name);
  compiler.libraries.push_back(runtime_builtin_library(stack));
  auto module = std::make_unique<Module>(file_name);
  statement_list::iterator it = result.statements.begin();
  statement_list::const_iterator end = result.statements.cend();
  // The syntax trees of each compiled item are dropped at once: a large file never holds all of
  // them beside all of its code.
  auto drop_compiled = [&] {
    while (result.statements.begin() != it) {
      delete result.statements.front();
      result.statements.pop_front();
    }
  };
  if (!result.statements.empty()) {
    module->main =
        compile_function(COMPILE_KIND_PROGRAM, juststem(file_name), end, it, module.get(), nullptr, compiler);
    drop_compiled();
    while (statement_list::const_iterator(it) != end) {
      if (!compile_module_item(end, it, module.get(), compiler)) {
        // A statement that is no module item (a stray ENDCASE, CATCH...): message kErrSyntax at it; what
        // follows it is compiled for its messages.
        compiler.add_message(kErrSyntax, (*it)->location);
        ++it;
        delete compile_function(COMPILE_KIND_PROGRAM, String(""), end, it, module.get(), nullptr, compiler);
      }
      drop_compiled();
    }
  }
  // Every statement was compiled, so the whole text has been read.
  result.statements.detach_source();
  add_parse_messages(result);
  auto fail_on_messages = [&] {
    messages.add_compiler_messages(compiler);
    compiler.messages.clear();
    if (!messages.empty()) throw RuntimeError(static_cast<int>(messages.records.front().code));
  };
  fail_on_messages();

  Module* built = module.get();
  loaded->emplace(file_name, module.release());
  built->libraries = compiler.libraries;
  for (const String& name : compiler.imports) {
    const Module* imported = nullptr;
    if (import_loader == nullptr) throw RuntimeError(kErrNotAvailable);
    import_loader(name, &imported, stack, loaded);
    built->imports.push_back(imported);
  }
  // The module's own classes and those of earlier imports keep their names.
  for (const Module* imported : built->imports) {
    if (imported == built) continue;
    for (const auto& [symbol, cls] : imported->classes) {
      if (!built->defines(cls)) built->add_imported_class(symbol, cls);
    }
  }
  if (!link_built_module) return built;
  // Property initialisers may call the module's functions and those of its imports: they run once
  // everything is linked.
  LinkerInfo linker(stack->get_runtime());
  link_module(linker, built);
  evaluate_class_initialisers(built, compiler);
  fail_on_messages();
  return built;
}

void BuildInput::build_operand(token_list_type::const_iterator& it, const token_list_type::const_iterator& end,
                               bool partial, const Operand** operand, const Program** program) {
  QZ_TRACE;
  std::unique_ptr<Operand> parsed(parse_operand(it, end, partial));
  compile_operand(parsed.get(), program);
  *operand = parsed.release();
}

void BuildInput::build_operand(const String& text, bool partial, const Operand** operand, const Program** program) {
  QZ_TRACE;
  tokens.emplace_back();
  token_list_type& buffer = tokens.back();
  tokenize_piece(text, &buffer);
  token_list_type::const_iterator it = buffer.cbegin();
  build_operand(it, buffer.cend(), partial, operand, program);
}

Program* BuildInput::build_command(const String& text, const document_location_st* location) {
  QZ_TRACE;
  Program* program = build_statements(text, location, COMPILE_KIND_COMMAND);
  return program;
}

Program* BuildInput::build_script(const String& text, const document_location_st* location) {
  QZ_TRACE;
  return build_statements(text, location, COMPILE_KIND_PROGRAM);
}

namespace {

// Adds the layout of the table bound to stack to key (a name compiled while a table is bound is
// that table's field by number); layout keeps the bytes the key points at. Nothing bound, the key
// is left as it is, without a call.
inline void key_to_bound_table(VmStack* stack, compiled_text_key_st* key,
                               std::shared_ptr<const table_layout_st>* layout) {
  if (stack->bound_table == nullptr) return;
  *layout = bound_table_layout(stack);
  if (*layout == nullptr) return;
  key->table_layout = (*layout)->bytes;
  key->table_layout_hash = (*layout)->hash;
}

}  // namespace

void build_expression_in_frame(VmStack* stack, const String& text, const Program** out) {
  QZ_TRACE;
  BuildInput input(stack);
  input.set_module_context_from_frame(stack);
  input.import_library(runtime_builtin_library(stack));
  input.build_expression(text, out);
}

std::shared_ptr<const Program> build_expression_in_frame_reused(VmStack* stack, const String& text) {
  QZ_TRACE;
  RuntimeVmState* vm = runtime_vm(stack);
  compiled_text_key_st key;
  std::shared_ptr<const table_layout_st> layout;
  const bool cached = vm != nullptr && fast_paths_on() && CompiledTextCache::keeps(text);
  if (cached) {
    const Module* module = frame_module(stack);
    key.text = &text;
    key.kind = CompiledTextKind::expression;
    key.module_serial = module != nullptr ? module->serial : 0;
    key_to_bound_table(stack, &key, &layout);
    if (std::shared_ptr<const Program> found = vm->compiled_texts.find(key)) return found;
  }
  BuildInput input(stack);
  input.set_module_context_from_frame(stack);
  input.import_library(runtime_builtin_library(stack));
  const Program* built = nullptr;
  input.build_expression(text, &built);
  std::shared_ptr<const Program> program(built);
  if (cached) vm->compiled_texts.insert(key, program);
  return program;
}

void evaluate_expression_in_frame(VmStack* stack, const String& text, Variant* result) {
  QZ_TRACE;
  const Program* built = nullptr;
  build_expression_in_frame(stack, text, &built);
  std::unique_ptr<const Program> program(built);
  execute_expression(stack, program.get(), result);
}

namespace {

// Evaluates an expression with no module context and the main library, as a program of its own.
void evaluate_standalone(VmStack* stack, const String& text, Variant* value) {
  BuildInput input(stack);
  input.import_library(runtime_builtin_library(stack));
  const Program* built = nullptr;
  input.build_expression(text, &built);
  std::unique_ptr<const Program> program(built);
  execute_program(stack, 0, false, program.get(), value);
}

// True for a macro text the cache may keep: of a bounded size, in a charset whose line ends and
// '#' are single bytes, one line, and not a preprocessor directive.
bool reusable_macro_text(const String& text) {
  if (!CompiledTextCache::keeps(text) || text.get_charset()->min_bytes() != 1) return false;
  const char* p = text.read();
  const char* end = text.end();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  if (p != end && *p == '#') return false;
  for (; p != end; ++p) {
    if (*p == '\r' || *p == '\n') return false;
  }
  return true;
}

bool evaluate_condition_hook(VmStack* stack, const String& text) {
  bool result = false;
  preprocessor_eval_condition(stack, text, &result);
  return result;
}

String evaluate_text_hook(VmStack* stack, const String& text) {
  String result;
  preprocessor_eval_include(stack, text, &result);
  return result;
}

// A & macro line: compiled against the running program's module, at the location of the
// operation that substitutes it. A program of no module (a command line) was compiled with the
// main library; without it the macro's built-in calls would be calls by name, which only search
// the SET LIBRARY list.
//
// A line compiled once runs again from the runtime's cache when the same text comes back at the
// same location in the same module, under a bound table of the same layout or none. Only a single
// line that is no directive is kept: the preprocessor of a macro line starts with no definitions,
// so such a line reads nothing but its own text; a line that imported a library ran code while
// compiling and is compiled every time.
std::shared_ptr<const Program> compile_macro_line(VmStack* stack, const String& text,
                                                  const document_location_st* location) {
  RuntimeVmState* vm = runtime_vm(stack);
  compiled_text_key_st key;
  std::shared_ptr<const table_layout_st> layout;
  const bool cached = vm != nullptr && fast_paths_on() && reusable_macro_text(text);
  if (cached) {
    const Module* module = frame_module(stack);
    key.text = &text;
    key.kind = CompiledTextKind::macro_line;
    key.module_serial = module != nullptr ? module->serial : 0;
    key_to_bound_table(stack, &key, &layout);
    key.located = location != nullptr;
    if (location != nullptr) key.location = *location;
    if (std::shared_ptr<const Program> found = vm->compiled_texts.find(key)) return found;
  }
  BuildInput input(stack);
  input.set_module_context_from_frame(stack);
  if (input.module_context == nullptr) input.import_library(runtime_builtin_library(stack));
  std::shared_ptr<const Program> program(input.build_command(text, location));
  if (cached && !input.ran_at_compile_time) vm->compiled_texts.insert(key, program);
  return program;
}

}  // namespace

void install_front_door_hooks() {
  QZ_TRACE;
  set_preprocessor_evaluators(&evaluate_condition_hook, &evaluate_text_hook);
  vm_macro_compiler = &compile_macro_line;
}

void preprocessor_eval_condition(VmStack* stack, const String& text, bool* result) {
  QZ_TRACE;
  ScopedValue local(stack);
  evaluate_standalone(stack, text, &local.value);
  *result = local.value.operator bool();
}

void preprocessor_eval_include(VmStack* stack, const String& text, String* result) {
  QZ_TRACE;
  ScopedValue local(stack);
  evaluate_standalone(stack, text, &local.value);
  *result = static_cast<String>(local.value);
}

void format_build_error(BuildInput& input, const String& source, Screen* screen) {
  QZ_TRACE;
  format_build_error(input.messages, source, input.preprocessor->current_file, screen);
}

}  // namespace qzbase
