// file.cpp - File, FileUnix, FileRamdisk, the factories and exists_ci.
#include "platform/file.h"
#include "platform/record_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qzbase {

namespace {

// The name as a NUL-terminated UTF-8 path (kErrInvalidPath (202) for an embedded zero).
std::string native_name(const String& name) {
  std::filesystem::path p = name;
  return p.native();
}

int open_retry(const char* path, int flags, mode_t perms) {
  int fd;
  do {
    fd = ::open(path, flags, perms);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The non-blocking flock of the open mode; true when it is held.
bool take_flock(int fd, OpenMode mode) {
  int op = ((mode & OPEN_SHARED) ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Closes fd and throws file_sharing_violation with the errno that caused it.
[[noreturn]] void fail_sharing(int fd, int error) {
  if (fd >= 0) ::close(fd);
  throw file_sharing_violation(error);
}

// The process registers once for expedited private barriers (see read_mapped); false where the
// kernel has none.
bool process_barriers_registered() {
  static const bool registered = ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return registered;
}

void every_thread_barrier() { ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

off_t to_offset(std::streampos position) { return static_cast<off_t>(static_cast<std::streamoff>(position)); }

// An open-file-description lock request over [position, position + length).
struct flock lock_range(short type, std::streampos position, size_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);  // l_pid must be 0 for open-file-description locks
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = to_offset(position);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

// Writes everything, retrying short writes and EINTR; offset < 0 writes at the file position.
// done (where given) ends up at least the count of bytes this call wrote, also when it throws.
void write_fully(int fd, const char* data, size_t size, off_t offset, size_t* done = nullptr) {
  size_t written = 0;
  while (size > 0) {
    ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error(errno);
    }
    if (n == 0) throw file_error(EIO);  // no progress and no error: never loop forever
    data += n;
    size -= static_cast<size_t>(n);
    written += static_cast<size_t>(n);
    if (done != nullptr) *done = std::max(*done, written);
    if (offset >= 0) offset += n;
  }
}

// ftruncate, EINTR retried; file_error with the errno otherwise.
void cut_file(int fd, uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw file_error(errno);
}

// The page a write can stop short behind: its first page may be taken and the next refused.
constexpr uint64_t kPage = 4096;

bool crosses_page(uint64_t at, size_t size) { return size > 1 && at / kPage != (at + size - 1) / kPage; }

// Reads until size bytes, the end of the file or an error; returns the bytes read. offset < 0
// reads at the file position.
size_t read_fully(int fd, char* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = offset < 0 ? ::read(fd, buffer + done, size - done)
                           : ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// A fresh description of the file fd is open on (also when its name is gone), read-only: it
// carries the process's flock. -1 with errno set when there is none.
int reopen_for_flock(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int h = open_retry(self.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (h >= 0) return h;
  h = open_retry(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (h < 0) return -1;
  struct stat a, b;
  if (::fstat(fd, &a) != 0 || ::fstat(h, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    ::close(h);
    errno = ESTALE;
    return -1;
  }
  return h;
}

// The size of a huge page: a file's mapping starts at a multiple of it, so that where the system
// keeps a file's pages that large they can be mapped as such, one fault (and one entry of the
// tables the processor walks) for 512 small pages.
constexpr uint64_t kHugePage = uint64_t{2} << 20;

// Address space for size bytes starting at a multiple of kHugePage, held by an inaccessible
// mapping that the caller maps over (MAP_FIXED); null when none could be had.
char* aligned_area(size_t size) {
  void* p = ::mmap(nullptr, size + kHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(p);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
  if (aligned != start) ::munmap(start, static_cast<size_t>(aligned - start));
  char* end = start + size + kHugePage;
  if (aligned + size != end) ::munmap(aligned + size, static_cast<size_t>(end - (aligned + size)));
  return aligned;
}

// A refusal that blocks given back elsewhere may lift: a full disk or a quota.
bool no_room(int error) { return error == ENOSPC || error == EDQUOT; }

// True on the file systems where overwriting a block a file already has never asks the disk for
// another one: ext2/3/4 (one magic for the three) and tmpfs. Neither can share a block between
// files (no reflinks, no snapshots), so this holds for as long as the file is open. Copy-on-write
// file systems (btrfs, XFS with reflinks, ZFS) take a new block for every overwrite, and a store
// into the mapping that finds none raises SIGBUS; they, and every file system not named here,
// take their writes through the descriptor, whose refusal is an error code.
bool overwrites_need_no_space(int fd) {
  struct statfs fs;
  int rc;
  do {
    rc = ::fstatfs(fd, &fs);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC;
}

// True when [0, size) has a block for every byte: no hole a store could fall into. Blocks counted
// (inline data on ext4 has none) and no hole found below the end.
bool has_no_hole(int fd, const struct stat& st) {
  if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size)) return false;
  if (st.st_size == 0) return true;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);  // the lookup moves the file position
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  const int error = errno;
  if (position >= 0) ::lseek(fd, position, SEEK_SET);
  return hole < 0 ? error == EINVAL : hole >= st.st_size;  // EINVAL: no such lookup, blocks counted
}

// The files of the process that reserve blocks ahead (mapped for stores). A file enters when it is
// mapped and leaves when it is unmapped, each under its own map mutex; a give-back only tries the
// others' mutexes, so no thread ever waits here for another file while holding its own.
struct ReservingFiles {
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<FileUnix*>& files() {
    static std::vector<FileUnix*>* list = new std::vector<FileUnix*>();
    return *list;
  }
};

// Ranges [a, a + n) with n = 0 reaching to the end and beyond.
bool ranges_overlap(uint64_t a, uint64_t n, uint64_t b, uint64_t m) {
  bool a_before_b_ends = m == 0 || a < b + m;
  bool b_before_a_ends = n == 0 || b < a + n;
  return a_before_b_ends && b_before_a_ends;
}

}  // namespace

// The files this process holds, by device and inode. Each holding owns one read-only description
// with the flock, so the lock lives exactly as long as some object of the process uses the file,
// whichever of them closes first; the objects' own descriptions carry no flock and keep their
// byte-range locks to themselves.
struct FileHoldings {
  struct Holding;
  using Map = std::map<std::pair<dev_t, ino_t>, Holding>;
  struct Holding {
    Map* map = nullptr;
    std::pair<dev_t, ino_t> key;
    int fd = -1;
    bool exclusive = false;
    std::vector<FileUnix*> users;
  };

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // A forked child is another process: what it opens from then on starts a map of its own. The
  // objects it inherited keep the old one (left allocated), whose descriptions it shares with
  // its parent, and give it up as they close.
  static Map& map() {
    static Map** current = [] {
      static Map* m = new Map();
      pthread_atfork([] { mutex().lock(); }, [] { mutex().unlock(); },
                     [] {
                       mutex().unlock();
                       m = new Map();
                     });
      return &m;
    }();
    return **current;
  }

  // Enters a new object. Refused (file_sharing_violation, EWOULDBLOCK) exactly where a flock of
  // its own would have been: beside an exclusive holding or when it wants exclusive use; with
  // join it shares the holding instead. Another process's lock refuses it through the flock.
  static void enter(FileUnix* f, const std::string& path, bool join) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) throw file_sharing_violation(errno);
    std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    const bool exclusive = (f->mode & OPEN_SHARED) == 0;
    std::lock_guard<std::mutex> guard(mutex());
    auto it = map().find(key);
    if (it != map().end()) {
      Holding& h = it->second;
      if (!join && (h.exclusive || exclusive)) throw file_sharing_violation(EWOULDBLOCK);
      h.users.push_back(f);
      f->holding_ = &h;
      if (join) {
        for (FileUnix* u : h.users) u->become_shared();
      }
      return;
    }
    int fd = reopen_for_flock(f->fd, path);
    if (fd < 0) throw file_sharing_violation(errno);
    if (!take_flock(fd, f->mode)) {
      int error = errno;
      ::close(fd);
      throw file_sharing_violation(error);
    }
    Holding& h = map()[key];
    h.map = &map();
    h.key = key;
    h.fd = fd;
    h.exclusive = exclusive;
    h.users.push_back(f);
    f->holding_ = &h;
  }

  // The last object to leave gives the flock back. Objects that were shared stay shared: what
  // they hold in memory was kept as a shared user keeps it.
  static void leave(FileUnix* f) {
    std::lock_guard<std::mutex> guard(mutex());
    auto* h = static_cast<Holding*>(f->holding_);
    if (h == nullptr) return;
    f->holding_ = nullptr;
    f->held_ranges_.clear();
    std::erase(h->users, f);
    if (!h->users.empty()) return;
    ::close(h->fd);
    h->map->erase(h->key);
  }

  // True when another object holds a lock overlapping the range on this very thread.
  static bool held_by_other(const FileUnix* f, uint64_t start, uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex());
    auto* h = static_cast<Holding*>(f->holding_);
    if (h == nullptr || h->users.size() < 2) return false;
    const std::thread::id me = std::this_thread::get_id();
    for (const FileUnix* u : h->users) {
      if (u == f) continue;
      for (const FileUnix::HeldRange& r : u->held_ranges_) {
        if (r.thread == me && ranges_overlap(start, length, r.start, r.length)) return true;
      }
    }
    return false;
  }

  static void locked(FileUnix* f, uint64_t start, uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex());
    if (f->holding_ == nullptr) return;
    const std::thread::id me = std::this_thread::get_id();
    for (FileUnix::HeldRange& r : f->held_ranges_) {
      if (r.start == start && r.length == length) {
        r.thread = me;
        return;
      }
    }
    f->held_ranges_.push_back({start, length, me});
  }

  // Every range the unlock touched is forgotten: what a partial unlock leaves is still held by
  // the kernel, where a request for it waits as before rather than being refused here.
  static void unlocked(FileUnix* f, uint64_t start, uint64_t length) {
    std::lock_guard<std::mutex> guard(mutex());
    std::erase_if(f->held_ranges_,
                  [&](const FileUnix::HeldRange& r) { return ranges_overlap(start, length, r.start, r.length); });
  }
};

File::~File() = default;

namespace {

std::atomic<uint64_t> changes_seen{0};
std::atomic<uint64_t> writes_seen{0};

#ifdef QZ_FAULT_INJECTION
uint64_t count_from_environment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}
#endif

}  // namespace

// Only the test configuration (QZ_FAULT_INJECTION) reads the counts from the environment; the
// library that is installed never looks at them, and both stay 0 there.
#ifdef QZ_FAULT_INJECTION
const uint64_t kill_at_change = count_from_environment("QZ_TEST_KILL_AT_WRITE");
const uint64_t fail_at_write = count_from_environment("QZ_TEST_FAIL_AT_WRITE");
#else
const uint64_t kill_at_change = 0;
const uint64_t fail_at_write = 0;
#endif

namespace {

#ifdef QZ_FAULT_INJECTION
const uint64_t fail_window = std::max<uint64_t>(1, count_from_environment("QZ_TEST_FAIL_WRITES"));
const bool short_writes = count_from_environment("QZ_TEST_SHORT_WRITES") != 0;
const char* const full_flag = std::getenv("QZ_TEST_FULL_WHILE");
#else
constexpr uint64_t fail_window = 1;
constexpr bool short_writes = false;
#endif

// True when the test's full disk refuses this write or truncation.
bool write_refused() {
  if (fail_at_write == 0) return false;
  const uint64_t n = writes_seen.fetch_add(1) + 1;
  if (n < fail_at_write) return false;
#ifdef QZ_FAULT_INJECTION
  if (full_flag != nullptr) return ::access(full_flag, F_OK) == 0;
#endif
  return n - fail_at_write < fail_window;
}

}  // namespace

bool write_fault_injected() {
  QZ_TRACE;
  return write_refused();
}

void file_change_point() {
  QZ_TRACE;
  if (kill_at_change != 0 && changes_seen.fetch_add(1) + 1 == kill_at_change) ::raise(SIGKILL);
}

// ---------------------------------------------------------------------------------------------
// FileUnix
// ---------------------------------------------------------------------------------------------

FileUnix::~FileUnix() {
  unmap();
  FileHoldings::leave(this);
}

FileUnix* FileUnix::open(String name, OpenMode mode) {
  QZ_TRACE;
  std::string path = native_name(name);
  int flags = ((mode & OPEN_WRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = open_retry(path.c_str(), flags, 0);
  if (fd < 0) fail_sharing(-1, errno);
  std::unique_ptr<FileUnix> file;
  try {
    file.reset(new FileUnix(std::move(name), mode, fd));
    FileHoldings::enter(file.get(), path, (mode & OPEN_JOIN) != 0);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (mode & OPEN_UNLINK_ON_OPEN) ::unlink(path.c_str());
  return file.release();
}

FileUnix* FileUnix::create(String name, OpenMode mode) {
  QZ_TRACE;
  std::string path = native_name(name);
  // No O_TRUNC here. The file is emptied only once this descriptor holds the lock, so a file
  // that another holder keeps open is never truncated under it.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC;
  if (mode & OPEN_NEW) flags |= O_EXCL;
  int fd = open_retry(path.c_str(), flags, 0660);
  if (fd < 0 && errno == EEXIST && (mode & OPEN_NEW)) throw file_error_exists(EEXIST);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) throw file_error_no_directory(errno);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) throw file_error_access_denied(errno);
  if (fd < 0) {
    // A full disk or quota can refuse the name itself: the failure names the file.
    file_sharing_violation failure(errno);
    failure.path = name;
    throw failure;
  }
  std::unique_ptr<FileUnix> file;
  try {
    // A create never joins: a file this process uses is not emptied under it.
    file.reset(new FileUnix(std::move(name), (mode & ~OpenMode{OPEN_JOIN}) | OPEN_CREATED | OPEN_WRITE, fd));
    FileHoldings::enter(file.get(), path, false);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Mode 8 removes the name once the file is ours (removing it before the lock
  // could take the name of a file that someone else holds).
  if (mode & OPEN_UNLINK_ON_CREATE) ::unlink(path.c_str());
  int rc;
  if (write_refused()) {
    rc = -1;
    errno = ENOSPC;
  } else {
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) {
    file_sharing_violation failure(errno);
    failure.path = file->name;
    file->close();
    throw failure;
  }
  return file.release();
}

std::streampos FileUnix::seek(std::streamoff offset, std::ios_base::seekdir direction) {
  QZ_TRACE;
  int whence;
  if (direction == std::ios_base::beg) {
    whence = SEEK_SET;
  } else if (direction == std::ios_base::cur) {
    whence = SEEK_CUR;
  } else if (direction == std::ios_base::end) {
    whence = SEEK_END;
    std::lock_guard<std::mutex> guard(map_mutex_);
    if (mapping_usable(0, 0)) {  // the end of what was written, not of the blocks reserved ahead
      whence = SEEK_SET;
      offset += static_cast<std::streamoff>(map_size_);
    }
  } else {
    throw std::exception();
  }
  return std::streampos(static_cast<std::streamoff>(::lseek(fd, static_cast<off_t>(offset), whence)));
}

std::streampos FileUnix::seek(std::streampos position) {
  QZ_TRACE;
  return std::streampos(static_cast<std::streamoff>(::lseek(fd, to_offset(position), SEEK_SET)));
}

void FileUnix::write(const char* data, size_t size) {
  QZ_TRACE;
  if (owing_) settle();
  if (kill_at_change != 0) file_change_point();
  try {
    if (write_refused()) throw file_error(ENOSPC);
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    with_room([&] {
      if (start >= 0) ::lseek(fd, start, SEEK_SET);  // a second try writes from the same place
      write_fully(fd, data, size, -1);
    });
  } catch (file_error& e) {
    e.path = name;
    throw;
  }
}

void FileUnix::writeex(std::streampos position, const char* data, size_t size) {
  QZ_TRACE;
  // A record rewritten in place when no test counts the writes: straight into the mapping.
  const off_t offset = to_offset(position);
  if (offset >= 0 && write_in_place(static_cast<uint64_t>(offset), data, size)) return;
  write_named(position, data, size, true);
}

void FileUnix::write_fresh(std::streampos position, const char* data, size_t size) {
  QZ_TRACE;
  const off_t offset = to_offset(position);
  if (offset >= 0 && write_in_place(static_cast<uint64_t>(offset), data, size)) return;
  write_named(position, data, size, false);
}

void FileUnix::write_named(std::streampos position, const char* data, size_t size, bool guarded) {
  if (owing_) settle();
  try {
    write_at(position, data, size, guarded);
  } catch (file_error& e) {
    e.path = name;
    throw;
  }
}

void FileUnix::write_at(std::streampos position, const char* data, size_t size, bool guarded) {
  QZ_TRACE;
  off_t offset = to_offset(position);
  if (offset < 0) throw file_error(EINVAL);
  const uint64_t at = static_cast<uint64_t>(offset);
  if (kill_at_change != 0) file_change_point();
  const bool refused = write_refused();
  // A record rewritten in place: into the mapping without the mutex, as read_mapped reads.
  if (!refused && map_stores_ && within_written(at, size) && write_mapped(at, data, size)) return;
  if (map_ != nullptr) {
    // One hold for the write and the new size: a join in between would cut the file to the old
    // size under the bytes just written.
    std::lock_guard<std::mutex> guard(map_mutex_);
    if (map_stores_ && mapping_usable(at, size) && at + size <= map_size_) {
      if (refused) throw file_error(ENOSPC);
      std::memcpy(map_ + offset, data, size);
      return;
    }
    write_through_descriptor(at, data, size, refused, guarded);
    return;
  }
  write_whole(at, data, size, UINT64_MAX, refused, guarded);
}

// Runs a write, claim or extension; when it finds no room (a full disk, a quota), gives back the
// blocks the process's other files hold reserved ahead and runs it once more, so that a reserve
// never costs a program room it would have had without one. The caller gives back its own.
template <class Write>
void FileUnix::with_room(Write&& write) {
  try {
    write();
  } catch (const file_error& e) {
    if (!no_room(e.error_number)) throw;
    give_back_reserves();
    write();
  }
}

// A mapped file's write that does not go into the mapping (map_mutex_ held): what lies past the
// end, and everything where stores do not go through the mapping. The descriptor writes, so the
// file holds no more than was written. Where stores go through the mapping, blocks are reserved
// ahead, and a gap left before the bytes is allocated: the mapping may store into it later. A
// write that fails leaves the file as it was (or owes that), and gives back its own reserve.
void FileUnix::write_through_descriptor(uint64_t at, const char* data, size_t size, bool refused, bool guarded) {
  const uint64_t end = map_size_;
  if (mapping_usable(at, size)) {
    if (map_stores_ && at + size > physical_size_) reserve_to(at + size);
    try {
      if (at > end) {
        if (refused) throw file_error(ENOSPC);
        try {
          with_room([&] { allocate(end, at); });
        } catch (const file_error&) {
          cut_back_locked(end);  // the call may have lengthened the file part of the way
          throw;
        }
      }
      try {
        write_whole(at, data, size, end, refused, guarded);
      } catch (const file_error&) {
        if (at > end) cut_back_locked(end);  // and the gap allocated for the bytes
        throw;
      }
    } catch (const file_error&) {
      trim();
      throw;
    }
  } else {
    write_whole(at, data, size, UINT64_MAX, refused, guarded);
  }
  map_size_ = std::max(map_size_, at + size);
  physical_size_ = std::max(physical_size_, map_size_);
}

// A write that crosses a page boundary can stop short: a copy-on-write file system takes a new
// block for each page it overwrites, and may find one for the first page and none for the next.
// So the bytes it covers are read first (from the mapping where that serves reads), and the pages
// behind the first are written with their own bytes before anything changes: that takes their
// new blocks, or is refused, which changes nothing, and the write itself can then only be refused
// at its first page, whole. One that fails once it has written any of its bytes all the same puts
// them back and cuts the file back where it ended inside the write: the error leaves the file as
// it was, or owes that. A write inside one page is taken whole or refused whole.
void FileUnix::write_whole(uint64_t at, const char* data, size_t size, uint64_t old_end, bool refused, bool guarded) {
  const bool crosses = crosses_page(at, size);
  if (!crosses) {  // the usual case: taken whole or refused whole
    if (refused) throw file_error(ENOSPC);
    with_room([&] { write_fully(fd, data, size, static_cast<off_t>(at)); });
    return;
  }
  write_across_pages(at, data, size, old_end, refused, guarded);
}

void FileUnix::write_across_pages(uint64_t at, const char* data, size_t size, uint64_t old_end, bool refused,
                                  bool guarded) {
  std::string before;
  bool behind_first_taken = false;
  // An append (a known end at or before it) has no bytes from before: a failure only cuts back.
  if (guarded && (old_end == UINT64_MAX || at < old_end)) {
    before = bytes_before(at, size);
    if (old_end == UINT64_MAX && before.size() < size) old_end = at + before.size();
    if (old_end != UINT64_MAX) before.resize(std::min<uint64_t>(before.size(), old_end > at ? old_end - at : 0));
    const size_t first = static_cast<size_t>(kPage - at % kPage);
    if (before.size() > first) {
      if (kill_at_change != 0) file_change_point();
      if (write_refused()) throw file_error(ENOSPC);
      with_room([&] { write_fully(fd, before.data() + first, before.size() - first, static_cast<off_t>(at + first)); });
      behind_first_taken = true;
    }
  }
  size_t done = 0;
  try {
    if (refused) {
      // The test's full disk, with room for the first page where asked (and for the pages behind
      // it where they have just been written).
      if (short_writes && !behind_first_taken) {
        write_fully(fd, data, static_cast<size_t>(kPage - at % kPage), static_cast<off_t>(at), &done);
      }
      throw file_error(ENOSPC);
    }
    with_room([&] { write_fully(fd, data, size, static_cast<off_t>(at), &done); });
  } catch (const file_error&) {
    if (guarded && done != 0) {
      const size_t back = std::min(done, before.size());
      if (back != 0) put_back_locked(at, before.data(), back);
      if (old_end != UINT64_MAX && at + done > old_end) cut_back_locked(old_end);
    }
    throw;
  }
}

std::string FileUnix::bytes_before(uint64_t at, size_t size) {
  std::string old(size, '\0');
  size_t n;
  if (mapping_usable(at, size)) {
    n = at >= map_size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(size, map_size_ - at));
    std::memcpy(old.data(), map_ + at, n);
  } else {
    n = read_fully(fd, old.data(), size, static_cast<off_t>(at));
  }
  old.resize(n);
  return old;
}

// put_back's step (map_mutex_ held where the file is mapped): counted as a write, as the write it
// takes back was. A write refused part way is done again whole, later.
void FileUnix::write_back(uint64_t at, const char* data, size_t size) {
  if (kill_at_change != 0) file_change_point();
  if (write_refused()) throw file_error(ENOSPC);
  if (map_stores_ && mapping_usable(at, size) && at + size <= map_size_) {
    std::memcpy(map_ + at, data, size);
    return;
  }
  with_room([&] { write_fully(fd, data, size, static_cast<off_t>(at)); });
}

// cut_back's step (map_mutex_ held where the file is mapped). Nothing to cut where the file is no
// longer than size; the blocks reserved behind the end go with a cut.
void FileUnix::cut_to(uint64_t size) {
  // The file's own length: a write that failed part way may have lengthened it past map_size_.
  struct stat st;
  if (::fstat(fd, &st) != 0) throw file_error(errno);
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  if (length <= size) return;
  if (write_refused()) throw file_error(ENOSPC);
  // A cut inside a block that the disk refuses can have zeroed the rest of that block first (btrfs
  // clears it, then finds no room for the new length). So where overwrites take new blocks, those
  // bytes are first written with their own bytes: a disk without room for that refuses it, and
  // the cut waits, the file whole; and should the cut fail all the same, they are put back.
  const uint64_t block_end = std::min(length, (size / kPage + 1) * kPage);
  std::string tail(static_cast<size_t>(block_end - size), '\0');
  tail.resize(read_fully(fd, tail.data(), tail.size(), static_cast<off_t>(size)));
  if (!tail.empty() && !map_stores_ && !overwrites_need_no_space(fd)) {
    write_fully(fd, tail.data(), tail.size(), static_cast<off_t>(size));
  }
  try {
    with_room([&] { cut_file(fd, size); });
  } catch (const file_error&) {
    std::string now(tail.size(), '\0');
    now.resize(read_fully(fd, now.data(), now.size(), static_cast<off_t>(size)));
    if (now != tail) {
      try {
        write_fully(fd, tail.data(), tail.size(), static_cast<off_t>(size));
      } catch (const file_error&) {  // refused as well: the cut stays owed all the same
      }
    }
    throw;
  }
  if (mapping_usable(0, 0)) {
    map_size_ = std::min(map_size_, size);
    physical_size_ = map_size_;
  }
}

void FileUnix::owe(uint64_t at, const char* data, size_t size, bool cut) noexcept {
  try {
    if (owed_ == nullptr) owed_ = std::make_unique<Owed>();
    std::vector<OwedStep>& steps = owed_->steps;
    if (cut && !steps.empty() && steps.back().cut) {
      steps.back().at = std::min(steps.back().at, at);
    } else {
      steps.push_back({at, cut ? std::string() : std::string(data, size), cut});
    }
    owing_ = true;
    if (owing_watch_ != nullptr) *owing_watch_ = true;
  } catch (...) {
    // No memory to keep it: the file stays as a process killed at this write would leave it.
  }
}

void FileUnix::put_back(uint64_t at, const char* data, size_t size) noexcept {
  QZ_TRACE;
  if (size == 0) return;
  std::unique_lock<std::mutex> guard(map_mutex_, std::defer_lock);
  if (map_ != nullptr) guard.lock();
  put_back_locked(at, data, size);
}

void FileUnix::put_back_locked(uint64_t at, const char* data, size_t size) noexcept {
  if (!owing_) {
    try {
      write_back(at, data, size);
      return;
    } catch (...) {
    }
  }
  owe(at, data, size, false);
}

void FileUnix::cut_back(uint64_t size) noexcept {
  QZ_TRACE;
  std::unique_lock<std::mutex> guard(map_mutex_, std::defer_lock);
  if (map_ != nullptr) guard.lock();
  cut_back_locked(size);
}

void FileUnix::cut_back_locked(uint64_t size) noexcept {
  if (!owing_) {
    try {
      cut_to(size);
      return;
    } catch (...) {
    }
  }
  owe(size, nullptr, 0, true);
}

void FileUnix::settle() {
  QZ_TRACE;
  if (!owing_) return;
  {
    std::unique_lock<std::mutex> guard(map_mutex_, std::defer_lock);
    if (map_ != nullptr) guard.lock();
    std::vector<OwedStep>& steps = owed_->steps;
    try {
      while (!steps.empty()) {
        const OwedStep& step = steps.front();
        if (step.cut) {
          cut_to(step.at);
        } else {
          write_back(step.at, step.bytes.data(), step.bytes.size());
        }
        steps.erase(steps.begin());
      }
    } catch (file_error& e) {
      e.path = name;
      throw;
    }
    owing_ = false;
  }
  // The ranges unlocked meanwhile go now that the file is whole.
  const std::vector<std::pair<uint64_t, uint64_t>> unlocks = std::move(owed_->unlocks);
  owed_.reset();
  for (const auto& [start, length] : unlocks) unlock(static_cast<std::streamoff>(start), static_cast<size_t>(length));
}

size_t FileUnix::read(char* buffer, size_t size) {
  QZ_TRACE;
  if (owing_) settle();
  return read_fully(fd, buffer, size, -1);
}

size_t FileUnix::readex(std::streampos position, char* buffer, size_t size) {
  QZ_TRACE;
  if (owing_) settle();
  off_t offset = to_offset(position);
  if (offset < 0) return 0;
  if (map_ != nullptr) {
    std::lock_guard<std::mutex> guard(map_mutex_);
    const uint64_t at = static_cast<uint64_t>(offset);
    if (mapping_usable(at, 0)) {
      // The file's end is the end of what was written.
      size_t n = at >= map_size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(size, map_size_ - at));
      if (n != 0) std::memcpy(buffer, map_ + offset, n);
      return n;
    }
  }
  return read_fully(fd, buffer, size, offset);
}

// A prefetch never faults, so it needs no guard against a join cutting the file.
void FileUnix::prefetch(std::streampos position, size_t size) {
  const off_t offset = to_offset(position);
  if (map_ == nullptr || offset < 0 || map_shared_.load(std::memory_order_relaxed)) return;
  prefetch_written(static_cast<uint64_t>(offset), size);
}

void FileUnix::prefetch_written(uint64_t at, size_t size) const {
  if (!within_written(at, size)) return;
  for (uint64_t line = at & ~uint64_t{63}; line < at + size; line += 64) __builtin_prefetch(map_ + line);
}

// Once per record of a walk: no trace frame and no lock (see mapped_reads_). Only the thread that
// uses this object changes map_size_; a join on another thread only marks it shared.
bool FileUnix::read_mapped(std::streampos position, char* buffer, size_t size, std::streampos next, size_t next_size) {
  const off_t offset = to_offset(position);
  if (map_ == nullptr || offset < 0) return false;
  if (!within_written(static_cast<uint64_t>(offset), size)) return false;
  if (!copy_marked(buffer, map_ + offset, size, false)) return false;
  const off_t ahead = to_offset(next);
  if (next_size != 0 && ahead >= 0) prefetch_written(static_cast<uint64_t>(ahead), next_size);
  return true;
}

// Joined objects turn shared and then use the descriptor: another object may cut the file.
bool FileUnix::mapping_usable(uint64_t offset, size_t size) const {
  return map_ != nullptr && (mode & OPEN_SHARED) == 0 && size <= map_reserved_ && offset <= map_reserved_ - size;
}

// Where stores go through the mapping, the blocks behind the end are taken ahead of the appends, a
// piece at a time, so that the file's blocks come in few long runs rather than one allocation per
// record. Only a help: each append is written (and so allocated) through the descriptor anyway.
// The reservation leaves the file's size alone (a writer killed in between leaves no bytes behind
// its last record that the header does not count), and closing gives back what was not used.
void FileUnix::reserve_to(uint64_t end) {
  const uint64_t piece = std::clamp<uint64_t>(physical_size_ / 16, uint64_t{64} << 10, uint64_t{4} << 20);
  uint64_t target = std::min<uint64_t>(std::max(end, physical_size_ + piece), map_reserved_);
  if (target <= physical_size_) return;
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(physical_size_),
                     static_cast<off_t>(target - physical_size_));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    physical_size_ = target;
    return;
  }
  // No room for the whole piece: what the call took of it is given back, so that the disk's last
  // blocks go to what is written; the write itself reports a want of room. A cut that fails leaves
  // the blocks counted as reserved, so that the close gives them back.
  physical_size_ = target;
  trim();
}

// Makes [from, to) part of the file, which ends at from, with blocks the disk has given: an
// allocating fallocate, or zeros written where the file system has no such call. A failure (a
// full disk, the file-size limit) throws file_error; the call may have lengthened the file part of
// the way, which the caller takes back (cut_back_locked) once it gives up.
void FileUnix::allocate(uint64_t from, uint64_t to) {
  int rc;
  do {
    rc = ::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  int error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS) {
    static const char zeros[16384] = {};
    try {
      for (uint64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, to - at));
        write_fully(fd, zeros, n, static_cast<off_t>(at));
        at += n;
      }
      return;
    } catch (const file_error& e) {
      error = e.error_number;
    }
  }
  throw file_error(error);
}

void FileUnix::claim(uint64_t end) {
  QZ_TRACE;
  if (owing_) settle();
  std::lock_guard<std::mutex> guard(map_mutex_);
  // A file shared with others (a joined one too) is as long as the disk says.
  const bool mapped = mapping_usable(0, 0);
  uint64_t length = map_size_;
  if (!mapped) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      file_error failure(errno);
      failure.path = name;
      throw failure;
    }
    length = static_cast<uint64_t>(st.st_size);
  }
  if (end <= length) return;
  if (kill_at_change != 0) file_change_point();
  try {
    if (write_refused()) throw file_error(ENOSPC);
    if (mapped && map_stores_ && end > physical_size_) reserve_to(end);
    try {
      with_room([&] { allocate(length, end); });
    } catch (const file_error&) {
      cut_back_locked(length);
      if (mapped) trim();
      throw;
    }
  } catch (file_error& e) {
    e.path = name;
    throw;
  }
  if (map_ != nullptr) {
    map_size_ = std::max(map_size_, end);
    physical_size_ = std::max(physical_size_, map_size_);
  }
}

// Gives back the blocks reserved behind the end (cutting at the size the file has, which leaves
// its length as it is).
void FileUnix::trim() {
  // A shared file's length is another object's to know.
  if (map_ == nullptr || physical_size_ <= map_size_ || fd < 0 || (mode & OPEN_SHARED) != 0) return;
  try {
    cut_file(fd, map_size_);
    physical_size_ = map_size_;
  } catch (const file_error&) {  // still counted as reserved: the next trim tries again
  }
}

void FileUnix::become_shared() {
  std::lock_guard<std::mutex> guard(map_mutex_);
  map_shared_.store(true, std::memory_order_seq_cst);
  // A read from the mapping on another thread ends before the file may be cut under it. A read
  // that marks itself with plain stores is seen, or sees map_shared_, once every thread has passed
  // a full barrier (the call cannot fail once the process is registered).
  if (light_reads_) every_thread_barrier();
  while (mapped_reads_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  trim();
  mode |= OPEN_SHARED;
  // Its length is now another object's to know too: no give-back may cut it.
  if (map_stores_) {
    std::lock_guard<std::mutex> registry(ReservingFiles::mutex());
    std::erase(ReservingFiles::files(), this);
  }
}

bool FileUnix::map_writes() {
  QZ_TRACE;
  std::lock_guard<std::mutex> guard(map_mutex_);
  if (map_ != nullptr) return true;
  if (fd < 0 || (mode & OPEN_WRITE) == 0 || (mode & OPEN_SHARED) != 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A table never grows past 2 GiB: address space for that much, the pages come as used.
  const size_t reserve = size_t{1} << 31;
  if (static_cast<uint64_t>(st.st_size) > reserve) return false;
  // Stores only where none can meet a refusal (storage rule 14): a file system whose overwrites
  // need no new block, and a file without holes. Elsewhere the mapping serves reads alone.
  const bool stores = overwrites_need_no_space(fd) && has_no_hole(fd, st);
  char* at = aligned_area(reserve);
  void* p = ::mmap(at, reserve, stores ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED | (at != nullptr ? MAP_FIXED : 0), fd, 0);
  if (p == MAP_FAILED) {
    if (at != nullptr) ::munmap(at, reserve);
    return false;
  }
  if (stores) {
    try {
      std::lock_guard<std::mutex> registry(ReservingFiles::mutex());
      ReservingFiles::files().push_back(this);
    } catch (...) {
      ::munmap(p, reserve);
      return false;
    }
  }
  map_ = static_cast<char*>(p);
  map_stores_ = stores;
  light_reads_ = process_barriers_registered();
  map_reserved_ = reserve;
  map_size_ = physical_size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void FileUnix::unmap() {
  std::lock_guard<std::mutex> guard(map_mutex_);
  if (map_ == nullptr) return;
  if ((mode & OPEN_SHARED) == 0) trim();
  if (map_stores_) {
    std::lock_guard<std::mutex> registry(ReservingFiles::mutex());
    std::erase(ReservingFiles::files(), this);
  }
  ::munmap(map_, map_reserved_);
  map_ = nullptr;
  map_stores_ = false;
  map_reserved_ = 0;
  map_size_ = physical_size_ = 0;
}

void FileUnix::give_back_reserves() {
  std::lock_guard<std::mutex> registry(ReservingFiles::mutex());
  for (FileUnix* other : ReservingFiles::files()) {
    if (other == this || !other->map_mutex_.try_lock()) continue;
    other->trim();
    other->map_mutex_.unlock();
  }
}

void FileUnix::truncate(uint64_t size) {
  QZ_TRACE;
  if (owing_) settle();
  std::lock_guard<std::mutex> guard(map_mutex_);
  const uint64_t written = map_size_;
  // The mapping may store into what an extension adds: its blocks are allocated.
  const bool allocating = mapping_usable(0, 0) && size > written;
  try {
    if (write_refused()) throw file_error(ENOSPC);
    if (allocating) {
      try {
        with_room([&] { allocate(written, size); });
      } catch (const file_error&) {
        cut_back_locked(written);
        throw;
      }
    } else {
      with_room([&] { cut_file(fd, size); });
    }
  } catch (file_error& e) {
    e.path = name;
    throw;
  }
  if (map_ != nullptr) {
    // A cut gives back the blocks reserved behind the new end as well.
    physical_size_ = allocating ? std::max(physical_size_, size) : size;
    map_size_ = size;
  }
}

int FileUnix::getc() {
  QZ_TRACE;
  char c;
  if (read(&c, 1) != 1) return -1;
  return static_cast<int>(static_cast<signed char>(c));
}

std::streampos FileUnix::tell() {
  QZ_TRACE;
  return std::streampos(static_cast<std::streamoff>(::lseek(fd, 0, SEEK_CUR)));
}

void FileUnix::close() {
  QZ_TRACE;
  if (owing_) {
    try {
      settle();
    } catch (...) {
      // Still refused: the file stays as a process killed at that write would leave it.
    }
    owed_.reset();
    owing_ = false;
  }
  unmap();
  if (fd >= 0) {
    ::close(fd);  // never retried: the descriptor is gone whatever close answers
    fd = -1;
  }
  FileHoldings::leave(this);
}

void FileUnix::remove() {
  QZ_TRACE;
  std::string path = native_name(name);
  ::unlink(path.c_str());
}

bool FileUnix::lock(std::streampos position, size_t length) {
  QZ_TRACE;
  struct flock fl = lock_range(F_WRLCK, position, length);
  if (owed_ != nullptr) {
    // Still held, its unlock waiting for what is owed: it is this caller's again.
    auto& unlocks = owed_->unlocks;
    const std::pair<uint64_t, uint64_t> range{static_cast<uint64_t>(fl.l_start), length};
    if (auto it = std::find(unlocks.begin(), unlocks.end(), range); it != unlocks.end()) {
      unlocks.erase(it);
      return true;
    }
  }
  // The kernel would let a thread wait for ever on a lock of its own process.
  if (FileHoldings::held_by_other(this, static_cast<uint64_t>(fl.l_start), length)) return false;
  while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    throw file_error(errno);
  }
  FileHoldings::locked(this, static_cast<uint64_t>(fl.l_start), length);
  return true;
}

bool FileUnix::unlock(std::streampos position, size_t length) {
  QZ_TRACE;
  if (owing_) {
    // Another open must not meet the file half taken back and change it under what is owed: the
    // range stays locked until settle has done it.
    try {
      settle();
    } catch (...) {
    }
    if (owing_) {
      try {
        owed_->unlocks.emplace_back(static_cast<uint64_t>(to_offset(position)), length);
        return true;
      } catch (...) {  // no memory to remember it: given back now
      }
    }
  }
  struct flock fl = lock_range(F_UNLCK, position, length);
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) FileHoldings::unlocked(this, static_cast<uint64_t>(fl.l_start), length);
  return rc == 0;
}

bool FileUnix::locked_elsewhere(std::streampos position, size_t length) {
  QZ_TRACE;
  struct flock fl = lock_range(F_WRLCK, position, length);
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_GETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  // A lookup the system refuses answers as a held lock would: the caller then takes the safe way.
  return rc != 0 || fl.l_type != F_UNLCK;
}

size_t FileUnix::get_size() const {
  QZ_TRACE;
  if (map_ != nullptr) {
    std::lock_guard<std::mutex> guard(map_mutex_);
    if (map_ != nullptr && (mode & OPEN_SHARED) == 0) return static_cast<size_t>(map_size_);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<size_t>(st.st_size);
}

time_t FileUnix::get_last_modified() const {
  QZ_TRACE;
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

time_t FileUnix::get_create_time() const {
  QZ_TRACE;
  struct statx stx;
  std::memset(&stx, 0, sizeof stx);
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) != 0) return 0;
  if (!(stx.stx_mask & STATX_BTIME)) return 0;  // the file system keeps no birth time
  return static_cast<time_t>(stx.stx_btime.tv_sec);
}

// ---------------------------------------------------------------------------------------------
// FileRamdisk
// ---------------------------------------------------------------------------------------------

FileRamdisk::FileRamdisk(String name, OpenMode mode) : File(std::move(name), mode) {
  QZ_TRACE;
  create_time = std::time(nullptr);
  last_modified = create_time;
}

namespace {

// The bytes of one chunk of an in-memory file: a huge page, where the kernel gives one.
constexpr size_t kRamdiskChunk = size_t{2} << 20;

// A zero-filled mapping of kRamdiskChunk bytes aligned to its size, or null.
char* map_chunk() {
  void* p = ::mmap(nullptr, 2 * kRamdiskChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(p);
  const uintptr_t address = reinterpret_cast<uintptr_t>(start);
  char* aligned = reinterpret_cast<char*>((address + kRamdiskChunk - 1) & ~uintptr_t{kRamdiskChunk - 1});
  if (aligned != start) ::munmap(start, static_cast<size_t>(aligned - start));
  char* end = start + 2 * kRamdiskChunk;
  if (aligned + kRamdiskChunk != end)
    ::munmap(aligned + kRamdiskChunk, static_cast<size_t>(end - aligned - kRamdiskChunk));
  ::madvise(aligned, kRamdiskChunk, MADV_HUGEPAGE);  // a hint: refused, the pages are small
  return aligned;
}

}  // namespace

FileRamdisk::~FileRamdisk() {
  for (auto& entry : blocks) {
    if (!in_chunk(entry.second)) delete[] entry.second;
  }
  for (char* chunk : chunks_) ::munmap(chunk, kRamdiskChunk);
}

bool FileRamdisk::in_chunk(const char* block) const {
  const char* start = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kRamdiskChunk - 1});
  return std::binary_search(chunks_.begin(), chunks_.end(), start);
}

char* FileRamdisk::new_block() {
  if (!spare_.empty()) {
    char* block = spare_.back();
    spare_.pop_back();
    std::memset(block, 0, block_size);
    return block;
  }
  if (chunk_next_ == chunk_end_ && blocks.size() * block_size >= kRamdiskChunk / 2) {
    if (char* chunk = map_chunk()) {
      chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk), chunk);
      chunk_next_ = chunk;
      chunk_end_ = chunk + kRamdiskChunk;
    }
  }
  if (chunk_next_ != chunk_end_) {
    char* block = chunk_next_;  // fresh from the kernel: zero
    chunk_next_ += block_size;
    return block;
  }
  return new char[block_size]();
}

const char* FileRamdisk::find_block(uint64_t number) const {
  if (recent_[0].number == number) return recent_[0].block;
  if (recent_[1].number == number) return recent_[1].block;
  auto it = blocks.find(number);
  return it == blocks.end() ? nullptr : it->second;
}

char* FileRamdisk::block_to_write(uint64_t number) {
  if (recent_[0].number == number) return recent_[0].block;
  if (recent_[1].number == number) {
    std::swap(recent_[0], recent_[1]);
    return recent_[0].block;
  }
  if (auto it = blocks.find(number); it != blocks.end()) {
    recent_[1] = recent_[0];
    recent_[0] = recent_block_st{number, it->second};
    return it->second;
  }
  char* block = new_block();
  try {
    blocks.emplace(number, block);
  } catch (...) {
    if (in_chunk(block)) {
      spare_.push_back(block);
    } else {
      delete[] block;
    }
    throw;
  }
  recent_[1] = recent_[0];
  recent_[0] = recent_block_st{number, block};
  return block;
}

void FileRamdisk::truncate(uint64_t new_size) {
  QZ_TRACE;
  if (new_size >= size) return;
  recent_[0] = recent_[1] = recent_block_st{};
  for (auto it = blocks.lower_bound((new_size + block_size - 1) / block_size); it != blocks.end();) {
    if (in_chunk(it->second)) {
      spare_.push_back(it->second);
    } else {
      delete[] it->second;
    }
    it = blocks.erase(it);
  }
  auto partial = blocks.find(new_size / block_size);
  if (partial != blocks.end())
    std::memset(partial->second + new_size % block_size, 0, block_size - new_size % block_size);
  size = new_size;
}

FileRamdisk* FileRamdisk::create(String name, OpenMode mode) {
  QZ_TRACE;
  std::filesystem::path given = name;
  std::string extension = given.extension().native();
  auto* file = new FileRamdisk(String(0, Charset::utf8), mode | OPEN_CREATED | OPEN_WRITE);
  char number[32];
  std::snprintf(number, sizeof number, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(file)));
  std::string unique = std::string("memory:///") + number + extension;
  try {
    String made(unique.data(), unique.size(), Charset::utf8);
    const Charset* cs = name.get_charset();
    if (cs != nullptr && cs != Charset::utf8 && !cs->is_flagged()) {
      // Back into the charset of the given name (the name is ASCII but for the extension).
      String converted = made;
      converted.convert(cs, CON_NONE, 0);
      made = converted;
    }
    file->name = made;
  } catch (...) {
    delete file;
    throw;
  }
  return file;
}

std::streampos FileRamdisk::seek(std::streamoff offset, std::ios_base::seekdir direction) {
  QZ_TRACE;
  if (direction == std::ios_base::beg) {
    position = std::streampos(offset);
  } else if (direction == std::ios_base::cur) {
    position += offset;
  } else if (direction == std::ios_base::end) {
    position = std::streampos(static_cast<std::streamoff>(size) + offset);
  } else {
    throw_assert_failed();
  }
  return tell();
}

std::streampos FileRamdisk::seek(std::streampos new_position) {
  QZ_TRACE;
  position = new_position;
  return position;
}

size_t FileRamdisk::readex(std::streampos at, char* buffer, size_t count) {
  QZ_TRACE;
  std::streamoff start = static_cast<std::streamoff>(at);
  if (count == 0 || start < 0 || static_cast<uint64_t>(start) >= size) return 0;
  uint64_t pos = static_cast<uint64_t>(start);
  size_t copied = 0;
  while (copied < count && pos < size) {
    uint64_t in_block = pos % block_size;
    uint64_t n = size - pos;
    if (block_size - in_block < n) n = block_size - in_block;
    if (count - copied < n) n = count - copied;
    const char* block = find_block(pos / block_size);
    if (block == nullptr) {
      std::memset(buffer + copied, 0, n);
    } else {
      std::memcpy(buffer + copied, block + in_block, n);
    }
    copied += n;
    pos += n;
  }
  return copied;
}

void FileRamdisk::writeex(std::streampos at, const char* data, size_t count) {
  QZ_TRACE;
  std::streamoff start = static_cast<std::streamoff>(at);
  if (start < 0) throw file_error(EINVAL);
  uint64_t pos = static_cast<uint64_t>(start);
  size_t done = 0;
  while (done < count) {
    uint64_t number = pos / block_size;
    uint64_t in_block = pos % block_size;
    uint64_t n = block_size - in_block;
    if (count - done < n) n = count - done;
    std::memcpy(block_to_write(number) + in_block, data + done, n);
    done += n;
    pos += n;
    if (pos > size) size = pos;
  }
  if (count) last_modified = std::time(nullptr);
}

size_t FileRamdisk::read(char* buffer, size_t count) {
  QZ_TRACE;
  size_t n = readex(position, buffer, count);
  position += static_cast<std::streamoff>(n);
  return n;
}

void FileRamdisk::write(const char* data, size_t count) {
  QZ_TRACE;
  writeex(position, data, count);
  position += static_cast<std::streamoff>(count);
}

int FileRamdisk::getc() {
  QZ_TRACE;
  char c;
  if (read(&c, 1) != 1) return -1;
  return static_cast<int>(static_cast<signed char>(c));
}

std::streampos FileRamdisk::tell() {
  QZ_TRACE;
  return position;
}
void FileRamdisk::close() { QZ_TRACE; }
void FileRamdisk::remove() { QZ_TRACE; }
bool FileRamdisk::lock(std::streampos, size_t) {
  QZ_TRACE;
  return true;
}
bool FileRamdisk::unlock(std::streampos, size_t) {
  QZ_TRACE;
  return true;
}
size_t FileRamdisk::get_size() const {
  QZ_TRACE;
  return static_cast<size_t>(size);
}
// Blocks are made as they are written: what lies between reads as zeros.
void FileRamdisk::claim(uint64_t end) {
  QZ_TRACE;
  if (end <= size) return;
  size = end;
  last_modified = std::time(nullptr);
}
time_t FileRamdisk::get_last_modified() const {
  QZ_TRACE;
  return last_modified;
}
time_t FileRamdisk::get_create_time() const {
  QZ_TRACE;
  return create_time;
}

// ---------------------------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------------------------

bool is_memory_file_name(const String& name) {
  QZ_TRACE;
  static const char32_t prefix[] = U"memory:///";
  const Charset* cs = name.get_charset();
  if (cs == nullptr) return false;
  const char* p = name.read();
  const char* end = name.end();
  const Collation* ci = Collation::unicode_machine_ci;
  for (size_t i = 0; i < 10; ++i) {
    if (p >= end) return false;
    char32_t c = cs->next(&p, end);
    bool same = ci ? ci->compare(c, prefix[i]) == 0 : c == prefix[i];
    if (!same) return false;
  }
  return true;
}

File* create_file(String name, OpenMode mode) {
  QZ_TRACE;
  if (is_memory_file_name(name)) return FileRamdisk::create(std::move(name), mode);
  return FileUnix::create(std::move(name), mode);
}

File* open_file(String name, OpenMode mode) {
  QZ_TRACE;
  return FileUnix::open(std::move(name), mode);
}

std::streampos seek_to_end(File* file) {
  QZ_TRACE;
  file->seek(0, std::ios_base::end);
  return file->tell();
}

// ---------------------------------------------------------------------------------------------
// exists_ci
// ---------------------------------------------------------------------------------------------

namespace {

bool same_part(const std::filesystem::path& a, const std::filesystem::path& b, bool ci) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const Collation* coll = ci ? Collation::unicode_machine_ci : Collation::unicode_machine;
  if (coll == nullptr) return x == y;
  return coll->compare(x.data(), x.data() + x.size(), Charset::utf8, y.data(), y.data() + y.size(), Charset::utf8) == 0;
}

}  // namespace

bool exists_ci(const std::filesystem::path& path, bool stem_ci, bool extension_ci, std::error_code& error,
               std::filesystem::path& found) {
  QZ_TRACE;
  namespace fs = std::filesystem;
  found = path;
  if (!path.has_filename() || !path.has_parent_path()) {
    error = std::error_code(95, std::generic_category());
    return false;
  }
  std::error_code status_error;
  fs::file_status st = fs::status(path, status_error);
  if (fs::exists(st)) {
    error.clear();
    return true;
  }
  if (!stem_ci && !extension_ci) {
    error = status_error ? status_error : std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  fs::path stem = path.stem();
  fs::path extension = path.extension();
  std::vector<fs::path> matches;
  std::error_code scan_error;
  fs::directory_iterator it(path.parent_path(), scan_error);
  if (scan_error) {
    error = scan_error;
    return false;
  }
  for (fs::directory_iterator end; it != end; it.increment(scan_error)) {
    if (scan_error) break;
    const fs::path entry = it->path().filename();
    if (same_part(entry.stem(), stem, stem_ci) && same_part(entry.extension(), extension, extension_ci)) {
      matches.push_back(it->path());
    }
  }
  if (scan_error) {
    error = scan_error;
    return false;
  }
  if (matches.size() == 1) {
    found = matches.front();
    error.clear();
    return true;
  }
  error = std::error_code(31, std::generic_category());
  return false;
}

}  // namespace qzbase
