// file.h - the random-access file that tables, memo files and indexes stand on.
//
// File is read and written at explicit offsets. FileUnix works over a POSIX descriptor (pread
// and pwrite, whole-file sharing by flock, byte-range locks by open-file-description fcntl
// locks); FileRamdisk is an in-memory file in 4096-byte blocks for names that begin with
// "memory:///". create_file and open_file choose between them. exists_ci is the existence test
// with a case-insensitive fallback.
//
// Guarantees:
// - FileUnix::create opens without O_TRUNC, takes the lock (and only then unlinks for mode 8),
//   then truncates: a file another process holds is never emptied before the sharing violation
//   is reported.
// - A create that must not replace anything (a new table) uses mode OPEN_NEW: it creates with
//   O_EXCL and reports an existing name as file_error_exists, never emptying what was there.
// - write and writeex loop until every byte is written (EINTR is retried) and throw file_error
//   with the errno otherwise: no short write or error (ENOSPC, EIO, EFBIG, EBADF) is lost.
// - lock retries EINTR and throws file_error for any other fcntl failure.
// - getc at the end of the file (or on a read error) returns -1.
// - create reports a missing directory, or a path through something that is no directory
//   (ENOENT, ENOTDIR), as file_error_no_directory, and a refusal for want of permission or on a
//   read-only file system (EACCES, EPERM, EROFS) as file_error_access_denied, never as a sharing
//   violation ("File is in use.").
// - Descriptors are opened with O_CLOEXEC, so a child process started by the language never
//   inherits a table's descriptor (and with it the flock sharing lock, which would outlive the
//   table's close).
// - The process takes the flock once per file, on a description of its own; an OPEN_JOIN open
//   shares it (and turns every object of the file to shared use), any other open sees the same
//   refusals as another process would. Tables never join: two handles that each held a table
//   exclusively would keep two caches of one file, so USE ... AGAIN beside an exclusive hold is
//   refused (kErrAccessDenied, 1705).
// - close forgets the descriptor (-1), so a second close or a write after close fails with
//   EBADF instead of touching whatever file reuses the number.
// - A file mapped for writing (FileUnix::map_writes) is always as long as what was written to it:
//   an append lengthens it by exactly the bytes added, through the descriptor, so another reader,
//   a stat or a copy sees exactly those bytes while it is open and after its writer is killed.
// - A full disk, a quota or the file-size limit is met by a system call that fails (file_error),
//   never by a store into a mapping (SIGBUS). Stores go into the mapping only on file systems where
//   overwriting a block the file has never asks for new space (ext2/3/4 and tmpfs, which share no
//   blocks between files); there the file had no hole when it was mapped and every extension is
//   allocated (claim, and a gap before an append), so every store lands on a block the disk has
//   given. On every other file system (copy-on-write ones, where any overwrite takes a new block,
//   and those not known) the mapping is for reads only and every change is a pwrite.
// - Blocks reserved ahead of the appends (FALLOC_FL_KEEP_SIZE, stores-through-mapping files only)
//   are only a help: a write or claim that finds no room gives back what every file of the process
//   holds reserved and tries once more before it fails; closing gives them back too.
// - A write through the descriptor changes all it was given or nothing: one that crosses a page
//   boundary can stop short where a copy-on-write file system found room for its first page only.
//   So the bytes from before it are read first and the pages behind its first page are written
//   with their own bytes (which takes their blocks, or is refused and changes nothing); a write
//   that stops short all the same is put back (and the file cut back where it ended inside the
//   write) before the error goes on. A memo value's write (write_fresh) is not guarded: its
//   blocks are named by no record yet.
// - Taking back a refused change (put_back, cut_back) never throws: what the disk refuses of it is
//   owed, kept in order, and done before anything else reads or writes the object (settle, which
//   raises file_error naming the file while the disk still refuses it), and once more at the
//   close. Byte ranges unlocked meanwhile stay locked until it is done, so that no other open
//   meets the file half taken back and changes it under what is owed.
// Also: reads loop over short counts (EINTR, pipes) until the count, the end or an error; an
// error returns what was read so far (never a negative count). FileRamdisk::getc reads one byte
// like FileUnix::getc (rather than throwing) so that an in-memory file behaves like a real one.
#pragma once

#include <qzbase.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <ios>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/record_copy.h"

namespace qzbase {

// Bits of OpenMode.
using OpenMode = uint32_t;
enum : OpenMode {
  OPEN_CREATED = 1,           // set with OPEN_WRITE on every file made by a create operation
  OPEN_WRITE = 2,             // read-write; without it read-only
  OPEN_SHARED = 4,            // flock LOCK_SH; without it LOCK_EX
  OPEN_UNLINK_ON_CREATE = 8,  // create: the name is removed once the file is made (and locked)
  OPEN_UNLINK_ON_OPEN = 16,   // open: the name is removed once the lock is held
  OPEN_NEW = 32,              // create: the name must not exist yet (file_error_exists)
  OPEN_JOIN = 64,             // open: a file this process holds is shared with its holders
};

// The file exceptions. error_number is the errno of the failing call when there was one (0
// otherwise); callers turn them into the language's errors (kErrCannotCreateFile,
// kErrReadingFile, kErrWritingFile, kErrFileInUse, ...).
class file_error {
 public:
  file_error() = default;
  explicit file_error(int error) : error_number(error) {}
  virtual ~file_error() = default;
  int error_number = 0;
  // The file a failed write or truncation was meant for (as the File names it); empty for the
  // other failures.
  String path;
};
// An open or create that could not be done: the open failed or the flock lock is held elsewhere.
class file_sharing_violation : public file_error {
 public:
  using file_error::file_error;
};
// A file that must not exist yet already does (the table layer's exclusive creation).
class file_error_exists : public file_error {
 public:
  using file_error::file_error;
};
// A create whose directory does not exist or whose path goes through something that is no
// directory: nothing holds the file, nothing could be made there.
class file_error_no_directory : public file_error {
 public:
  using file_error::file_error;
};
// A create the system refused for want of permission or on a read-only file system.
class file_error_access_denied : public file_error {
 public:
  using file_error::file_error;
};

class File {
 public:
  File(String name, OpenMode mode) : name(std::move(name)), mode(mode) {}
  // Frees the object only: owners call close() first.
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  virtual std::streampos seek(std::streamoff offset, std::ios_base::seekdir direction) = 0;
  virtual std::streampos seek(std::streampos position) = 0;
  // Writes every byte or throws file_error.
  virtual void write(const char* data, size_t size) = 0;
  virtual void writeex(std::streampos position, const char* data, size_t size) = 0;
  // writeex into blocks nothing names yet (a memo value's, claimed for it): a failure may leave
  // them partly written, so the bytes from before are not read first.
  virtual void write_fresh(std::streampos position, const char* data, size_t size) { writeex(position, data, size); }
  // Taking back what a refused statement wrote: put_back writes the bytes a change overwrote back
  // over it, cut_back cuts the file back to the length it had. Neither throws: FileUnix owes what
  // the disk refuses (see there); a file of no kind that can be cut is left as long as it is.
  virtual void put_back(uint64_t at, const char* data, size_t size) noexcept {
    try {
      writeex(static_cast<std::streamoff>(at), data, size);
    } catch (...) {
    }
  }
  virtual void cut_back(uint64_t size) noexcept { (void)size; }
  // Returns the bytes read (short only at the end of the file or on an error).
  virtual size_t read(char* buffer, size_t size) = 0;
  virtual size_t readex(std::streampos position, char* buffer, size_t size) = 0;
  // The next byte as a signed char widened to int; -1 at the end of the file.
  virtual int getc() = 0;
  virtual std::streampos tell() = 0;
  virtual void close() = 0;
  virtual void remove() = 0;
  // Exclusive lock of [position, position + length) (length 0: to the end and beyond); waits.
  virtual bool lock(std::streampos position, size_t length) = 0;
  virtual bool unlock(std::streampos position, size_t length) = 0;
  // True while another open of the file (in this process or another) holds a lock on a byte of
  // [position, position + length): looked up, nothing taken. Files without such locks: false.
  virtual bool locked_elsewhere(std::streampos position, size_t length) {
    (void)position;
    (void)length;
    return false;
  }
  virtual size_t get_size() const = 0;
  // Lengthens the file to end bytes (nothing when it is as long already) with zero bytes whose
  // blocks the disk has given: a full disk or the file-size limit fails here (file_error naming
  // the file, the length as before), never in a later write or store into them.
  virtual void claim(uint64_t end) = 0;
  // A hint that these bytes are read next: a mapped file has the processor fetch them meanwhile.
  virtual void prefetch(std::streampos position, size_t size) {
    (void)position;
    (void)size;
  }
  // Copies [position, position + size) out of a mapped file and prefetches the bytes at
  // `next` (none when next_size is 0), under one hold of the mapping: true when all of it lay in
  // what was written. False leaves the buffer alone: the caller then reads as usual.
  virtual bool read_mapped(std::streampos position, char* buffer, size_t size, std::streampos next, size_t next_size) {
    (void)position;
    (void)buffer;
    (void)size;
    (void)next;
    (void)next_size;
    return false;
  }
  virtual time_t get_last_modified() const = 0;
  virtual time_t get_create_time() const = 0;

  String name;  // the name the file was opened or created under
  // OPEN_SHARED is added while other objects of this process use the same file (OPEN_JOIN), so
  // that each of them re-reads and locks as it would beside another process.
  std::atomic<OpenMode> mode;
};

class FileUnix : public File {
 public:
  FileUnix(String name, OpenMode mode, int fd) : File(std::move(name), mode), fd(fd) {}
  ~FileUnix() override;

  // Opens an existing file (read-write with OPEN_WRITE) and takes the flock lock without
  // waiting. file_sharing_violation when the open or the lock fails.
  static FileUnix* open(String name, OpenMode mode);
  // Creates (or empties) a file, permission bits 0660, with the lock as open; the mode gets
  // OPEN_CREATED | OPEN_WRITE. A file whose lock cannot be had is left untouched. With OPEN_NEW
  // an existing name (of any kind, a dangling link too) raises file_error_exists and is not
  // touched. A missing directory raises file_error_no_directory, a refusal for want of
  // permission file_error_access_denied; any other failure
  // file_sharing_violation.
  static FileUnix* create(String name, OpenMode mode);

  std::streampos seek(std::streamoff offset, std::ios_base::seekdir direction) override;
  std::streampos seek(std::streampos position) override;
  void write(const char* data, size_t size) override;
  void writeex(std::streampos position, const char* data, size_t size) override;
  void write_fresh(std::streampos position, const char* data, size_t size) override;
  size_t read(char* buffer, size_t size) override;
  size_t readex(std::streampos position, char* buffer, size_t size) override;
  int getc() override;
  std::streampos tell() override;
  void close() override;
  void remove() override;
  bool lock(std::streampos position, size_t length) override;
  bool unlock(std::streampos position, size_t length) override;
  bool locked_elsewhere(std::streampos position, size_t length) override;
  size_t get_size() const override;
  void claim(uint64_t end) override;
  void prefetch(std::streampos position, size_t size) override;
  bool read_mapped(std::streampos position, char* buffer, size_t size, std::streampos next, size_t next_size) override;
  time_t get_last_modified() const override;
  time_t get_create_time() const override;

  // A table held for exclusive writing takes its reads inside the file's size through a shared
  // mapping, and on a file system where an overwrite needs no new block (stores_through_mapping)
  // its writes there too: no system call per record, and what is copied there is in the page cache
  // at once, as a completed pwrite is (a killed process loses nothing it wrote). Writes past the
  // end go through the descriptor and lengthen the file by what they add; where stores go through
  // the mapping, blocks are reserved ahead of them without growing the file (see reserve_to), and
  // closing gives them back. False (and nothing changes) for shared or read-only files, files with
  // holes (a page stored into a hole may need a block the disk lacks) and when the mapping cannot
  // be made.
  bool map_writes();
  // True once map_writes has mapped the file for stores as well as reads.
  bool stores_through_mapping() const { return map_stores_; }
  // Cuts or extends the file to size bytes; file_error on failure. A mapped file's extension is
  // allocated, as claim's is.
  void truncate(uint64_t size);
  // writeex's mapped step alone: true when [at, at + size) lay inside what was written and went
  // into the mapping; false, nothing written, where writeex has to take its full way (no mapping,
  // outside it, shared, an undo owed, or a test counting the writes). For a record rewritten in
  // place.
  bool write_in_place(uint64_t at, const char* data, size_t size);
  // The take-back of a refused statement (cut_back: nothing where the file is no longer). Where
  // the disk refuses it too (on a copy-on-write file system an overwrite or a cut inside a block
  // needs new space), the step is owed: kept, after any step owed before it, and done by settle.
  void put_back(uint64_t at, const char* data, size_t size) noexcept override;
  void cut_back(uint64_t size) noexcept override;
  bool owes_undo() const noexcept { return owing_; }
  // A flag of the owner's that owe() sets as well, so that the owner looks at one flag of its own
  // on every use rather than ask (the index file's; the owner clears it once settled).
  void watch_owing(bool* flag) noexcept { owing_watch_ = flag; }
  // Does every owed step in order (a want of room first gives back what the process's other files
  // hold reserved) and then gives back the byte ranges unlocked meanwhile. While the disk refuses
  // a step, throws file_error naming the file, the rest still owed. Every read and write of the
  // object settles first; close tries once more and then gives up what is still owed (the file is
  // then as a process killed at that write would leave it).
  void settle();

  int fd;  // -1 once closed

 private:
  friend struct FileHoldings;
  // Held byte ranges, known so that another object asking for one of them on the thread that
  // holds it is refused instead of waiting for ever on itself (other threads wait as usual).
  struct HeldRange {
    uint64_t start, length;
    std::thread::id thread;
  };
  std::vector<HeldRange> held_ranges_;
  void* holding_ = nullptr;  // this process's entry for the file while open
  // What a refused statement still owes the file (see put_back): steps in the order they are to
  // be done, each bytes to write back at `at` or, for a cut, the length `at`; and the byte ranges
  // whose unlock waits until they are done.
  struct OwedStep {
    uint64_t at;
    std::string bytes;
    bool cut;
  };
  struct Owed {
    std::vector<OwedStep> steps;
    std::vector<std::pair<uint64_t, uint64_t>> unlocks;
  };
  std::unique_ptr<Owed> owed_;
  bool owing_ = false;  // owed_ holds a step: the fast paths stand aside
  bool* owing_watch_ = nullptr;
  char* map_ = nullptr;  // map_writes: the mapping, map_reserved_ bytes of address space
  size_t map_reserved_ = 0;
  uint64_t map_size_ = 0;       // the end of what was written: the file's length
  uint64_t physical_size_ = 0;  // the end of the blocks reserved: map_size_ and those kept ahead
  // Stores may go into the mapping: its file system never needs a new block to overwrite one the
  // file has (see map_writes). Set once, before the mapping is used.
  bool map_stores_ = false;
  mutable std::mutex map_mutex_;  // a join on another thread gives back what was reserved ahead
  // read_mapped and write_mapped take no lock: each marks itself in mapped_reads_ and then looks
  // at map_shared_; a join (which may go on to cut the file) sets map_shared_ and waits until no
  // copy is marked. Where the kernel can put a barrier on every thread of the process
  // (membarrier), a copy marks itself with plain stores and the join pays for the barrier; else
  // each copy takes two locked operations. One thread at a time uses an object (the table's own).
  std::atomic<bool> map_shared_{false};
  std::atomic<uint32_t> mapped_reads_{0};
  bool light_reads_ = false;
  bool mapping_usable(uint64_t offset, size_t size) const;
  // [at, at + size) lies inside what was written to the mapping (the object's own thread only:
  // no look at the shared mark), and its cache lines asked for ahead.
  bool within_written(uint64_t at, size_t size) const;
  void prefetch_written(uint64_t at, size_t size) const;
  // One copy between the mapping and a buffer, marked in mapped_reads_ while it runs; false, and
  // nothing copied, once the object is shared. Reads copy in pieces (copy_record_bytes), writes
  // with the string library's copy.
  bool copy_marked(char* to, const char* from, size_t size, bool writing);
  bool write_mapped(uint64_t at, const char* data, size_t size);
  // guarded: a failure takes back what the write did (write_whole); write_fresh's are not.
  void write_at(std::streampos position, const char* data, size_t size, bool guarded = true);
  // writeex's way when the mapping does not take the bytes: kept out of it, so that its way into
  // the mapping costs no more than that copy. The error names the file.
  [[gnu::noinline]] void write_named(std::streampos position, const char* data, size_t size, bool guarded);
  void reserve_to(uint64_t end);
  // refused: the test's full disk refuses this write (see fail_at_write).
  void write_through_descriptor(uint64_t at, const char* data, size_t size, bool refused, bool guarded);
  // One write through the descriptor, whole or not at all (see the guarantees above). old_end is
  // where the file ended before (UINT64_MAX: not known; it is then read with the old bytes).
  // Unguarded, a write that fails part way is left so.
  void write_whole(uint64_t at, const char* data, size_t size, uint64_t old_end, bool refused, bool guarded);
  [[gnu::noinline]] void write_across_pages(uint64_t at, const char* data, size_t size, uint64_t old_end, bool refused,
                                            bool guarded);
  // [at, at + size) as the file holds it, up to its end: from the mapping where it serves reads.
  std::string bytes_before(uint64_t at, size_t size);
  // The steps of put_back and cut_back, done now or thrown (file_error); map_mutex_ held where the
  // file is mapped. cut_to also gives back the blocks reserved behind the new end.
  void write_back(uint64_t at, const char* data, size_t size);
  void cut_to(uint64_t size);
  // A step the disk refused, kept after those owed before it.
  void owe(uint64_t at, const char* data, size_t size, bool cut) noexcept;
  // put_back and cut_back with map_mutex_ held (the write paths' own take-back).
  void put_back_locked(uint64_t at, const char* data, size_t size) noexcept;
  void cut_back_locked(uint64_t size) noexcept;
  void allocate(uint64_t from, uint64_t to);
  void trim();
  // The blocks every other mapped file of the process holds reserved ahead (those not busy on
  // another thread), given back for a write or claim of this one that found no room.
  void give_back_reserves();
  template <class Write>
  void with_room(Write&& write);
  void become_shared();
  void unmap();
};

class FileRamdisk : public File {
 public:
  FileRamdisk(String name, OpenMode mode);
  ~FileRamdisk() override;

  // A new empty in-memory file; its name is "memory:///" + the object's address in lower-case
  // hexadecimal + the extension of the given name.
  static FileRamdisk* create(String name, OpenMode mode);

  std::streampos seek(std::streamoff offset, std::ios_base::seekdir direction) override;
  std::streampos seek(std::streampos position) override;
  void write(const char* data, size_t size) override;
  void writeex(std::streampos position, const char* data, size_t size) override;
  size_t read(char* buffer, size_t size) override;
  size_t readex(std::streampos position, char* buffer, size_t size) override;
  int getc() override;
  std::streampos tell() override;
  void close() override;
  void remove() override;
  bool lock(std::streampos position, size_t length) override;
  bool unlock(std::streampos position, size_t length) override;
  size_t get_size() const override;
  void claim(uint64_t end) override;
  time_t get_last_modified() const override;
  time_t get_create_time() const override;

  // Cuts the file to new_size bytes (nothing for a larger size); what lies beyond reads as
  // zeros if the file grows again.
  void truncate(uint64_t new_size);
  void cut_back(uint64_t size) noexcept override {
    try {
      truncate(size);
    } catch (...) {  // no memory for the spare list: the blocks stay, past the end
    }
  }

  static constexpr uint64_t block_size = 4096;
  uint64_t size = 0;     // the end of the file
  time_t last_modified;  // creation, then the last write
  time_t create_time;
  std::streampos position = 0;       // the current position
  std::map<uint64_t, char*> blocks;  // block number -> block (owned by the file)

 private:
  // A zero-filled block. A small file takes its blocks one by one; once it holds a chunk's
  // worth, further blocks come from chunks the kernel may back with huge pages, which spares a
  // large file (a big cursor) one page fault per block.
  char* new_block();
  bool in_chunk(const char* block) const;
  // The block of a number, or null. The last two blocks written are kept at hand (a record and
  // the header, a memo value and the memo header), sparing a walk of the map on most accesses;
  // a read only looks there, so that readers alone never change the file object.
  const char* find_block(uint64_t number) const;
  char* block_to_write(uint64_t number);

  struct recent_block_st {
    uint64_t number = UINT64_MAX;
    char* block = nullptr;
  };
  recent_block_st recent_[2];

  std::vector<char*> chunks_;   // the mapped chunks' starts, in address order
  char* chunk_next_ = nullptr;  // the unused rest of the newest chunk
  char* chunk_end_ = nullptr;
  std::vector<char*> spare_;  // chunk blocks a truncation gave back
};

// The name begins with "memory:///" (first ten characters, case-insensitive under
// Collation::unicode_machine_ci).
bool is_memory_file_name(const String& name);
// FileRamdisk::create for memory names (each one is new, so OPEN_NEW never fails there), else
// FileUnix::create.
File* create_file(String name, OpenMode mode);
// Always FileUnix::open: an in-memory file exists only through the File* that created it.
File* open_file(String name, OpenMode mode);
// Test builds only (QZ_FAULT_INJECTION; otherwise always 0): with QZ_TEST_KILL_AT_WRITE=n in the
// environment at load, the process kills itself (SIGKILL) just before its n-th change of a file,
// counting every write and claim of a FileUnix (stores into its mapping included), and every
// rename the table and index layers announce through file_change_point.
extern const uint64_t kill_at_change;  // n, or 0 (the usual case: nothing is counted)
void file_change_point();
// Test builds only, likewise: with QZ_TEST_FAIL_AT_WRITE=n in the environment at load, the n-th
// write, truncation or claim of a FileUnix (counting from the process's start) changes nothing
// and fails with ENOSPC, as it would on a full disk; the others go on as usual. With
// QZ_TEST_FAIL_WRITES=k as well, the k writes from the n-th on are refused (the disk stays full
// for the writes that take the change back, and has room again after them). With
// QZ_TEST_FULL_WHILE=path instead, the writes from the n-th on are refused while a file of that
// name exists (the program makes room by deleting it). With QZ_TEST_SHORT_WRITES=1, a refused
// write through the descriptor that crosses a page boundary first writes what lies before that
// boundary, as a copy-on-write file system with room for one page does.
extern const uint64_t fail_at_write;  // n, or 0 (the usual case: nothing is counted)
// For writes that do not go through a FileUnix (a sort's spill file): counts the write as one of
// those and tells whether the test's full disk refuses it. Always false outside test builds.
bool write_fault_injected();

inline bool FileUnix::within_written(uint64_t at, size_t size) const {
  return size <= map_reserved_ && at <= map_reserved_ - size && at + size <= map_size_ && !owing_;
}

inline bool FileUnix::copy_marked(char* to, const char* from, size_t size, bool writing) {
  if (light_reads_) {
    mapped_reads_.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the join's barrier orders the two
  } else {
    mapped_reads_.fetch_add(1, std::memory_order_seq_cst);
  }
  const bool shared = map_shared_.load(std::memory_order_relaxed);
  if (!shared) {
    if (writing) {
      std::memcpy(to, from, size);
    } else {
      copy_record_bytes(to, from, size);
    }
  }
  if (light_reads_) {
    mapped_reads_.store(0, std::memory_order_release);
  } else {
    mapped_reads_.fetch_sub(1, std::memory_order_release);
  }
  return !shared;
}

// read_mapped's counterpart: [at, at + size) lies in what was written (the caller checked). Only
// the thread that uses the object writes it; a join on another thread marks it shared and waits
// for the copy to end before the file may be cut. False, nothing written, once it is shared.
inline bool FileUnix::write_mapped(uint64_t at, const char* data, size_t size) {
  return copy_marked(map_ + at, data, size, true);
}

inline bool FileUnix::write_in_place(uint64_t at, const char* data, size_t size) {
  QZ_TRACE;
  return map_stores_ && (kill_at_change | fail_at_write) == 0 && within_written(at, size) &&
         write_mapped(at, data, size);
}

// seek(0, end) then tell(): the size.
std::streampos seek_to_end(File* file);

// Existence test with a case-insensitive fallback over the parent directory.
// stem_ci / extension_ci choose the case-insensitive comparison for the stem and the extension.
// True with `found` set to the path that exists; false with `error` set: 95 (generic) for a path
// without a file name or a parent, 31 (generic) for no match or more than one, or the error of
// the directory scan.
bool exists_ci(const std::filesystem::path& path, bool stem_ci, bool extension_ci, std::error_code& error,
               std::filesystem::path& found);

}  // namespace qzbase
