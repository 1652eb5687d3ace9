// key_runs.cpp - sorting a tag's keys in memory, or in runs spilled to a file and merged.
#include "indexes/key_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file.h"

namespace qzbase {

namespace {

constexpr size_t kDefaultBudget = size_t{32} << 20;

// Only the test configuration (QZ_FAULT_INJECTION) reads a budget from the environment.
#ifdef QZ_FAULT_INJECTION
size_t budget_from_environment() {
  const char* text = std::getenv("QZ_TEST_KEY_BUILD_BUDGET");
  return text != nullptr ? static_cast<size_t>(std::strtoull(text, nullptr, 10)) : 0;
}
std::atomic<size_t> budget_bytes{budget_from_environment()};
#else
std::atomic<size_t> budget_bytes{0};
#endif

std::atomic<spill_write_fault_hook> write_fault_hook{nullptr};

// A folder that cannot take more: the data goes on to the next one.
bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Writes every byte at the offset: 0, or the errno of the write that failed.
int write_at(int fd, uint64_t offset, const char* data, size_t bytes, const std::string& folder) {
  file_change_point();
  if (write_fault_injected()) return ENOSPC;
  if (const spill_write_fault_hook hook = write_fault_hook.load(std::memory_order_acquire)) {
    if (const int error = hook(folder)) return error;
  }
  while (bytes != 0) {
    const ssize_t n = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

String utf8_text(const std::string& text) { return String(text.data(), text.size(), Charset::utf8); }

// The sort's memory per pair beside the pair itself: its work entries and its place in the order.
size_t sort_bytes_per_pair() { return sort_key_work_bytes(1) + sizeof(uint32_t); }

constexpr size_t aligned(size_t n) { return (n + 63) & ~size_t{63}; }

// A merge reads each run through a buffer of at least this much; fewer, larger buffers and more
// passes when the budget does not give every run one.
constexpr size_t kMinRunBuffer = size_t{16} << 10;
constexpr size_t kMaxFanIn = 128;
// Sorted pairs go to the spill file through a buffer of this size.
constexpr size_t kWriteBuffer = size_t{1} << 20;

// The order of two keys of n bytes (unsigned bytes, as memcmp): eight bytes a step, without a
// call, since the merge compares keys of a few dozen bytes millions of times.
inline int compare_keys(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Copies one pair of n bytes (n >= 5) in 8-byte words, the last one overlapping.
inline void copy_pair(char* to, const char* from, size_t n) {
  if (n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
    return;
  }
  uint64_t w;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, from + i, 8);
    std::memcpy(to + i, &w, 8);
  }
  std::memcpy(&w, from + n - 8, 8);
  std::memcpy(to + n - 8, &w, 8);
}

}  // namespace

void set_key_build_budget(size_t bytes) {
  QZ_TRACE;
  budget_bytes.store(bytes, std::memory_order_relaxed);
}

size_t key_build_budget() {
  QZ_TRACE;
  const size_t b = budget_bytes.load(std::memory_order_relaxed);
  return b != 0 ? b : kDefaultBudget;
}

std::vector<std::string> spill_folders(const std::string& index_folder, const std::string& temporary_folder) {
  QZ_TRACE;
  std::vector<std::string> folders;
  std::vector<std::filesystem::path> seen;
  for (const std::string& folder : {index_folder, temporary_folder, std::string("/tmp")}) {
    if (folder.empty()) continue;
    // One folder named twice ("/tmp/" as TMPDIR) is tried once.
    std::filesystem::path same = std::filesystem::path(folder).lexically_normal();
    if (!same.has_filename() && same.has_parent_path() && same != same.root_path()) same = same.parent_path();
    if (std::find(seen.begin(), seen.end(), same) != seen.end()) continue;
    seen.push_back(same);
    folders.push_back(folder);
  }
  return folders;
}

void set_spill_write_fault_hook(spill_write_fault_hook hook) {
  QZ_TRACE;
  write_fault_hook.store(hook, std::memory_order_release);
}

// One run being read: its pairs still in the file, and a buffer of those read.
struct KeyRuns::reader_st {
  uint64_t offset = 0;  // of the next pair in the file
  uint64_t left = 0;    // pairs in the file after the buffer's
  char* buffer = nullptr;
  size_t capacity = 0;  // pairs the buffer holds
  size_t have = 0;
  size_t at = 0;
};

// A merge of consecutive runs (consecutive records): the least key first, equal keys in the order
// of their runs, which is the order of their records.
class KeyRuns::Merger {
 public:
  Merger(KeyRuns* owner, const run_st* runs, size_t count, char* memory, size_t buffer_bytes) : owner_(owner) {
    const size_t stride = owner->stride_;
    readers_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      reader_st& r = readers_[i];
      r.offset = runs[i].offset;
      r.left = runs[i].count;
      r.buffer = memory + i * buffer_bytes;
      r.capacity = buffer_bytes / stride;
      if (fill(&r)) heap_.push_back(static_cast<uint32_t>(i));
    }
    for (size_t i = heap_.size() / 2; i-- > 0;) sift_down(i);
  }

  const char* next() {
    if (advance_) {
      advance_ = false;
      reader_st& r = readers_[heap_[0]];
      if (++r.at == r.have && !fill(&r)) {
        heap_[0] = heap_.back();
        heap_.pop_back();
      }
      if (!heap_.empty()) sift_down(0);
    }
    if (heap_.empty()) return nullptr;
    advance_ = true;
    return current(heap_[0]);
  }

 private:
  const char* current(uint32_t i) const { return readers_[i].buffer + readers_[i].at * owner_->stride_; }

  bool less(uint32_t a, uint32_t b) const {
    const int c = compare_keys(current(a), current(b), owner_->key_length_);
    return c < 0 || (c == 0 && a < b);
  }

  // The next pairs of the run into its buffer; false when the run is used up.
  bool fill(reader_st* r) {
    if (r->left == 0) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(r->left, r->capacity));
    owner_->read_spill(r->offset, r->buffer, n * owner_->stride_);
    r->offset += n * owner_->stride_;
    r->left -= n;
    r->have = n;
    r->at = 0;
    return true;
  }

  void sift_down(size_t i) {
    const size_t n = heap_.size();
    const uint32_t moving = heap_[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && less(heap_[child + 1], heap_[child])) ++child;
      if (!less(heap_[child], moving)) break;
      heap_[i] = heap_[child];
      i = child;
    }
    heap_[i] = moving;
  }

  KeyRuns* owner_;
  std::vector<reader_st> readers_;
  std::vector<uint32_t> heap_;  // readers with pairs left, the least on top
  bool advance_ = false;        // the top's current pair was handed out
};

KeyRuns::KeyRuns(size_t key_length, size_t expected_count, std::vector<std::string> folders)
    : key_length_(key_length), stride_(key_length + sizeof(uint32_t)), folders_(std::move(folders)) {
  QZ_TRACE;
  if (folders_.empty()) folders_.emplace_back("/tmp");
  const size_t per_pair = stride_ + sort_bytes_per_pair();
  const size_t fits = std::max<size_t>(1, key_build_budget() / per_pair);
  capacity_ = std::max<size_t>(1, std::min(expected_count, fits));
  const size_t gathered_bytes = aligned(capacity_ * stride_);
  const size_t work_bytes = aligned(sort_key_work_bytes(capacity_));
  area_bytes_ = gathered_bytes + work_bytes + capacity_ * sizeof(uint32_t);
  area_ = std::make_unique<KeyBuildArea>(area_bytes_);
  gathered_ = area_->data();
  work_ = gathered_ + gathered_bytes;
  order_ = reinterpret_cast<uint32_t*>(gathered_ + gathered_bytes + work_bytes);
}

KeyRuns::~KeyRuns() {
  merger_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void KeyRuns::add(const char* key, uint32_t record) {
  QZ_TRACE;
  if (chunk_ == capacity_) spill_chunk();
  char* at = gathered_ + chunk_ * stride_;
  std::memcpy(at, key, key_length_);
  std::memcpy(at + key_length_, &record, sizeof record);
  ++chunk_;
  ++total_;
}

void KeyRuns::sort() {
  QZ_TRACE;
  if (runs_.empty()) {
    sort_key_order(gathered_, chunk_, key_length_, stride_, work_, order_);
    return;
  }
  if (chunk_ != 0) spill_chunk();
  // The gathering memory now holds the merge's buffers: one per run, and one for a pass's output.
  const size_t fan_in = std::clamp<size_t>(area_bytes_ / kMinRunBuffer, 2, kMaxFanIn);
  std::vector<char> own;
  auto buffers = [&](size_t readers, size_t* buffer_bytes) {
    size_t b = area_bytes_ / (readers + 1) / stride_ * stride_;
    if (b < stride_) b = stride_;
    *buffer_bytes = b;
    if (b * (readers + 1) <= area_bytes_) return area_->data();
    own.resize(b * (readers + 1));
    return own.data();
  };
  while (runs_.size() > fan_in) {
    // A pass: each group of fan_in runs becomes one run at the end of the file.
    ++merge_passes_;
    std::vector<run_st> merged;
    size_t buffer_bytes;
    char* memory = buffers(fan_in, &buffer_bytes);
    char* out = memory + fan_in * buffer_bytes;
    for (size_t first = 0; first < runs_.size(); first += fan_in) {
      const size_t n = std::min(fan_in, runs_.size() - first);
      run_st made{spill_end_, 0};
      Merger merge(this, runs_.data() + first, n, memory, buffer_bytes);
      size_t used = 0;
      for (const char* pair = merge.next(); pair != nullptr; pair = merge.next()) {
        if (used + stride_ > buffer_bytes) {
          write_spill(spill_end_, out, used);
          spill_end_ += used;
          used = 0;
        }
        copy_pair(out + used, pair, stride_);
        used += stride_;
        ++made.count;
      }
      write_spill(spill_end_, out, used);
      spill_end_ += used;
      merged.push_back(made);
    }
    runs_ = std::move(merged);
  }
  ++merge_passes_;
  size_t buffer_bytes;
  char* memory = buffers(runs_.size(), &buffer_bytes);
  if (memory != area_->data()) {
    // The buffers outlive this call: keep them where the merger can reach them.
    own_buffers_.swap(own);
  }
  merger_ = std::make_unique<Merger>(this, runs_.data(), runs_.size(), memory, buffer_bytes);
}

const char* KeyRuns::next() {
  QZ_TRACE;
  return merger_ != nullptr ? merger_->next() : nullptr;
}

void KeyRuns::spill_chunk() {
  QZ_TRACE;
  if (fd_ < 0) open_spill(0, 0);
  sort_key_order(gathered_, chunk_, key_length_, stride_, work_, order_);
  std::vector<char> out(std::min(kWriteBuffer / stride_ + 1, chunk_) * stride_);
  const size_t per_write = out.size() / stride_;
  run_st run{spill_end_, chunk_};
  for (size_t i = 0; i < chunk_;) {
    const size_t n = std::min(per_write, chunk_ - i);
    for (size_t j = 0; j < n; ++j) copy_pair(out.data() + j * stride_, gathered_ + order_[i + j] * stride_, stride_);
    write_spill(spill_end_, out.data(), n * stride_);
    spill_end_ += n * stride_;
    i += n;
  }
  runs_.push_back(run);
  ++runs_written_;
  chunk_ = 0;
}

int KeyRuns::make_spill_file(const std::string& folder) const {
#if defined(O_TMPFILE)
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // Without unnamed files: a name, unlinked at once.
  std::string name = folder + (folder.back() == '/' ? "" : "/") + ".qzkeys-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -errno;
  ::unlink(name.c_str());
  return named;
}

void KeyRuns::open_spill(size_t from, uint64_t size) {
  QZ_TRACE;
  for (size_t place = from; place < folders_.size(); ++place) {
    const int fd = make_spill_file(folders_[place]);
    if (fd < 0) {
      last_failure_ = {false, place, -fd};
      continue;
    }
    // What the folder before took goes along: the runs are found by their offsets.
    std::vector<char> buffer(size != 0 ? kWriteBuffer : 0);
    int error = 0;
    for (uint64_t at = 0; at < size && error == 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
      try {
        read_spill(at, buffer.data(), n);
      } catch (...) {
        ::close(fd);
        throw;
      }
      error = write_at(fd, at, buffer.data(), n, folders_[place]);
      at += n;
    }
    if (error != 0) {
      ::close(fd);
      last_failure_ = last_write_failure_ = {true, place, error};
      failed_write_ = true;
      if (!out_of_room(error)) raise_spill_failure();
      continue;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    place_ = place;
    return;
  }
  raise_spill_failure();
}

// A write that failed is the cause to report (the folders after it could not help); else the
// file could be made nowhere.
void KeyRuns::raise_spill_failure() const {
  QZ_TRACE;
  const failure_st& failure = failed_write_ ? last_write_failure_ : last_failure_;
  const std::string& folder = folders_[failure.place];
  const std::string cause = std::error_code(failure.error, std::generic_category()).message();
  if (failure.write) {
    RuntimeError error(kErrWritingFile, utf8_text(folder));
    error.message = utf8_text("Error writing to a temporary file in '" + folder + "' (" + cause + ").");
    throw error;
  }
  RuntimeError error(kErrCannotCreateTempFile, utf8_text(folder));
  std::string message = error.message.u8str();
  if (!message.empty() && message.back() == '.') message.pop_back();
  error.message = utf8_text(message + " (" + cause + ").");
  throw error;
}

void KeyRuns::write_spill(uint64_t offset, const char* data, size_t bytes) {
  QZ_TRACE;
  if (bytes == 0) return;
  for (;;) {
    const int error = write_at(fd_, offset, data, bytes, folders_[place_]);
    if (error == 0) return;
    last_failure_ = last_write_failure_ = {true, place_, error};
    failed_write_ = true;
    if (!out_of_room(error)) raise_spill_failure();
    // The spill file grows at its end only: everything before the offset is complete.
    open_spill(place_ + 1, offset);
  }
}

void KeyRuns::read_spill(uint64_t offset, char* data, size_t bytes) {
  QZ_TRACE;
  while (bytes != 0) {
    const ssize_t n = ::pread(fd_, data, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error(errno);
    }
    if (n == 0) throw file_error(EIO);  // the file is shorter than what was written to it
    data += n;
    bytes -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace qzbase
