// keyword_map.cpp - case-insensitive keyword maps with abbreviations.
#include "frontend/keyword_map.h"

namespace qzbase {

namespace {

// Counts the code points before the terminating zero that ends every word in the keyword tables.
size_t utf32_length(const char32_t* word) {
  size_t n = 0;
  while (word[n] != 0) ++n;
  return n;
}

}  // namespace

keyword_map_base::~keyword_map_base() = default;

const keyword_map_base::node_st* keyword_map_base::find_in_bucket(size_t bucket, const keyword_key_st& key,
                                                                  uint32_t hash) const {
  QZ_TRACE;
  // An index past the array finds nothing instead of reading out of range; this includes every
  // index of a map not yet filled.
  if (bucket >= buckets_.size()) return nullptr;
  for (const node_st* node = buckets_[bucket]; node; node = node->next) {
    // The stored hash is compared first, so the collation comparison only runs for keys whose full
    // 32-bit hashes agree.
    if (node->hash == hash && keyword_ci_compare(node->key.begin, node->key.begin + node->key.size, node->key.charset,
                                                 key.begin, key.begin + key.size, key.charset) == 0) {
      return node;
    }
  }
  return nullptr;
}

void keyword_map_base::insert(const keyword_key_st& key, uint32_t hash, const void* row) {
  QZ_TRACE;
  size_t b = bucket(hash);
  // Requires size_ to be below the key count that init allocated. The node goes to the front of
  // its bucket's chain, so the chain is searched newest first.
  nodes_[size_] = node_st{key, hash, row, buckets_[b]};
  buckets_[b] = &nodes_[size_];
  ++size_;
}

void keyword_map_base::init(const std::vector<const char32_t*>& words, const std::vector<uint64_t>& min_lengths,
                            const std::vector<const void*>& rows) {
  QZ_TRACE;
  QZ_ASSERT(buckets_.empty());
  const Charset* cs = Charset::utf32le;
  QZ_ASSERT(cs != nullptr && Collation::unicode_machine_ci != nullptr);

  // Size the bucket array once: a power of two at least twice the number of keys.
  size_t keys = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    size_t n = utf32_length(words[i]);
    uint64_t m = min_lengths[i];
    // Each row adds its whole word plus n - m prefixes. For REPLACE, with n = 7 and m = 4, that is
    // 1 + 3 = 4 keys: REPL, REPLA, REPLAC, REPLACE.
    keys += 1 + ((m != 0 && m < n) ? n - m : 0);
  }
  // With 100 keys the count doubles from 16 to 256, the first power of two reaching 200; bucket()
  // needs a power of two because it masks the hash.
  size_t buckets = 16;
  while (buckets < keys * 2) buckets *= 2;
  buckets_.assign(buckets, nullptr);
  nodes_ = std::make_unique<node_st[]>(keys);  // a whole word met twice leaves one unused

  for (size_t i = 0; i < words.size(); ++i) {
    const char* word = reinterpret_cast<const char*>(words[i]);
    size_t n = utf32_length(words[i]);
    uint64_t m = min_lengths[i];

    keyword_key_st whole{word, n * sizeof(char32_t), cs};
    uint32_t h = keyword_ci_hash(word, word + whole.size, cs);
    // A whole word that an earlier row already entered, whether as a word or as an abbreviation,
    // keeps that earlier row.
    if (!find_in_bucket(bucket(h), whole, h)) insert(whole, h, rows[i]);  // else the first row stays

    if (m != 0 && m < n) {
      for (size_t len = m; len < n; ++len) {
        // Every prefix key points into the same stored word and differs only in its byte length.
        keyword_key_st prefix{word, len * sizeof(char32_t), cs};
        uint32_t ph = keyword_ci_hash(word, word + prefix.size, cs);
        if (find_in_bucket(bucket(ph), prefix, ph)) throw duplicate_keyword_exception();
        insert(prefix, ph, rows[i]);
      }
    }
  }
}

}  // namespace qzbase
