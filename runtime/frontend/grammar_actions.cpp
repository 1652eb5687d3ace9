// grammar_actions.cpp - the builders the grammar's actions call (grammar_actions.h).
#include "frontend/grammar_actions.h"

#include <iterator>

#include "values/julian.h"

namespace qzbase::grammar {

namespace {

// Year, month and day as written, or false when a field cannot be one.
bool qz_date_fields(int64_t year, int64_t month, int64_t day, int* y, unsigned* m, unsigned* d) {
  // Each field must fit a non-negative int before the casts below, so that no value wraps. For
  // example, month -1 would otherwise become a huge unsigned month.
  if (year < 0 || year > 2147483647 || month < 0 || month > 2147483647 || day < 0 || day > 2147483647) return false;
  *y = static_cast<int>(year);
  *m = static_cast<unsigned>(month);
  *d = static_cast<unsigned>(day);
  return true;
}

// True when the day number gives back the fields as written.
bool qz_date_round_trip(date_st date, int year, unsigned month, unsigned day) {
  // Decoding the day number and comparing the fields rejects any input whose day number stands for
  // a different calendar date than the one written.
  int y = 0, m = 0, d = 0;
  unserial_julian_date(date, &y, &m, &d);
  // m is read back as an int, so it is cast to compare it with the unsigned field.
  return y == year && static_cast<unsigned>(m) == month && static_cast<unsigned>(d) == day;
}

}  // namespace

// Gives the start of the scanner's current token, or a default location when there is no scanner
// or no token is left.
document_location_st qz_first_location(Scanner* scanner) {
  QZ_TRACE;
  document_location_st r{};
  if (scanner && scanner->current != scanner->end) r = qz_at_begin(scanner->current->location);
  return r;
}

// Stores the error code and location on the scanner before the diagnostic is reported. Anything
// the report throws is swallowed, since an exception leaving this noexcept function would
// terminate the program.
void qz_action_failed(Scanner* scanner, QzparseCallback callback, void* data, const document_location_st& location,
                      uint32_t code) noexcept {
  QZ_TRACE;
  scanner->error_code = code;
  scanner->error_location = location;
  try {
    qz_diagnostic(callback, data, location);
  } catch (...) {
  }
}

// Pieces are added in order. A text piece is copied unless it is empty (size zero and begin equal
// to end). A slices piece is spliced, which moves its nodes and leaves the source list empty.
void qz_append(slices_t* into, std::initializer_list<piece> pieces) {
  QZ_TRACE;
  for (const piece& p : pieces) {
    if (p.text) {
      if (p.text->size != 0 || p.text->begin != p.text->end) into->push_back(*p.text);
    } else if (p.slices) {
      into->splice(into->end(), *p.slices);
    }
  }
}

std::unique_ptr<slices_t> qz_slices(std::initializer_list<piece> pieces) {
  QZ_TRACE;
  std::unique_ptr<slices_t> s(new slices_t());
  qz_append(s.get(), pieces);
  return s;
}

// When every slice starts where the previous one ended and shares the first slice's charset, a
// single scan string spanning them all is built. For example, [a,b) followed by [b,c) gives [a,c).
// Any gap or change of charset falls back to joining the slices.
String qz_text(const slices_t* s) {
  QZ_TRACE;
  if (!s || s->empty()) return String();
  const scan_string_st& first = s->front();
  const char* end = first.end;
  bool contiguous = true;
  for (auto it = std::next(s->begin()); it != s->end() && contiguous; ++it) {
    contiguous = it->begin == end && it->charset == first.charset;
    end = it->end;
  }
  // end has already moved past the gap here, but it is not used on this path.
  if (!contiguous) return Scanner::join_scan_strings(*s);
  return String::create_from_scan_string(
      scan_string_st{first.begin, end, first.charset, static_cast<size_t>(end - first.begin)});
}

// Builds an Eq node and wraps it in a Not node at the same location, so "a <> b" reads as NOT (a =
// b). The Eq node's slices pass to the result.
qzstype_st qz_not_equal(const document_location_st& location, const qzstype_st& left,
                        std::initializer_list<piece> middle, const qzstype_st& right) {
  QZ_TRACE;
  qzstype_st eq = qz_binary<Binary_Func_Eq>(location, left, middle, right);
  held<Operand> e(eq);
  Operand* node = qz_new<Unary_Func_Not>(location, e.object);
  return qz_value(node, e.slices.release());
}

// The value is taken over before the events are emitted. The slices come out in the order before,
// value, after, and the node itself is unchanged.
qzstype_st qz_wrap(std::initializer_list<piece> before, const qzstype_st& value, std::initializer_list<piece> after,
                   std::initializer_list<syntax_event> events) {
  QZ_TRACE;
  held<Operand> v(value);
  qz_emit(events);
  std::unique_ptr<slices_t> s = qz_slices(before);
  qz_append(s.get(), {std::move(v.slices)});
  qz_append(s.get(), after);
  return qz_value(v.object.release(), s.release());
}

// The wrapped value must be a Const_String. Its text is converted in place to UTF-32LE, and its
// slices keep the source text as written.
qzstype_st qz_utf32_string(std::initializer_list<piece> before, const qzstype_st& string,
                           std::initializer_list<syntax_event> events) {
  QZ_TRACE;
  held<Const_String> v(qz_wrap(before, string, {}, events));
  v.object->value.convert(Charset::utf32le, CON_NONE, 0);
  return qz_value(static_cast<Operand*>(v.object.release()), v.slices.release());
}

// Starts an operand list with a single entry; the item's slices become the list's slices.
qzstype_st qz_list_first(const qzstype_st& item) {
  QZ_TRACE;
  held<Operand> entry(item);
  std::unique_ptr<operand_list_t> list(new operand_list_t());
  list->push_back(std::move(entry.object));
  return qz_value(list.release(), entry.slices.release());
}

namespace {

// The entry a list rule adds: the item, or an omitted entry after the comma; the item's slices
// follow the tokens.
struct list_entry_st {
  // NOLINTNEXTLINE(google-explicit-constructor): the builders' argument
  list_entry_st(const qzstype_st* item) noexcept {
    // A null item stands for an entry that was omitted after a comma. operand then stays empty
    // until complete() fills it in.
    if (!item) return;
    held<Operand> h(*item);
    operand = std::move(h.object);
    slices = std::move(h.slices);
  }
  // Appends the comma-side tokens first and then the item's slices. An entry with no item gets an
  // omitted operand located at the end of the comma.
  void complete(slices_t* into, std::initializer_list<piece> tokens, const document_location_st& comma) {
    qz_append(into, tokens);
    qz_append(into, {std::move(slices)});
    if (!operand) operand.reset(qz_omitted(qz_at_end(comma)));
  }
  void push_to(operand_list_t* list) { list->push_back(std::move(operand)); }
  std::unique_ptr<Operand> operand;
  std::unique_ptr<slices_t> slices;
};

}  // namespace

// Builds a list that opens with a comma: an omitted entry at the start of the comma, then the
// item. So ",x" gives [omitted, x] and "," gives [omitted, omitted].
qzstype_st qz_list_comma(const document_location_st& comma, std::initializer_list<piece> tokens,
                         const qzstype_st* item) {
  QZ_TRACE;
  list_entry_st entry(item);
  std::unique_ptr<operand_list_t> list(new operand_list_t());
  std::unique_ptr<slices_t> s(new slices_t());
  std::unique_ptr<Operand> before(qz_omitted(qz_at_begin(comma)));
  entry.complete(s.get(), tokens, comma);
  list->push_back(std::move(before));
  entry.push_to(list.get());
  return qz_value(list.release(), s.release());
}

// Adds one entry to an existing list; its tokens and slices go after the list's own slices.
qzstype_st qz_list_append(const qzstype_st& list, const document_location_st& comma,
                          std::initializer_list<piece> tokens, const qzstype_st* item) {
  QZ_TRACE;
  held<operand_list_t> l(list);
  list_entry_st entry(item);
  entry.complete(l.slices.get(), tokens, comma);
  entry.push_to(l.object.get());
  return qz_value(l.object.release(), l.slices.release());
}

qzstype_st qz_operand_list(const document_location_st& location, const qzstype_st& items) {
  QZ_TRACE;
  held<operand_list_t> list(items);
  // The list's operands move into the node, so list.object is left holding nothing to free.
  Operand* node = qz_new<OperandList>(location, list.object);  // takes the operands over
  return qz_value(node, list.slices.release());
}

// Without arguments, an empty list located at the parentheses is used. The callback sees the Call
// pointer while the unique_ptr still owns it, and ownership then passes to the returned value.
qzstype_st qz_call(QzparseCallback callback, void* data, const document_location_st& location,
                   const scan_string_st& name, const document_location_st& parens, std::initializer_list<piece> tokens,
                   const qzstype_st* arguments) {
  QZ_TRACE;
  owner_t<OperandList> args(arguments ? held<OperandList>(*arguments).object.release() : nullptr);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  String text = qz_name(name);
  if (!args) args.reset(qz_empty_list(parens));
  std::unique_ptr<Call> call(qz_new<Call>(location, text, args));
  if (callback) callback(data, QZPARSE_EVENT_CALL, reinterpret_cast<intptr_t>(call.get()), location);
  return qz_value(call.release(), s.release());
}

// Builds a call of CAST with two arguments: the operand, then the type name as a string constant
// at type_location. The argument list is located at `arguments`, and the callback is told as for
// any call.
qzstype_st qz_cast(QzparseCallback callback, void* data, const document_location_st& location,
                   std::initializer_list<piece> tokens, const qzstype_st& operand,
                   const document_location_st& arguments, const scan_string_st& type,
                   const document_location_st& type_location, std::initializer_list<syntax_event> events) {
  QZ_TRACE;
  held<Operand> o(operand);
  qz_emit(events);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  std::unique_ptr<operand_list_t> list(new operand_list_t());
  list->push_back(std::move(o.object));
  list->push_back(std::make_unique<Const_String>(type_location, qz_name(type)));
  std::unique_ptr<OperandList> cast_arguments(qz_new<OperandList>(arguments, list));
  std::unique_ptr<Call> node(qz_new<Call>(location, String("CAST"), cast_arguments));
  if (callback) callback(data, QZPARSE_EVENT_CALL, reinterpret_cast<intptr_t>(node.get()), location);
  return qz_value(node.release(), s.release());
}

qzstype_st qz_name_item(const document_location_st& location, const scan_string_st& name,
                        std::initializer_list<piece> tokens) {
  QZ_TRACE;
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  // The path item's slices are only the tokens given; the name's own text is not included.
  PathItem* item = new NamePathItem(location, qz_name(name));
  return qz_value(item, s.release());
}

qzstype_st qz_index_item(const document_location_st& location, std::initializer_list<piece> tokens,
                         const qzstype_st& indexes) {
  QZ_TRACE;
  held<OperandList> list(indexes);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  PathItem* item = qz_new<IndexPathItem>(location, list.object);
  return qz_value(item, s.release());
}

// The index tokens go after the variable's slices, and the variable node moves into the
// VariableWithIndex.
qzstype_st qz_element(const document_location_st& location, const qzstype_st& variable,
                      std::initializer_list<piece> tokens, const qzstype_st& indexes) {
  QZ_TRACE;
  held<Operand> v(variable);
  held<OperandList> list(indexes);
  qz_append(v.slices.get(), tokens);
  Operand* node = qz_new<VariableWithIndex>(location, v.object, list.object);
  return qz_value(node, v.slices.release());
}

// The new variable is created with memvar 0. Its slices are the name followed by the index tokens.
qzstype_st qz_name_element(const document_location_st& location, const document_location_st& name_location,
                           const scan_string_st& name, std::initializer_list<piece> tokens, const qzstype_st& indexes) {
  QZ_TRACE;
  held<OperandList> list(indexes);
  std::unique_ptr<slices_t> s = qz_slices({name});
  qz_append(s.get(), tokens);
  owner_t<Operand> variable(new Variable(name_location, qz_name(name), 0));
  Operand* node = qz_new<VariableWithIndex>(location, variable, list.object);
  return qz_value(node, s.release());
}

// Unlike qz_name_element, the variable is created with memvar 1 and the slices hold only the given
// tokens, not the name.
qzstype_st qz_memvar_element(const document_location_st& location, const document_location_st& variable_location,
                             const scan_string_st& name, std::initializer_list<piece> tokens, const qzstype_st& indexes,
                             std::initializer_list<syntax_event> events) {
  QZ_TRACE;
  held<OperandList> list(indexes);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  qz_emit(events);
  owner_t<Operand> variable(new Variable(variable_location, qz_name(name), 1));
  Operand* node = qz_new<VariableWithIndex>(location, variable, list.object);
  return qz_value(node, s.release());
}

// Starts a path item list: the tokens before come first in the slices, then the item's slices.
qzstype_st qz_item_list(const qzstype_st& item, std::initializer_list<piece> before) {
  QZ_TRACE;
  held<PathItem> i(item);
  std::unique_ptr<slices_t> s = qz_slices(before);
  qz_append(s.get(), {std::move(i.slices)});
  std::unique_ptr<item_list_t> list(new item_list_t());
  list->push_back(std::move(i.object));
  return qz_value(list.release(), s.release());
}

// Adds one item to the end of the list, with the tokens between placed before the item's slices.
qzstype_st qz_list_then_item(const qzstype_st& list, std::initializer_list<piece> between, const qzstype_st& item) {
  QZ_TRACE;
  held<item_list_t> l(list);
  held<PathItem> i(item);
  qz_append(l.slices.get(), between);
  qz_append(l.slices.get(), {std::move(i.slices)});
  l.object->push_back(std::move(i.object));
  return qz_value(l.object.release(), l.slices.release());
}

// The second list's items are spliced onto the first. The first list and its slices carry the
// result, and the second list is left empty.
qzstype_st qz_list_then_list(const qzstype_st& first, std::initializer_list<piece> between, const qzstype_st& second) {
  QZ_TRACE;
  held<item_list_t> f(first);
  held<item_list_t> s(second);
  qz_append(f.slices.get(), between);
  qz_append(f.slices.get(), {std::move(s.slices)});
  f.object->splice(f.object->end(), *s.object);
  return qz_value(f.object.release(), f.slices.release());
}

// Slices are ordered before, root, between, chain. With no root, a WithPathItem at the start of
// the path is put first, so every Path begins with a root item.
qzstype_st qz_path(const document_location_st& location, std::initializer_list<piece> before, const qzstype_st* root,
                   std::initializer_list<piece> between, const qzstype_st& chain, int32_t memvar) {
  QZ_TRACE;
  std::unique_ptr<PathItem> first;
  std::unique_ptr<slices_t> first_slices;
  if (root) {
    held<PathItem> r(*root);
    first = std::move(r.object);
    first_slices = std::move(r.slices);
  }
  held<item_list_t> c(chain);
  std::unique_ptr<slices_t> s = qz_slices(before);
  qz_append(s.get(), {std::move(first_slices)});
  qz_append(s.get(), between);
  qz_append(s.get(), {std::move(c.slices)});
  if (!first) first.reset(new WithPathItem(qz_at_begin(location)));
  c.object->push_front(std::move(first));
  Operand* path = qz_new<Path>(location, c.object, memvar);
  return qz_value(path, s.release());
}

// The root name opens both the item chain and the slices, and the path is built with memvar 0.
qzstype_st qz_name_path(const document_location_st& location, const document_location_st& root_location,
                        const scan_string_st& root, std::initializer_list<piece> between, const qzstype_st& chain) {
  QZ_TRACE;
  held<item_list_t> c(chain);
  std::unique_ptr<slices_t> s = qz_slices({root});
  qz_append(s.get(), between);
  qz_append(s.get(), {std::move(c.slices)});
  std::unique_ptr<PathItem> first(new NamePathItem(root_location, qz_name(root)));
  c.object->push_front(std::move(first));
  Operand* path = qz_new<Path>(location, c.object, 0);
  return qz_value(path, s.release());
}

qzstype_st qz_variable(const document_location_st& location, const scan_string_st& name,
                       std::initializer_list<piece> tokens, uint32_t memvar,
                       std::initializer_list<syntax_event> events) {
  QZ_TRACE;
  qz_emit(events);
  std::unique_ptr<slices_t> s = qz_slices(tokens);
  // The node's slices hold only the given tokens; the events are emitted before the node is built.
  Operand* node = new Variable(location, qz_name(name), memvar);
  return qz_value(node, s.release());
}

Operand* qz_date(QzparseCallback callback, void* data, const document_location_st& location, int64_t year,
                 int64_t month, int64_t day) {
  QZ_TRACE;
  date_st date{};
  int y = 0;
  unsigned m = 0, d = 0;
  // The checks short-circuit in order: y, m and d are only set once the field check passes, and
  // the round trip runs only after the conversion has returned 0.
  bool valid = qz_date_fields(year, month, day, &y, &m, &d) && serial_julian_date(y, m, d, &date) == 0 &&
               qz_date_round_trip(date, y, m, d) && date.day <= kMaxDateDay;
  // An invalid date is reported, yet a constant is still returned, holding whatever the conversion
  // left in date.
  if (!valid) qz_diagnostic(callback, data, location);
  return new Const<date_st>(location, date);
}

Operand* qz_datetime(QzparseCallback callback, void* data, const document_location_st& location, int64_t year,
                     int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  QZ_TRACE;
  datetime_st datetime{};
  int y = 0;
  unsigned m = 0, d = 0;
  // The time fields must fit an unsigned 32-bit value before the casts. The round trip compares
  // only the date part of the result.
  bool valid = qz_date_fields(year, month, day, &y, &m, &d) && hour >= 0 && minute >= 0 && second >= 0 &&
               hour <= 0xFFFFFFFFll && minute <= 0xFFFFFFFFll && second <= 0xFFFFFFFFll &&
               serial_julian_date(y, m, d, static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                  static_cast<unsigned>(second), &datetime) == 0 &&
               qz_date_round_trip(date_st{datetime.day}, y, m, d) && datetime.day <= kMaxDateDay;
  if (!valid) qz_diagnostic(callback, data, location);
  return new Const<datetime_st>(location, datetime);
}

qzstype_st qz_string(const document_location_st& location, const scan_string_st& open, const qzstype_st* text,
                     const scan_string_st& close) {
  QZ_TRACE;
  // With no text between the quotes, the value is an empty string positioned at the end of the
  // opening quote. The slices are open, inside, close, in that order.
  std::unique_ptr<slices_t> inside(text ? take_slices(*text) : nullptr);
  String value = text ? qz_text(inside.get())
                      : String::create_from_scan_string(scan_string_st{open.end, open.end, open.charset, 0});
  std::unique_ptr<slices_t> s = qz_slices({open});
  qz_append(s.get(), {std::move(inside)});
  qz_append(s.get(), {close});
  Operand* node = new Const_String(location, value);
  return qz_value(node, s.release());
}

// The slices probe, when set, receives the operand's source text. Without a callback, the holder
// frees the operand; otherwise ownership passes to the callback.
void qz_report_operand(QzparseCallback callback, void* data, const qzstype_st& operand,
                       const document_location_st& location) {
  QZ_TRACE;
  held<Operand> result(operand);
  if (parser_slices_probe) parser_slices_probe(qz_text(result.slices.get()));
  if (!callback) return;  // released by the holder
  callback(data, QZPARSE_EVENT_OPERAND, reinterpret_cast<intptr_t>(result.object.release()), location);
}

qzstype_st qz_text_constant(const document_location_st& location, const qzstype_st& value) {
  QZ_TRACE;
  std::unique_ptr<slices_t> s = take_slices(value);
  // The constant's value is the text of the value's slices, and those slices stay with the new
  // node.
  Operand* node = new Const_String(location, qz_text(s.get()));
  return qz_value(node, s.release());
}

// The operand itself is dropped when the holder goes out of scope and replaced by a string
// constant of its source text; the slices move to the new node.
qzstype_st qz_source_text(const document_location_st& location, const qzstype_st& value) {
  QZ_TRACE;
  held<Operand> source(value);
  Operand* node = new Const_String(location, qz_text(source.slices.get()));
  return qz_value(node, source.slices.release());
}

// A parenthesized expression (UNARY_PRECEDENCE) is kept as an operand to evaluate; anything else
// becomes its source text.
qzstype_st qz_name_text(const document_location_st& location, const qzstype_st& value) {
  QZ_TRACE;
  const auto* operand = static_cast<const Operand*>(value.object);
  if (operand != nullptr && operand->kind == OPERAND_UNARY &&
      static_cast<const Unary_Func*>(operand)->op == UNARY_PRECEDENCE) {
    return value;
  }
  return qz_source_text(location, value);
}

// A bare option with no value; option values carry no slices.
qzstype_st qz_flag(const char* name, const document_location_st& location) {
  QZ_TRACE;
  return qz_value(new Option(String(name), location), nullptr);
}

// The option takes the operand over.
qzstype_st qz_valued(const char* name, const document_location_st& location, const qzstype_st& operand) {
  QZ_TRACE;
  held<Operand> value(operand);
  return qz_value(qz_new<Option>(String(name), location, value.object), nullptr);
}

// Starts an option list with one option, pushed with the callback and data so that the list's push
// logic sees it as well.
qzstype_st qz_options_first(QzparseCallback callback, void* data, const qzstype_st& option) {
  QZ_TRACE;
  held<Option> item(option);
  std::unique_ptr<option_ptr_list> list(new option_ptr_list());
  list->push(item.object.release(), callback, data);  // the list's from here on, even if it throws
  return qz_value(list.release(), nullptr);
}

// Adds one option to an existing list through the same push, which takes the option over.
qzstype_st qz_options_push(QzparseCallback callback, void* data, const qzstype_st& list, const qzstype_st& option) {
  QZ_TRACE;
  held<option_ptr_list> options(list);
  held<Option> item(option);
  options.object->push(item.object.release(), callback, data);
  return qz_value(options.object.release(), nullptr);
}

qzstype_st qz_command(QzparseCallback callback, void* data, const document_location_st& location, StatementTypes kind,
                      const qzstype_st* list, std::initializer_list<named_value> extra) {
  QZ_TRACE;
  // Every value is taken over first; a value named twice (an operand and its text) is taken once.
  constexpr size_t kMaxExtra = 4;
  // The extras are held in fixed arrays of kMaxExtra entries.
  QZ_ASSERT(extra.size() <= kMaxExtra);
  std::unique_ptr<option_ptr_list> options(list ? held<option_ptr_list>(*list).object.release() : nullptr);
  std::unique_ptr<Operand> operands[kMaxExtra];
  std::unique_ptr<slices_t> texts[kMaxExtra];
  const named_value* entries = extra.begin();
  for (size_t i = 0; i < extra.size(); ++i) {
    // The inner search always stops at index i at the latest, because entries[i] matches itself.
    if (!entries[i].value) continue;
    size_t first = 0;
    while (entries[first].value != entries[i].value) ++first;
    // Only the first entry naming a value takes it over. For example, with ("x", v) and ("x_text",
    // v, as_text), entry 0 holds v's operand and slices, and entry 1 later reads from index 0.
    if (first != i) continue;
    held<Operand> value(*entries[i].value);
    operands[i] = std::move(value.object);
    texts[i] = std::move(value.slices);
  }
  // Without an option list, an empty one is made, so the extras below can always be pushed.
  if (!options) options.reset(new option_ptr_list());
  std::unique_ptr<BasicCommand> command(qz_new<BasicCommand>(location, kind, options));
  for (size_t i = 0; i < extra.size(); ++i) {
    const named_value& e = entries[i];
    // An entry without a name adds no option; a value it took over is freed with the arrays.
    if (!e.name) continue;
    size_t first = 0;
    while (e.value && entries[first].value != e.value) ++first;
    Option* option = nullptr;
    if (!e.value) {
      option = new Option(String(e.name), e.location);
    } else if (e.as_text) {
      // A text option is built from the source text of the first entry that holds the same value,
      // not from the operand.
      std::unique_ptr<Operand> text(new Const_String(e.location, qz_text(texts[first].get())));
      option = qz_new<Option>(String(e.name), e.location, text);
    } else {
      option = qz_new<Option>(String(e.name), e.location, operands[first]);
    }
    command->options->push(option, callback, data);
  }
  return qz_statement_value(command.release());
}

// When the declared operand is a plain variable, it is marked memvar 1. The bounds and the type
// clause are optional.
qzstype_st qz_definition(const qzstype_st& variable, const qzstype_st* dimensions, const qzstype_st* type) {
  QZ_TRACE;
  held<Operand> declared(variable);
  owner_t<OperandList> bounds(dimensions ? held<OperandList>(*dimensions).object.release() : nullptr);
  owner_t<named_operand_st> clause(type ? held<named_operand_st>(*type).object.release() : nullptr);
  if (declared.object->kind == OPERAND_VARIABLE) static_cast<Variable*>(declared.object.get())->memvar = 1;
  return qz_value(qz_new<Definition>(declared.object, bounds, clause), nullptr);
}

// The width and decimals are optional; the name, size, scale and attribute options move into the
// new node.
qzstype_st qz_column(uint32_t type_code, const qzstype_st& name, const qzstype_st* width, const qzstype_st* decimals,
                     const qzstype_st& attributes) {
  QZ_TRACE;
  held<Operand> column_name(name);
  held<option_ptr_list> options(attributes);
  owner_t<Operand> size(width ? held<Operand>(*width).object.release() : nullptr);
  owner_t<Operand> scale(decimals ? held<Operand>(*decimals).object.release() : nullptr);
  return qz_value(qz_new<column_definition_st>(type_code, column_name.object, size, scale, options.object), nullptr);
}

qzstype_st qz_dll_parameters(int64_t parameter, const qzstype_st* rest) {
  QZ_TRACE;
  owner_t<dll_parameter_list_t> list(rest ? held<dll_parameter_list_t>(*rest).object.release()
                                          : new dll_parameter_list_t());
  // The low 8 bits of parameter give the first field and the next 8 bits the second. The entry
  // goes in front of rest.
  list->push_front(
      external_parameter_st{static_cast<uint32_t>(parameter & 255), static_cast<uint8_t>(parameter >> 8), {0, 0, 0}});
  return qz_value(list.release(), nullptr);
}

// Appends one fragment, starting a new list when there is none.
qzstype_st qz_fragment(const qzstype_st* list, uint32_t kind, const scan_string_st& text) {
  QZ_TRACE;
  owner_t<fragment_list_t> fragments(list ? held<fragment_list_t>(*list).object.release() : new fragment_list_t());
  fragments->push_back(macro_item_st{kind, text});
  return qz_value(fragments.release(), nullptr);
}

// When parse_macro_endl reports an error, false is returned, *out is left untouched and the items
// are freed. On success the callback is told with a payload of 0.
bool qz_macro_line(QzparseCallback callback, void* data, const document_location_st& location,
                   const qzstype_st& fragments, qzstype_st* out) {
  QZ_TRACE;
  held<fragment_list_t> line(fragments);
  std::unique_ptr<macro_item_list_t> items(new macro_item_list_t());
  if (Scanner::parse_macro_endl(location, line.object.get(), items.get()) != 0) return false;
  if (callback) callback(data, QZPARSE_EVENT_MACRO_LINE, 0, location);
  *out = qz_value(items.release(), nullptr);
  return true;
}

// Without a callback, the holder frees the statement; otherwise ownership passes to the callback.
void qz_report_statement(QzparseCallback callback, void* data, const qzstype_st& statement,
                         const document_location_st& location) {
  QZ_TRACE;
  held<Statement> result(statement);
  if (!callback) return;  // released by the holder
  callback(data, QZPARSE_EVENT_STATEMENT, reinterpret_cast<intptr_t>(result.object.release()), location);
}

}  // namespace qzbase::grammar
