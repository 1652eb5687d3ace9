// index.cpp - a tag's key builders.
#include "indexes/index.h"

#include <algorithm>
#include <cstring>

#include "indexes/index_file.h"
#include "indexes/index_keys.h"
#include "tables/dbf_exceptions.h"
#include "values/string_internal.h"
#include "values/value_text.h"

namespace qzbase {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

// The value as text: strings as they are, anything else in its plain text form.
String key_text(const Variant* value) {
  if (value->tag == VT_STRING) return value->string;
  return variant_to_string(*value);
}

}  // namespace

Index::Index(IndexFile* file, std::streampos header_offset, const Charset* charset)
    : file(file), header_offset(header_offset), charset(charset) {
  QZ_TRACE;
  // A tag with no charset of its own takes its file's. With neither, charset stays null, and
  // create_char_nocptrans_key then copies text bytes without converting them.
  if (this->charset == nullptr && file != nullptr) this->charset = file->charset;
}

Index::~Index() = default;

void Index::set_collation(const Collation* collation) {
  QZ_TRACE;
  collation_ = collation;
  // Without a collation the pad byte is a space. That is the same byte create_char_nocptrans_key
  // fills its buffer with.
  pad_ = collation != nullptr ? collation->pad() : ' ';
}

void Index::choose_key_builder(int key_type, bool binary, bool nocptrans) {
  QZ_TRACE;
  key_builder builder = nullptr;
  // The nullable option comes from the header, so the header must already be read before the
  // builder is chosen.
  const bool nullable = header.option(IDX_OPT_NULLABLE);
  switch (key_type) {
    case INDEX_KEY_LOGICAL:
      builder = &Index::create_logical_key;
      break;
    case INDEX_KEY_INTEGER:
      builder = &Index::create_int4_bigendian_key;
      break;
    case INDEX_KEY_NUMERIC:
      builder = &Index::create_float8_bigendian_key;
      break;
    case INDEX_KEY_CURRENCY:
      builder = &Index::create_currency8_bigendian_key;
      break;
    case INDEX_KEY_DATE:
      builder = &Index::create_date_key;
      break;
    case INDEX_KEY_DATETIME:
      builder = &Index::create_datetime_key;
      break;
    case INDEX_KEY_CHARACTER:
      if (binary) {
        builder = &Index::create_binary_key;
      } else if (nocptrans || nullable) {
        // A nullable character key holds the text's bytes, never collation weights.
        builder = &Index::create_char_nocptrans_key;
      } else {
        builder = &Index::create_char_key;
      }
      break;
    default:
      throw dbf_error_type_index_expression();
  }
  // A nullable tag keeps the type's builder in inner_builder_ and routes every call through
  // create_nullable_key, which adds the marker byte. Otherwise inner_builder_ is cleared so no
  // earlier choice lingers.
  if (nullable) {
    inner_builder_ = builder;
    builder_ = &Index::create_nullable_key;
  } else {
    inner_builder_ = nullptr;
    builder_ = builder;
  }
}

size_t Index::create_key(const Variant* value, char* buffer, size_t length, bool pad) const {
  QZ_TRACE;
  QZ_ASSERT(builder_ != nullptr && length >= header.key_length);
  // The builder always gets the header's key length, whatever length the caller passed. The
  // caller's length only confirms that the buffer is large enough.
  return (this->*builder_)(value, pad, buffer, header.key_length);
}

size_t Index::create_logical_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 1);
  if (value->tag == VT_TRUE) {
    buffer[0] = 'T';
  } else if (value->tag == VT_FALSE) {
    buffer[0] = 'F';
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
  return 1;
}

size_t Index::create_int4_bigendian_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 4);
  if (value->tag == VT_INTEGER) {
    keyI4(value->integer, buffer, length);
  } else if (value->tag == VT_NUMERIC || value->tag == VT_MONEY) {
    // Numeric and money values are cast to the integer type. keyI4 then writes four bytes in
    // big-endian order so that memcmp orders the keys.
    keyI4(static_cast<integer_type_st>(*value), buffer, length);
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
  return 4;
}

size_t Index::create_float8_bigendian_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 8);
  if (value->tag == VT_NUMERIC) {
    keyN8(value->numeric.value, buffer, length);
  } else if (value->tag == VT_INTEGER) {
    // An integer widens to double, so it sorts by value among the numeric keys.
    keyN8(static_cast<double>(value->integer.value), buffer, length);
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
  return 8;
}

size_t Index::create_currency8_bigendian_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 8);
  if (value->tag != VT_MONEY) throw RuntimeError(kErrInvalidArgument);
  keyY8(value->money, buffer, length);
  return 8;
}

size_t Index::create_date_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 8);
  if (value->tag == VT_DATE) {
    keyN8(value->date.day, buffer, length);
  } else if (value->tag == VT_DATETIME) {
    keyN8(value->datetime.day, buffer, length);  // the day only
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
  return 8;
}

size_t Index::create_datetime_key(const Variant* value, bool, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(length == 8);
  if (value->tag == VT_DATE) {
    keyN8(value->date.day, buffer, length);
  } else if (value->tag == VT_DATETIME) {
    // The millisecond part becomes a fraction of the day. For example, day 10 with 21600000 ms
    // gives the key value 10.25.
    keyN8(value->datetime.day + value->datetime.ms / kMillisecondsPerDay, buffer, length);
  } else {
    throw RuntimeError(kErrInvalidArgument);
  }
  return 8;
}

size_t Index::create_char_key(const Variant* value, bool pad, char* buffer, size_t length) const {
  QZ_TRACE;
  // Only a tag whose header lost its key text has no collation here.
  if (collation_ == nullptr) throw dbf_index_file_corrupted();
  try {
    // The collation builds the key from the value's text and returns its length.
    return collation_->create_char_key(key_text(value), pad, buffer, length);
  } catch (const collation_not_impl&) {
    // The text holds a character the tag's code page cannot represent.
    throw dbf_error_cptrans_char_lost();
  }
}

size_t Index::create_char_nocptrans_key(const Variant* value, bool pad, char* buffer, size_t length) const {
  QZ_TRACE;
  const String text = key_text(value);
  // Filling with spaces first makes every byte past the text a pad byte, whether or not pad is
  // asked for.
  std::memset(buffer, ' ', length);
  const Charset* cs = text.get_charset();
  size_t n;
  // The text bytes are copied unchanged when the table charset is null, when the text is binary,
  // or when both charsets match in the low 16 bits of their ids.
  if (charset == nullptr || is_binary_charset(cs) || (cs->csid() & 0xFFFF) == (charset->csid() & 0xFFFF)) {
    // Already in the table's encoding (or either instance of it): the bytes as they are.
    n = std::min(text.size(), length);
    // Text longer than the key is cut. A 12-byte text in a 10-byte key keeps its first 10 bytes.
    if (n != 0) std::memcpy(buffer, text.read(), n);
  } else {
    // Text held in another character set is stored (and sought) in the table's, as its field
    // would hold it; the flagged twin shares the encoding. The conversion stops at the key's end.
    const char* src = text.read();
    char* dst = buffer;
    // A result of 1 means a character could not be converted. The conversion never writes past
    // buffer + length.
    if (cs->convert(&src, text.end(), &dst, buffer + length, charset, 1) == 1) {
      throw dbf_error_cptrans_char_lost();
    }
    // n is the number of converted bytes actually written.
    n = static_cast<size_t>(dst - buffer);
    std::memset(dst, ' ', length - n);  // a stopped conversion may have left bytes behind
  }
  // With pad the whole key length is returned; without it, only the text's bytes. For example,
  // "abc" in a 10-byte key returns 3.
  return pad ? length : n;
}

size_t Index::create_binary_key(const Variant* value, bool pad, char* buffer, size_t length) const {
  QZ_TRACE;
  const String text = key_text(value);
  // Binary keys pad with zero bytes. Under memcmp a shorter value therefore sorts before a longer
  // one that starts with it.
  std::memset(buffer, 0, length);
  const size_t n = std::min(text.size(), length);
  if (n != 0) std::memcpy(buffer, text.read(), n);
  return pad ? length : n;
}

size_t Index::create_nullable_key(const Variant* value, bool pad, char* buffer, size_t length) const {
  QZ_TRACE;
  QZ_ASSERT(inner_builder_ != nullptr && length >= 1);
  if (value->tag == VT_NULL) {
    // A null key is all zero bytes and always full length, whatever pad says. Its zero marker
    // sorts it before every non-null key, whose marker is 0x80.
    std::memset(buffer, 0, length);
    return length;
  }
  buffer[0] = static_cast<char>(0x80);
  // The inner builder fills the bytes after the marker. Its count plus one is returned, so a
  // 4-byte integer in a 5-byte nullable key returns 5.
  return (this->*inner_builder_)(value, pad, buffer + 1, length - 1) + 1;
}

}  // namespace qzbase
