// words.cpp - words of a text (GETWORDCOUNT, GETWORDNUM) and digests of its bytes (HASH).
//
// A word is a non-empty run of text between occurrences of the delimiters; delimiters at either
// end or next to each other make no empty words. Without delimiters of its own a text is split at
// blanks, tabs and line ends (CR LF counting as one).
#include <atomic>
#include <cstring>
#include <limits>

#include "builtins/text_arguments.h"
#include "builtins/text_functions.h"
#include "values/checksum.h"
#include "values/string_internal.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

namespace {

// The predefined symbol __QZ__, which names the text hash among the HASH algorithms.
constexpr symbol_id_type kHashQz = 80;

// The digests by their predefined symbols.
struct Digest {
  symbol_id_type id;
  void (*function)(const String& s, unsigned char* out, size_t outsize);
  size_t size;
};
const Digest kDigests[] = {
    {85, sha256_string, 32},  // SHA2_256
    {86, sha384_string, 48},  // SHA2_384
    {87, sha512_string, 64},  // SHA2_512
    {88, sha1_string, 20},    // SHA1
    {89, md5_string, 16},     // MD5
};

// The scan state: the words seen so far, where the last delimiter ended, the word wanted (0: only
// count) and the word found.
struct WordScan {
  size_t count = 0;
  const char* last_end = nullptr;
  size_t wanted = 0;
  const char* word_begin = nullptr;
  const char* word_end = nullptr;
  bool found = false;

  // A run [begin, end) between delimiters; false once the wanted word is found.
  bool run(const char* begin, const char* end) {
    if (begin >= end) return true;
    ++count;
    if (count != wanted) return true;
    word_begin = begin;
    word_end = end;
    found = true;
    return false;
  }
};

bool count_words_callback(const String&, const char* hit_begin, const char* hit_end, size_t, size_t, size_t,
                          void* ctx) {
  auto* scan = static_cast<WordScan*>(ctx);
  bool go_on = scan->run(scan->last_end, hit_begin);
  scan->last_end = hit_end;
  return go_on;
}

// With wanted 0 the result is the number of words, otherwise the wanted word (a slice of text) or
// an empty text when there are fewer words.
void _getwordcount(const String& text, const const_string_st* delimiters, size_t count, Variant* result,
                   size_t wanted) {
  WordScan scan;
  scan.last_end = text.read();
  scan.wanted = wanted;
  size_t position = 0;
  text.scan(delimiters, count, position, count_words_callback, &scan);
  if (!scan.found) scan.run(scan.last_end, text.end());
  if (wanted == 0) {
    result->set_integer(static_cast<unsigned long>(scan.count));
  } else if (scan.found) {
    result->set_string(String(text, scan.word_begin, scan.word_end));
  } else {
    result->set_string(String(text, text.end(), text.end()));
  }
}

// The default delimiters, as UTF-8 texts: blank, tab, CR LF (twice: one delimiter), LF, CR.
constexpr char kDefaultText[] = " \t\r\n\n\r";
constexpr size_t kDefaultBegin[6] = {0, 1, 2, 2, 4, 5};
constexpr size_t kDefaultEnd[6] = {1, 2, 4, 4, 5, 6};

// The default delimiters re-coded as bytes of one single-byte code page: each character the one
// byte that decodes to it. Not `coded` when a character has no such byte or several: the scan
// then matches the UTF-8 delimiters by characters itself.
struct coded_defaults_st {
  bool coded = false;
  char bytes[sizeof kDefaultText - 1] = {};
};

coded_defaults_st* code_defaults(const sbcs_tables_st* t) {
  auto* d = new coded_defaults_st;
  for (size_t i = 0; i < sizeof d->bytes; ++i) {
    const auto c = static_cast<char32_t>(static_cast<unsigned char>(kDefaultText[i]));
    int found = -1;
    for (int b = 0; b < 256; ++b) {
      if (t->decode[b] != c) continue;
      if (found >= 0) return d;
      found = b;
    }
    if (found < 0) return d;
    d->bytes[i] = static_cast<char>(found);
  }
  d->coded = true;
  return d;
}

// The coded defaults of each single-byte code page, by the slot of its byte tables; made once,
// shared by every thread, never freed.
std::atomic<const coded_defaults_st*> coded_defaults_slots[kSbcsSlots];

const coded_defaults_st* coded_defaults(const Charset* cs) {
  const sbcs_tables_st* t = sbcs_tables(cs);
  if (t == nullptr) return nullptr;
  const size_t slot = (cs->csid() & 0xFFFF) * 2 + (cs->is_flagged() ? 1 : 0);
  std::atomic<const coded_defaults_st*>& at = coded_defaults_slots[slot];
  const coded_defaults_st* d = at.load(std::memory_order_acquire);
  if (d != nullptr) return d;
  coded_defaults_st* made = code_defaults(t);
  const coded_defaults_st* expected = nullptr;
  if (at.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread was first
  return expected;
}

// The word delimiters of argument n when it is given, else blanks, tabs and line ends. A text of
// a single-byte code page gets them in its own bytes, converted once per code page.
template <typename F>
void with_delimiters(VmStack* stack, size_t argc, size_t n, const Charset* text_charset, F use) {
  if (argc >= n) {
    const Variant* v = argument_value(stack, n);
    if (v->tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
    const_string_st only{v->string.read(), v->string.end(), v->string.get_charset()};
    use(&only, 1);
    return;
  }
  const char* text = kDefaultText;
  const Charset* cs = Charset::utf8;
  if (text_charset != cs) {
    const coded_defaults_st* d = coded_defaults(text_charset);
    if (d != nullptr && d->coded) {
      text = d->bytes;
      cs = text_charset;
    }
  }
  const_string_st defaults[6];
  for (size_t i = 0; i < 6; ++i) defaults[i] = const_string_st{text + kDefaultBegin[i], text + kDefaultEnd[i], cs};
  use(defaults, 6);
}

}  // namespace

// GETWORDCOUNT(text [, delimiters]).
void bi_getwordcount(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 1, 2, result)) return;
  const Variant* text = argument_value(stack, 1);
  if (text->tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  with_delimiters(stack, argc, 2, text->string.get_charset(), [&](const const_string_st* delimiters, size_t count) {
    _getwordcount(text->string, delimiters, count, result, 0);
  });
}

// GETWORDNUM(text, n [, delimiters]): the n-th word; an empty text for n below 1 or beyond the
// words. n beyond 32 bits is 39.
void bi_getwordnum(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 3, result)) return;
  const Variant* text = argument_value(stack, 1);
  if (text->tag != VT_STRING) throw RuntimeError(kErrInvalidArgument);
  int64_t n = integer_argument(stack, 2);
  if (n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min())
    throw RuntimeError(kErrNumericOverflow);
  if (n < 1) {
    result->set_string(String(0, Charset::ascii));
    return;
  }
  with_delimiters(stack, argc, 3, text->string.get_charset(), [&](const const_string_st* delimiters, size_t count) {
    _getwordcount(text->string, delimiters, count, result, static_cast<size_t>(n));
  });
}

// HASH(text, algorithm): the digest of the bytes of text as stored, as a binary text. The
// algorithm is one of the names MD5, SHA1, SHA2_256, SHA2_384, SHA2_512 (any case) or __QZ__, the
// 32-bit text hash of the code-point collation in four little-endian bytes; any other name is 11.
void bi_hash(VmStack* stack, size_t argc, Variant* result) {
  QZ_TRACE;
  if (null_result(stack, argc, 2, 2, result)) return;
  String text = text_argument(stack, 1);
  String name = text_argument(stack, 2);
  Symtable* symbols = stack->get_symtable();
  symbol_id_type id = 0;
  if (symbols == nullptr || !symbols->find(name, &id)) throw RuntimeError(kErrInvalidArgument);
  unsigned char digest[64];
  size_t size = 0;
  if (id == kHashQz) {
    uint32_t h = Collation::unicode_machine->hash(text.read(), text.end(), text.get_charset());
    std::memcpy(digest, &h, sizeof h);
    size = sizeof h;
  } else {
    const Digest* digest_of = nullptr;
    for (const Digest& d : kDigests) {
      if (d.id == id) digest_of = &d;
    }
    if (digest_of == nullptr) throw RuntimeError(kErrInvalidArgument);
    digest_of->function(text, digest, sizeof digest);
    size = digest_of->size;
  }
  result->set_string(String(reinterpret_cast<const char*>(digest), size, Charset::binary));
}

}  // namespace qzbase
