// grammar_actions.h - what the grammar's actions build with: the holders that take the objects and
// token slices of the grammar's values over (and release them for the parser's %destructor),
// token-slice lists, and the builders of operands, statements, options and records. The builders
// take every value they consume over before they allocate, so a failing action frees each value
// once. Only the generated parser (grammar.y) includes this.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frontend/parser.h"
#include "frontend/parser_interface.h"
#include "frontend/scanner.h"
#include "frontend/syntax_class.h"
#include "frontend/statements.h"

namespace qzbase::grammar {

using slices_t = scan_string_list_st;

// --- Locations ---------------------------------------------------------------------------------

inline document_location_st qz_span(const document_location_st& first, const document_location_st& last) {
  document_location_st r = first;
  r.end_char = last.end_char;
  r.end_byte = last.end_byte;
  r.end_line = last.end_line;
  r.end_column = last.end_column;
  return r;
}

inline document_location_st qz_at_end(const document_location_st& l) {
  document_location_st r = l;
  r.begin_char = l.end_char;
  r.begin_byte = l.end_byte;
  r.begin_line = l.end_line;
  r.begin_column = l.end_column;
  return r;
}

inline document_location_st qz_at_begin(const document_location_st& l) {
  document_location_st r = l;
  r.end_char = l.begin_char;
  r.end_byte = l.begin_byte;
  r.end_line = l.begin_line;
  r.end_column = l.begin_column;
  return r;
}

// A zero-width range at the first token of the scanner's range (zeros for an empty range).
document_location_st qz_first_location(Scanner* scanner);

// --- Events ------------------------------------------------------------------------------------

// Event 3: one syntax-colouring item (keyword, operator, constant or comment).
inline void qz_syntax(QzparseCallback callback, void* data, SyntaxClass syntax_class,
                      const document_location_st& location) {
  if (callback) callback(data, QZPARSE_EVENT_SYNTAX_CLASS, syntax_class, location);
}

// Event 0: a diagnostic that does not stop the parse; the pair holds the range twice.
inline void qz_diagnostic(QzparseCallback callback, void* data, const document_location_st& location) {
  if (!callback) return;
  document_location_st range[2] = {location, location};
  callback(data, QZPARSE_EVENT_DIAGNOSTIC, reinterpret_cast<intptr_t>(range), location);
}

// Event 3 as a builder's argument: a builder emits it once it holds the values it consumes.
struct syntax_event {
  QzparseCallback callback;
  void* data;
  SyntaxClass syntax_class;
  document_location_st location;
};
inline void qz_emit(std::initializer_list<syntax_event> events) {
  for (const syntax_event& e : events) qz_syntax(e.callback, e.data, e.syntax_class, e.location);
}

// An action that threw: report the range (event 0) and leave an error in the scanner. The
// exception itself goes no further. Callbacks must not throw; one that does counts as here.
void qz_action_failed(Scanner* scanner, QzparseCallback callback, void* data, const document_location_st& location,
                      uint32_t code) noexcept;

// --- Ownership ---------------------------------------------------------------------------------

// Bison hands an action its right-hand values as const. They are the action's to consume (the
// parser never reads them again), so the helpers take them as const and clear, through MUT, what
// moved out of them.
inline qzstype_st& MUT(const qzstype_st& v) { return const_cast<qzstype_st&>(v); }

using item_list_t = child_list<PathItem>;
using operand_list_t = owned_list<Operand>;
using macro_item_list_t = owned_list<MacroItem>;
using definition_list_t = definition_list;
using column_list_t = child_list<column_definition_st>;
using dll_parameter_list_t = std::list<external_parameter_st>;
using fragment_list_t = std::list<macro_item_st>;

// The integer a value carries in its object word (unsigned_integer, the keyword groups).
inline int64_t INT(const qzstype_st& v) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(v.object)); }

// The owner of a value's object of type T (an owned_list deletes its items with itself).
template <class T>
using owner_t = std::unique_ptr<T>;

// The object word as a T (operand values hold an Operand*).
template <class T>
T* object_as(const qzstype_st& v) noexcept {
  if constexpr (std::is_base_of_v<Operand, T>) {
    return static_cast<T*>(static_cast<Operand*>(v.object));
  } else {
    return static_cast<T*>(v.object);
  }
}

// The token slices of a value, taken over (the word is cleared).
inline std::unique_ptr<slices_t> take_slices(const qzstype_st& v) noexcept {
  std::unique_ptr<slices_t> slices(static_cast<slices_t*>(v.slices));
  MUT(v).slices = nullptr;
  return slices;
}

// Both words of a value whose object is a T, taken over: from here on the holder frees them,
// unless the action moves them on.
template <class T>
struct held {
  explicit held(const qzstype_st& v) noexcept : object(object_as<T>(v)), slices(take_slices(v)) {
    MUT(v).object = nullptr;
  }
  owner_t<T> object;
  std::unique_ptr<slices_t> slices;
};

// Releases a value whose object is a T (the parser's %destructor): both words are freed and cleared.
template <class T>
void qz_drop(const qzstype_st& v) noexcept {
  held<T> dropped(v);
}

// The same for a value that owns only its slices (its object word is empty or holds an integer).
inline void qz_drop_slices(const qzstype_st& v) noexcept { take_slices(v); }

// --- Values ------------------------------------------------------------------------------------

inline qzstype_st qz_value(void* object, slices_t* slices) {
  qzstype_st v;
  v.text = scan_string_st{nullptr, nullptr, nullptr, 0};
  v.object = object;
  v.slices = slices;
  return v;
}

inline qzstype_st qz_int_value(int64_t value, slices_t* slices) {
  return qz_value(reinterpret_cast<void*>(static_cast<intptr_t>(value)), slices);
}

// --- Token slices ------------------------------------------------------------------------------

// One piece of a slice list: a token text (an empty text adds nothing), or a whole slice list that
// moves over. A value's list is taken from the value when the piece is made, at the action's call,
// so it is freed with the piece if the builder throws before using it.
struct piece {
  // NOLINTNEXTLINE(google-explicit-constructor): implicit by design
  piece(const scan_string_st& text) : text(&text) {}
  // NOLINTNEXTLINE(google-explicit-constructor): a conversion by design
  piece(const qzstype_st& value) noexcept : text(nullptr), slices(take_slices(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): a conversion by design
  piece(std::unique_ptr<slices_t>&& list) noexcept : text(nullptr), slices(std::move(list)) {}
  const scan_string_st* text;
  mutable std::unique_ptr<slices_t> slices;
};

// Appends the pieces to `into` in order (a moved list is left empty).
void qz_append(slices_t* into, std::initializer_list<piece> pieces);

// A new slice list made of the pieces; the caller owns it.
std::unique_ptr<slices_t> qz_slices(std::initializer_list<piece> pieces);

// The text a slice list covers, joined. Slices that follow one
// another in one buffer and charset (the usual case) are taken as one piece of text.
String qz_text(const slices_t* s);

inline String qz_name(const scan_string_st& text) { return String::create_from_scan_string(text); }

// --- Building a node over held children --------------------------------------------------------

// The argument a node's constructor gets for a holder: the child, still held.
template <class T, class D>
T* pass(std::unique_ptr<T, D>& child) noexcept {
  return child.get();
}
template <class T>
T&& pass(T&& plain) noexcept {
  return std::forward<T>(plain);
}
// A held owned_list is passed by moving its entries out: the node's constructor takes them in
// without allocating, and the emptied list stays with its holder.
template <class T>
owned_list<T>&& pass(std::unique_ptr<owned_list<T>>& list) noexcept {
  return std::move(*list);
}
// After the constructor returned, the node owns the child.
template <class T, class D>
void settle(std::unique_ptr<T, D>& child) noexcept {
  static_cast<void>(child.release());
}
template <class T>
void settle(std::unique_ptr<owned_list<T>>&) noexcept {}
template <class T>
void settle(T&&) noexcept {}

// new Node(args...), where held children are passed as pointers and handed to the node once it is
// built. A constructor that throws takes nothing (operands.h), so the holders still free them.
template <class Node, class... A>
Node* qz_new(A&&... args) {
  Node* node = new Node(pass(args)...);
  (settle(args), ...);
  return node;
}

// --- Parts of a node named in an action ----------------------------------------------------------
//
// qz_node<Node>(parts...) builds a node from the action's values and plain arguments. Naming a part
// allocates nothing; the builder takes every value over before it allocates anything, so when it
// throws, each value is freed once, by its holder.

// The object of a value as a T; the value's token slices are dropped.
template <class T>
struct part_of {
  const qzstype_st* value;
};
template <class T>
part_of<T> of(const qzstype_st& value) noexcept {
  return {&value};
}

// The text a value's slices cover, as a String (the object word is left alone).
struct text_part {
  const qzstype_st* value;
};
inline text_part text_of(const qzstype_st& value) noexcept { return {&value}; }

// A name token as a String.
struct name_part {
  scan_string_st text;
};
inline name_part name_of(const scan_string_st& text) noexcept { return {text}; }

// A String the builder makes itself once the values are held.
struct literal_part {
  const char* text;
};
inline literal_part literal(const char* text) noexcept { return {text}; }

// An empty OperandList (qz_empty_list) the builder makes itself once the values are held.
struct empty_list_part {
  document_location_st location;
};
inline empty_list_part empty_list_at(const document_location_st& location) noexcept { return {location}; }

// A node the builder makes itself, new T(args...), once the values are held.
template <class T, class... A>
struct made_part {
  std::tuple<A...> args;
};
template <class T, class... A>
made_part<T, std::decay_t<A>...> made(A&&... args) {
  return {std::tuple<std::decay_t<A>...>(std::forward<A>(args)...)};
}

// Step one, which cannot throw: each value is taken over.
template <class T>
owner_t<T> take_part(const part_of<T>& part) noexcept {
  held<T> h(*part.value);
  return std::move(h.object);
}
inline std::unique_ptr<slices_t> take_part(const text_part& part) noexcept { return take_slices(*part.value); }
template <class P>
const P& take_part(const P& plain) noexcept {
  return plain;
}

// Step two, which may throw: names and texts become Strings and the builder's own nodes are made.
template <class T, class D>
std::unique_ptr<T, D>&& make_part(std::unique_ptr<T, D>& child) noexcept {
  return std::move(child);
}
inline String make_part(std::unique_ptr<slices_t>& text) { return qz_text(text.get()); }
inline String make_part(const name_part& name) { return qz_name(name.text); }
inline String make_part(const literal_part& literal) { return String(literal.text); }
inline OperandList* qz_empty_list(const document_location_st& location);
inline std::unique_ptr<OperandList> make_part(const empty_list_part& part) {
  return std::unique_ptr<OperandList>(qz_empty_list(part.location));
}
template <class T, class... A>
std::unique_ptr<T> make_part(const made_part<T, A...>& part) {
  return std::unique_ptr<T>(std::apply([](const A&... a) { return new T(a...); }, part.args));
}
template <class P>
const P& make_part(const P& plain) noexcept {
  return plain;
}

template <class T>
using made_t = std::decay_t<decltype(make_part(std::declval<T&>()))>;

// A node made of the parts, as a value without slices.
template <class Node, class... P>
qzstype_st qz_node(const P&... parts) {
  std::tuple<std::decay_t<decltype(take_part(parts))>...> taken{take_part(parts)...};
  return std::apply(
      [](auto&... t) {
        std::tuple<made_t<decltype(t)>...> ready{make_part(t)...};  // in order; each part owned
        return std::apply([](auto&... r) { return qz_value(qz_new<Node>(r...), nullptr); }, ready);
      },
      taken);
}

// --- Builders used by several actions ----------------------------------------------------------

// left OPERATOR right, with the operator tokens in between. Both operands move into the node.
template <class Node>
qzstype_st qz_binary(const document_location_st& location, const qzstype_st& left, std::initializer_list<piece> middle,
                     const qzstype_st& right) {
  held<Operand> l(left), r(right);
  qz_append(l.slices.get(), middle);
  qz_append(l.slices.get(), {std::move(r.slices)});
  Operand* node = qz_new<Node>(location, l.object, r.object);
  return qz_value(node, l.slices.release());
}

// A unary node over the operand, with the prefix tokens in front of its slices.
template <class Node>
qzstype_st qz_unary(const document_location_st& location, std::initializer_list<piece> prefix,
                    const qzstype_st& operand, std::initializer_list<piece> suffix = {}) {
  held<Operand> o(operand);
  std::unique_ptr<slices_t> s = qz_slices(prefix);
  qz_append(s.get(), {std::move(o.slices)});
  qz_append(s.get(), suffix);
  Operand* node = qz_new<Node>(location, o.object);
  return qz_value(node, s.release());
}

// `#`: a not over an equality, both at the comparison's range.
qzstype_st qz_not_equal(const document_location_st& location, const qzstype_st& left,
                        std::initializer_list<piece> middle, const qzstype_st& right);

// A slice-only value (its object word empty or a plain integer) with more tokens after its slices.
inline qzstype_st qz_extend(const qzstype_st& value, std::initializer_list<piece> pieces) {
  std::unique_ptr<slices_t> s = take_slices(value);
  qz_append(s.get(), pieces);
  return qz_value(value.object, s.release());
}

// The same object with tokens put around its slices ('+' operand, U32 'text', .5).
qzstype_st qz_wrap(std::initializer_list<piece> before, const qzstype_st& value, std::initializer_list<piece> after,
                   std::initializer_list<syntax_event> events = {});

// A U32 string constant: the string's text in UTF-32LE, with the keyword in front of its slices.
qzstype_st qz_utf32_string(std::initializer_list<piece> before, const qzstype_st& string,
                           std::initializer_list<syntax_event> events);

// A node made of plain arguments over the slices of a value whose object word holds nothing or a
// plain integer (an integer, decimal or empty date constant).
template <class Node, class... A>
qzstype_st qz_leaf(const qzstype_st& value, const A&... args) {
  std::unique_ptr<slices_t> s = take_slices(value);
  Operand* node = new Node(args...);
  return qz_value(node, s.release());
}

// A `Const<bool>` false standing for an omitted argument.
inline Operand* qz_omitted(const document_location_st& location) { return new Const<bool>(location, false); }

// The first entry of an expression or argument list.
qzstype_st qz_list_first(const qzstype_st& item);

// ',' [opt_blank item]: an omitted entry before the comma and, when given, the item after it (or
// a second omitted entry after the comma).
qzstype_st qz_list_comma(const document_location_st& comma, std::initializer_list<piece> tokens,
                         const qzstype_st* item);

// list opt_blank ',' [opt_blank item]: the item, or an omitted entry after the comma.
qzstype_st qz_list_append(const qzstype_st& list, const document_location_st& comma,
                          std::initializer_list<piece> tokens, const qzstype_st* item);

// An OperandList made of an item list.
qzstype_st qz_operand_list(const document_location_st& location, const qzstype_st& items);

// An empty OperandList (empty parentheses).
inline OperandList* qz_empty_list(const document_location_st& location) { return new OperandList(location); }

// name ( [arguments] ) as a Call; event 5.
qzstype_st qz_call(QzparseCallback callback, void* data, const document_location_st& location,
                   const scan_string_st& name, const document_location_st& parens, std::initializer_list<piece> tokens,
                   const qzstype_st* arguments);

// CAST(operand AS type): a Call named "CAST" with the operand and the type name; event 5.
qzstype_st qz_cast(QzparseCallback callback, void* data, const document_location_st& location,
                   std::initializer_list<piece> tokens, const qzstype_st& operand,
                   const document_location_st& arguments, const scan_string_st& type,
                   const document_location_st& type_location, std::initializer_list<syntax_event> events);

// A path item made from a name with an optional list (indexes or arguments); `empty_list` asks
// for an empty OperandList when no list is given.
template <class Item>
qzstype_st qz_named_item(const document_location_st& location, const scan_string_st& name,
                         std::initializer_list<piece> tokens, const qzstype_st* list, bool empty_list = false,
                         const document_location_st& parens = document_location_st{}) {
  owner_t<OperandList> operands(list ? held<OperandList>(*list).object.release() : nullptr);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  String text = qz_name(name);
  if (!list && empty_list) operands.reset(qz_empty_list(parens));
  PathItem* item = qz_new<Item>(location, text, operands);
  return qz_value(item, s.release());
}

// A NamePathItem from a name (also THIS and THISFORM).
qzstype_st qz_name_item(const document_location_st& location, const scan_string_st& name,
                        std::initializer_list<piece> tokens);

// An IndexPathItem over an expression list, with the tokens around it.
qzstype_st qz_index_item(const document_location_st& location, std::initializer_list<piece> tokens,
                         const qzstype_st& indexes);

// A VariableWithIndex: the variable, then the tokens and the index list.
qzstype_st qz_element(const document_location_st& location, const qzstype_st& variable,
                      std::initializer_list<piece> tokens, const qzstype_st& indexes);

// A VariableWithIndex over a plain variable made from the name (at name_location): the name's
// text, then the tokens and the index list.
qzstype_st qz_name_element(const document_location_st& location, const document_location_st& name_location,
                           const scan_string_st& name, std::initializer_list<piece> tokens, const qzstype_st& indexes);

// A VariableWithIndex over a memory variable (M.name, at variable_location) made from the name:
// the tokens (the whole text) and the index list; the events are emitted once the values are held.
qzstype_st qz_memvar_element(const document_location_st& location, const document_location_st& variable_location,
                             const scan_string_st& name, std::initializer_list<piece> tokens, const qzstype_st& indexes,
                             std::initializer_list<syntax_event> events);

// A single path item made into a list of items.
qzstype_st qz_item_list(const qzstype_st& item, std::initializer_list<piece> before);

// A list of items with one more item at its end, the tokens between them.
qzstype_st qz_list_then_item(const qzstype_st& list, std::initializer_list<piece> between, const qzstype_st& item);

// Two lists of items joined into the first, the tokens between them.
qzstype_st qz_list_then_list(const qzstype_st& first, std::initializer_list<piece> between, const qzstype_st& second);

// A Path over a root item (or a WithPathItem when root is null) and the items of a chain.
qzstype_st qz_path(const document_location_st& location, std::initializer_list<piece> before, const qzstype_st* root,
                   std::initializer_list<piece> between, const qzstype_st& chain, int32_t memvar);

// A Path rooted at the variable of a name (the root's text, at root_location): the root, the
// tokens between it and the chain, the items of the chain.
qzstype_st qz_name_path(const document_location_st& location, const document_location_st& root_location,
                        const scan_string_st& root, std::initializer_list<piece> between, const qzstype_st& chain);

// A Variable from a name; memvar for the M. form.
qzstype_st qz_variable(const document_location_st& location, const scan_string_st& name,
                       std::initializer_list<piece> tokens, uint32_t memvar,
                       std::initializer_list<syntax_event> events = {});

// A constant node over the slices of a literal.
inline qzstype_st qz_constant(Operand* node, std::unique_ptr<slices_t> slices) {
  return qz_value(node, slices.release());
}

// A date or datetime constant from its fields as written; a date that does not exist, or lies past
// the last day a date can hold, is reported (event 0) and the constant built all the same.
Operand* qz_date(QzparseCallback callback, void* data, const document_location_st& location, int64_t year,
                 int64_t month, int64_t day);

Operand* qz_datetime(QzparseCallback callback, void* data, const document_location_st& location, int64_t year,
                     int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// A string constant from the text between its delimiters (null: the empty string); the
// delimiters join the slices around the text.
qzstype_st qz_string(const document_location_st& location, const scan_string_st& open, const qzstype_st* text,
                     const scan_string_st& close);

// The start forms: hand the operand to the receiver (event 2, with the range of the parsed
// operand), who owns it from then on; with no callback it is not reported and is released here.
void qz_report_operand(QzparseCallback callback, void* data, const qzstype_st& operand,
                       const document_location_st& location);

// --- Statements, options and records -------------------------------------------------------------

// Statement values, options, option lists, declared-variable records and the other records of the
// statement grammar carry no token slices unless said otherwise (the slices word may be null).

// A plain value: a Statement* as the statement symbols carry it.
inline qzstype_st qz_statement_value(Statement* statement) { return qz_value(statement, nullptr); }

// A Const_String of the text a value's slices cover, at the location, over those slices; the
// value's object word is left alone.
qzstype_st qz_text_constant(const document_location_st& location, const qzstype_st& value);

// The same for a value that owns an operand: the operand is released once its text is taken.
qzstype_st qz_source_text(const document_location_st& location, const qzstype_st& value);

// A name as qz_source_text takes it, but a value in parentheses (`TAG (cTag)`) stays the operand,
// evaluated when the command runs.
qzstype_st qz_name_text(const document_location_st& location, const qzstype_st& value);

// A flag option.
qzstype_st qz_flag(const char* name, const document_location_st& location);

// A valued option; the operand moves into it.
qzstype_st qz_valued(const char* name, const document_location_st& location, const qzstype_st& operand);

// A new option list holding the option.
qzstype_st qz_options_first(QzparseCallback callback, void* data, const qzstype_st& option);

// The list plus the option (a repeated name is reported and the later option dropped).
qzstype_st qz_options_push(QzparseCallback callback, void* data, const qzstype_st& list, const qzstype_st& option);

// One option that a command action adds by itself: a flag when value is null, else the value's
// operand, or with as_text a Const_String of the text its slices cover; skipped when name is null.
// Two options may name the same value (the operand and its text).
struct named_value {
  const char* name;
  const qzstype_st* value;
  document_location_st location;
  bool as_text = false;
};

// A BasicCommand of the kind over the option list (a new empty one when list is null), with the
// named options pushed after the list's.
qzstype_st qz_command(QzparseCallback callback, void* data, const document_location_st& location, StatementTypes kind,
                      const qzstype_st* list, std::initializer_list<named_value> extra = {});

// Lists of owned records (declared names, column records): a new list, and the list plus an item.
template <class T>
qzstype_st qz_records_first(const qzstype_st& item) {
  held<T> record(item);
  std::unique_ptr<child_list<T>> list(new child_list<T>());
  list->push_back(std::move(record.object));
  return qz_value(list.release(), nullptr);
}

template <class T>
qzstype_st qz_records_push(const qzstype_st& list, const qzstype_st& item) {
  held<child_list<T>> records(list);
  held<T> record(item);
  records.object->push_back(std::move(record.object));
  return qz_value(records.object.release(), nullptr);
}

// A declared-variable record; a declared Variable is marked as a memory variable.
qzstype_st qz_definition(const qzstype_st& variable, const qzstype_st* dimensions, const qzstype_st* type);

// A column record of CREATE TABLE, CREATE CURSOR and ADD COLUMN.
qzstype_st qz_column(uint32_t type_code, const qzstype_st& name, const qzstype_st* width, const qzstype_st* decimals,
                     const qzstype_st& attributes);

// An empty option list.
inline qzstype_st qz_no_options() { return qz_value(new option_ptr_list(), nullptr); }

// A DECLARE parameter travels as an integer: the type code, plus 256 when passed by reference.
inline qzstype_st qz_dll_parameter(int64_t type, bool by_reference) {
  return qz_int_value(type + (by_reference ? 256 : 0), nullptr);
}

// The DECLARE parameter list: the parameter in front of the rest (null: a list of one).
qzstype_st qz_dll_parameters(int64_t parameter, const qzstype_st* rest);

// A macro fragment list: literal text ('S') and variable names ('V').
qzstype_st qz_fragment(const qzstype_st* list, uint32_t kind, const scan_string_st& text);

// The macro items of a line's fragments (Scanner::parse_macro_endl), reported as event 4; false
// when the line names no variable (out is then left alone).
bool qz_macro_line(QzparseCallback callback, void* data, const document_location_st& location,
                   const qzstype_st& fragments, qzstype_st* out);

// The start forms of statement lines: hand the statement (null for a NOTE line) to the receiver
// (event 1), who owns it from then on; with no callback it is released here.
void qz_report_statement(QzparseCallback callback, void* data, const qzstype_st& statement,
                         const document_location_st& location);

}  // namespace qzbase::grammar
