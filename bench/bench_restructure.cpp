// Whole-table rebuilds on a real file of 10^6 records with a memo field, without tags and with
// two: PACK, COPY TO (with its tags) and ALTER TABLE ADD COLUMN. Bytes are
// the table's and its memo file's sizes, so the rate reads as MB/s of table moved.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "tables/data_session.h"
#include "tables/dbf_file.h"
#include "tables/table_dbf.h"
#include "table_bench_loops.h"
#include "vm/vm_stack.h"

namespace qzbase {
namespace {

namespace fs = std::filesystem;

// Every Fixture appends this many records before timing starts, so each benchmark's setup alone
// costs 10^6 appends.
constexpr size_t kRecords = 1000000;

fielddef_st field(const char* name, uint8_t type, size_t length) { return bench_field(name, type, length); }

// Everything outside the timed loop: a runtime and its main stack, a temporary directory, a memo
// table registered in the current data session under alias "t", filled with kRecords records and,
// when with_tags is set, one tag per key expression.
struct Fixture {
  explicit Fixture(bool with_tags) : runtime(CreateRuntime(&screen)) {
    std::string pattern = (fs::temp_directory_path() / "qz_bench_XXXXXX").native();
    // mkdtemp fills in the XXXXXX in place; without a directory there is nothing to write into, so
    // the process aborts.
    if (mkdtemp(pattern.data()) == nullptr) abort();
    dir = pattern;
    GetMainStack(runtime, &stack);
    createopts_st o{};
    o.codepage = 1252;
    o.blocksize = 64;
    fielddef_st defs[] = {field("NAME", FIELDINFO_CHAR, 10), field("N", FIELDINFO_INTEGER, 0),
                          field("NOTE", FIELDINFO_MEMO, 0)};
    ObjectPointer made = Table_Object::create(stack, String((dir / "bench.dbf").native()), &o, defs, 3);
    table = static_cast<Table_Object_QzDbf*>(made.get());
    // assign takes the object; table keeps a raw pointer that stays valid while the session holds
    // it, that is, until close_all in the destructor.
    stack->current_data_session->assign(std::move(made), stack->symtable, String("t"), 1, false);
    DbfFile* dbf = table->dbf();
    for (size_t i = 0; i < kRecords; ++i) {
      dbf->begin_append();
      // NAME cycles through 1000 values, so i = 1234 gives "k234", the same as i = 234; a NAME tag
      // therefore holds duplicate keys, and N cycles 0 to 6.
      dbf->set_string(0, String(std::to_string(i % 1000).insert(0, 1, 'k')));
      dbf->set_integer(1, integer_type_st{static_cast<int64_t>(i % 7)});
      dbf->set_string(2, String("memo text of record " + std::to_string(i)));
      dbf->update(stack);
    }
    createopts_st none{};
    for (const char* key : {"N", "NAME"}) {
      // The argument 2 in the registrations only makes with_tags true; the number of tags comes
      // from this list of two keys.
      if (!with_tags) break;
      internal_indexdef_st def;
      def.tag_name = String(key);
      def.key_expression = String(key);
      table->create_index(stack, &none, &def);
    }
    tags = table->cnt_indizes();
  }
  ~Fixture() {
    // The session's tables are closed while the runtime that owns the session still exists; only
    // then is the runtime released and the directory removed.
    stack->current_data_session->close_all();
    ReleaseRuntime(runtime);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  int64_t table_bytes() const {
    std::error_code ec;
    // With the error_code overload, a missing file gives uintmax_t(-1), which becomes -1 here.
    int64_t n = static_cast<int64_t>(fs::file_size(dir / "bench.dbf", ec));
    n += static_cast<int64_t>(fs::file_size(dir / "bench.fpt", ec));
    return n;
  }
  NullOut screen;
  Runtime* runtime;
  fs::path dir;
  VmStack* stack = nullptr;
  Table_Object_QzDbf* table = nullptr;
  size_t tags = 0;
};

void BM_Pack(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  for (auto _ : state) f.table->pack(f.stack, f.stack->current_data_session);
  // Sizes are read after the timed loop, so every iteration is counted at the table's final size:
  // 3 iterations of a 40 MB table report 120 MB over the real elapsed time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.table_bytes());
  state.SetLabel(std::to_string(f.tags) + " tags");
}
BENCHMARK(BM_Pack)->Arg(0)->Arg(2)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_CopyTo(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  const String target((f.dir / "copy.dbf").native());
  // Each iteration writes to the same target path, so the later iterations write over the earlier
  // copy.
  for (auto _ : state) f.table->copyto(f.stack, target, true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.table_bytes());
  state.SetLabel(std::to_string(f.tags) + " tags");
}
BENCHMARK(BM_CopyTo)->Arg(0)->Arg(2)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_AddColumn(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  int n = 0;
  for (auto _ : state) {
    // Names run X1, X2, X3, so no two iterations add the same column; each one rebuilds a table
    // one logical field wider than the one before.
    fielddef_st extra = field(std::to_string(++n).insert(0, 1, 'X').c_str(), FIELDINFO_LOGICAL, 0);
    f.table->add_column(f.stack, f.stack->current_data_session, &extra);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.table_bytes());
  state.SetLabel(std::to_string(f.tags) + " tags");
}
BENCHMARK(BM_AddColumn)->Arg(0)->Arg(2)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace qzbase
