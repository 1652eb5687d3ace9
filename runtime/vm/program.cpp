// program.cpp - Program and DebugInfo.
#include "vm/program.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vm/code_array.h"
#include "vm/location_codec.h"

namespace qzbase {

// --- DebugInfo ---------------------------------------------------------------------------------

void LocationMap::emplace(code_position p, const document_location_st& location) {
  QZ_TRACE;
  // A position that is not strictly after the last one added marks the map unsorted, equal
  // positions included, so seal() later sorts and drops the repeats; positions added as 10, 20, 20
  // leave sorted_ false at the second 20.
  if (!entries_.empty() && !(entries_.back().first < p)) sorted_ = false;
  entries_.emplace_back(p, location);
}

void LocationMap::seal() {
  QZ_TRACE;
  // A map still marked sorted had strictly increasing positions, so it holds no repeats and needs
  // no work.
  if (sorted_) return;
  // The sort is stable so that, among entries of one position, the one added first comes first and
  // is the one std::unique keeps.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const value_type& a, const value_type& b) { return a.first < b.first; });
  // The first entry of a position stays.
  auto last = std::unique(entries_.begin(), entries_.end(),
                          [](const value_type& a, const value_type& b) { return a.first == b.first; });
  entries_.erase(last, entries_.end());
  sorted_ = true;
}

LocationMap::const_iterator LocationMap::find(code_position p) const {
  QZ_TRACE;
  // lower_bound needs the entries in position order, so find and at give right answers only after
  // seal(); anything but an exact match yields end().
  auto it = std::lower_bound(entries_.begin(), entries_.end(), p,
                             [](const value_type& e, code_position key) { return e.first < key; });
  return it != entries_.end() && it->first == p ? it : entries_.end();
}

const document_location_st& LocationMap::at(code_position p) const {
  QZ_TRACE;
  auto it = find(p);
  if (it == entries_.end()) throw std::out_of_range("LocationMap::at");
  return it->second;
}

void StatementMap::emplace(int64_t statement, code_position p) {
  QZ_TRACE;
  // Only a strictly smaller number clears sorted_: equal numbers are allowed and kept, and the
  // stable sort in seal() keeps their positions in the order they were added.
  if (!entries_.empty() && statement < entries_.back().first) sorted_ = false;
  entries_.emplace_back(statement, p);
}

void StatementMap::seal() {
  QZ_TRACE;
  if (sorted_) return;
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const value_type& a, const value_type& b) { return a.first < b.first; });
  sorted_ = true;
}

std::pair<StatementMap::const_iterator, StatementMap::const_iterator> StatementMap::equal_range(
    int64_t statement) const {
  QZ_TRACE;
  auto first = std::lower_bound(entries_.begin(), entries_.end(), statement,
                                [](const value_type& e, int64_t key) { return e.first < key; });
  // Searching from first onwards suffices, as every entry of the number lies at or after it.
  auto last = std::upper_bound(first, entries_.end(), statement,
                               [](int64_t key, const value_type& e) { return key < e.first; });
  return {first, last};
}

size_t StatementMap::count(int64_t statement) const {
  QZ_TRACE;
  auto [first, last] = equal_range(statement);
  return static_cast<size_t>(last - first);
}

namespace {

// Every 32nd location entry gets a checkpoint, so location_of never decodes more than 32 entries.
constexpr size_t kLocationsPerCheckpoint = 32;

uint32_t index_of(code_position base, code_position p) {
  // Positions are stored as 32-bit offsets from base, so a position before base or more than
  // UINT32_MAX past it cannot be stored.
  if (p < base || static_cast<size_t>(p - base) > UINT32_MAX) throw_assert_failed();
  return static_cast<uint32_t>(p - base);
}

// Decodes one location entry after (*index, *location), advancing p.
template <class In>
void decode_location(In& p, uint32_t* index, document_location_st* location) {
  *index += static_cast<uint32_t>(get_varint(p));
  get_location(p, location);
}

}  // namespace

void DebugInfoBuilder::add_location(code_position p, const document_location_st& location) {
  QZ_TRACE;
  const uint32_t index = index_of(base_, p);
  // Offsets must strictly increase; the first entry is exempt because last_index_ starts at 0 and
  // its offset may be 0.
  if (location_count_ != 0 && index <= last_index_) throw_assert_failed();  // code order only
  // Entries 0, 32, 64 and so on each get a checkpoint holding the state before them (previous
  // offset and location), so decoding can start there instead of at the table's start.
  if (location_count_ % kLocationsPerCheckpoint == 0) {
    location_checkpoints_.push_back(
        LocationCheckpoint{index, static_cast<uint32_t>(locations_.size()), last_index_, last_});
  }
  // The difference is never negative here, since the check above forces offsets upward.
  put_varint(locations_, index - last_index_);
  put_location(locations_, &last_, location);
  last_index_ = index;
  ++location_count_;
  // Checkpoint offsets are 32-bit, so the byte table must stay within that range.
  if (locations_.size() > UINT32_MAX) throw_assert_failed();
}

// Only the checkpoint vector is reserved; a deque has no reserve.
void DebugInfoBuilder::reserve_locations(size_t n) { location_checkpoints_.reserve(n / kLocationsPerCheckpoint + 1); }

void DebugInfoBuilder::add_statement(code_position p, int64_t statement) {
  QZ_TRACE;
  const uint32_t index = index_of(base_, p);
  // An operation directly after the open run with the same number extends it: a run at offset 5 of
  // count 3 covers 5 to 7, so offset 8 with the same number makes the count 4.
  if (run_.count != 0 && index == run_.index + run_.count && statement == run_.statement) {
    ++run_.count;
    return;
  }
  // An offset equal to the run's last operation passes and starts a new run whose gap from the
  // previous run's end is then -1, which is why flush_run zigzag-encodes the gap.
  if (run_.count != 0 && index < run_.index + run_.count - 1) throw_assert_failed();  // code order only
  flush_run();
  run_ = StatementRun{index, 1, statement};
}

void DebugInfoBuilder::flush_run() {
  if (run_.count == 0) return;
  // Each run is written as three varints: the gap from the previous run's end, count minus 1, and
  // the number's difference from the previous run's, subtracted as unsigned so it cannot overflow.
  put_varint(statements_, zigzag(static_cast<int64_t>(run_.index) - static_cast<int64_t>(last_run_end_)));
  put_varint(statements_, run_.count - 1);
  put_varint(statements_, zigzag(static_cast<int64_t>(static_cast<uint64_t>(run_.statement) -
                                                      static_cast<uint64_t>(last_statement_))));
  last_run_end_ = run_.index + run_.count;
  last_statement_ = run_.statement;
  // Operations are counted only when their run is flushed, so the open run is missing from
  // statement_count_ until then.
  statement_count_ += run_.count;
  run_.count = 0;
}

namespace {

// The builder of the two maps' entries: positions in code order for both.
DebugInfoBuilder build_from_maps(location_map& locations, statement_map& statements) {
  // Sealing sorts and deduplicates both maps, which the code-order adds below require.
  locations.seal();
  statements.seal();
  code_position base = nullptr;
  if (!locations.empty()) base = locations.begin()->first;
  // Statements are sorted by number, not position, so every one is scanned for the lowest
  // position; the base is the lowest position in either map.
  for (const auto& entry : statements) {
    if (base == nullptr || entry.second < base) base = entry.second;
  }
  DebugInfoBuilder built(base);
  for (const auto& [position, location] : locations) built.add_location(position, location);
  std::vector<std::pair<code_position, int64_t>> by_position;
  by_position.reserve(statements.size());
  for (const auto& [number, position] : statements) by_position.emplace_back(position, number);
  // Statements are reordered by position because add_statement accepts only code order; the stable
  // sort keeps entries of one position in number order.
  std::stable_sort(by_position.begin(), by_position.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [position, number] : by_position) built.add_statement(position, number);
  return built;
}

// The vector itself when it has little room to spare, else an exact copy.
template <class T>
std::vector<T> exact_copy(std::vector<T>& v) {
  // With size 100, a capacity of 110 leaves 10 spare, at most 12, so the vector is moved; a
  // capacity of 200 leaves 100, so an exact copy is made and the original's storage freed by the
  // swap.
  if (v.capacity() - v.size() <= v.size() / 8) return std::move(v);
  std::vector<T> out(v.begin(), v.end());
  std::vector<T>().swap(v);
  return out;
}

// Past this a table keeps its blocks rather than being copied into one exact piece.
constexpr size_t kLargeTable = 64 * 1024;

}  // namespace

ByteTable::ByteTable(std::deque<uint8_t>&& built) {
  QZ_TRACE;
  // Tables over 64 KiB keep their deque blocks, avoiding a second full-size copy; smaller ones are
  // copied into an exactly sized vector and the deque is released.
  if (built.size() > kLargeTable) {
    large_ = std::make_unique<std::deque<uint8_t>>(std::move(built));
  } else {
    small_.assign(built.begin(), built.end());
    std::deque<uint8_t>().swap(built);
  }
}

// The maps are copied because building seals them, which reorders them in place.
DebugInfo::DebugInfo(const document_location_st& span, const location_map& locations, const statement_map& statements)
    : DebugInfo(span, location_map(locations), statement_map(statements)) {}

DebugInfo::DebugInfo(const document_location_st& span, location_map&& locations, statement_map&& statements)
    : DebugInfo(span, build_from_maps(locations, statements)) {}

DebugInfo::DebugInfo(const document_location_st& span, DebugInfoBuilder&& built)
    : span_(span), base_(built.base_), location_count_(built.location_count_), statement_count_(0) {
  QZ_TRACE;
  // The open statement run must be flushed first, or its bytes and its count would be lost.
  built.flush_run();
  statement_count_ = built.statement_count_;
  locations_ = ByteTable(std::move(built.locations_));
  location_checkpoints_ = exact_copy(built.location_checkpoints_);
  statements_ = ByteTable(std::move(built.statements_));
  built.location_count_ = 0;
  built.statement_count_ = 0;
}

DebugInfo::~DebugInfo() = default;

template <class Visit>
void DebugInfo::for_each_location(Visit&& visit) const {
  locations_.read([&](auto p, auto end) {
    // Decoding starts from offset 0 and an all-zero location, the same state the builder's
    // differences were taken from.
    uint32_t index = 0;
    document_location_st location{};
    while (p < end) {
      decode_location(p, &index, &location);
      // A visitor returning false stops the walk.
      if (!visit(index, location)) return;
    }
  });
}

code_position DebugInfo::find_opcode_for_line_no(size_t line) const {
  QZ_TRACE;
  if (line == 0 || line > UINT32_MAX) return nullptr;
  code_position found = nullptr;
  for_each_location([&](uint32_t index, const document_location_st& location) {
    // Entries decode in increasing code order, so the first match is the earliest operation on
    // that line.
    if (location.begin_line != line) return true;
    found = base_ + index;
    return false;
  });
  return found;
}

bool DebugInfo::location_of(code_position p, document_location_st* out) const {
  QZ_TRACE;
  // No checkpoints means no locations were added; positions outside the 32-bit range from base
  // cannot have an entry.
  if (location_checkpoints_.empty() || p < base_ || static_cast<size_t>(p - base_) > UINT32_MAX) return false;
  const auto wanted = static_cast<uint32_t>(p - base_);
  // upper_bound then one step back finds the last checkpoint at or before the wanted offset; with
  // checkpoints at offsets 0 and 100, offset 50 steps back to the one at 0.
  auto cp = std::upper_bound(location_checkpoints_.begin(), location_checkpoints_.end(), wanted,
                             [](uint32_t key, const DebugInfoBuilder::LocationCheckpoint& c) { return key < c.index; });
  if (cp == location_checkpoints_.begin()) return false;
  --cp;
  return locations_.read([&](auto begin, auto end) {
    auto at = begin + cp->offset;
    uint32_t index = cp->previous_index;
    document_location_st location = cp->previous;
    // Scanning stops at the next checkpoint's entries (32 at most) or once an offset passes the
    // wanted one, since offsets strictly increase.
    for (size_t i = 0; i < kLocationsPerCheckpoint && at < end; ++i) {
      decode_location(at, &index, &location);
      if (index == wanted) {
        *out = location;
        return true;
      }
      if (index > wanted) return false;
    }
    return false;
  });
}

location_map DebugInfo::locations() const {
  QZ_TRACE;
  location_map out;
  // Entries come out in increasing position order, so emplace keeps the map sorted and no seal is
  // needed.
  out.reserve(location_count_);
  for_each_location([&](uint32_t index, const document_location_st& location) {
    out.emplace(base_ + index, location);
    return true;
  });
  return out;
}

statement_map DebugInfo::statements() const {
  QZ_TRACE;
  statement_map out;
  out.reserve(statement_count_);
  statements_.read([&](auto p, auto end) {
    int64_t last_end = 0;
    uint64_t statement = 0;
    while (p < end) {
      // This undoes flush_run: last_end plays the part of last_run_end_ and, like it, starts at 0.
      const int64_t first = last_end + unzigzag(get_varint(p));
      const uint64_t count = get_varint(p) + 1;
      statement += static_cast<uint64_t>(unzigzag(get_varint(p)));
      for (uint64_t i = 0; i < count; ++i) {
        out.emplace(static_cast<int64_t>(statement), base_ + first + static_cast<int64_t>(i));
      }
      last_end = first + static_cast<int64_t>(count);
    }
  });
  // Entries were added in position order, so the map is sorted by number here.
  out.seal();
  return out;
}

// --- StatementTable ----------------------------------------------------------------------------

namespace {
// One checkpoint per 32 runs bounds how many runs a lookup decodes.
constexpr size_t kRunsPerCheckpoint = 32;
}  // namespace

void StatementTable::push_back(int64_t statement) {
  QZ_TRACE;
  // A new number, or no open run yet, closes the open run and starts another at this operation.
  if (open_.count != 0 && statement == open_.statement) {
    ++open_.count;
  } else {
    flush();
    // count_ has not yet been raised, so it is this operation's index.
    open_ = Run{count_, 1, statement};
  }
  ++count_;
}

void StatementTable::flush() {
  if (open_.count == 0) return;
  // The checkpoint is taken before the run's bytes are written, so its offset points at them and
  // previous holds the number they are a difference from; runs are contiguous, so no gap is
  // stored.
  if (runs_ % kRunsPerCheckpoint == 0) checkpoints_.push_back(Checkpoint{open_.first, bytes_.size(), last_closed_});
  put_varint(bytes_, open_.count - 1);
  put_varint(bytes_, zigzag(static_cast<int64_t>(static_cast<uint64_t>(open_.statement) -
                                                 static_cast<uint64_t>(last_closed_))));
  last_closed_ = open_.statement;
  ++runs_;
  open_.count = 0;
}

void StatementTable::seal() {
  QZ_TRACE;
  // The open run reaches the bytes only through flush, so lookups see every operation only after
  // seal().
  flush();
  bytes_.shrink_to_fit();
  checkpoints_.shrink_to_fit();
}

void StatementTable::run_of(size_t i, size_t* first, size_t* last) const {
  QZ_TRACE;
  *first = i;
  *last = i + 1;
  // Past the end, or with no runs written, the answer stays the single operation [i, i + 1).
  if (i >= count_ || checkpoints_.empty()) return;
  auto c = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), static_cast<uint64_t>(i),
                            [](uint64_t key, const Checkpoint& e) { return key < e.first; });
  // The first checkpoint is at operation 0, so for an index inside the table a checkpoint at or
  // before it always exists.
  if (c == checkpoints_.begin()) throw_assert_failed();
  --c;
  runs_from(*c, [&](const Run& r) {
    // Runs ending at or before i are skipped; the first run that ends after i contains it.
    if (i >= r.first + r.count) return true;
    *first = static_cast<size_t>(r.first);
    *last = static_cast<size_t>(r.first + r.count);
    return false;
  });
}

int64_t StatementTable::at(size_t i) const {
  QZ_TRACE;
  // Operations past the end, or a table with nothing written, read as 0.
  if (i >= count_ || checkpoints_.empty()) return 0;
  auto c = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), static_cast<uint64_t>(i),
                            [](uint64_t key, const Checkpoint& e) { return key < e.first; });
  if (c == checkpoints_.begin()) throw_assert_failed();
  --c;
  int64_t found = 0;
  runs_from(*c, [&](const Run& r) {
    if (i >= r.first + r.count) return true;
    found = r.statement;
    return false;
  });
  return found;
}

// --- Program -----------------------------------------------------------------------------------

namespace {

// The type record used when the constructor is given a null type.
constexpr compiler_type_info_st kNoType{0, false, -1};

}  // namespace

namespace {
std::atomic<uint64_t> g_program_serial{0};
// Only uniqueness matters, so relaxed order is enough; adding 1 makes the first serial 1, so 0 is
// never issued.
uint64_t next_program_serial() { return g_program_serial.fetch_add(1, std::memory_order_relaxed) + 1; }
}  // namespace

Program::Program(const String& name, VmOp** code, size_t ncode, size_t nparams, const local_offset_map& offsets,
                 DebugInfo* debug, compiler_type_info_st type, StatementTable statements)
    : user_word(0),
      name_(name),
      code_(code),
      ncode_(ncode),
      nparams_(nparams),
      type_(type),
      offsets_(offsets),
      debug_(debug),
      statements_(std::move(statements)),
      module_(nullptr),
      serial_(next_program_serial()) {
  QZ_TRACE;
  // A null array must come with no operations; it is replaced by a one-element array holding only
  // the null terminator, so code() is never null.
  if (code_ == nullptr) {
    if (ncode_ != 0) throw_assert_failed();
    code_ = new_code_array(1);
    if (code_ == nullptr) throw std::bad_alloc();
  }
  if (code_[ncode_] != nullptr) throw_assert_failed();  // the array must be null-terminated
  // Operations without a number are padded with 0; the padding joins one run, or extends a
  // trailing run of 0.
  if (statements_.size() > ncode_) throw_assert_failed();
  while (statements_.size() < ncode_) statements_.push_back(0);  // one run at most
  statements_.seal();
}

Program::Program(const String& name, VmOp** code, size_t ncode, size_t nparams, const local_offset_map& offsets,
                 DebugInfo* debug, const compiler_type_info_st* type, StatementTable statements)
    : Program(name, code, ncode, nparams, offsets, debug, type != nullptr ? *type : kNoType, std::move(statements)) {}

// A moved-to program gets a fresh serial rather than the source's, and the source keeps its own.
Program::Program(Program&& other)
    : user_word(other.user_word),
      name_(other.name_),
      code_(other.code_),
      ncode_(other.ncode_),
      nparams_(other.nparams_),
      type_(other.type_),
      offsets_(other.offsets_),
      debug_(other.debug_),
      statements_(std::move(other.statements_)),
      module_(other.module_),
      serial_(next_program_serial()),
      shared_ops_(std::move(other.shared_ops_)) {
  // The source's table is reset explicitly rather than left in whatever state the move leaves it.
  other.statements_ = StatementTable();
  other.code_ = nullptr;
  other.ncode_ = 0;
  other.debug_ = nullptr;
}

Program& Program::operator=(Program&& other) {
  if (this == &other) return *this;
  local_offset_map offsets(other.offsets_);  // the one step that may fail: nothing changed yet
  // The current code, shared operations and line information are released before the source's are
  // taken over.
  free_code();
  user_word = other.user_word;
  name_ = other.name_;
  code_ = other.code_;
  ncode_ = other.ncode_;
  nparams_ = other.nparams_;
  type_ = other.type_;
  offsets_ = std::move(offsets);
  debug_ = other.debug_;
  statements_ = std::move(other.statements_);
  other.statements_ = StatementTable();
  module_ = other.module_;
  serial_ = next_program_serial();
  shared_ops_ = std::move(other.shared_ops_);
  other.code_ = nullptr;
  other.ncode_ = 0;
  other.debug_ = nullptr;
  return *this;
}

Program::~Program() {
  QZ_TRACE;
  free_code();
}

void Program::free_code() noexcept {
  if (code_ != nullptr) {
    // Each operation is released, then the array is deleted with its ncode + 1 elements,
    // terminator included.
    for (size_t i = 0; i < ncode_; ++i) release_op(code_[i]);
    delete_code_array(code_, ncode_ + 1);
    code_ = nullptr;
  }
  shared_ops_.reset();  // after the code array: its shared operations may go with it
  ncode_ = 0;
  // The line information is owned, so it is deleted here; delete on null does nothing.
  delete debug_;
  debug_ = nullptr;
  statements_ = StatementTable();
}

}  // namespace qzbase
