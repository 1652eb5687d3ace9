// The error table and the exported functions that turn error numbers into text.
#include "values/errors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qzbase {

namespace {

// The rows of QZ_ERROR_LIST (qzbase_errors.h), in its order, closed by a zero row.
#define QZ_ERROR_ROW(name, number, message, format) {number, message, format},
constexpr error_st error_table[] = {QZ_ERROR_LIST(QZ_ERROR_ROW){0, nullptr, nullptr}};
#undef QZ_ERROR_ROW

constexpr bool numbers_are_unique() {
  for (const error_st* a = error_table; a->message != nullptr; ++a)
    for (const error_st* b = a + 1; b->message != nullptr; ++b)
      if (a->code == b->code) return false;
  return true;
}
static_assert(numbers_are_unique(), "two rows of QZ_ERROR_LIST share a number");

constexpr int error_count = static_cast<int>(sizeof(error_table) / sizeof(error_table[0])) - 1;

constexpr size_t formatted_limit = 4095;

// Longest prefix of at most limit bytes that does not end inside a UTF-8 sequence.
size_t utf8_cut(const char* text, size_t size, size_t limit) {
  if (size <= limit) return size;
  size_t n = limit;
  // Step back over continuation bytes; the lead byte of the cut sequence goes too.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

void copy_error_text(const String& text, char* buffer, size_t size) {
  QZ_TRACE;
  if (size == 0 || buffer == nullptr) return;
  String t = text;
  t.convert(Charset::utf8, CON_NONE, 0);
  size_t n = utf8_cut(t.read(), t.size(), size - 1);
  std::memcpy(buffer, t.read(), n);
  buffer[n] = 0;
}

void throw_assert_failed() {
  QZ_TRACE;
  throw assert_failed_exception();
}

int find_error(int code, const error_st** row) {
  QZ_TRACE;
  for (const error_st* e = error_table; e->code != 0; ++e) {
    if (static_cast<int>(e->code) == code) {
      if (row) *row = e;
      return 0;
    }
  }
  return -1;
}

int get_list_of_errors(const error_st** rows) {
  QZ_TRACE;
  *rows = error_table;
  return error_count;
}

namespace {

// The messages as strings, made once for the UTF-8 character set they were made with: every raised
// error carries one, and sharing them spares an allocation per error. Character sets can be torn
// down and loaded again; a table made for another UTF-8 object is replaced then. Tables are never
// freed (a reader may still be copying from the one replaced).
struct message_table_st {
  const Charset* charset;
  String texts[error_count];
};

std::atomic<const message_table_st*> current_messages{nullptr};

const message_table_st* messages_for(const Charset* utf8) {
  const message_table_st* table = current_messages.load(std::memory_order_acquire);
  if (table != nullptr && table->charset == utf8) return table;
  static std::mutex lock;
  static auto* kept = new std::vector<const message_table_st*>();
  std::lock_guard<std::mutex> guard(lock);
  table = current_messages.load(std::memory_order_acquire);
  if (table != nullptr && table->charset == utf8) return table;
  auto fresh = std::make_unique<message_table_st>();
  fresh->charset = utf8;
  for (int i = 0; i < error_count; ++i) {
    fresh->texts[i] = String::fromBytes(error_table[i].message, std::strlen(error_table[i].message), utf8);
  }
  kept->push_back(fresh.get());
  table = fresh.release();
  current_messages.store(table, std::memory_order_release);
  return table;
}

}  // namespace

String error_message(int code) {
  QZ_TRACE;
  const error_st* row = nullptr;
  if (code == 0 || find_error(code, &row) != 0) return String(0, Charset::utf8);
  return messages_for(Charset::utf8)->texts[row - error_table];
}

String error_message_formatted(int code, const String& detail) {
  QZ_TRACE;
  const error_st* row = nullptr;
  if (code == 0 || find_error(code, &row) != 0) return String(0, Charset::utf8);
  if (row->format == nullptr) {
    return String::fromBytes(row->message, std::strlen(row->message), Charset::utf8);
  }
  String d = detail;
  d.convert(Charset::utf8, CON_NONE, 0);
  const char* fmt = row->format;
  const char* hole = std::strstr(fmt, "%s");
  std::string text(fmt, hole);
  // An embedded zero in the detail ends it, as it would in C text.
  text.append(d.read(), strnlen(d.read(), d.size()));
  text.append(hole + 2);
  size_t n = utf8_cut(text.data(), text.size(), formatted_limit);
  return String::fromBytes(text.data(), n, Charset::utf8);
}

RuntimeInterrupt::~RuntimeInterrupt() = default;
RuntimeQuit::~RuntimeQuit() = default;

RuntimeError::RuntimeError()
    : RuntimeInterrupt(INTERRUPT_ERROR), code(0), message(0, Charset::utf8), detail(0, Charset::utf8), handled(false) {
  QZ_TRACE;
}

RuntimeError::RuntimeError(int code)
    : RuntimeInterrupt(INTERRUPT_ERROR),
      code(code),
      message(error_message(code)),
      detail(0, Charset::utf8),
      handled(false) {
  QZ_TRACE;
}

RuntimeError::RuntimeError(int code, String detail)
    : RuntimeInterrupt(INTERRUPT_ERROR),
      code(code),
      message(error_message_formatted(code, detail)),
      detail(std::move(detail)),
      handled(false) {
  QZ_TRACE;
}

RuntimeError::RuntimeError(const RuntimeError& other)
    : RuntimeInterrupt(INTERRUPT_ERROR),
      code(other.code),
      message(other.message),
      detail(other.detail),
      handled(other.handled) {
  QZ_TRACE;
}

RuntimeError& RuntimeError::operator=(const RuntimeError& other) {
  QZ_TRACE;
  code = other.code;
  message = other.message;
  detail = other.detail;
  handled = other.handled;
  return *this;
}

RuntimeError::~RuntimeError() = default;

int TranslateError(int code, char* buffer, size_t size) {
  QZ_TRACE;
  copy_error_text(error_message(code), buffer, size);
  return 0;
}

int TranslateErrorEx(int code, const String& detail, char* buffer, size_t size) {
  QZ_TRACE;
  copy_error_text(error_message_formatted(code, detail), buffer, size);
  return 0;
}

}  // namespace qzbase
