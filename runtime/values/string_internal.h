// string_internal.h - internals of String shared with start-up code and tests.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzbase {

// The one buffer of every empty string made by the sized constructor (and of String()). It is
// constant-initialized (no static-initialization-order issue): capacity 0 and a count that never
// changes: strings take and drop it without counting, and since the count is above 1 it always
// reads as shared (a write copies it first). It is never freed.
extern string_buffer_st empty_string_buffer;
constexpr size_t kEmptyBufferCount = 2;

// The most bytes one text may hold (terminators aside). A text doubled in a loop meets this bound
// with a clear error long before the machine runs out of memory.
constexpr size_t kMaxStringSize = size_t{1} << 30;
// Room a buffer may have beyond its text for terminators.
constexpr size_t kStringTerminatorRoom = 64;

// A fresh buffer of the given capacity (bytes from array new) with count 1. kErrStringTooLong
// (1903) for more than kMaxStringSize + kStringTerminatorRoom bytes, std::bad_alloc when the memory
// cannot be had.
string_buffer_st* new_string_buffer(size_t capacity);

// s + joined, where the caller has seen one other holder of s's buffer whose text begins where s
// begins and ends at or before s's end: when the buffer has exactly two holders, its bytes past
// s's end are nobody's, so joined goes there in place (or, without room, s moves to a fresh
// buffer grown geometrically) and the other text is untouched; true then. False, with nothing
// done, for every other case (another count of holders, the empty buffer, a charset of its own,
// a text of the same buffer, a result past the size bound): String::add's to judge.
bool string_add_past_known_prefix(String* s, const String& joined);

// memcpy for byte counts that are mostly a few dozen at most (texts of numbers, names, short
// constants): two overlapping moves instead of a call into the C library.
inline void copy_short_bytes(char* dst, const char* src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n != 0) {
    // 1 to 3 bytes: the first, the middle and the last (some of them the same byte).
    const char first = src[0], middle = src[n / 2], last = src[n - 1];
    dst[0] = first;
    dst[n / 2] = middle;
    dst[n - 1] = last;
  }
}

// True for a charset in which ASCII text is itself and converts to and from the others of its
// kind byte for byte: ASCII, UTF-8 (without the BOM twin) and the single-byte code pages that keep
// ASCII. Each charset's answer is worked out once.
bool charset_keeps_ascii(const Charset* cs);

// True for text whose bytes are raw (the binary charset record, CSID 2, either instance).
inline bool is_binary_charset(const Charset* cs) { return (cs->csid() & 0xFFFF) == 2; }

// True for UTF-8 text (CSID 36, and 59 of its "-bom" twin): a byte below 0x80 is always one
// character, its own code point, so ASCII runs need no decoder call.
inline bool is_utf8_charset(const Charset* cs) {
  uint64_t id = cs->csid() & 0xFFFF;
  return id == 36 || id == 59;
}

// True for a code page of one byte per character that decodes each byte on its own (binary and
// UTF-7 excluded): what one byte means never depends on its neighbours.
inline bool is_single_byte_charset(const Charset* cs) {
  uint64_t id = cs->csid() & 0xFFFF;
  return cs->min_bytes() == 1 && cs->max_bytes() == 1 && id != 2 && id != 35;
}

// Per-byte tables of a single-byte charset, made once per charset object kind (record and flag)
// and shared by every thread; never freed.
struct sbcs_tables_st {
  char32_t decode[256];  // Charset::next of each byte
  // ASCII text converts between this charset and UTF-8 byte for byte, both ways.
  bool ascii_identity;
};
// The tables of each single-byte charset kind, by slot (CSID x 2, + 1 for the flagged instance),
// made on first use.
constexpr size_t kSbcsSlots = 128;
extern std::atomic<const sbcs_tables_st*> sbcs_slots[kSbcsSlots];
// Makes the tables of cs (is_single_byte_charset, in that slot) and stores them there.
const sbcs_tables_st* make_sbcs_tables(const Charset* cs, size_t slot);

// The tables of cs; null unless is_single_byte_charset(cs). Inline: the text built-ins ask for
// them on every call.
inline const sbcs_tables_st* sbcs_tables(const Charset* cs) {
  if (!is_single_byte_charset(cs)) return nullptr;
  size_t slot = (cs->csid() & 0xFFFF) * 2 + (cs->is_flagged() ? 1 : 0);
  if (slot >= kSbcsSlots) return nullptr;
  const sbcs_tables_st* t = sbcs_slots[slot].load(std::memory_order_acquire);
  return t != nullptr ? t : make_sbcs_tables(cs, slot);
}

}  // namespace qzbase

namespace qzbase {

// Copies that throw instead of overflowing dst.
void strcpy_checked(char* dst, size_t n, const char* src);
void memcpy_checked(void* dst, size_t dstsize, const void* src, size_t n);

// UTF-8 text of two upper-case hexadecimal digits per byte of s, high nibble first.
String stringToEncodedHexBinary(String s);

}  // namespace qzbase
