// The built-in library's registration, lookups, deducers, system variables, classes and hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "builtins_support.h"
#include "builtins/library.h"
#include "builtins/registry.h"
#include "builtins/tables.h"
#include "frontend/syntax_tables.h"
#include "objects/class.h"
#include "tables/data_session.h"
#include "values/errors.h"
#include "host/runtime.h"

namespace qzbase {
namespace {

using namespace testing_builtins;

// Each compiled table's count constant must equal the count the fixture's loaded library reports,
// so a row added to a table without loading, or loaded without a row, shows up as a mismatch here.
TEST(BuiltinRegistry, CountsMatchAndEveryNameAndAbbreviationIsRegistered) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(builtin_function_count, 251u);
  EXPECT_EQ(builtin_command_count, 71u);
  EXPECT_EQ(builtin_result_width_count, 7u);
  EXPECT_EQ(builtin_sysvar_count, 85u);
  EXPECT_EQ(builtin_class_count, 15u);  // "Map.ForwardIterator" among them: FOR EACH over a map needs it
  EXPECT_EQ(lib->function_count(), 251u);
  EXPECT_EQ(lib->command_count(), 71u);
  EXPECT_EQ(lib->width_deducer_count(), 7u);
  EXPECT_EQ(lib->sysvar_count(), 85u);
  EXPECT_EQ(lib->class_count(), 15u);
  // The table is clash-free: every name and every abbreviation finds its own row, so no
  // abbreviation is taken by two functions or by another function's name.
  size_t abbreviated = 0;
  // The function table ends with a row whose name is null, so the walk stops there without a
  // separate count.
  for (const module_function_st* row = builtin_functions; row->name; ++row) {
    std::string name(row->name);
    const library_func_def_st* own = lib->find_function(std::string_view(name));
    ASSERT_NE(own, nullptr) << name;
    EXPECT_EQ(own->function, row->function) << name;
    // A zero abbreviation skips the loop, so that function is found only by its full name;
    // otherwise every prefix from the abbreviation length up to one short of the full name must
    // give the same definition, e.g. abbreviation 4 on "substr" checks "subs" and "subst".
    for (size_t n = row->abbreviation; row->abbreviation != 0 && n < name.size(); ++n) {
      EXPECT_EQ(lib->find_function(std::string_view(name).substr(0, n)), own) << name.substr(0, n);
    }
    // The bool adds 1 for each row that allows a prefix, so the total is the number of abbreviated
    // functions.
    abbreviated += row->abbreviation != 0;
  }
  EXPECT_EQ(abbreviated, 14u);
}

// The built-in library trusts its tables: their order by name comes from compile time and their
// rows are read when first found. A library made from the same description the checking way sorts
// the rows at load, reads every row (a bad signature letter fails), and refuses a name given twice
// or a clash of abbreviations; it loads cleanly and finds, for every name, every prefix of a
// function's name and a few names that are none, what the built-in library finds.
TEST(BuiltinRegistry, TheTablesPassTheLoadTimeChecksAndTheGivenOrderFindsWhatTheyFind) {
  RuntimeFixture f;
  const Library* given = f.runtime->builtin_library();
  module_description_st d{};
  describe_builtin_module(&d);
  d.attach = nullptr;  // the fixture's runtime is attached already
  d.detach = nullptr;
  // Built without a table order, this library takes the checking path described above instead of
  // trusting the compiled order.
  Library checked(d);
  // Any bad row, duplicate name or abbreviation clash makes this load throw, so a clean load means
  // the tables passed every check.
  ASSERT_NO_THROW(checked.load_definitions(f.runtime));
  EXPECT_EQ(checked.function_count(), given->function_count());
  EXPECT_EQ(checked.command_count(), given->command_count());
  EXPECT_EQ(checked.width_deducer_count(), given->width_deducer_count());
  EXPECT_EQ(checked.sysvar_count(), given->sysvar_count());

  // ASSERT inside the lambda only returns from the lambda, so a null-versus-found mismatch stops
  // this key's comparison and the loop carries on with the next key.
  auto same_function = [](const library_func_def_st* a, const library_func_def_st* b, const std::string& key) {
    ASSERT_EQ(a == nullptr, b == nullptr) << key;
    if (a == nullptr) return;
    EXPECT_EQ(a->name.u8str(), b->name.u8str()) << key;
    EXPECT_EQ(a->function, b->function) << key;
    EXPECT_EQ(a->signature.entry_count, b->signature.entry_count) << key;
    EXPECT_EQ(a->result.entry_count, b->result.entry_count) << key;
  };
  auto same_command = [](const library_command_def_st* a, const library_command_def_st* b, const std::string& key) {
    ASSERT_EQ(a == nullptr, b == nullptr) << key;
    if (a == nullptr) return;
    EXPECT_EQ(a->name.u8str(), b->name.u8str()) << key;
    EXPECT_EQ(a->function, b->function) << key;
  };
  // Misses are compared too: the empty key, lone punctuation, a dotted prefix that ends at the dot
  // and a name with an extra letter must come back null from both libraries alike.
  std::vector<std::string> keys = {"", "_", "a", "zzz", "~", "json", "json.", "JSON.ENCODEX", "_unix_", "__"};
  for (const module_function_st* row = builtin_functions; row->name; ++row) {
    std::string name(row->name);
    // Every prefix including the full name is added, e.g. "abc" adds "a", "ab" and "abc", so
    // abbreviations that are too short are compared as well as the accepted ones.
    for (size_t n = 1; n <= name.size(); ++n) keys.push_back(name.substr(0, n));
    // A key one letter longer than a name must not be matched as if the name were its prefix.
    keys.push_back(name + "x");
  }
  for (const module_command_st* row = builtin_commands; row->name; ++row) keys.push_back(row->name);
  for (const module_sysvar_st* row = builtin_sysvars; row->name; ++row) keys.push_back(row->name);
  for (const std::string& key : keys) {
    // Each key is tried as written and upper-cased, so both libraries must agree on
    // case-insensitive lookups.
    for (const std::string& spelling : {key, String(key.c_str()).upper().u8str()}) {
      const String text(spelling.c_str());
      same_function(given->find_function(text), checked.find_function(text), spelling);
      same_command(given->find_command(text), checked.find_command(text), spelling);
      // System variable readers come back as function definitions and writers as command
      // definitions, hence the two different comparers.
      same_function(given->find_sysvar_reader(text), checked.find_sysvar_reader(text), spelling);
      same_command(given->find_sysvar_writer(text), checked.find_sysvar_writer(text), spelling);
      // Deducers are plain function pointers, so equality here means both libraries return the
      // same entry point or both return null.
      EXPECT_EQ(given->find_width_deducer(text), checked.find_width_deducer(text)) << spelling;
    }
  }
}

// Language threads compile in parallel: threads that find the same rows for the first time at once
// get one definition per row, the one every later lookup returns.
TEST(BuiltinRegistry, RowsFirstFoundByThreadsAtOnceGiveOneDefinition) {
  RuntimeFixture f;
  module_description_st d{};
  describe_builtin_module(&d);
  // The given table order is passed, so this is the trusting path, and since nothing has been
  // looked up yet every row is read on first find.
  Library lib(d, builtin_table_order());  // unloaded: nothing read yet, no hook run
  std::vector<std::string> names;
  for (const module_function_st* row = builtin_functions; row->name; ++row) names.emplace_back(row->name);
  for (const module_sysvar_st* row = builtin_sysvars; row->name; ++row) names.emplace_back(row->name);
  constexpr size_t kThreads = 4;
  std::vector<std::vector<const void*>> found(kThreads);
  // Each thread counts itself in and spins until all four have, so the lookups start together and
  // the first reads of a row can race.
  std::atomic<size_t> waiting{kThreads};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
      }
      for (size_t i = 0; i < names.size(); ++i) {
        // Every other thread walks the names backwards, so some meet in the middle.
        const std::string& name = names[t % 2 == 0 ? i : names.size() - 1 - i];
        const String text(name.c_str());
        // A name with one leading underscore is looked up as a system variable writer; all others,
        // including names starting with two underscores, as functions.
        const void* def = name[0] == '_' && name[1] != '_' ? static_cast<const void*>(lib.find_sysvar_writer(text))
                                                           : static_cast<const void*>(lib.find_function(text));
        found[t].push_back(def);
      }
      // Backward threads reverse their results so that index i lines up with names[i] in every
      // thread.
      if (t % 2 != 0) std::reverse(found[t].begin(), found[t].end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every lookup must have succeeded and every thread must hold the very pointer thread 0 got,
  // proving one definition per row.
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(found[0][i], nullptr) << names[i];
    for (size_t t = 1; t < kThreads; ++t) EXPECT_EQ(found[t][i], found[0][i]) << names[i];
  }
  // After the race an abbreviated lookup still returns the same definition as the full name.
  EXPECT_EQ(lib.find_function(String("substr")), lib.find_function(String("SUBS")));
  // Lookup ignores case while the stored definition name is upper case.
  EXPECT_EQ(lib.find_sysvar_reader(String("_unix"))->name.u8str(), "_UNIX");
  EXPECT_EQ(lib.find_sysvar_writer(String("_UNIX"))->name.u8str(), "_UNIX");
}

TEST(BuiltinRegistry, FunctionLookupByNameAndAbbreviation) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  struct Case {
    const char* key;
    const char* found;  // null: not a function name
  } cases[] = {
      {"subs", "substr"},      {"SUBST", "substr"},    {"substr", "substr"},      {"sub", nullptr},
      {"substrc", "substrc"},  {"filet", "filetostr"}, {"filetost", "filetostr"}, {"file", "file"},
      {"strtof", "strtofile"}, {"strto", "strtofile"}, {"strt", "strtran"},       {"json.encode", "Json.Encode"},
      {"PROG", "program"},     {"pro", nullptr},       {"alltrim", "alltrim"},    {"allt", "alltrim"},
      {"sele", "select"},      {"sel", nullptr},       {"seco", "seconds"},       {"at_", nullptr},
  };
  // A prefix shorter than a row's abbreviation finds nothing ("sub", "sel", "pro"), an exact name
  // wins over being a prefix of a longer name ("file"), and each prefix resolves to one row only
  // ("strt" to strtran, "strto" to strtofile).
  for (const Case& c : cases) {
    const library_func_def_st* def = lib->find_function(String(c.key));
    if (c.found == nullptr) {
      EXPECT_EQ(def, nullptr) << c.key;
    } else {
      ASSERT_NE(def, nullptr) << c.key;
      EXPECT_EQ(def->name.u8str(), c.found) << c.key;
    }
  }
  // Aliases are separate rows with one entry point.
  EXPECT_EQ(lib->find_function(String("at"))->function, lib->find_function(String("at_c"))->function);
  // Two of substr's arguments are required; any further ones are optional.
  EXPECT_EQ(lib->find_function(String("substr"))->signature.required_count, 2u);
  // Commands are found only by their full name: "set_order" is a prefix of SET_ORDER_TO yet finds
  // nothing, while the upper-case spelling does.
  EXPECT_NE(lib->find_command(String("SET_ORDER_TO")), nullptr);
  EXPECT_EQ(lib->find_command(String("set_order")), nullptr);
}

TEST(BuiltinRegistry, EveryFrontEndCommandHasARowTakingItsGrammarsArguments) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  // Each command the front end knows must have a row in the built-in library, or the compiled
  // command would have nothing to call.
  for (const basic_command_st& row : command_table) {
    const library_command_def_st* def = lib->find_command(String(row.name));
    ASSERT_NE(def, nullptr) << row.name;
    // Every grammar option (a flag group counts once) is one argument.
    size_t options = 0;
    bool in_group = false;
    // A command without grammar counts as zero options, so its row must take no arguments.
    std::string g = row.grammar ? row.grammar : "";
    // Commas inside parentheses belong to a flag group and are not counted; the last character
    // closes the final option, e.g. "x,(y,z)" counts the top-level comma and the end, giving 2.
    for (size_t i = 0; i < g.size(); ++i) {
      if (g[i] == '(') in_group = true;
      if (g[i] == ')') in_group = false;
      if ((g[i] == ',' && !in_group) || i + 1 == g.size()) ++options;
    }
    EXPECT_EQ(def->signature.entry_count, options) << row.name;
  }
}

TEST(BuiltinRegistry, StubsRaise1001WithTheirName) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  // The call throws, so the release after it never runs; error_of returns the error number with
  // the text passed with it.
  auto e =
      error_of([&] { call(f.stack, lib->find_function(String("dtor"))->function, {integer(1)}).release(f.stack); });
  EXPECT_EQ(e.first, 1001);
  EXPECT_EQ(e.second, "dtor");
  // Error 1001 puts the stub's name into its message.
  EXPECT_EQ(error_message_formatted(1001, String("dtor")).u8str(), "Feature 'dtor' is not available.");
  e = error_of([&] { call(f.stack, lib->find_function(String("scale"))->function, {integer(1)}).release(f.stack); });
  EXPECT_EQ(e, std::make_pair(1001, std::string("scale")));
  // LUPDATE is no stub any more: it reaches for its table.
  e = error_of([&] { call(f.stack, lib->find_function(String("lupdate"))->function, {}).release(f.stack); });
  // A number other than 1001 shows that lupdate runs past the stub stage.
  EXPECT_EQ(e.first, 52);
  // INDEX ON is no stub any more: it reaches for its table.
  e = error_of([&] {
    run(f.stack, lib->find_command(String("index"))->function,
        {integer(0), str("n"), str("t"), null_value(), null_value()});
  });
  EXPECT_EQ(e.first, 52);
}

TEST(BuiltinRegistry, SystemVariables) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  // Each read calls the reader's entry point with no arguments and returns its value.
  auto read = [&](const char* name) { return call(f.stack, lib->find_sysvar_reader(String(name))->function, {}); };
  EXPECT_EQ(read("_UNIX").tag, VT_TRUE);
  for (const char* name : {"_DOS", "_MAC", "_WINDOWS"}) EXPECT_EQ(read(name).tag, VT_FALSE) << name;
  // _PAGENO has a reader row, but reading it raises 1001 with the text "Read system variable"
  // instead of its name.
  auto e = error_of([&] { read("_PAGENO"); });
  EXPECT_EQ(e, std::make_pair(1001, std::string("Read system variable")));
  EXPECT_EQ(error_message_formatted(1001, String(e.second.c_str())).u8str(),
            "Feature 'Read system variable' is not available.");
  // Every system variable, including those that can be read, has a writer that raises 1001, so no
  // write is supported yet.
  for (const module_sysvar_st* row = builtin_sysvars; row->name; ++row) {
    const library_command_def_st* w = lib->find_sysvar_writer(String(row->name));
    ASSERT_NE(w, nullptr);
    e = error_of([&] { run(f.stack, w->function, {integer(1)}); });
    EXPECT_EQ(e, std::make_pair(1001, std::string("Write to system variable"))) << row->name;
  }
}

// The deducers as the compiler calls them.
compiler_type_info_st deduce(Library* lib, const char* fn, std::vector<compiler_type_info_st> args,
                             std::vector<Variant> consts) {
  // The deducer reads one constant per argument, so missing ones are filled with empty Variants
  // meaning "not known at compile time".
  consts.resize(args.size());
  compiler_type_info_st out;
  // The deducer gets the argument count, the parallel type and constant arrays, and writes its
  // answer through the out pointer.
  lib->find_width_deducer(String(fn))(args.size(), args.data(), consts.data(), &out);
  return out;
}

TEST(BuiltinRegistry, ResultWidthDeducers) {
  RuntimeFixture f;
  Library* lib = f.runtime->builtin_library();
  const compiler_type_info_st s10{10, false, 10};
  const compiler_type_info_st s10null{10 | 16, false, 10};
  const compiler_type_info_st k{5, true, -1};
  const compiler_type_info_st var{5, false, -1};
  struct Case {
    const char* fn;
    std::vector<compiler_type_info_st> args;
    std::vector<Variant> consts;
    uint32_t type;
    bool known;
    int64_t width;
  } cases[] = {
      {"left", {s10, k}, {Variant(), integer(3)}, 10, false, 3},
      {"left", {s10null, var}, {}, 26, false, 10},
      {"substr", {s10, k}, {Variant(), integer(1)}, 10, false, 10},
      {"substr", {s10, k}, {Variant(), integer(4)}, 10, false, 7},
      {"substr", {s10, k}, {Variant(), integer(20)}, 10, false, 0},
      {"substr", {s10, var}, {}, 10, false, 10},
      {"substr", {s10, k, k}, {Variant(), integer(2), integer(5)}, 10, false, 5},
      {"substr", {s10, var, {5 | 16, false, -1}}, {}, 26, false, 10},
      {"rtrim", {s10null}, {}, 26, false, 10},
      {"trim", {s10, {10 | 16, false, 1}}, {}, 10, false, 10},
      {"alltrim", {{10, true, 4}}, {str("ab  ")}, 10, true, 4},
  };
  // For substr on a width-10 string the width is 10 minus start plus 1, never below 0: start 1
  // gives 10, start 4 gives 7, start 20 gives 0; a known length of 5 gives 5, and an unknown start
  // keeps the full 10.
  for (auto& c : cases) {
    // The constants are moved out of the case because deduce takes its own copy to resize.
    compiler_type_info_st out = deduce(lib, c.fn, c.args, std::move(c.consts));
    EXPECT_EQ(out.type, c.type) << c.fn;
    EXPECT_EQ(out.constant, c.known) << c.fn;
    EXPECT_EQ(out.width, c.width) << c.fn;
  }
  // A null constant argument still makes bintoc's result constant, with type 26 and width -1.
  compiler_type_info_st b = deduce(lib, "bintoc", {{5 | 16, true, -1}}, {null_value()});
  EXPECT_EQ(b.type, 26u);
  EXPECT_TRUE(b.constant);
  EXPECT_EQ(b.width, -1);
  // With both arguments constant, left's result is constant and its width is the count, 2.
  compiler_type_info_st l = deduce(lib, "left", {{10, true, 10}, k}, {str("abcdefghij"), integer(2)});
  EXPECT_TRUE(l.constant);
  EXPECT_EQ(l.width, 2);
}

TEST(BuiltinRegistry, ClassesThroughTheLibrary) {
  RuntimeFixture f;
  String unknown("NoSuchClass");
  // An unknown class raises 1733 with the name as it was spelled.
  auto e = error_of([&] { GetClass(f.stack, &unknown); });
  EXPECT_EQ(e, std::make_pair(1733, std::string("NoSuchClass")));
  String session("SESSION");
  // Class lookup ignores case, while the class keeps its own spelling of the name.
  Class* cls = GetClass(f.stack, &session);
  EXPECT_EQ(cls->get_name().u8str(), "Session");
  ObjectPointer p = CreateObject(f.stack, String("session"), nullptr, 0);
  // "session" makes a data session object, so creation goes through the class registered under
  // that name.
  EXPECT_NE(dynamic_cast<DataSession_Object*>(p.get()), nullptr);
  p.release(f.stack);
  ObjectPointer x = CreateObject(f.stack, String("Exception"), nullptr, 0);
  EXPECT_NE(x.get(), nullptr);
  x.release(f.stack);
  ObjectPointer c = CreateObject(f.stack, String("collection"), nullptr, 0);
  EXPECT_EQ(c.get()->get_class()->get_name().u8str(), "Collection");
  c.release(f.stack);
  // Dotted class names are looked up the same case-insensitive way.
  ObjectPointer m = CreateObject(f.stack, String("map.forwarditerator"), nullptr, 0);
  EXPECT_EQ(m.get()->get_class()->get_name().u8str(), "Map.ForwardIterator");
  m.release(f.stack);
  // "file" is a known class but cannot be created: 9005 carries the class's own spelling "File",
  // not the one given.
  e = error_of([&] { CreateObject(f.stack, String("file"), nullptr, 0); });
  EXPECT_EQ(e, std::make_pair(9005, std::string("File")));
}

TEST(BuiltinRegistry, AttachKeepsTheFirstStateAndDetachFreesIt) {
  // Other live runtimes may hold environments, so counts are checked relative to this baseline.
  int64_t before = live_sql_environments();
  RuntimeState* rt = RuntimeState::of(CreateRuntime(nullptr));
  FileHandleRegistry* files = find_file_handle_registry(rt);
  SqlSingleton* sql = find_sql_singleton(rt);
  // The ODBC environment waits for its first use, and is made only once.
  EXPECT_EQ(sql->environment, nullptr);
  EXPECT_EQ(live_sql_environments(), before);
  // The first request creates the environment, and the second below returns the same handle
  // without making another.
  void* environment = sql->environment_handle();
  EXPECT_NE(environment, nullptr);
  EXPECT_EQ(sql->environment_handle(), environment);
  EXPECT_EQ(live_sql_environments(), before + 1);
  attach_runtime(rt);  // a second attach: the new state is freed, the first kept
  // After the second attach both the file handle registry and the SQL singleton are still the ones
  // made first.
  EXPECT_EQ(find_file_handle_registry(rt), files);
  EXPECT_EQ(find_sql_singleton(rt), sql);
  EXPECT_EQ(live_sql_environments(), before + 1);
  // Releasing the runtime detaches it and frees its single environment.
  ReleaseRuntime(rt);
  EXPECT_EQ(live_sql_environments(), before);
  // A runtime destroyed without shutdown detaches too.
  {
    // This runtime lives on the stack; init attaches it, and leaving the block destroys it without
    // a shutdown call.
    RuntimeState local(nullptr);
    local.init();
    find_sql_singleton(&local)->environment_handle();
    EXPECT_EQ(live_sql_environments(), before + 1);
  }
  EXPECT_EQ(live_sql_environments(), before);
}

}  // namespace
}  // namespace qzbase
