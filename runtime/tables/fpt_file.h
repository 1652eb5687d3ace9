// fpt_file.h - FptFile, the memo file beside a table: a header and fixed-size blocks.
//
// Integers are big-endian. A stored value is a block header (type, length) and the bytes, in a run
// of whole blocks; values are only ever appended, never overwritten.
//
// A value's blocks are claimed with an allocating call (File::claim) before the header counts
// them and the value goes in, so the file ends at its next free block after every store, and a
// full disk or the file-size limit fails that call, never a store into the mapping. A memo file
// held exclusively is written through its mapping, and its header is read once: nobody else moves
// the next free block. A read-write open cuts the zero bytes behind the blocks the header counts
// (a writer killed between its claim and its header), under the memo lock when shared, so that no
// store walks them again.
#pragma once

#include <qzbase.h>

#include <cstdint>

#include "platform/file.h"

namespace qzbase {

inline constexpr size_t kFptHeaderSize = 8;
// The memo append lock, whatever the table version.
inline constexpr uint64_t kFptLockOffset = 0x40000000;
// The header holds the block size in 16 bits: larger sizes are refused (kErrInvalidArgument).
inline constexpr uint32_t kFptMaxBlockSize = 0xFFFF;
inline constexpr uint32_t kFptDefaultBlockSize = 64;

class FptFile {
 public:
  // Opens the file (open_file) and reads its header.
  static FptFile* open(const String& name, OpenMode mode);
  // Initialises an already created, empty file; takes it over.
  static FptFile* create(File* file, size_t block_size);

  explicit FptFile(File* file) : file_(file) {}
  // Closes and destroys the file.
  ~FptFile();
  FptFile(const FptFile&) = delete;
  FptFile& operator=(const FptFile&) = delete;

  // A header shorter than 8 bytes or of block size 0 raises dbf_fpt_file_corrupted, as does every
  // block or value that does not lie within the file.
  void read_fpt_header();
  void write_fpt_header();
  void open() { read_fpt_header(); }
  void create(size_t block_size);

  // The value of block `block` in charset; its block type goes to *type.
  String load(uint32_t block, const Charset* charset, int* type);
  // Appends the value converted to charset; returns its first block.
  uint32_t store(String value, const Charset* charset, int type);
  // The stored length of the value at block (0 for block 0).
  uint32_t size_of(uint32_t block);

  File* file() const { return file_; }
  // Reads and checks the header of the value at block; dbf_fpt_file_corrupted when the block or
  // the value does not lie within the file.
  void read_block_header(uint32_t block, uint32_t* type, uint32_t* length);
  uint32_t block_size = 0;
  uint32_t next_free = 0;

 private:
  // Before a value is stored: dbf_fpt_file_corrupted when the next free block lies inside the
  // header, before bytes in use, or beyond the file's end.
  void check_next_free();
  [[noreturn]] void damaged() const;
  // For a read-write open: the zero tail cut, and the writes of an exclusive holder mapped.
  void prepare_writes();
  // Bytes behind the counted blocks, all zero: no value claims them, and they are cut.
  void cut_unclaimed_tail();

  File* file_;
  // The header on disk is the one read or written last (held exclusively, nobody else writes it).
  bool header_current_ = false;
};

// The whole blocks that cover offset bytes.
inline uint64_t fpt_get_aligned_pointer(uint64_t offset, uint64_t block_size) {
  return (offset + block_size - 1) / block_size;
}

}  // namespace qzbase
