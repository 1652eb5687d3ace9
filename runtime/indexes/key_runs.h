// key_runs.h - the keys of a tag being built, put in (key, record) order within a bounded memory.
//
// Pairs (the key's bytes, then the record number in 4 native bytes) are added in ascending record
// order. While they fit the budget they are sorted in memory, as sort_key_order orders them. Past
// it, each budget's worth is sorted and written as a run to a spill file, and the runs are merged
// (in several passes when there are more than one pass can read at once); the merge gives the
// same order: key bytes, then record. The spill file has no name in any directory (it is unlinked
// as soon as it is made, or made without one), so it goes away with the builder, on an error and
// when the process is killed.
//
// The spill file goes to the first of the given folders that takes it. A folder where it cannot
// be made is passed over; one that fills up (a full disk, a quota, a file-size limit) hands what
// was written so far on to the next folder, and the build goes on there. When none is left the
// build fails with a language error naming the folder and the cause: kErrCannotCreateTempFile
// when the file could be made nowhere, else kErrWritingFile for the last write that failed.
#pragma once

#include <qzbase.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "indexes/index_keys.h"

namespace qzbase {

// The memory, in bytes, that a tag build may hold for its keys and their sort before it spills
// runs; 0 restores the default (tens of megabytes). For tests that drive the spill path with a
// small table. Shared by every thread. A test build (QZ_FAULT_INJECTION) starts with the value of
// QZ_TEST_KEY_BUILD_BUDGET from the environment, so that language tests can make builds spill.
void set_key_build_budget(size_t bytes);
size_t key_build_budget();

// The folders a build's spill file may go to, in order: the index file's folder (empty: none, an
// in-memory index), the temporary folder (TMPDIR of the runtime's environment when usable), then
// /tmp; each once.
std::vector<std::string> spill_folders(const std::string& index_folder, const std::string& temporary_folder);

// For tests: asked before each write to a spill file with the file's folder; a nonzero errno it
// returns makes that write fail with it, as a full folder would. Null (the default): none fail.
using spill_write_fault_hook = int (*)(const std::string& folder);
void set_spill_write_fault_hook(spill_write_fault_hook hook);

// Pairs in ascending (key, record) order, one at a time.
class SortedPairs {
 public:
  virtual ~SortedPairs() = default;
  // The next pair, or null after the last; valid until the following call.
  virtual const char* next() = 0;
};

class KeyRuns : public SortedPairs {
 public:
  // expected_count bounds the memory asked for when everything fits; folders are where the spill
  // file may go, in order of preference (see spill_folders).
  KeyRuns(size_t key_length, size_t expected_count, std::vector<std::string> folders);
  ~KeyRuns() override;
  KeyRuns(const KeyRuns&) = delete;
  KeyRuns& operator=(const KeyRuns&) = delete;

  void add(const char* key, uint32_t record);
  size_t count() const { return total_; }

  // Ends the adding and orders the pairs. In memory (spilled() false) pairs() and order() give the
  // order: pair i is the order()[i]-th of pairs(). Otherwise next() gives them one by one.
  void sort();
  bool spilled() const { return !runs_.empty(); }
  const char* pairs() const { return gathered_; }
  const uint32_t* order() const { return order_; }
  uint32_t* order() { return order_; }  // for a caller that shortens the order in place
  const char* next() override;

  // The runs written so far, the merge passes made and the folder the spill file is in (empty
  // before the first run), for tests.
  size_t runs_written() const { return runs_written_; }
  size_t merge_passes() const { return merge_passes_; }
  std::string spill_folder() const { return fd_ >= 0 ? folders_[place_] : std::string(); }

 private:
  struct run_st {
    uint64_t offset;  // bytes into the spill file
    uint64_t count;   // pairs
  };
  struct reader_st;
  class Merger;

  // What stopped the spill file in a folder.
  struct failure_st {
    bool write = false;  // a write, else the making of the file
    size_t place = 0;
    int error = 0;
  };

  void spill_chunk();
  void write_spill(uint64_t offset, const char* data, size_t bytes);
  void read_spill(uint64_t offset, char* data, size_t bytes);
  // Makes the spill file in the first folder from `from` on that takes the first `size` bytes of
  // the current one (none when there is none yet); the language error when no folder does.
  void open_spill(size_t from, uint64_t size);
  int make_spill_file(const std::string& folder) const;
  [[noreturn]] void raise_spill_failure() const;

  const size_t key_length_;
  const size_t stride_;
  std::vector<std::string> folders_;
  size_t place_ = 0;  // the folder of the spill file
  failure_st last_failure_;
  bool failed_write_ = false;  // a write failed somewhere (it is the failure reported)
  failure_st last_write_failure_;
  size_t capacity_ = 0;  // pairs gathered before a run is spilled
  std::unique_ptr<KeyBuildArea> area_;
  size_t area_bytes_ = 0;
  char* gathered_ = nullptr;
  uint32_t* order_ = nullptr;
  void* work_ = nullptr;
  size_t chunk_ = 0;  // pairs gathered in memory
  size_t total_ = 0;
  int fd_ = -1;
  uint64_t spill_end_ = 0;
  std::vector<run_st> runs_;
  std::vector<char> own_buffers_;  // the final merge's buffers when the area is too small for them
  std::unique_ptr<Merger> merger_;
  size_t runs_written_ = 0;
  size_t merge_passes_ = 0;
};

}  // namespace qzbase
