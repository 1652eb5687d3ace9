// index_format.cpp - header and node codecs of the compound index file.
#include "indexes/index_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tables/dbf_exceptions.h"
#include "values/string_internal.h"

namespace qzbase {

namespace {

// Marked noreturn, so callers can use it as the whole reaction to a failed check and need no
// return value after it.
[[noreturn]] void corrupted() { throw dbf_index_file_corrupted(); }

// Basic-node entry a above entry b: keys over the length, then the records. The record follows
// the key big-endian, so the pair compares as one string of unsigned bytes: eight a step, without
// a call, since every branch read from the disk has its dozen or more entries checked.
static_assert(std::endian::native == std::endian::little, "entries are compared as byte-swapped words");
// The span compared is the key plus the 4-byte record number. For key_length 10, n is 14: one
// 8-byte word, then 6 single bytes. A little-endian load that is byte-swapped orders like the
// bytes read left to right. Equal entries return false, so duplicate pairs pass the order check.
inline bool entry_above(const char* a, const char* b, uint32_t length) {
  const size_t n = static_cast<size_t>(length) + 4;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) > __builtin_bswap64(y);
  }
  for (; i < n; ++i) {
    const auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x > y;
  }
  return false;
}

// Offset 0 passes as aligned; only the absent-sibling marker may break the block multiple.
bool sibling_ok(uint32_t offset) { return offset == kIndexNoNode || offset % kIndexBlockSize == 0; }

// 32 bits or more is a special case because shifting 1u by 32 is undefined; for example 3 bits
// gives 7.
uint32_t mask_of(unsigned bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

// Counts the significant bits: 0 gives 0, 255 gives 8, 256 gives 9. This is the field width needed
// to hold values up to v.
unsigned bit_length(uint64_t v) {
  unsigned n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The text at [offset, offset + length - 1) of the pool, cut at an inner NUL; length 0 is empty.
String pool_text(const char* raw, uint16_t offset, uint16_t length, const Charset* charset) {
  // The sum is formed in size_t, so two large u16 values cannot wrap past the check. A text must
  // end inside the 512-byte pool.
  if (static_cast<size_t>(offset) + length > idx_header_at::pool_size) corrupted();
  if (length == 0) return String::fromBytes("", 0, charset);
  const char* begin = raw + idx_header_at::pool + offset;
  // The stored length counts the terminating NUL, so "ABC" is stored with length 4 and 3 bytes are
  // read.
  const size_t size = length - 1u;
  // An earlier NUL shortens the text; a missing one leaves the full length - 1 bytes.
  const void* nul = std::memchr(begin, 0, size);
  const size_t n = nul == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nul) - begin);
  return String::fromBytes(begin, n, charset);
}

// The text's bytes in the table's character set (binary text and text already in it as is).
String in_charset(const String& text, const Charset* charset) {
  // No conversion when either charset is unknown, the text is binary, or the low 16 bits of the
  // two charset ids match. Only then is the text returned as it stands.
  const Charset* cs = text.get_charset();
  if (charset == nullptr || cs == nullptr || is_binary_charset(cs) ||
      (cs->csid() & 0xFFFF) == (charset->csid() & 0xFFFF)) {
    return text;
  }
  String copy = text;
  // Both conversion failures surface as the same lost-character error.
  try {
    copy.convert(charset, CON_NONE, 1);
  } catch (const cstran_chars_lost&) {
    throw dbf_error_cptrans_char_lost();
  } catch (const string_buffer_invalid_exception&) {
    throw dbf_error_cptrans_char_lost();
  }
  return copy;
}

}  // namespace

IndexLeafKind index_leaf_kind(uint16_t options) {
  QZ_TRACE;
  // Bit 10 is tested first, so a tag with both bits set gets bitmap leaves.
  if (options & IDX_OPT_BINARY) return IndexLeafKind::bitmap;
  if (options & IDX_OPT_COMPACT) return IndexLeafKind::compact;
  return IndexLeafKind::basic;
}

void decode_index_header(idx_header_st* header, const Charset* charset) {
  QZ_TRACE;
  const char* r = header->raw;
  const uint16_t options = idx_load_le16(r + idx_header_at::options);
  // The unknown option bit is refused before any other field is looked at.
  if (options & IDX_OPT_UNKNOWN4) throw RuntimeError(kErrNotAvailable, String("Index header unknown bit 4 is set"));
  const uint32_t root = idx_load_le32(r + idx_header_at::root);
  const uint16_t key_length = idx_load_le16(r + idx_header_at::key_length);
  // The header's length must fit 1..kIndexMaxKeyLength, since node decoding and the iterator's key
  // buffers rely on it.
  if (key_length == 0 || key_length > kIndexMaxKeyLength) corrupted();
  if (root % kIndexBlockSize != 0) corrupted();

  char name[idx_header_at::collation_size];
  size_t name_size = 0;
  // Reads up to 8 bytes and stops at the first NUL, so an 8-byte name has no terminator. Bytes
  // 0x80 and above are rejected, and lower-case letters are upper-cased.
  for (; name_size < sizeof name; ++name_size) {
    char c = r[idx_header_at::collation + name_size];
    if (c == 0) break;
    if (static_cast<unsigned char>(c) >= 0x80) corrupted();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name[name_size] = c;
  }

  // Both texts are decoded before any field of *header is assigned, so a corrupted pool leaves the
  // decoded fields as they were.
  String key = pool_text(r, idx_load_le16(r + idx_header_at::key_offset),
                         idx_load_le16(r + idx_header_at::key_length_text), charset);
  String filter =
      pool_text(r, idx_load_le16(r + idx_header_at::for_offset), idx_load_le16(r + idx_header_at::for_length), charset);

  // Reached only when every check passed; the fields are filled from the same raw bytes that were
  // validated.
  header->root = root;
  header->free_list = idx_load_le32(r + idx_header_at::free_list);
  header->version = idx_load_le32(r + idx_header_at::version);
  header->key_length = key_length;
  header->options = options;
  header->descending = idx_load_le16(r + idx_header_at::descending) != 0;
  header->collation_name = String::fromBytes(name, name_size, Charset::ascii);
  header->key_expression = std::move(key);
  header->for_expression = std::move(filter);
}

void encode_index_header(idx_header_st* header, const Charset* charset) {
  QZ_TRACE;
  // Conversion may throw the lost-character error; it happens before raw is touched.
  const String key = in_charset(header->key_expression, charset);
  const String filter = in_charset(header->for_expression, charset);
  // Both texts and their NULs share the pool; the key text starts it.
  if (key.size() + 1 + filter.size() + 1 > idx_header_at::pool_size) throw dbf_invalid_index_key_len();
  // The pool check above counts both NULs, e.g. a 500-byte key and an 11-byte filter need 501 + 12
  // = 513 bytes and are refused.
  const String& name = header->collation_name;
  QZ_ASSERT(name.size() <= idx_header_at::collation_size);
  QZ_ASSERT(header->key_length >= 1 && header->key_length <= kIndexMaxKeyLength);

  // Nothing throws from here on: the fields go straight into the raw bytes, whose bytes 16..493
  // travel unchanged.
  char* image = header->raw;
  idx_store_le32(image + idx_header_at::root, header->root);
  idx_store_le32(image + idx_header_at::free_list, header->free_list);
  idx_store_le32(image + idx_header_at::version, static_cast<uint32_t>(header->version));
  idx_store_le16(image + idx_header_at::key_length, header->key_length);
  idx_store_le16(image + idx_header_at::options, header->options);
  std::memset(image + idx_header_at::collation, 0, idx_header_at::collation_size);
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name.read()[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    image[idx_header_at::collation + i] = c;
  }
  idx_store_le16(image + idx_header_at::descending, header->descending ? 1 : 0);
  // The key always starts at pool offset 0 and the FOR text right after the key's NUL. For key
  // "NAME", key_room and for_offset are both 5.
  const auto key_room = static_cast<uint16_t>(key.size() + 1);
  idx_store_le16(image + idx_header_at::key_offset, 0);
  idx_store_le16(image + idx_header_at::key_length_text, key_room);
  idx_store_le16(image + idx_header_at::for_offset, key_room);
  idx_store_le16(image + idx_header_at::for_length, static_cast<uint16_t>(filter.size() + 1));
  char* pool = image + idx_header_at::pool;
  // Zeroing the whole pool supplies both terminating NULs and clears any longer texts left from
  // before.
  std::memset(pool, 0, idx_header_at::pool_size);
  if (key.size() != 0) std::memcpy(pool, key.read(), key.size());
  if (filter.size() != 0) std::memcpy(pool + key_room, filter.read(), filter.size());
}

// Worked case: max_record 1000 needs 10 bits, max_dup 5 needs 3 and max_trail 10 needs 4, 17 in
// all. Padding to 24 gives the record 17 bits and E = 3.
compact_geometry_st calc_compact_node_geometry(uint64_t max_record, uint32_t max_dup, uint32_t max_trail) {
  QZ_TRACE;
  unsigned record_bits = bit_length(max_record);
  const unsigned dup_bits = bit_length(max_dup);
  const unsigned trail_bits = bit_length(max_trail);
  // Limits match the head fields: a 32-bit record mask and one byte each for the dup and trail
  // masks.
  if (record_bits > 32 || dup_bits > 8 || trail_bits > 8) throw dbf_error_not_impl();
  unsigned total = record_bits + dup_bits + trail_bits;
  // Spare bits up to the next byte go to the record number while the entry stays within 32 bits.
  while (total % 8 != 0 && total + 1 <= 32) {
    ++record_bits;
    ++total;
  }
  compact_geometry_st g;
  g.record_bits = static_cast<uint8_t>(record_bits);
  g.record_mask = mask_of(record_bits);
  g.dup_bits = static_cast<uint8_t>(dup_bits);
  g.dup_mask = static_cast<uint8_t>(mask_of(dup_bits));
  g.trail_bits = static_cast<uint8_t>(trail_bits);
  g.trail_mask = static_cast<uint8_t>(mask_of(trail_bits));
  // Rounds up; a total that stayed unaligned after padding (only above 32 bits) still gets whole
  // bytes.
  g.entry_bytes = static_cast<uint8_t>((total + 7) / 8);
  if (g.entry_bytes > 8) throw dbf_error_not_impl();
  return g;
}

void check_compact_geometry(const compact_geometry_st& g) {
  QZ_TRACE;
  // These are the same rules calc_compact_node_geometry produces, applied to values read from
  // disk.
  if (g.entry_bytes < 1 || g.entry_bytes > 8) corrupted();
  if (g.record_bits > 32 || g.dup_bits > 8 || g.trail_bits > 8) corrupted();
  if (g.record_mask != mask_of(g.record_bits) || g.dup_mask != mask_of(g.dup_bits) ||
      g.trail_mask != mask_of(g.trail_bits)) {
    corrupted();
  }
  // The three fields must fit in E bytes. With E = 3, 10 + 8 + 8 = 26 bits exceeds 24 and is
  // rejected.
  if (static_cast<unsigned>(g.record_bits) + g.dup_bits + g.trail_bits > 8u * g.entry_bytes) corrupted();
}

void decode_index_node(index_node_st* node, uint32_t key_length, IndexLeafKind leaf_kind) {
  QZ_TRACE;
  const char* r = node->raw;
  const uint16_t attributes = idx_load_le16(r + idx_node_at::attributes);
  // Every derived field is reset before any check, so a reused struct never keeps flags or
  // geometry from an earlier node.
  node->count = idx_load_le16(r + idx_node_at::count);
  node->left = idx_load_le32(r + idx_node_at::left);
  node->right = idx_load_le32(r + idx_node_at::right);
  node->root = (attributes & IDX_NODE_ROOT) != 0;
  node->leaf = (attributes & IDX_NODE_LEAF) != 0;
  node->compact = false;
  node->bitmap = false;
  node->free_bytes = 0;
  node->geometry = compact_geometry_st();
  node->bitmap_base = 0;
  // Siblings must be block-aligned or absent; this is checked before any kind-specific decoding.
  if (!sibling_ok(node->left) || !sibling_ok(node->right)) corrupted();
  if (key_length == 0 || key_length > kIndexMaxKeyLength) corrupted();

  // Bitmap leaves get only a count check (at most 3968 bits) and skip the body. Branches of a
  // binary tag fall through as basic nodes with key_length 0, that is 8-byte entries.
  if (leaf_kind == IndexLeafKind::bitmap) {
    node->key_length = 0;  // branch entries of a binary tag carry no key bytes
    if (node->leaf) {
      node->compact = true;
      node->bitmap = true;
      node->bitmap_base = idx_load_be32(r + idx_node_at::bitmap_base);
      if (node->count > idx_node_at::bitmap_bits) corrupted();
      return;
    }
  } else {
    node->key_length = key_length;
  }

  if (node->leaf && leaf_kind == IndexLeafKind::compact) {
    node->compact = true;
    node->free_bytes = idx_load_le16(r + idx_node_at::free_bytes);
    compact_geometry_st& g = node->geometry;
    g.record_mask = idx_load_le32(r + idx_node_at::record_mask);
    g.dup_mask = static_cast<uint8_t>(r[idx_node_at::dup_mask]);
    g.trail_mask = static_cast<uint8_t>(r[idx_node_at::trail_mask]);
    g.record_bits = static_cast<uint8_t>(r[idx_node_at::record_bits]);
    g.dup_bits = static_cast<uint8_t>(r[idx_node_at::dup_bits]);
    g.trail_bits = static_cast<uint8_t>(r[idx_node_at::trail_bits]);
    g.entry_bytes = static_cast<uint8_t>(r[idx_node_at::entry_bytes]);
    check_compact_geometry(g);
    // free_bytes is bounded first so the subtraction below cannot wrap. The product is taken in 64
    // bits: count 100 with E = 3 needs 300 <= 488 - free_bytes.
    if (node->free_bytes > idx_node_at::compact_room) corrupted();
    if (static_cast<uint64_t>(node->count) * g.entry_bytes > idx_node_at::compact_room - node->free_bytes) {
      corrupted();
    }
    // The head alone does not prove the keys sound; this walks every entry before the node is
    // used.
    check_compact_leaf(*node, key_length);
    return;
  }

  // Basic node: a branch, or a leaf of a tag without compact leaves.
  if (static_cast<uint64_t>(node->count) * (node->key_length + 8) > idx_node_at::body_size) corrupted();
  // Its entries are in (key, record) order: a separator overwritten, or read half written, is out
  // of it. Checked once as the node comes from the disk, not on every search through it.
  const size_t entry = node->key_length + 8;
  // Each basic entry is key bytes, a 4-byte record and a 4-byte child. Only key plus record is
  // compared. With count 0 or 1 the loop does not run.
  const char* e = r + idx_node_at::body;
  // Compares each neighbouring pair once; 500 / 18 allows at most 27 entries for a key length of
  // 10.
  for (uint32_t i = 1; i < node->count; ++i, e += entry) {
    if (entry_above(e, e + entry, node->key_length)) corrupted();
  }
}

// Only head fields are written; body bytes in raw are left as they are, so entries must already be
// in place.
void encode_index_node(index_node_st* node) {
  QZ_TRACE;
  QZ_ASSERT(node->compact == node->leaf);  // basic leaves are read, never written
  QZ_ASSERT(!node->bitmap || node->compact);
  QZ_ASSERT(node->count <= 0xFFFF);
  char* r = node->raw;
  idx_store_le16(r + idx_node_at::attributes,
                 static_cast<uint16_t>((node->root ? IDX_NODE_ROOT : 0) | (node->leaf ? IDX_NODE_LEAF : 0)));
  idx_store_le16(r + idx_node_at::count, static_cast<uint16_t>(node->count));
  idx_store_le32(r + idx_node_at::left, node->left);
  idx_store_le32(r + idx_node_at::right, node->right);
  // A bitmap leaf writes only its base, big-endian at offset 12. A compact leaf writes its free
  // bytes and geometry. A branch writes nothing past the sibling offsets.
  if (node->bitmap) {
    idx_store_be32(r + idx_node_at::bitmap_base, node->bitmap_base);
  } else if (node->compact) {
    const compact_geometry_st& g = node->geometry;
    QZ_ASSERT(node->free_bytes <= idx_node_at::compact_room);
    idx_store_le16(r + idx_node_at::free_bytes, static_cast<uint16_t>(node->free_bytes));
    idx_store_le32(r + idx_node_at::record_mask, g.record_mask);
    r[idx_node_at::dup_mask] = static_cast<char>(g.dup_mask);
    r[idx_node_at::trail_mask] = static_cast<char>(g.trail_mask);
    r[idx_node_at::record_bits] = static_cast<char>(g.record_bits);
    r[idx_node_at::dup_bits] = static_cast<char>(g.dup_bits);
    r[idx_node_at::trail_bits] = static_cast<char>(g.trail_bits);
    r[idx_node_at::entry_bytes] = static_cast<char>(g.entry_bytes);
  }
}

}  // namespace qzbase
