// fpt_file.cpp - the memo file: header, create, load and store.
#include "tables/fpt_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/fast_paths.h"
#include "tables/dbf_exceptions.h"

namespace qzbase {

namespace {

uint32_t get_be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
void put_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The values of a created file start behind a header of this many bytes.
constexpr uint64_t kFptHeaderArea = 512;

// Releases the memo append lock when the scope ends.
class MemoLock {
 public:
  explicit MemoLock(File* file) : file_(file) { file_->lock(kFptLockOffset, 1); }
  ~MemoLock() { file_->unlock(kFptLockOffset, 1); }
  MemoLock(const MemoLock&) = delete;
  MemoLock& operator=(const MemoLock&) = delete;

 private:
  File* file_;
};

}  // namespace

void FptFile::damaged() const {
  QZ_TRACE;
  throw dbf_fpt_file_corrupted(file_->name.u8str());
}

FptFile* FptFile::open(const String& name, OpenMode mode) {
  QZ_TRACE;
  File* file = open_file(name, mode);
  FptFile* fpt = new FptFile(file);
  try {
    fpt->open();
    if ((file->mode & OPEN_WRITE) != 0) fpt->prepare_writes();
  } catch (...) {
    delete fpt;
    throw;
  }
  return fpt;
}

void FptFile::prepare_writes() {
  QZ_TRACE;
  cut_unclaimed_tail();
  auto* unix_file = dynamic_cast<FileUnix*>(file_);
  if (unix_file == nullptr || (file_->mode & OPEN_SHARED) != 0 || !fast_paths_on()) return;
  unix_file->map_writes();
}

// Keeps storage rule 4 (docs/storage.md).
void FptFile::cut_unclaimed_tail() {
  QZ_TRACE;
  std::optional<MemoLock> lock;
  if ((file_->mode & OPEN_SHARED) != 0) {
    lock.emplace(file_);
    read_fpt_header();
  }
  const uint64_t end = static_cast<uint64_t>(next_free) * block_size;
  const uint64_t size = file_->get_size();
  auto* unix_file = dynamic_cast<FileUnix*>(file_);
  // A next free block inside the header area is damage, left for a store to report.
  if (size <= end || next_free < fpt_get_aligned_pointer(kFptHeaderArea, block_size) || unix_file == nullptr) return;
  char tail[4096];
  for (uint64_t at = end; at < size;) {
    const size_t got = file_->readex(static_cast<std::streamoff>(at), tail,
                                     static_cast<size_t>(std::min<uint64_t>(sizeof tail, size - at)));
    if (got == 0) return;
    for (size_t i = 0; i < got; ++i) {
      if (tail[i] != 0) return;  // not ours to cut: a store reports it
    }
    at += got;
  }
  try {
    unix_file->truncate(end);
  } catch (const file_error&) {  // the zeros stay, and are reused by the next store
  }
}

FptFile* FptFile::create(File* file, size_t block_size) {
  QZ_TRACE;
  FptFile* fpt = new FptFile(file);
  try {
    fpt->create(block_size);
    fpt->prepare_writes();
  } catch (...) {
    delete fpt;
    throw;
  }
  return fpt;
}

FptFile::~FptFile() {
  QZ_TRACE;
  if (file_ != nullptr) {
    try {
      file_->close();
    } catch (...) {  // closing is best effort here; the descriptor is gone either way
    }
    delete file_;
  }
}

void FptFile::read_fpt_header() {
  QZ_TRACE;
  unsigned char raw[kFptHeaderSize];
  if (file_->readex(0, reinterpret_cast<char*>(raw), sizeof raw) < sizeof raw) damaged();
  next_free = get_be32(raw);
  block_size = static_cast<uint32_t>(raw[6]) << 8 | raw[7];
  // A block size of 0 would make every block start at offset 0.
  if (block_size == 0) damaged();
  header_current_ = true;
}

void FptFile::write_fpt_header() {
  QZ_TRACE;
  unsigned char raw[kFptHeaderSize] = {};
  put_be32(raw, next_free);
  raw[6] = static_cast<unsigned char>(block_size >> 8);
  raw[7] = static_cast<unsigned char>(block_size);
  header_current_ = false;  // a failed write may have left either header on disk
  file_->writeex(0, reinterpret_cast<const char*>(raw), sizeof raw);
  header_current_ = true;
}

void FptFile::create(size_t size) {
  QZ_TRACE;
  if (size > kFptMaxBlockSize) throw RuntimeError(kErrInvalidArgument);
  block_size = size == 0 ? kFptDefaultBlockSize : static_cast<uint32_t>(size);
  if (static_cast<std::streamoff>(seek_to_end(file_)) != 0) throw fpt_error_file_exists();
  next_free = static_cast<uint32_t>(fpt_get_aligned_pointer(512, block_size));
  write_fpt_header();
  file_->claim(static_cast<uint64_t>(next_free) * block_size);
  read_fpt_header();
}

// The value's block header: the block must lie past the file header and the value within the
// file. A value past the end may have just been stored by another process: its blocks are
// reserved (the file extended) before the header is written, so the size is read once more.
void FptFile::read_block_header(uint32_t block, uint32_t* type, uint32_t* length) {
  QZ_TRACE;
  uint64_t offset = static_cast<uint64_t>(block) * block_size;
  if (block == 0 || offset < kFptHeaderSize) damaged();
  unsigned char head[8];
  if (file_->readex(static_cast<std::streamoff>(offset), reinterpret_cast<char*>(head), sizeof head) < sizeof head) {
    damaged();
  }
  *type = get_be32(head);
  *length = get_be32(head + 4);
  uint64_t end = offset + 8 + *length;
  if (end > file_->get_size()) {
    if (end > file_->get_size()) damaged();
  }
}

// One read brings a short value with its block header; a longer one is checked against the file
// size before its buffer is made.
String FptFile::load(uint32_t block, const Charset* charset, int* type) {
  QZ_TRACE;
  uint64_t offset = static_cast<uint64_t>(block) * block_size;
  if (block == 0 || offset < kFptHeaderSize) damaged();
  char chunk[512];
  size_t got = file_->readex(static_cast<std::streamoff>(offset), chunk, sizeof chunk);
  if (got < 8) damaged();
  const auto* head = reinterpret_cast<const unsigned char*>(chunk);
  *type = static_cast<int>(get_be32(head));
  uint32_t length = get_be32(head + 4);
  if (8 + static_cast<uint64_t>(length) <= got) return String(chunk + 8, length, charset);
  uint64_t end = offset + 8 + length;
  if (end > file_->get_size()) {
    if (end > file_->get_size()) damaged();
  }
  String value(length, charset);
  char* out = value.write();
  std::memcpy(out, chunk + 8, got - 8);
  size_t rest = length - (got - 8);
  if (file_->readex(static_cast<std::streamoff>(offset + got), out + (got - 8), rest) < rest) damaged();
  return value;
}

// Keeps storage rule 4 (docs/storage.md).
uint32_t FptFile::store(String value, const Charset* charset, int type) {
  QZ_TRACE;
  if (value.get_charset() != charset && value.get_charset() != Charset::binary && charset != Charset::binary) {
    try {
      value.convert(charset, CON_NONE, 1);
    } catch (const cstran_chars_lost&) {
      throw dbf_error_cptrans_char_lost();
    }
  }
  uint32_t first;
  {
    // Shared, the header is read under the memo lock: another process may have stored since.
    const bool shared = (file_->mode & OPEN_SHARED) != 0;
    std::optional<MemoLock> lock;
    if (shared) lock.emplace(file_);
    if (shared || !header_current_) read_fpt_header();
    check_next_free();
    first = next_free;
    uint64_t end = static_cast<uint64_t>(first) * block_size + 8 + value.size();
    uint64_t next = fpt_get_aligned_pointer(end, block_size);
    if (next > UINT32_MAX) damaged();
    // The blocks are the disk's before the header counts them or the value goes in: a full disk
    // or the file-size limit fails here, with the file as it was.
    file_->claim(next * block_size);
    next_free = static_cast<uint32_t>(next);
    try {
      write_fpt_header();
    } catch (...) {
      // The blocks go again: the file ends at the next free block its header gives.
      next_free = first;
      // A cut the disk refuses is owed by the file layer, done before the file is used again; at
      // worst it leaves zero bytes behind the counted blocks, which the next store uses again.
      file_->cut_back(static_cast<uint64_t>(first) * block_size);
      throw;
    }
  }
  // A short value goes out with its block header in one write.
  unsigned char buffer[512];
  put_be32(buffer, static_cast<uint32_t>(type));
  put_be32(buffer + 4, static_cast<uint32_t>(value.size()));
  uint64_t offset = static_cast<uint64_t>(first) * block_size;
  if (value.size() <= sizeof buffer - 8) {
    if (value.size() != 0) std::memcpy(buffer + 8, value.read(), value.size());
    file_->write_fresh(static_cast<std::streamoff>(offset), reinterpret_cast<const char*>(buffer), 8 + value.size());
  } else {
    file_->write_fresh(static_cast<std::streamoff>(offset), reinterpret_cast<const char*>(buffer), 8);
    file_->write_fresh(static_cast<std::streamoff>(offset + 8), value.read(), value.size());
  }
  return first;
}

// Values go at the next free block, so it must lie behind the header and behind every byte in
// use, and no further than the file's end: a damaged header would otherwise have the write land
// on the header or on other records' values, or reserve gigabytes. Bytes behind it that are all
// zero are an extension no header took up (a writer stopped in between) and may be reused.
// Keeps storage rule 4 (docs/storage.md).
void FptFile::check_next_free() {
  QZ_TRACE;
  const uint64_t start = static_cast<uint64_t>(next_free) * block_size;
  const uint64_t size = file_->get_size();
  const uint64_t header_blocks = fpt_get_aligned_pointer(kFptHeaderArea, block_size);
  if (next_free < header_blocks) damaged();
  if (next_free > std::max(fpt_get_aligned_pointer(size, block_size), header_blocks)) damaged();
  char tail[4096];
  for (uint64_t at = start; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof tail, size - at));
    const size_t got = file_->readex(static_cast<std::streamoff>(at), tail, want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (tail[i] != 0) damaged();
    }
    at += got;
  }
}

uint32_t FptFile::size_of(uint32_t block) {
  QZ_TRACE;
  if (block == 0) return 0;
  uint32_t type, length;
  read_block_header(block, &type, &length);
  return length;
}

}  // namespace qzbase
