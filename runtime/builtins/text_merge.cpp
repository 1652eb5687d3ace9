// text_merge.cpp - the run-time side of TEXT blocks, the \ and \\ lines, SET TEXTMERGE and
// PRETEXT(): joining the (kind, value) pieces the compiler passes, and the PRETEXT rules.
#include "builtins/text_merge.h"

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "builtins/entry_points.h"
#include "frontend/command_clauses.h"
#include "vm/execute.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"
#include "values/value_text.h"
#include "vm/runtime_vm.h"

namespace qzbase {

namespace {

// The tags of compiler/text_blocks.h.
enum PieceKind : long { PIECE_LITERAL = 0, PIECE_EXPRESSION = 1, PIECE_LINE_END = 2, PIECE_GROUP = 3 };

using SetTextmergeTo = CommandClauses<STMT_SET_TEXTMERGE_TO>;

// Follows a by-reference argument one step to its target, so callers see the value itself and not
// the reference.
const Variant& argument(VmStack* stack, size_t n) {
  const Variant* v = Param(stack, n);
  return v->tag == VT_REFERENCE ? *v->reference.target : *v;
}

String piece_text(const Variant& v) { return variant_to_string(v.tag == VT_REFERENCE ? *v.reference.target : v); }

// The compiler always sends a kind as an integer; any other tag raises kErrNotAvailable rather
// than kErrInvalidArgument.
long piece_kind(VmStack* stack, size_t n) {
  const Variant& kind = argument(stack, n);
  if (kind.tag != VT_INTEGER) throw RuntimeError(kErrNotAvailable);
  return static_cast<long>(kind.integer.value);
}

// A pretext string, or flags (an integer); anything else is 11.
void pretext_or_flags(const Variant& v, String* pretext, long* flags, bool* have_pretext) {
  // A pretext string and flags exclude each other. A string sets flags to 0, so a TEXT block or
  // PRETEXT() given a pretext neither trims nor drops lines or line ends.
  if (v.tag == VT_STRING) {
    *pretext = static_cast<String>(v);
    *flags = 0;
    *have_pretext = true;
  } else if (v.tag == VT_INTEGER) {
    *flags = static_cast<long>(v.integer.value);
    *have_pretext = false;
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
}

// With both flags set, spaces and tabs are stripped in one mixed run, so " \t x" loses both.
// pretext_qz instead strips blanks and then tabs.
void trim_line_start(String& piece, long flags) {
  const bool blanks = (flags & PRETEXT_TRIM_BLANKS) != 0;
  const bool tabs = (flags & PRETEXT_TRIM_TABS) != 0;
  if (blanks && tabs) {
    piece.ltrim_classic_space_or_tab();
  } else if (blanks) {
    piece.ltrim_classic_space();
  } else if (tabs) {
    piece.ltrim_classic_tab();
  }
}

// A stack with no runtime state is treated as an internal failure, not a language error.
Screen* screen_of(VmStack* stack) {
  RuntimeVmState* runtime = runtime_vm(stack);
  if (runtime == nullptr) throw_assert_failed();
  return runtime->platform.get_screen();
}

const Charset* default_charset(VmStack* stack) { return runtime_codepage(stack); }

// The collected text into its memory variable (made a PRIVATE of the running frame when missing).
void store_collected_text(VmStack* stack) {
  // Ownership of the buffer and the variable name leaves the stack before anything here can throw.
  // A failure still ends the collection, and the unique_ptr frees the buffer on every path.
  std::unique_ptr<textmerge_target_st> target(stack->textmerge_target);
  stack->textmerge_target = nullptr;
  String name = std::move(stack->textmerge_variable);
  stack->textmerge_variable = String();
  Concat joined(default_charset(stack));
  for (const String& piece : target->texts) joined.append(piece);
  String text = joined.to_string(false);
  Symtable* symbols = stack->get_symtable();
  if (symbols == nullptr) throw_assert_failed();
  Memvar* memvar = nullptr;
  // Writes through a reference held in the variable, and releases the old value before the new
  // text is set.
  stack->alloc_undefined_memvar(symbols->symbolize(name), &memvar);
  Variant* value = memvar->value.tag == VT_REFERENCE ? memvar->value.reference.target : &memvar->value;
  value->release(stack);
  value->set_string(text);
}

// The text of a TEXT block as its pieces come.
struct text_block_st {
  Concat text;
  String pretext;
  long flags = 0;
  bool have_pretext = false;
  bool line_start = true;
  bool line_empty = true;

  void add(long kind, const Variant& value) {
    switch (kind) {
      // An empty literal, or one trimmed to nothing, leaves line_empty set, so a line of only
      // blanks counts as empty once trimmed.
      case PIECE_LITERAL: {
        String piece = piece_text(value);
        if (line_start) trim_line_start(piece, flags);
        if (piece.size() != 0) line_empty = false;
        text.append(piece);
        line_start = false;
        break;
      }
      // An expression is never trimmed, and it marks the line non-empty even when its text is
      // empty.
      case PIECE_EXPRESSION:
        text.append(piece_text(value));
        line_empty = false;
        line_start = false;
        break;
      // The line end's own text is dropped with NO_LINE_ENDS, or with SKIP_EMPTY on an empty line.
      // The pretext is added either way and starts the next line.
      case PIECE_LINE_END:
        if ((flags & PRETEXT_NO_LINE_ENDS) == 0 && !((flags & PRETEXT_SKIP_EMPTY) != 0 && line_empty)) {
          text.append(piece_text(value));
        }
        if (have_pretext) text.append(pretext);
        line_start = true;
        line_empty = true;
        break;
      // Pairs are read at 1-based positions i and i + 1. For a 4-element group that means (1,2)
      // and (3,4). A nested group recurses through add.
      case PIECE_GROUP: {
        // An array of (kind, value) pairs, itself holding groups in the longest blocks.
        if (value.tag != VT_ARRAY || value.array.count() % 2 != 0) throw RuntimeError(kErrNotAvailable);
        const Array& pieces = value.array;
        for (size_t i = 1; i < pieces.count(); i += 2) {
          const Variant* group_kind = pieces.read(i);
          if (group_kind->tag != VT_INTEGER) throw RuntimeError(kErrNotAvailable);
          add(static_cast<long>(group_kind->integer.value), *pieces.read(i + 1));
        }
        break;
      }
      default:
        throw RuntimeError(kErrNotAvailable);
    }
  }
};

}  // namespace

// Arguments are pretext or flags, then show, then (kind, value) pairs from argument 3. argc 6
// gives pairs (3,4) and (5,6). The pretext is also written before the first line.
void bi_stackcall_text(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc < 2 || (argc - 2) % 2 != 0) throw_assert_failed();
  text_block_st block;
  pretext_or_flags(argument(stack, 1), &block.pretext, &block.flags, &block.have_pretext);
  const bool show = static_cast<integer_type_st>(argument(stack, 2)).value != 0;

  // Without this, the first line would lack the pretext that each line end adds to the lines after
  // it.
  if (block.have_pretext) block.text.append(block.pretext);
  for (size_t i = 3; i < argc; i += 2) block.add(piece_kind(stack, i), argument(stack, i + 1));
  String joined = block.text.to_string(false);
  if (show) screen_of(stack)->outendl(joined);
  result->set_string(joined);
}

// Every value's text is built before anything is stored or shown. In the SET TEXTMERGE TO buffer a
// line-end piece becomes a single LF, while the screen gets the value's own text.
void cmd_textmerge(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc % 2 != 0) throw_assert_failed();
  std::vector<String> pieces;
  pieces.reserve(argc / 2);
  for (size_t i = 1; i < argc; i += 2) pieces.push_back(piece_text(argument(stack, i + 1)));
  if (stack->textmerge_target != nullptr) {
    for (size_t i = 1, k = 0; i < argc; i += 2, ++k) {
      const bool line_end = argument(stack, i).tag == VT_INTEGER && argument(stack, i).integer.value == PIECE_LINE_END;
      stack->textmerge_target->texts.push_back(line_end ? String("\n") : pieces[k]);
    }
  }
  if (!stack->textmerge_show) return;
  Screen* screen = screen_of(stack);
  // Holds the screen for the whole run so the pieces of one line appear together.
  ScreenOutputLock lock(screen);
  for (const String& piece : pieces) screen->out(piece);
}

// Without the "to" option bit, a given name starts collecting into a new buffer, and a second
// start while one is open raises kErrRecursiveTextmerge. With the bit set, any open buffer is
// joined into its variable.
void cmd_set_textmerge_to(VmStack* stack, size_t argc) {
  QZ_TRACE;
  if (argc != SetTextmergeTo::fixed_count()) throw_assert_failed();
  const long options = static_cast<long>(static_cast<integer_type_st>(argument(stack, SetTextmergeTo::flags())).value);
  const Variant& name = argument(stack, SetTextmergeTo::at("to_memvar"));
  // Checked first, so that a refused command changes nothing.
  if (options & SetTextmergeTo::flag("additive")) throw RuntimeError(kErrNotAvailable);
  if (options & SetTextmergeTo::flag("on")) stack->textmerge_on = 1;
  if (options & SetTextmergeTo::flag("off")) stack->textmerge_on = 0;
  if (options & SetTextmergeTo::flag("show")) stack->textmerge_show = 1;
  if (options & SetTextmergeTo::flag("noshow")) stack->textmerge_show = 0;
  if ((options & SetTextmergeTo::flag("to")) == 0) {
    if (is_null_argument(&name)) return;
    if (name.tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
    if (stack->textmerge_target != nullptr) throw RuntimeError(kErrRecursiveTextmerge);
    stack->textmerge_variable = static_cast<String>(name);
    stack->textmerge_target = new textmerge_target_st();
    return;
  }
  if (stack->textmerge_target != nullptr) store_collected_text(stack);
}

// Splits into (content, separator) pairs. For "a\r\nb", scan yields ("a", CR LF), and the tail
// adds ("b", empty). Text that ends in a separator adds no empty last line, and empty text
// produces an empty result.
void pretext_qz(const String& text, const String& pretext, bool first_without_pretext, bool trim_blanks, bool trim_tabs,
                bool skip_empty_lines, bool no_line_ends, String& out) {
  QZ_TRACE;
  struct line_st {
    String content;
    String separator;
  };
  struct split_st {
    const String* text;
    const char* previous;
    std::list<line_st> lines;
  } split{&text, text.read(), {}};
  static const char separators[] = "\r\n\n\r\n";
  const const_string_st needles[3] = {{separators, separators + 2, Charset::ascii},
                                      {separators + 2, separators + 4, Charset::ascii},
                                      {separators + 4, separators + 5, Charset::ascii}};
  size_t position = 0;
  text.scan(
      needles, 3, position,
      [](const String&, const char* hit_begin, const char* hit_end, size_t, size_t, size_t, void* context) {
        auto* s = static_cast<split_st*>(context);
        s->lines.push_back({String(*s->text, s->previous, hit_begin), String(*s->text, hit_begin, hit_end)});
        s->previous = hit_end;
        return true;
      },
      &split);
  // Text after the last separator becomes a line with no separator.
  if (split.previous < text.end()) split.lines.push_back({String(text, split.previous, text.end()), String()});

  Concat joined(text.get_charset());
  bool first = true;
  for (line_st& line : split.lines) {
    // Blanks first, then tabs: a blank after a leading tab stays.
    if (trim_blanks) line.content.ltrim_classic_space();
    if (trim_tabs) line.content.ltrim_classic_tab();
    // Emptiness is judged after trimming. A skipped first line leaves first set, so the next kept
    // line counts as the first.
    if (skip_empty_lines && line.content.size() == 0) continue;
    if (!(first && first_without_pretext) && pretext.size() != 0) {
      String prefix = pretext;
      prefix.convert(line.content.get_charset(), CON_NONE, 0);
      joined.append(prefix);
    }
    first = false;
    joined.append(line.content);
    // The blank is added after every kept line, the last included. "a\nb" gives "a b ".
    if (no_line_ends) {
      joined.append(String(" "));
    } else if (line.separator.size() != 0) {
      joined.append(line.separator);
    }
  }
  out = joined.to_string(false);
}

// Takes exactly two arguments, and a null text gives null. Flags leave the pretext empty, so no
// prefix is added. Here the first line also gets the pretext.
void bi_pretext(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (argc != 2) throw RuntimeError(kErrInvalidArgument);
  if (is_null_argument(Param(stack, 1))) {
    result->set_null();
    return;
  }
  const Variant& text = argument(stack, 1);
  if (text.tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  String pretext(0, Charset::ascii);
  long flags = 0;
  bool have_pretext = false;
  pretext_or_flags(argument(stack, 2), &pretext, &flags, &have_pretext);
  String out;
  pretext_qz(static_cast<String>(text), pretext, false, (flags & PRETEXT_TRIM_BLANKS) != 0,
             (flags & PRETEXT_TRIM_TABS) != 0, (flags & PRETEXT_SKIP_EMPTY) != 0, (flags & PRETEXT_NO_LINE_ENDS) != 0,
             out);
  result->set_string(out);
}

}  // namespace qzbase
