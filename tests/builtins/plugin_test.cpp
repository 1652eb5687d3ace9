// Plug-in libraries: where SET LIBRARY finds them, attaching once, abbreviations, objects that do
// not describe themselves, relative paths and flawed tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builtins/library.h"
#include "compiler/build_input.h"
#include "vm/execute.h"
#include "vm/program.h"
#include "builtins_support.h"
#include "vm/runtime_vm.h"

namespace qzbase {
namespace {

using namespace testing_builtins;
namespace fs = std::filesystem;

const fs::path kBeside = fs::path(QZ_PLUGIN_DIR) / "beside";
const fs::path kPath = fs::path(QZ_PLUGIN_DIR) / "path";

std::string ident(VmStack* stack, Library* lib) {
  Variant r = call(stack, lib->find_function(String("testlibident"))->function, {});
  return static_cast<String>(r).u8str();
}

bool is_loaded(const fs::path& p) {
  void* h = dlopen(p.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

TEST(PluginLibrary, FoundBesideTheModuleFileFirst) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((kBeside / "host").c_str());
  Library* lib = f.runtime->load_library("testlib");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(ident(f.stack, lib), "beside");
  EXPECT_EQ(lib->file()->path(), fs::canonical(kBeside / "libqzbase0-testlib.so"));
}

TEST(PluginLibrary, ThenByTheLoaderThenAsAPlainFileName) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((fs::path(QZ_PLUGIN_DIR) / "host").c_str());  // nothing beside it
  Library* lib = f.runtime->load_library("testlib");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(ident(f.stack, lib), "loader");
  EXPECT_EQ(lib->file()->path(), fs::canonical(kPath / "libqzbase0-testlib.so"));
  Library* plain = f.runtime->load_library("plain");  // no libqzbase0-plain.so anywhere: plain.so
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ident(f.stack, plain), "plain");
  EXPECT_EQ(f.runtime->load_library("nosuchlib"), nullptr);
}

TEST(PluginLibrary, TwoCaseSpellingsAttachOnceAndAbbreviationsCall) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((kBeside / "host").c_str());
  f.runtime->set_library_to(f.stack, String("testlib"), false);
  f.runtime->set_library_to(f.stack, String("TESTLIB"), true);
  Library* lib = f.runtime->load_library("TestLib");
  Variant n = call(f.stack, lib->find_function(String("tl_attaches"))->function, {});
  EXPECT_EQ(static_cast<long>(n), 1);
  // A call by name goes through the SET LIBRARY list; four letters are enough.
  library_function_st found;
  ASSERT_TRUE(find_runtime_vm(f.runtime)->call_resolver->find_library_function(f.stack, String("TEST"), &found));
  EXPECT_EQ(found.function, lib->find_function(String("testlibident"))->function);
  EXPECT_FALSE(find_runtime_vm(f.runtime)->call_resolver->find_library_function(f.stack, String("tes"), &found));
  f.runtime->set_library_to_null();
  EXPECT_FALSE(find_runtime_vm(f.runtime)->call_resolver->find_library_function(f.stack, String("test"), &found));
}

TEST(PluginLibrary, AnObjectWithoutTheDescribeEntryIsClosedAndNotFound) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((kBeside / "host").c_str());
  EXPECT_EQ(f.runtime->load_library("nodescribe"), nullptr);
  EXPECT_FALSE(is_loaded(kBeside / "libqzbase0-nodescribe.so"));
  auto e = error_of([&] { f.runtime->set_library_to(f.stack, String("nodescribe"), false); });
  EXPECT_EQ(e, std::make_pair(1, std::string("nodescribe")));
}

TEST(PluginLibrary, RelativePathWithADirectoryLoads) {
  RuntimeFixture f;
  fs::path relative = fs::relative(kBeside / "libqzbase0-testlib.so", fs::current_path());
  ASSERT_TRUE(relative.has_parent_path());
  Library* lib = f.runtime->load_library(relative);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->file()->path(), fs::canonical(kBeside / "libqzbase0-testlib.so"));
  // Without the extension the same path is found with ".so" added.
  fs::path stem = relative;
  stem.replace_extension();
  EXPECT_NE(f.runtime->load_library(stem), nullptr);
  // A relative path that does not exist is not found, and nothing throws.
  EXPECT_EQ(open_library_file("./no/such/dir/lib.so"), nullptr);
}

TEST(PluginLibrary, ADuplicateAbbreviationIsRefusedAndTheObjectClosed) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((kBeside / "host").c_str());
  auto e = error_of([&] { f.runtime->set_library_to(f.stack, String("clash"), false); });
  EXPECT_EQ(e, std::make_pair(1001, std::string("libqzbase0-clash.so")));
  EXPECT_FALSE(is_loaded(kBeside / "libqzbase0-clash.so"));
  // Nothing was kept: a second attempt opens and refuses it again.
  EXPECT_EQ(error_of([&] { f.runtime->load_library("clash"); }).first, 1001);
}

TEST(PluginLibrary, TheBuiltinTableKeepsClashesABrokenInvariant) {
  static const module_function_st rows[] = {
      {"abcdef", "", nullptr, "", 3}, {"abcxyz", "", nullptr, "", 3}, {nullptr, nullptr, nullptr, nullptr, 0}};
  module_description_st d{};
  d.functions = rows;
  Library lib(d);
  RuntimeFixture f;
  EXPECT_THROW(lib.load_definitions(f.runtime), assert_failed_exception);
}

// Rows enter the tables in any order, each found by its own name and signature (ascending rows go
// in after the last one, others by a search); a name given twice, next to its first row or apart
// from it, in the functions, the commands or the system variables, is a broken invariant.
TEST(PluginLibrary, RowsInAnyOrderAreFoundAndANameTwiceIsRefused) {
  using Rows = std::vector<module_function_st>;
  auto f = [](const char* name, const char* signature) { return module_function_st{name, signature, nullptr, "", 0}; };
  const module_function_st end{nullptr, nullptr, nullptr, nullptr, 0};
  struct Case {
    const char* what;
    Rows functions;
    bool refused;
  };
  const Case cases[] = {
      {"ascending", {f("alpha", "C"), f("beta", "CN"), f("gamma", "C|N"), end}, false},
      {"descending", {f("gamma", "C|N"), f("beta", "CN"), f("alpha", "C"), end}, false},
      {"mixed case", {f("Beta", "CN"), f("ALPHA", "C"), f("gamma", "C|N"), end}, false},
      {"twice, next", {f("alpha", "C"), f("beta", "CN"), f("BETA", "N"), end}, true},
      {"twice, last after first", {f("gamma", "C"), f("alpha", "CN"), f("Gamma", "N"), end}, true},
      {"twice, apart", {f("alpha", "C"), f("beta", "CN"), f("gamma", "C|N"), f("alpha", "N"), end}, true},
  };
  for (const Case& c : cases) {
    module_description_st d{};
    d.functions = c.functions.data();
    Library lib(d);
    RuntimeFixture fixture;
    if (c.refused) {
      EXPECT_THROW(lib.load_definitions(fixture.runtime), assert_failed_exception) << c.what;
      continue;
    }
    lib.load_definitions(fixture.runtime);
    EXPECT_EQ(lib.function_count(), 3u) << c.what;
    for (const char* name : {"alpha", "BETA", "Gamma"}) {
      EXPECT_NE(lib.find_function(String(name)), nullptr) << c.what << " " << name;
    }
    EXPECT_EQ(lib.find_function(String("beta"))->signature.entry_count, 2u) << c.what;
    EXPECT_EQ(lib.find_function(String("gamma"))->signature.required_count, 1u) << c.what;
    EXPECT_EQ(lib.find_function(String("delta")), nullptr) << c.what;
  }
  const module_command_st commands[] = {{"zap", "", nullptr}, {"pack", "", nullptr}, {"ZAP", "", nullptr}, {}};
  module_description_st with_commands{};
  with_commands.commands = commands;
  Library command_lib(with_commands);
  RuntimeFixture fixture;
  EXPECT_THROW(command_lib.load_definitions(fixture.runtime), assert_failed_exception);
  const module_sysvar_st sysvars[] = {{"_one", "", nullptr, "", "", nullptr},
                                      {"_two", "", nullptr, "", "", nullptr},
                                      {"_One", "", nullptr, "", "", nullptr},
                                      {}};
  module_description_st with_sysvars{};
  with_sysvars.sysvars = sysvars;
  Library sysvar_lib(with_sysvars);
  EXPECT_THROW(sysvar_lib.load_definitions(fixture.runtime), assert_failed_exception);
}

// A library loaded the checking way reads every row at load: a signature letter it does not know,
// in any table, fails the load; result-width rows may repeat a name, the first row of it counting.
TEST(PluginLibrary, AFlawedSignatureAnywhereFailsTheLoadAndAWidthRowTwiceKeepsTheFirst) {
  const module_function_st end{nullptr, nullptr, nullptr, nullptr, 0};
  const module_function_st bad_argument[] = {{"alpha", "C", nullptr, "C", 0}, {"beta", "CX", nullptr, "C", 0}, end};
  const module_function_st bad_result[] = {{"alpha", "C", nullptr, "C", 0}, {"beta", "C", nullptr, "C+N", 0}, end};
  const module_command_st bad_command[] = {{"zap", "C", nullptr}, {"pack", "?C", nullptr}, {}};
  const module_sysvar_st bad_reader[] = {{"_one", "", nullptr, "Q", "", nullptr}, {}};
  const module_sysvar_st bad_writer[] = {{"_one", "", nullptr, "L", "C|+", nullptr}, {}};
  struct Case {
    const char* what;
    const module_function_st* functions;
    const module_command_st* commands;
    const module_sysvar_st* sysvars;
  } cases[] = {
      {"argument", bad_argument, nullptr, nullptr}, {"result", bad_result, nullptr, nullptr},
      {"command", nullptr, bad_command, nullptr},   {"reader", nullptr, nullptr, bad_reader},
      {"writer", nullptr, nullptr, bad_writer},
  };
  RuntimeFixture fixture;
  for (const Case& c : cases) {
    module_description_st d{};
    d.functions = c.functions;
    d.commands = c.commands;
    d.sysvars = c.sysvars;
    Library lib(d);
    EXPECT_THROW(lib.load_definitions(fixture.runtime), assert_failed_exception) << c.what;
  }
  static int attached = 0;
  attached = 0;
  auto first = [](size_t, const compiler_type_info_st*, const Variant*, compiler_type_info_st* out) { out->width = 1; };
  auto second = [](size_t, const compiler_type_info_st*, const Variant*, compiler_type_info_st* out) {
    out->width = 2;
  };
  const module_result_width_st widths[] = {{"beta", second}, {"alpha", first}, {"ALPHA", second}, {nullptr, nullptr}};
  module_description_st d{};
  d.result_widths = widths;
  d.attach = [](Runtime*) { ++attached; };
  Library lib(d);
  lib.load_definitions(fixture.runtime);
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(lib.width_deducer_count(), 2u);
  EXPECT_EQ(lib.find_width_deducer(String("Alpha")), static_cast<width_deducer_type>(first));
  EXPECT_EQ(lib.find_width_deducer(String("beta")), static_cast<width_deducer_type>(second));
  EXPECT_EQ(lib.find_width_deducer(String("gamma")), nullptr);
}

}  // namespace
}  // namespace qzbase

namespace qzbase {
namespace {

// IMPORTS of a plug-in on a command line: the library joins the command's libraries, so a call of
// its function after the IMPORTS binds to it when the command is compiled.
TEST(PluginLibrary, ImportsOnACommandLine) {
  RuntimeFixture f;
  f.runtime->set_module_file_name((kBeside / "host").c_str());
  BuildInput input(f.stack);
  std::unique_ptr<Program> program(
      input.build_command(String("PUBLIC x\nIMPORTS testlib\nx = testlibident()\n"), nullptr));
  EXPECT_TRUE(input.messages.empty());
  Variant result;
  execute_program(f.stack, 0, false, program.get(), &result);
  result.release(f.stack);
  const Program* read = nullptr;
  input.build_expression(String("x"), &read);
  std::unique_ptr<const Program> owned(read);
  Variant value;
  execute_program(f.stack, 0, false, read, &value);
  EXPECT_EQ(static_cast<String>(value).u8str(), "beside");
  value.release(f.stack);
}

}  // namespace
}  // namespace qzbase
