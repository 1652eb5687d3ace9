// text_blocks.cpp - TEXT ... ENDTEXT blocks and the \ and \\ text-merge lines.
#include "compiler/text_blocks.h"

#include <qzbase.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "compiler/build_input.h"
#include "compiler/declarations.h"
#include "compiler/expression_parts.h"
#include "vm/vm_op.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

enum MergeTag : long { TAG_LITERAL = 0, TAG_EXPRESSION = 1, TAG_LINE_BREAK = 2, TAG_GROUP = 3 };

struct merge_context_st {
  owned_list<Operand>* out;
  BuildInput* input;
  const document_location_st* location;
  const char* consumed;    // the text before it is in the list already
  const char* open_begin;  // the "<<" of the open expression; null when none is open
  const char* open_end;    // just behind that "<<"
  int unparsed;
};

void append_pair(owned_list<Operand>* out, const document_location_st& location, long tag,
                 std::unique_ptr<Operand> value) {
  out->push_back(std::make_unique<Const<long>>(location, tag));
  out->push_back(std::move(value));
}

void append_text(owned_list<Operand>* out, const document_location_st& location, long tag, const String& text) {
  append_pair(out, location, tag, std::make_unique<Const_String>(location, text));
}

void append_line_break(owned_list<Operand>* out, const document_location_st& location) {
  append_text(out, location, TAG_LINE_BREAK, String("\n"));
}

// The operands of a built call: some are owned by it, the borrowed ones (the statement's own
// operands) are taken out again when this object goes, before the call could delete them.
class CallArguments {
 public:
  explicit CallArguments(const document_location_st& location) : location_(location) {}
  ~CallArguments() {
    owned_list<Operand>& items = call_ != nullptr && call_->arguments != nullptr ? call_->arguments->items : items_;
    for (size_t index : borrowed_) static_cast<void>(items.release(index).release());
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  void borrow(Operand* operand) {
    // The entry and its record first: once the operand is in, nothing can fail before it is known
    // as borrowed.
    items_.push_back(nullptr);
    borrowed_.push_back(items_.size() - 1);
    items_.reset(items_.size() - 1, std::unique_ptr<Operand>(operand));
  }
  void own(std::unique_ptr<Operand> operand) { items_.push_back(std::move(operand)); }
  void own_all(owned_list<Operand>& list) {
    for (size_t i = 0; i < list.size(); ++i) own(list.release(i));
  }
  // A Call node of the arguments, kept by this object.
  const Call* make_call(const char* name) {
    call_ = std::make_unique<Call>(location_, String(name), nullptr);
    call_->arguments.reset(new OperandList(location_, std::move(items_)));
    return call_.get();
  }

 private:
  document_location_st location_;
  owned_list<Operand> items_;
  std::vector<size_t> borrowed_;
  std::unique_ptr<Call> call_;
};

// Gathers the pairs into groups while there are more than one call takes, each group an ARRAY of
// up to kTextPiecesPerCall pairs passed as one pair (TAG_GROUP): a block of any length passes
// through the stack a bounded number of values at a time.
void group_pieces(owned_list<Operand>* pairs, const document_location_st& location) {
  constexpr size_t kOperands = 2 * kTextPiecesPerCall;
  while (pairs->size() > kOperands) {
    owned_list<Operand> groups;
    for (size_t begin = 0; begin < pairs->size(); begin += kOperands) {
      const size_t end = std::min(pairs->size(), begin + kOperands);
      owned_list<Operand> group;
      for (size_t i = begin; i < end; ++i) group.push_back(pairs->release(i));
      auto call = std::make_unique<Call>(location, String("array"), nullptr);
      call->arguments.reset(new OperandList(location, std::move(group)));
      append_pair(&groups, location, TAG_GROUP, std::move(call));
    }
    *pairs = std::move(groups);
  }
}

// The target forms an assignment can write.
bool assignable(const Operand* target) {
  return target->kind == OPERAND_VARIABLE || target->kind == OPERAND_VARIABLE_WITH_INDEX ||
         target->kind == OPERAND_PATH;
}

// Compiles text (with the line's location as the statement location) into the pairs of one line,
// merged or literal.
void collect_line(VmStack* stack, const Cmd_Text* line, bool merging, bool report, owned_list<Operand>* pairs,
                  CodePath& path) {
  if (merging) {
    const int unparsed = create_merge_list(stack, line->text, pairs, &line->location);
    if (unparsed > 0 && report) path.compiler->add_message(kErrSyntax, line->location);
  } else if (line->text.size() != 0) {
    append_text(pairs, line->location, TAG_LITERAL, line->text);
  }
}

}  // namespace

bool create_merge_list_callback(const String& text, const char* match, const char* match_end, size_t,
                                size_t delimiter_index, size_t, void* context) {
  QZ_TRACE;
  auto* c = static_cast<merge_context_st*>(context);
  if (delimiter_index == 0) {
    // A "<<" inside an open expression abandons it: that one stays literal.
    c->open_begin = match;
    c->open_end = match_end;
    return true;
  }
  if (c->open_begin == nullptr) return true;  // a lone ">>" is literal text
  const char* open_begin = c->open_begin;
  const char* open_end = c->open_end;
  c->open_begin = nullptr;
  c->open_end = nullptr;
  // Blanks around the expression (<< x >>) are layout, not part of it.
  String expression(text, open_end, match);
  expression.alltrim();
  std::unique_ptr<Operand> value;
  if (expression.size() == 0) {
    value.reset(new Const_String(*c->location, String(text, match, match)));
  } else {
    try {
      value.reset(c->input->parse_expression(expression));
    } catch (const RuntimeError&) {
    }
    // Not an expression, or one followed by more text (shell or markup text, say): the
    // delimiters and all stay literal.
    if (value == nullptr || value->location.end_byte != expression.size()) {
      ++c->unparsed;
      return true;
    }
  }
  if (open_begin != c->consumed) {
    append_text(c->out, *c->location, TAG_LITERAL, String(text, c->consumed, open_begin));
  }
  append_pair(c->out, *c->location, TAG_EXPRESSION, std::move(value));
  c->consumed = match_end;
  return true;
}

int create_merge_list(VmStack* stack, String text, owned_list<Operand>* out, const document_location_st* at) {
  QZ_TRACE;
  static const char delimiters[] = "<<>>";
  const const_string_st needles[2] = {{delimiters, delimiters + 2, Charset::ascii},
                                      {delimiters + 2, delimiters + 4, Charset::ascii}};
  BuildInput input(stack);
  // Without a location the parts are placed like the parsed expressions: on line 1.
  const document_location_st location = at != nullptr ? *at : document_location_st{0, 0, 1, 1, 0, 0, 1, 1};
  merge_context_st context{out, &input, &location, text.read(), nullptr, nullptr, 0};
  size_t position = 0;
  text.scan(needles, 2, position, &create_merge_list_callback, &context);
  if (context.consumed != text.end()) {
    append_text(out, location, TAG_LITERAL, String(text, context.consumed, text.end()));
  }
  return context.unparsed;
}

int compile_text_options(const statement_list::const_iterator& end, statement_list::iterator& it,
                         CompiledCodeCollection* code, CodePath& path, uint32_t merge) {
  QZ_TRACE;
  const auto* text = static_cast<const BasicCommand*>(*it++);
  const Option* textmerge = text->options->find(KEYWORD_TEXTMERGE);
  const Option* noshow = text->options->find(KEYWORD_NOSHOW);
  const Option* to = text->options->find(KEYWORD_TO);
  const Option* additive = text->options->find(KEYWORD_ADDITIVE);
  const Option* pretext = text->options->find(KEYWORD_PRETEXT);
  const bool merging = textmerge != nullptr || merge != 0;
  // A block that asks for merging reports expressions that do not parse, once (the version for
  // SET TEXTMERGE ON reports them).
  const bool report = textmerge != nullptr && merge != 0;

  owned_list<Operand> pairs;
  bool first = true;
  while (statement_list::const_iterator(it) != end && (*it)->kind == STMT_TEXT_LINE) {
    const auto* line = static_cast<const Cmd_Text*>(*it++);
    if (!first) append_line_break(&pairs, line->location);
    first = false;
    collect_line(path.compiler->stack, line, merging, report, &pairs, path);
  }
  if (statement_list::const_iterator(it) != end && (*it)->kind == STMT_ENDTEXT) {
    ++it;
  } else if (merge != 0) {
    path.compiler->add_message(kErrSyntax, text->location);  // once, not for each version
  }

  group_pieces(&pairs, text->location);
  CallArguments arguments(text->location);
  if (pretext != nullptr && pretext->value != nullptr) {
    arguments.borrow(pretext->value);
  } else {
    arguments.own(std::make_unique<Const<long>>(text->location, 0));
  }
  arguments.own(std::make_unique<Const<long>>(text->location, noshow != nullptr ? 0 : 1));
  arguments.own_all(pairs);
  // The statement's operands leave the call when `arguments` goes, also when compiling throws.
  const Call* call = arguments.make_call("stackcall_text");

  StatementLocationScope scope(path.compiler, text->location);
  const Operand* target = to != nullptr ? to->value.get() : nullptr;
  if (target == nullptr) {
    compiler_type_info_st type{0, false, -1};
    compiletime_compact_constexpr(call, code, path, &type);
    code->push_back(text->location, new VmOpEspFree());
  } else if (!assignable(target)) {
    if (merge != 0) path.compiler->add_message(kErrSyntax, target->location);
  } else if (additive == nullptr) {
    compile_assign(target, call, code, path);
  } else {
    // target = target + text; the sum owns neither side.
    struct borrowed_sum_st {
      Binary_Func_Add node;
      ~borrowed_sum_st() {
        static_cast<void>(node.left.release());
        static_cast<void>(node.right.release());
      }
    } sum{Binary_Func_Add(text->location, const_cast<Operand*>(target), const_cast<Call*>(call))};
    compile_assign(target, &sum.node, code, path);
  }
  return 0;
}

int compile_stmt_textmerge_block(const statement_list::const_iterator& end, statement_list::iterator& it,
                                 CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const statement_list::iterator text = it;
  AddressLabelRecord* on = path.compiler->create_addresslabel(String("textmerge on:"));
  AddressLabelRecord* done = path.compiler->create_addresslabel(String("end:"));
  code->push_back((*text)->location, new VmOpTestTextmergeOn());
  code->push_back((*text)->location, new VmOpCondTrueJump(on->key()));
  compile_text_options(end, it, code, path, 0);
  code->push_back((*text)->location, new VmOpJump(done->key()));
  code->place_label(on);
  statement_list::iterator again = text;
  compile_text_options(end, again, code, path, 1);
  code->place_label(done);
  return 0;
}

int compile_stmt_textmerge_operator(const statement_list::const_iterator&, statement_list::iterator& it,
                                    CompiledCodeCollection* code, CodePath& path) {
  QZ_TRACE;
  const auto* line = static_cast<const Cmd_Text*>(*it++);
  AddressLabelRecord* on = path.compiler->create_addresslabel(String("textmerge on:"));
  AddressLabelRecord* after = path.compiler->create_addresslabel(String("after textmerge:"));
  owned_list<Operand> merged;
  create_merge_list(path.compiler->stack, line->text, &merged, &line->location);
  if (line->linefeed) append_line_break(&merged, line->location);

  code->push_back(line->location, new VmOpTestTextmergeOn());
  code->push_back(line->location, new VmOpCondTrueJump(on->key()));
  {
    owned_list<Operand> plain;
    append_text(&plain, line->location, TAG_LITERAL, line->text);
    if (line->linefeed) append_line_break(&plain, line->location);
    compile_call_spec_void_core(line->location, plain.items(), "textmerge", code, path);
  }
  code->push_back(line->location, new VmOpJump(after->key()));
  code->place_label(on);
  {
    StatementLocationScope scope(path.compiler, line->location);
    compile_call_spec_void_core(line->location, merged.items(), "textmerge", code, path);
  }
  code->place_label(after);
  return 0;
}

}  // namespace qzbase
