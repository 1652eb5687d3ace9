// string_ops.cpp - the text operations on String: scanning for needles, strstr,
// replacing, splitting, trimming, case mapping, comparing under a collation, character search,
// conversion to standard strings, identifiers and hexadecimal rendering.
//
// Positions and counts are characters of the searched string's charset (scan reports character
// positions). Binary text is never sent through the UTF-16 pivot, which cannot
// carry it: strmultitran copies a binary side byte for byte, and upper/lower map binary text byte
// for byte.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "values/charset.h"
#include "values/charset_registry.h"
#include "values/collation.h"
#include "values/string_internal.h"

namespace qzbase {

namespace {

// One unit of min_bytes bytes per character (the fixed-width fast path of scan).
inline bool fixed_width(const Charset* cs) { return cs->is_fixed_width(); }

// A needle decoded once into code points.
struct Needle {
  const char* begin;
  const char* end;
  const Charset* cs;
  std::u32string cps;
};

// UTF-8 text without a malformed sequence and without U+FFFD: a byte match of such a needle in
// UTF-8 text is exactly a code-point match at a character boundary.
bool clean_utf8(const char* p, const char* end, const Charset* cs) {
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    if (cs->next(&p, end) == 0xFFFD) return false;
  }
  return true;
}

// The needles re-encoded as bytes of the single-byte charset cs (into *bytes, sliced by *coded);
// false when a needle character has no byte or several bytes decoding to it, or when no needle
// has a character.
bool needles_as_bytes(const const_string_st* needles, size_t n, const Charset* cs, std::vector<const_string_st>* coded,
                      std::string* bytes) {
  const sbcs_tables_st* t = sbcs_tables(cs);
  if (t == nullptr) return false;
  std::vector<size_t> ends;
  for (size_t i = 0; i < n; ++i) {
    const char* q = needles[i].begin;
    while (q < needles[i].end) {
      char32_t c = needles[i].charset->next(&q, needles[i].end);
      int found = -1;
      for (int b = 0; b < 256; ++b) {
        if (t->decode[b] != c) continue;
        if (found >= 0) return false;
        found = b;
      }
      if (found < 0) return false;
      bytes->push_back(static_cast<char>(found));
    }
    ends.push_back(bytes->size());
  }
  if (bytes->empty()) return false;
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    coded->push_back(const_string_st{bytes->data() + from, bytes->data() + ends[i], cs});
    from = ends[i];
  }
  return true;
}

// The high bit of each byte of x that is zero, and no other bit.
inline uint64_t zero_bytes(uint64_t x) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((x & low7) + low7) | x | low7);
}

// Whether n bytes at a and b are the same; short runs without a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 8) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first occurrence of the len bytes at needle (len >= 1) in [p, end), or null. Longer
// needles are looked for by their first two bytes, eight positions a step, and each candidate
// is checked whole.
const char* find_bytes(const char* p, const char* end, const char* needle, size_t len) {
  if (len > static_cast<size_t>(end - p)) return nullptr;
  if (len == 1) return static_cast<const char*>(std::memchr(p, *needle, static_cast<size_t>(end - p)));
  constexpr uint64_t ones = 0x0101010101010101ULL;
  const uint64_t first = ones * static_cast<unsigned char>(needle[0]);
  const uint64_t second = ones * static_cast<unsigned char>(needle[1]);
  const char* last = end - len;  // the last position a hit may start at
  // Eight candidate positions p .. p + 7 read nine bytes.
  while (p + 8 <= last) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + 1, 8);
    uint64_t m = zero_bytes(x ^ first) & zero_bytes(y ^ second);
    while (m != 0) {
      const char* c = p + (__builtin_ctzll(m) >> 3);
      if (same_bytes(c + 2, needle + 2, len - 2)) return c;
      m &= m - 1;
    }
    p += 8;
  }
  for (; p <= last; ++p) {
    if (p[0] == needle[0] && std::memcmp(p + 1, needle + 1, len - 1) == 0) return p;
  }
  return nullptr;
}

// The hits of one scan, each passed to the callback and counted.
struct scan_report_st {
  const String& s;
  String::scan_callback cb;
  void* ctx;
  bool single;
  const size_t& char_pos;
  int hits = 0;
  bool operator()(const char* hb, const char* he, size_t index, size_t hit_chars) {
    ++hits;
    return cb(s, hb, he, char_pos, single ? 1 : index, hit_chars, ctx);
  }
};

// 1a. One needle in a single-byte text: its hits by find_bytes.
template <bool Count>
void scan_one_needle(const char* text, const char* end, const const_string_st& needle, size_t& char_pos,
                     scan_report_st& report) {
  const char* nb = needle.begin;
  const size_t len = static_cast<size_t>(needle.end - nb);
  if (len == 0) return;
  const char* p = text;
  while (p < end) {
    const char* hit = find_bytes(p, end, nb, len);
    if (hit == nullptr) {
      if (Count) char_pos += static_cast<size_t>(end - p);
      break;
    }
    if (Count) char_pos += static_cast<size_t>(hit - p);
    const bool go_on = report(hit, hit + len, 0, len);
    p = hit + len;
    if (Count) char_pos += len;
    if (!go_on) break;
  }
}

// 1b. Several needles in a single-byte text: a byte map of the needles' first bytes lets the scan
// skip with one test per byte.
template <bool Count>
void scan_byte_needles(const char* text, const char* end, const const_string_st* needles, size_t n, size_t& char_pos,
                       scan_report_st& report) {
  bool first[256] = {};
  bool any = false;
  for (size_t i = 0; i < n; ++i)
    if (needles[i].end > needles[i].begin) {
      first[static_cast<unsigned char>(*needles[i].begin)] = true;
      any = true;
    }
  if (!any) return;
  const char* p = text;
  bool stop = false;
  while (p < end && !stop) {
    if (!first[static_cast<unsigned char>(*p)]) {
      ++p;
      if (Count) ++char_pos;
      continue;
    }
    size_t matched = n;
    for (size_t i = 0; i < n; ++i) {
      size_t len = static_cast<size_t>(needles[i].end - needles[i].begin);
      if (len == 0 || len > static_cast<size_t>(end - p)) continue;
      if (std::memcmp(p, needles[i].begin, len) == 0) {
        matched = i;
        break;
      }
    }
    if (matched == n) {
      ++p;
      if (Count) ++char_pos;
      continue;
    }
    size_t len = static_cast<size_t>(needles[matched].end - needles[matched].begin);
    if (!report(p, p + len, matched, len)) stop = true;
    p += len;
    if (Count) char_pos += len;
  }
}

// 1c. Needles in a text of units of w bytes (w > 1): compared unit-aligned.
template <bool Count>
void scan_wide_units(const char* text, const char* end, size_t w, const const_string_st* needles, size_t n,
                     size_t& char_pos, scan_report_st& report) {
  const char* p = text;
  bool stop = false;
  while (p + w <= end && !stop) {
    size_t matched = n;
    for (size_t i = 0; i < n; ++i) {
      size_t len = static_cast<size_t>(needles[i].end - needles[i].begin) / w * w;
      if (len == 0 || len > static_cast<size_t>(end - p)) continue;
      if (std::memcmp(p, needles[i].begin, len) == 0) {
        matched = i;
        break;
      }
    }
    if (matched == n) {
      p += w;
      if (Count) ++char_pos;
      continue;
    }
    size_t len = static_cast<size_t>(needles[matched].end - needles[matched].begin) / w * w;
    if (!report(p, p + len, matched, len / w)) stop = true;
    p += len;
    if (Count) char_pos += len / w;
  }
}

// 2. UTF-8 text and needles in the same charset, every needle well formed without U+FFFD: byte
//    matching is code-point matching (a needle's first byte is never a trail byte, so a byte match
//    starts at a character boundary). The characters skipped are counted by decoding them. False
//    when a needle is not clean: the scan is then left to the general path.
template <bool Count>
bool scan_utf8(const char* text, const char* end, const Charset* cs, const const_string_st* needles, size_t n,
               size_t& char_pos, scan_report_st& report) {
  bool clean = true;
  bool first[256] = {};
  bool any = false;
  for (size_t i = 0; i < n && clean; ++i) {
    if (!clean_utf8(needles[i].begin, needles[i].end, cs)) clean = false;
    if (needles[i].end > needles[i].begin) {
      first[static_cast<unsigned char>(*needles[i].begin)] = true;
      any = true;
    }
  }
  if (!clean) return false;
  if (!any) return true;
  const char* p = text;
  const char* counted = text;  // characters before `counted` are in char_pos
  bool stop = false;
  while (p < end && !stop) {
    if (n == 1) {
      // One needle: straight to its next hit.
      const char* hit = find_bytes(p, end, needles[0].begin, static_cast<size_t>(needles[0].end - needles[0].begin));
      if (hit == nullptr) break;
      p = hit;
    } else if (!first[static_cast<unsigned char>(*p)]) {
      ++p;
      continue;
    }
    size_t matched = n;
    for (size_t i = 0; i < n; ++i) {
      size_t len = static_cast<size_t>(needles[i].end - needles[i].begin);
      if (len == 0 || len > static_cast<size_t>(end - p)) continue;
      if (std::memcmp(p, needles[i].begin, len) == 0) {
        matched = i;
        break;
      }
    }
    if (matched == n) {
      ++p;
      continue;
    }
    size_t len = static_cast<size_t>(needles[matched].end - needles[matched].begin);
    if (Count) {
      char_pos += cs->count_chars(counted, p);
    }
    size_t hit_chars = cs->count_chars(p, p + len);
    if (!report(p, p + len, matched, hit_chars)) stop = true;
    p += len;
    if (Count) char_pos += hit_chars;
    counted = p;
  }
  if (Count && !stop && counted < end) char_pos += cs->count_chars(counted, end);
  return true;
}

// 3. General path: decode text and needles with their own charsets, compare code points.
template <bool Count>
void scan_decoded(const char* text, const char* end, const Charset* cs, const const_string_st* needles, size_t n,
                  size_t& char_pos, scan_report_st& report) {
  std::vector<Needle> ns(n);
  for (size_t i = 0; i < n; ++i) {
    ns[i].begin = needles[i].begin;
    ns[i].end = needles[i].end;
    ns[i].cs = needles[i].charset;
    const char* q = needles[i].begin;
    while (q < needles[i].end) ns[i].cps.push_back(needles[i].charset->next(&q, needles[i].end));
  }
  const char* p = text;
  while (p < end) {
    const char* after_first = p;
    char32_t c0 = cs->next(&after_first, end);
    size_t matched = n;
    const char* hit_end = nullptr;
    for (size_t i = 0; i < n; ++i) {
      const std::u32string& cps = ns[i].cps;
      if (cps.empty() || cps[0] != c0) continue;
      const char* q = after_first;
      size_t k = 1;
      while (k < cps.size() && q < end && cs->next(&q, end) == cps[k]) ++k;
      // k counts the characters matched; a mismatch or the end of the text stops it short.
      if (k == cps.size()) {
        matched = i;
        hit_end = q;
        break;
      }
    }
    if (matched == n) {
      p = after_first;
      if (Count) ++char_pos;
      continue;
    }
    size_t hit_chars = ns[matched].cps.size();
    bool go_on = report(p, hit_end, matched, hit_chars);
    p = hit_end;
    if (Count) char_pos += hit_chars;
    if (!go_on) break;
  }
}

// The needle scan over [data, end) of s. Count: whether char_pos is maintained (the
// internal users that do not read it skip the counting).
template <bool Count>
int scan_impl(const String& s, const const_string_st* needles, size_t n, size_t& char_pos, String::scan_callback cb,
              void* ctx, bool single) {
  const char* text = s.read();
  const char* end = s.end();
  const Charset* cs = s.get_charset();
  if (n == 0 || text == end) return 0;
  scan_report_st report{s, cb, ctx, single, char_pos};

  bool same = true;
  for (size_t i = 0; i < n; ++i)
    if (needles[i].charset != cs) same = false;

  // 0. Single-byte text, needles in other charsets: when each needle character is the decoding of
  //    exactly one byte of the text's charset, matching those bytes is matching the characters.
  if (!same && is_single_byte_charset(cs)) {
    std::vector<const_string_st> coded;
    std::string bytes;
    if (needles_as_bytes(needles, n, cs, &coded, &bytes))
      return scan_impl<Count>(s, coded.data(), n, char_pos, cb, ctx, single);
  }
  // 1. Fixed width, every needle in the same charset object: compare units directly.
  if (same && fixed_width(cs)) {
    const size_t w = cs->min_bytes();
    if (w == 1 && n == 1) {
      scan_one_needle<Count>(text, end, needles[0], char_pos, report);
    } else if (w == 1) {
      scan_byte_needles<Count>(text, end, needles, n, char_pos, report);
    } else {
      scan_wide_units<Count>(text, end, w, needles, n, char_pos, report);
    }
    return report.hits;
  }
  // 2. UTF-8 text and needles in the same charset, compared as bytes where that is exact.
  if (same && is_utf8_charset(cs) && scan_utf8<Count>(text, end, cs, needles, n, char_pos, report)) {
    return report.hits;
  }
  // 3. Anything else, character by character.
  scan_decoded<Count>(text, end, cs, needles, n, char_pos, report);
  return report.hits;
}

// Bytes the text [b, e) in cs takes in target with recovery 0; a binary side or the same charset
// counts the bytes as they are.
size_t size_in(const char* b, const char* e, const Charset* cs, const Charset* target) {
  if (cs == target || is_binary_charset(cs) || is_binary_charset(target)) return static_cast<size_t>(e - b);
  size_t out = 0;
  cs->calculate(b, e, target, &out, 0);
  return out;
}

// Writes [b, e) in cs into [*dst, dst_end) in target (recovery 0); raw when either side is binary
// or the charsets are the same.
void write_in(const char* b, const char* e, const Charset* cs, const Charset* target, char** dst, const char* dst_end) {
  if (cs == target || is_binary_charset(cs) || is_binary_charset(target)) {
    size_t len = static_cast<size_t>(e - b);
    size_t room = static_cast<size_t>(dst_end - *dst);
    if (len > room) len = room;
    if (len) std::memcpy(*dst, b, len);
    *dst += len;
    return;
  }
  cs->convert(&b, e, dst, dst_end, target, 0);
}

inline bool is_blank(char32_t c) { return u_isblank(static_cast<UChar32>(c)) != 0; }
inline bool is_white(char32_t c) { return u_isspace(static_cast<UChar32>(c)) != 0; }

char32_t fold_ci(char32_t c) { return static_cast<char32_t>(u_tolower(u_toupper(static_cast<UChar32>(c)))); }

// Every character decoded, mapped and the result encoded back into the text's charset
// (recovery 0: a character the charset lacks becomes its substitute).
template <bool Upper>
String case_map_general(const String& s) {
  const Charset* cs = s.get_charset();
  size_t n = s.length();
  String u32(n * 4, Charset::utf32le);
  char* w = n ? u32.write() : nullptr;
  const char* p = s.read();
  const char* e = s.end();
  size_t i = 0;
  while (p < e && i < n) {
    char32_t c = cs->next(&p, e);
    auto m = static_cast<char32_t>(Upper ? u_toupper(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c)));
    std::memcpy(w + 4 * i, &m, 4);
    ++i;
  }
  u32.resize(i * 4);
  u32.convert(cs, CON_NONE, 0);
  return u32;
}

// The UTF-16 units of code point c at *out; the number written.
size_t utf16_units(char32_t c, char16_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return 2;
}

// byte_case_table (below) for a table-driven code page, with the code page's own coders: each byte
// decoded, mapped and encoded again, one at a time and all 256 in one go, as the general mapping
// does through UTF-32 (whose decoding takes ICU's converter). 1 or 0 as byte_case_table answers;
// -1 where the code page is another kind or its encoder reports anything but success, which the
// general mapping then decides.
template <bool Upper>
int byte_case_table_direct(const Charset* cs, uint8_t* table) {
  if (dynamic_cast<const Manual_SBCSCharset*>(cs) == nullptr) return -1;
  char16_t all_units[2 * 256];
  size_t all_count = 0;
  bool one_byte_each = true;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const char* p = &byte;
    const char32_t c = cs->next(&p, p + 1);
    const auto m =
        static_cast<char32_t>(Upper ? u_toupper(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c)));
    char16_t units[2];
    const size_t count = utf16_units(m, units);
    std::memcpy(all_units + all_count, units, count * sizeof(char16_t));
    all_count += count;
    const char16_t* src = units;
    char out[8] = {};
    char* dst = out;
    if (cs->in(&src, units + count, &dst, out + sizeof out, 0) != 0 || src != units + count) return -1;
    if (dst - out != 1) one_byte_each = false;
    table[b] = static_cast<uint8_t>(out[0]);
  }
  if (!one_byte_each) return 0;
  const char16_t* src = all_units;
  char whole[2 * 256 * 4];
  char* dst = whole;
  if (cs->in(&src, all_units + all_count, &dst, whole + sizeof whole, 0) != 0 || src != all_units + all_count)
    return -1;
  return dst - whole == 256 && std::memcmp(whole, table, 256) == 0 ? 1 : 0;
}

// The general case mapping of every byte, one at a time and as one text of all 256 bytes; false
// unless each byte gives exactly one byte and the whole text gives the same bytes.
template <bool Upper>
bool byte_case_table(const Charset* cs, uint8_t* table) {
  if (fast_paths_on()) {
    const int direct = byte_case_table_direct<Upper>(cs, table);
    if (direct >= 0) return direct == 1;
  }
  char all[256];
  for (int b = 0; b < 256; ++b) {
    all[b] = static_cast<char>(b);
    String one = case_map_general<Upper>(String(&all[b], 1, cs));
    if (one.size() != 1) return false;
    table[b] = static_cast<uint8_t>(*one.read());
  }
  String whole = case_map_general<Upper>(String(all, sizeof all, cs));
  return whole.size() == 256 && std::memcmp(whole.read(), table, 256) == 0;
}

// True when ASCII text converts between cs and UTF-8 (recovery 1) byte for byte, both ways. UTF-8
// is ASCII's own bytes and the conversions pivot through UTF-16: so the ASCII bytes must decode in
// cs as U+0000 .. U+007F and those units encode in cs as the same bytes. Asked of cs's own
// decoder and encoder, which for the table-driven code pages opens no ICU converter.
bool ascii_converts_as_itself(const Charset* cs) {
  constexpr size_t kAscii = 128;
  char ascii[kAscii];
  for (size_t b = 0; b < kAscii; ++b) ascii[b] = static_cast<char>(b);
  char16_t units[kAscii + 8];
  const char* src = ascii;
  char16_t* unit = units;
  if (cs->out(&src, ascii + kAscii, &unit, units + kAscii + 8) != 0 || src != ascii + kAscii ||
      unit != units + kAscii) {
    return false;
  }
  for (size_t b = 0; b < kAscii; ++b) {
    if (units[b] != static_cast<char16_t>(b)) return false;
  }
  char back[kAscii + 8];
  const char16_t* from = units;
  char* dst = back;
  if (cs->in(&from, units + kAscii, &dst, back + kAscii + 8, 1) != 0 || from != units + kAscii ||
      dst != back + kAscii) {
    return false;
  }
  return std::memcmp(back, ascii, kAscii) == 0;
}

// True when the eight bytes at p are all ASCII.
inline bool ascii_word(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return (x & 0x8080808080808080ULL) == 0;
}

// Eight ASCII bytes with their letters mapped: each byte's high bit, free in ASCII, marks whether
// it lies in the letter range, and the marked bytes flip their case bit (0x20).
template <bool Upper>
inline uint64_t case_map_ascii_word(uint64_t x) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t from = ones * (0x80 - (Upper ? 'a' : 'A'));        // high bit: at least 'a' ('A')
  constexpr uint64_t beyond = ones * (0x80 - (Upper ? 'z' : 'Z') - 1);  // high bit: above 'z' ('Z')
  const uint64_t letters = (x + from) & ~(x + beyond) & (ones * 0x80);
  return x ^ (letters >> 2);
}

// String::upper and String::lower of each byte of a single-byte charset, valid when bytewise is
// true (every byte maps to exactly one byte, and a whole text maps as its bytes one by one).
struct sbcs_case_st {
  bool bytewise;
  uint8_t upper[256];
  uint8_t lower[256];
};

// Made on the first case mapping of a charset kind (by the slots of sbcs_tables), apart from the
// other tables, which nearly every text operation needs: the mapping of the bytes outside ASCII
// asks ICU, which a program that maps no case then never opens. Shared by every thread; never
// freed.
std::atomic<const sbcs_case_st*> sbcs_case_slots[kSbcsSlots];

const sbcs_case_st* sbcs_case_tables(const Charset* cs) {
  if (sbcs_tables(cs) == nullptr) return nullptr;
  size_t slot = (cs->csid() & 0xFFFF) * 2 + (cs->is_flagged() ? 1 : 0);
  const sbcs_case_st* t = sbcs_case_slots[slot].load(std::memory_order_acquire);
  if (t != nullptr) return t;
  auto made = std::make_unique<sbcs_case_st>();
  made->bytewise = byte_case_table<true>(cs, made->upper) && byte_case_table<false>(cs, made->lower);
  // Another thread may have made them meanwhile: the first stored wins, the same either way.
  const sbcs_case_st* expected = nullptr;
  if (sbcs_case_slots[slot].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    return made.release();
  }
  return expected;
}

template <bool Upper>
String case_map(const String& s) {
  const Charset* cs = s.get_charset();
  if (is_single_byte_charset(cs)) {
    const sbcs_case_st* t = sbcs_case_tables(cs);
    if (t != nullptr && t->bytewise) {
      const uint8_t* map = Upper ? t->upper : t->lower;
      String out(s.size(), cs);
      auto* w = reinterpret_cast<uint8_t*>(s.size() ? out.write() : nullptr);
      const auto* r = reinterpret_cast<const uint8_t*>(s.read());
      for (size_t i = 0; i < s.size(); ++i) w[i] = map[r[i]];
      return out;
    }
  }
  if (is_binary_charset(cs)) {
    // Binary text: byte for byte, ASCII letters only (a byte of 0x80 or more decodes as a negative
    // value, which has no case); the size stays.
    String out(s.size(), cs);
    char* w = s.size() ? out.write() : nullptr;
    const char* r = s.read();
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(r[i]);
      if (Upper && b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
      if (!Upper && b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
      w[i] = static_cast<char>(b);
    }
    return out;
  }
  if (is_utf8_charset(cs)) {
    // UTF-8 straight back to UTF-8, without the UTF-32 copy and the converter: ASCII bytes map
    // by arithmetic, other characters through ICU. A mapping may change a character's length
    // (U+0250 has two bytes, its upper case three), so the size is counted first.
    auto map = [](UChar32 c) { return Upper ? u_toupper(c) : u_tolower(c); };
    const char* b = s.read();
    const char* e = s.end();
    const char* head = b;  // the ASCII head keeps its size
    while (head + 8 <= e && ascii_word(head)) head += 8;
    size_t size = static_cast<size_t>(head - b);
    for (const char* p = head; p < e;) {
      if (static_cast<unsigned char>(*p) < 0x80) {
        ++size;
        ++p;
      } else {
        UChar32 m = map(static_cast<UChar32>(cs->next(&p, e)));  // the macro reads it more than once
        size += static_cast<size_t>(U8_LENGTH(m));
      }
    }
    String out(size, cs);
    auto* w = reinterpret_cast<uint8_t*>(size ? out.write() : nullptr);
    size_t i = 0;
    for (const char* p = b; p < e;) {
      if (p + 8 <= e && ascii_word(p)) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        x = case_map_ascii_word<Upper>(x);
        std::memcpy(w + i, &x, 8);
        i += 8;
        p += 8;
        continue;
      }
      auto x = static_cast<unsigned char>(*p);
      if (x < 0x80) {
        if (Upper && x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (!Upper && x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        w[i++] = x;
        ++p;
      } else {
        UChar32 m = map(static_cast<UChar32>(cs->next(&p, e)));  // the macro reads it more than once
        U8_APPEND_UNSAFE(w, i, m);
      }
    }
    return out;
  }
  return case_map_general<Upper>(s);
}

}  // namespace

// One slot per charset record and flag (CSIDs are below 64).
std::atomic<const sbcs_tables_st*> sbcs_slots[kSbcsSlots];

const sbcs_tables_st* make_sbcs_tables(const Charset* cs, size_t slot) {
  QZ_TRACE;
  auto made = std::make_unique<sbcs_tables_st>();
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    const char* p = &c;
    made->decode[b] = cs->next(&p, p + 1);
  }
  made->ascii_identity = ascii_converts_as_itself(cs);
  // Another thread may have made them meanwhile: the first stored wins, the same either way.
  const sbcs_tables_st* expected = nullptr;
  if (sbcs_slots[slot].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return made.release();
  return expected;
}

// ---------------------------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------------------------

int String::scan(const const_string_st* needles, size_t n, size_t& char_pos, scan_callback cb, void* ctx) const {
  QZ_TRACE;
  return scan_impl<true>(*this, needles, n, char_pos, cb, ctx, false);
}

int String::scan(const const_string_st& needle, size_t& char_pos, scan_callback cb, void* ctx) const {
  QZ_TRACE;
  return scan_impl<true>(*this, &needle, 1, char_pos, cb, ctx, true);
}

bool String::strstr(const String& needle, size_t* char_pos, size_t* byte_begin, size_t* byte_end, size_t skip) const {
  QZ_TRACE;
  struct Ctx {
    size_t skip;
    bool found;
    size_t pos, b, e;
    const char* base;
  } c{skip, false, 0, 0, 0, read()};
  const_string_st ns{needle.read(), needle.end(), needle.get_charset()};
  size_t pos = 0;
  scan(
      ns, pos,
      [](const String&, const char* hb, const char* he, size_t cp, size_t, size_t, void* v) {
        auto* c = static_cast<Ctx*>(v);
        if (c->skip > 0) {
          --c->skip;
          return true;
        }
        c->found = true;
        c->pos = cp;
        c->b = static_cast<size_t>(hb - c->base);
        c->e = static_cast<size_t>(he - c->base);
        return false;
      },
      &c);
  if (!c.found) return false;
  if (char_pos) *char_pos = c.pos;
  if (byte_begin) *byte_begin = c.b;
  if (byte_end) *byte_end = c.e;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Replacing and splitting
// ---------------------------------------------------------------------------------------------

namespace {

// One needle replaced in text where a byte match is a character match: the needle and its
// replacement in the text's own charset, which has one-byte units or is UTF-8 with a needle that
// decodes cleanly. The hits are those of the scan (leftmost, never overlapping), found directly
// rather than through its callbacks, and the result is laid out as strmultitran lays it out.
// False, with nothing done, where this does not apply.
bool replace_byte_needle(const String& s, const const_string_st& needle, const const_string_st& replacement,
                         String* out) {
  const Charset* cs = s.get_charset();
  if (needle.charset != cs || replacement.charset != cs) return false;
  const char* nb = needle.begin;
  const size_t nlen = static_cast<size_t>(needle.end - nb);
  if (!(cs->is_fixed_width() && cs->min_bytes() == 1) && !(is_utf8_charset(cs) && clean_utf8(nb, needle.end, cs))) {
    return false;
  }
  const char* text = s.read();
  const char* end = s.end();
  const size_t rlen = static_cast<size_t>(replacement.end - replacement.begin);
  if (nlen == 1) {
    // One byte: its hits found eight bytes at a time, counted first, then written.
    const char c = *nb;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    const uint64_t pattern = ones * static_cast<unsigned char>(c);
    const size_t size = s.size();
    size_t whole = size & ~size_t{7};
    auto hits_at = [&](size_t i) {
      uint64_t x;
      std::memcpy(&x, text + i, 8);
      return zero_bytes(x ^ pattern);
    };
    size_t hits = 0;
    for (size_t i = 0; i < whole; i += 8) hits += ((hits_at(i) >> 7) * ones) >> 56;
    for (size_t i = whole; i < size; ++i) hits += text[i] == c;
    if (hits == 0) {
      *out = String(text, size, cs);
      return true;
    }
    size_t total = 0;
    if (__builtin_mul_overflow(hits, rlen, &total) || __builtin_add_overflow(total, size - hits, &total)) {
      return false;
    }
    String result(total, cs);
    char* dst = total ? result.write() : nullptr;
    const char* rb = replacement.begin;
    if (rlen == 1) {
      // Byte for byte: each hit's byte swapped for the replacement's within its word.
      const uint64_t swapped = ones * static_cast<unsigned char>(*rb);
      for (size_t i = 0; i < whole; i += 8) {
        uint64_t x;
        std::memcpy(&x, text + i, 8);
        const uint64_t mask = (zero_bytes(x ^ pattern) >> 7) * 0xFF;
        x = (x & ~mask) | (swapped & mask);
        std::memcpy(dst + i, &x, 8);
      }
      for (size_t i = whole; i < size; ++i) dst[i] = text[i] == c ? *rb : text[i];
    } else {
      const char* prev = text;  // the first byte not yet written
      auto put = [&](const char* hit) {
        const size_t keep = static_cast<size_t>(hit - prev);
        copy_short_bytes(dst, prev, keep);
        dst += keep;
        copy_short_bytes(dst, rb, rlen);
        dst += rlen;
        prev = hit + 1;
      };
      for (size_t i = 0; i < whole; i += 8) {
        for (uint64_t m = hits_at(i); m != 0; m &= m - 1) put(text + i + (__builtin_ctzll(m) >> 3));
      }
      for (size_t i = whole; i < size; ++i) {
        if (text[i] == c) put(text + i);
      }
      copy_short_bytes(dst, prev, static_cast<size_t>(end - prev));
    }
    *out = std::move(result);
    return true;
  }
  // The first hits are kept; any further ones are found again while the result is written.
  constexpr size_t kKept = 32;
  const char* kept[kKept];
  size_t hits = 0;
  if (nlen != 0) {
    for (const char* p = text; p < end;) {
      const char* hit = find_bytes(p, end, nb, nlen);
      if (hit == nullptr) break;
      if (hits < kKept) kept[hits] = hit;
      ++hits;
      p = hit + nlen;
    }
  }
  if (hits == 0) {
    // An unchanged copy, as both of the general passes give.
    *out = String(s.read(), s.size(), cs);
    return true;
  }
  size_t total = s.size() - hits * nlen;
  size_t grown = 0;
  if (__builtin_mul_overflow(hits, rlen, &grown) || __builtin_add_overflow(total, grown, &total)) return false;
  String result(total, cs);
  char* dst = total ? result.write() : nullptr;
  const char* prev = text;
  for (size_t i = 0; i < hits; ++i) {
    const char* hit = i < kKept ? kept[i] : find_bytes(prev, end, nb, nlen);
    const size_t keep = static_cast<size_t>(hit - prev);
    copy_short_bytes(dst, prev, keep);
    dst += keep;
    copy_short_bytes(dst, replacement.begin, rlen);
    dst += rlen;
    prev = hit + nlen;
  }
  copy_short_bytes(dst, prev, static_cast<size_t>(end - prev));
  *out = std::move(result);
  return true;
}

}  // namespace

String String::strmultitran(const const_string_st* search, size_t n, const const_string_st* replace) const {
  QZ_TRACE;
  const Charset* cs = charset_;
  if (n == 1 && fast_paths_on()) {
    String out;
    if (replace_byte_needle(*this, *search, *replace, &out)) return out;
  }
  // Replacement sizes in this string's charset: up to 16 without allocation.
  size_t small[16];
  std::unique_ptr<size_t[]> large;
  size_t* sizes = small;
  if (n > 16) {
    large.reset(new size_t[n]);
    sizes = large.get();
  }
  for (size_t i = 0; i < n; ++i) sizes[i] = size_in(replace[i].begin, replace[i].end, replace[i].charset, cs);

  // Replacements of their needles' sizes leave the size as it is: one pass writes the result
  // while it finds the hits, unless a hit is not its needle's size (a needle of another charset,
  // or text matched by decoding), which sends the work back to the two passes below.
  bool same_sizes = true;
  for (size_t i = 0; i < n && same_sizes; ++i) {
    same_sizes = search[i].charset == cs && sizes[i] == static_cast<size_t>(search[i].end - search[i].begin);
  }
  if (same_sizes && size_ > 0) {
    String out(size_, cs);
    struct Pass {
      const const_string_st* replace;
      const size_t* sizes;
      const Charset* cs;
      const char* prev;  // end of the previous hit in the source
      char* dst;
      bool sized;  // every hit so far had its needle's size
    } p{replace, sizes, cs, read(), out.write(), true};
    size_t pos = 0;
    scan_impl<false>(
        *this, search, n, pos,
        [](const String&, const char* hb, const char* he, size_t, size_t idx, size_t, void* v) {
          auto* c = static_cast<Pass*>(v);
          if (static_cast<size_t>(he - hb) != c->sizes[idx]) {
            c->sized = false;
            return false;
          }
          const size_t keep = static_cast<size_t>(hb - c->prev);
          if (keep) std::memcpy(c->dst, c->prev, keep);
          c->dst += keep;
          const const_string_st& r = c->replace[idx];
          write_in(r.begin, r.end, r.charset, c->cs, &c->dst, c->dst + c->sizes[idx]);
          c->prev = he;
          return true;
        },
        &p, false);
    if (p.sized) {
      const size_t rest = static_cast<size_t>(end() - p.prev);
      if (rest) std::memcpy(p.dst, p.prev, rest);
      out.resize(static_cast<size_t>(p.dst + rest - out.read()));
      return out;
    }
  }

  struct Pass1 {
    const size_t* sizes;
    long long diff;
  } p1{sizes, 0};
  size_t pos = 0;
  int hits = scan_impl<false>(
      *this, search, n, pos,
      [](const String&, const char* hb, const char* he, size_t, size_t idx, size_t, void* v) {
        auto* c = static_cast<Pass1*>(v);
        c->diff += static_cast<long long>(c->sizes[idx]) - static_cast<long long>(he - hb);
        return true;
      },
      &p1, false);
  if (hits == 0) return String(read(), size(), cs);

  size_t total = static_cast<size_t>(static_cast<long long>(size_) + p1.diff);
  String out(total, cs);
  char* base = total ? out.write() : nullptr;
  struct Pass2 {
    const const_string_st* replace;
    const Charset* cs;
    const char* prev;  // end of the previous hit in the source
    char* dst;
    const char* dst_end;
  } p2{replace, cs, read(), base, base + total};
  pos = 0;
  scan_impl<false>(
      *this, search, n, pos,
      [](const String&, const char* hb, const char* he, size_t, size_t idx, size_t, void* v) {
        auto* c = static_cast<Pass2*>(v);
        size_t keep = static_cast<size_t>(hb - c->prev);
        size_t room = static_cast<size_t>(c->dst_end - c->dst);
        if (keep > room) keep = room;
        if (keep) std::memcpy(c->dst, c->prev, keep);
        c->dst += keep;
        const const_string_st& r = c->replace[idx];
        write_in(r.begin, r.end, r.charset, c->cs, &c->dst, c->dst_end);
        c->prev = he;
        return true;
      },
      &p2, false);
  size_t rest = static_cast<size_t>(end() - p2.prev);
  size_t room = static_cast<size_t>(p2.dst_end - p2.dst);
  if (rest > room) rest = room;
  if (rest) std::memcpy(p2.dst, p2.prev, rest);
  p2.dst += rest;
  out.resize(static_cast<size_t>(p2.dst - base));
  return out;
}

String String::strtran(String search, String replace) const {
  QZ_TRACE;
  const_string_st s{search.read(), search.end(), search.get_charset()};
  const_string_st r{replace.read(), replace.end(), replace.get_charset()};
  return strmultitran(&s, 1, &r);
}

void String::explode(const const_string_st* separators, size_t n, bool keep_separator, std::list<String>* out) const {
  QZ_TRACE;
  struct Ctx {
    const String* s;
    const char* prev;
    bool keep;
    std::list<String>* out;
  } c{this, read(), keep_separator, out};
  size_t pos = 0;
  scan_impl<false>(
      *this, separators, n, pos,
      [](const String&, const char* hb, const char* he, size_t, size_t, size_t, void* v) {
        auto* c = static_cast<Ctx*>(v);
        c->out->push_back(String(*c->s, c->prev, c->keep ? he : hb));
        c->prev = he;
        return true;
      },
      &c, false);
  if (c.prev < end()) out->push_back(String(*this, c.prev, end()));
}

// ---------------------------------------------------------------------------------------------
// Case mapping, comparing, conversions
// ---------------------------------------------------------------------------------------------

String String::upper() const {
  QZ_TRACE;
  return case_map<true>(*this);
}

String String::lower() const {
  QZ_TRACE;
  return case_map<false>(*this);
}

int String::cmp(const String* other, const Collation* coll) const {
  QZ_TRACE;
  return coll->compare(read(), end(), charset_, other->read(), other->end(), other->charset_);
}

int String::cmp(const String& other, const Collation* coll) const {
  QZ_TRACE;
  return cmp(&other, coll);
}

bool String::is_empty() const {
  QZ_TRACE;
  const char* p = end();
  const char* b = read();
  while (p > b) {
    if (!is_white(charset_->prev(&p, b))) return false;
  }
  return true;
}

std::string String::u8str() const {
  QZ_TRACE;
  String copy(*this);
  copy.convert(Charset::utf8, CON_NONE, 0);
  return std::string(copy.read(), copy.size());
}

std::u16string String::u16str() const {
  QZ_TRACE;
  String copy(*this);
  copy.convert(Charset::utf16le, CON_NONE, 0);
  std::u16string r(copy.size() / 2, u'\0');
  if (!r.empty()) std::memcpy(r.data(), copy.read(), r.size() * 2);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Trims (move data and size only)
// ---------------------------------------------------------------------------------------------

String& String::rtrim(char_qualifies_callback pred) {
  QZ_TRACE;
  const char* b = data_;
  const char* p = data_ + size_;
  while (p > b) {
    const char* q = p;
    if (!pred(charset_->prev(&q, b))) break;
    p = q;
  }
  size_ = static_cast<size_t>(p - data_);
  return *this;
}

String& String::ltrim(char_qualifies_callback pred) {
  QZ_TRACE;
  const char* p = data_;
  const char* e = data_ + size_;
  while (p < e) {
    const char* q = p;
    if (!pred(charset_->next(&q, e))) break;
    p = q;
  }
  size_ -= static_cast<size_t>(p - data_);
  data_ = p;
  return *this;
}

namespace {

// is_blank without the library call for ASCII, where only the tab and the space are blanks.
inline bool is_blank_code(char32_t c) { return c < 0x80 ? c == U' ' || c == U'\t' : is_blank(c); }
inline bool is_ascii_blank_byte(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The blank trims read a single-byte code page through its decoding table and UTF-8 byte by
// byte while it is ASCII: no decoder call per character.
String& String::rtrim() {
  QZ_TRACE;
  if (const sbcs_tables_st* t = sbcs_tables(charset_)) {
    size_t n = size_;
    while (n > 0 && is_blank_code(t->decode[static_cast<unsigned char>(data_[n - 1])])) --n;
    size_ = n;
    return *this;
  }
  if (is_utf8_charset(charset_)) {
    size_t n = size_;
    while (n > 0 && is_ascii_blank_byte(data_[n - 1])) --n;
    size_ = n;
    if (n == 0 || static_cast<unsigned char>(data_[n - 1]) < 0x80) return *this;
  }
  return rtrim(&is_blank);
}
String& String::ltrim() {
  QZ_TRACE;
  if (const sbcs_tables_st* t = sbcs_tables(charset_)) {
    size_t i = 0;
    while (i < size_ && is_blank_code(t->decode[static_cast<unsigned char>(data_[i])])) ++i;
    data_ += i;
    size_ -= i;
    return *this;
  }
  if (is_utf8_charset(charset_)) {
    size_t i = 0;
    while (i < size_ && is_ascii_blank_byte(data_[i])) ++i;
    data_ += i;
    size_ -= i;
    if (size_ == 0 || static_cast<unsigned char>(data_[0]) < 0x80) return *this;
  }
  return ltrim(&is_blank);
}

String& String::alltrim() {
  QZ_TRACE;
  ltrim();
  return rtrim();
}

String& String::ltrim_classic_space() {
  QZ_TRACE;
  return ltrim([](char32_t c) { return c == U' '; });
}
String& String::ltrim_classic_tab() {
  QZ_TRACE;
  return ltrim([](char32_t c) { return c == U'\t'; });
}
String& String::ltrim_classic_space_or_tab() {
  QZ_TRACE;
  return ltrim([](char32_t c) { return c == U' ' || c == U'\t'; });
}

String& String::rtrim_endl() {
  QZ_TRACE;
  rtrim();
  const char* b = data_;
  const char* p = data_ + size_;
  if (p == b) return *this;
  const char* q1 = p;
  char32_t last = charset_->prev(&q1, b);
  if (last != U'\r' && last != U'\n') return *this;
  const char* cut = q1;
  if (q1 > b) {
    const char* q2 = q1;
    char32_t before = charset_->prev(&q2, b);
    if ((before == U'\r' && last == U'\n') || (before == U'\n' && last == U'\r')) cut = q2;
  }
  size_ = static_cast<size_t>(cut - data_);
  return *this;
}

String& String::rtrim(const Collation* coll, enum_first_callback first, enum_next_callback next, void* ctx) {
  QZ_TRACE;
  const char* b = data_;
  for (;;) {
    bool removed = false;
    for (const String* t = first(ctx); t != nullptr; t = next(ctx)) {
      if (t->size() == 0) continue;
      const char* tb = t->read();
      const char* tp = t->end();
      const char* p = data_ + size_;
      bool match = true;
      while (tp > tb) {
        if (p <= b) {
          match = false;
          break;
        }
        char32_t tc = t->get_charset()->prev(&tp, tb);
        char32_t c = charset_->prev(&p, b);
        if (coll->compare(c, tc) != 0) {
          match = false;
          break;
        }
      }
      if (match) {
        size_ = static_cast<size_t>(p - data_);
        removed = true;
        break;
      }
    }
    if (!removed) return *this;
  }
}

String& String::ltrim(const Collation* coll, enum_first_callback first, enum_next_callback next, void* ctx) {
  QZ_TRACE;
  for (;;) {
    bool removed = false;
    const char* e = data_ + size_;
    for (const String* t = first(ctx); t != nullptr; t = next(ctx)) {
      if (t->size() == 0) continue;
      const char* tp = t->read();
      const char* te = t->end();
      const char* p = data_;
      bool match = true;
      while (tp < te) {
        if (p >= e) {
          match = false;
          break;
        }
        char32_t tc = t->get_charset()->next(&tp, te);
        char32_t c = charset_->next(&p, e);
        if (coll->compare(c, tc) != 0) {
          match = false;
          break;
        }
      }
      if (match) {
        size_ -= static_cast<size_t>(p - data_);
        data_ = p;
        removed = true;
        break;
      }
    }
    if (!removed) return *this;
  }
}

String& String::ltrim(const String& prefix) {
  QZ_TRACE;
  if (prefix.size() == 0) return *this;
  size_t bytes = size_in(prefix.read(), prefix.end(), prefix.get_charset(), charset_);
  if (bytes == 0) return *this;
  const Collation* coll = Collation::unicode_machine;
  while (size_ > 0 && coll->compare_exact_off(data_, data_ + size_, charset_, prefix.read(), prefix.end(),
                                              prefix.get_charset()) == 0) {
    size_t cut = bytes < size_ ? bytes : size_;
    data_ += cut;
    size_ -= cut;
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Character search, identifiers, hexadecimal
// ---------------------------------------------------------------------------------------------

namespace {

template <bool Fold>
bool char_search(const String& s, char32_t c, int* index, size_t* byte_begin, size_t* byte_end) {
  const Charset* cs = s.get_charset();
  const char* b = s.read();
  const char* p = b;
  const char* e = s.end();
  char32_t want = Fold ? fold_ci(c) : c;
  int i = 0;
  while (p < e) {
    const char* start = p;
    char32_t x = cs->next(&p, e);
    if ((Fold ? fold_ci(x) : x) == want) {
      *index = i;
      *byte_begin = static_cast<size_t>(start - b);
      *byte_end = static_cast<size_t>(p - b);
      return true;
    }
    ++i;
  }
  *index = 0;
  *byte_begin = 0;
  return false;
}

}  // namespace

bool String::chrstr(char32_t c, int* index, size_t* byte_begin, size_t* byte_end) const {
  QZ_TRACE;
  return char_search<false>(*this, c, index, byte_begin, byte_end);
}

bool String::christr(char32_t c, int* index, size_t* byte_begin, size_t* byte_end) const {
  QZ_TRACE;
  return char_search<true>(*this, c, index, byte_begin, byte_end);
}

String String::symbolify(String text, bool* changed, const Charset* target) {
  QZ_TRACE;
  constexpr size_t kMax = 255;
  *changed = false;
  std::u32string out;
  const Charset* cs = text.get_charset();
  const char* p = text.read();
  const char* e = text.end();
  while (p < e && out.size() < kMax) {
    char32_t c = cs->next(&p, e);
    if (!u_isalnum(static_cast<UChar32>(c)) && c != U'_') {
      c = U'_';
      *changed = true;
    }
    out.push_back(c);
  }
  char32_t first = out.empty() ? 0 : out[0];
  if (!u_isalpha(static_cast<UChar32>(first)) && first != U'_') {
    *changed = true;
    if (!out.empty()) out[0] = U'_';
  }
  String r(reinterpret_cast<const char*>(out.data()), out.size() * 4, Charset::utf32le);
  r.convert(target, CON_NONE, 0);
  return r;
}

String stringToEncodedHexBinary(String s) {
  QZ_TRACE;
  static const char digits[] = "0123456789ABCDEF";
  String out(s.size() * 2, Charset::utf8);
  char* w = s.size() ? out.write() : nullptr;
  const char* r = s.read();
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(r[i]);
    w[2 * i] = digits[b >> 4];
    w[2 * i + 1] = digits[b & 15];
  }
  return out;
}

}  // namespace qzbase
