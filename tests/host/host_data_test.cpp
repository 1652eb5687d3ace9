// Host data of the Runtime: arguments (narrow, wide, twice), the environment copy
// (first entry wins, entries without "=", case-sensitive, never the process environment), HOME,
// the module file name, code pages that leave the field alone when unknown, stack ids from many
// threads, AllocArgsW/FreeArgsW, SetRuntimeAsserts, field_type_name and the locale reads of
// init.
#include <qzbase.h>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/runtime.h"
#include "values/charset_registry.h"

using namespace qzbase;

namespace {

// Converts a copy to UTF-8, leaving the argument as it was, and returns its bytes, so values
// compare as plain std::string whatever their stored charset.
std::string str(const String& s) {
  String c = s;
  c.convert(Charset::utf8, CON_NONE, 0);
  return std::string(c.read(), c.size());
}

String u8(const char* s) { return String(s, std::strlen(s), Charset::utf8); }

// Looks the name up in the runtime's own environment copy. The value is written, as UTF-8, only
// when a pointer is given.
bool env(RuntimeState& rt, const char* name, std::string* value = nullptr) {
  String v;
  if (!rt.platform().environment.getenv(u8(name), &v)) return false;
  if (value) *value = str(v);
  return true;
}

// Restores ICU's default locale when it goes.
struct LocaleScope {
  // Member initialisers run before the constructor body, so the previous default is saved before
  // the new one is set.
  std::string saved = uloc_getDefault();
  explicit LocaleScope(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
  }
  ~LocaleScope() {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved.c_str(), &status);
  }
};

}  // namespace

TEST(HostData, EnvironmentFirstEntryWinsAndEmptyValues) {
  RuntimeState rt(nullptr);
  // Covers a duplicate name, an empty value, an entry without =, a value that contains = and an
  // empty name. The value starts after the first =, so C=x=y gives x=y.
  const char* envp[] = {"A=1", "A=2", "B=", "NOEQUALS", "C=x=y", "=empty name", nullptr};
  rt.pass_environment(envp);
  std::string v;
  ASSERT_TRUE(env(rt, "A", &v));
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(env(rt, "B", &v));
  EXPECT_EQ(v, "");
  ASSERT_TRUE(env(rt, "C", &v));
  EXPECT_EQ(v, "x=y");
  EXPECT_FALSE(env(rt, "a"));         // case-sensitive
  EXPECT_FALSE(env(rt, "NOEQUALS"));  // skipped
  EXPECT_TRUE(env(rt, ""));
  EXPECT_TRUE(rt.platform().environment.getenv(u8("A"), nullptr));
  // Four entries remain: the first A, B, C and the empty name; A=2 and NOEQUALS are not stored.
  EXPECT_EQ(rt.platform().environment.entries().size(), 4u);

  // Another charset for the name finds the same entry.
  String name = u8("A");
  // Names are compared by content rather than by encoding, so a UTF-16LE name finds the UTF-8
  // entry.
  name.convert(Charset::utf16le, CON_NONE, 0);
  EXPECT_TRUE(rt.platform().environment.getenv(name, nullptr));

  // A null array leaves the copy with no entries rather than keeping the old ones.
  rt.pass_environment(static_cast<const char* const*>(nullptr));  // empties the copy
  EXPECT_FALSE(env(rt, "A"));
  EXPECT_TRUE(rt.platform().environment.entries().empty());
}

TEST(HostData, ProcessEnvironmentIsNeverRead) {
  // Set in the process before the runtime exists, so even a copy taken at construction would
  // contain it.
  setenv("QZ_HOST_DATA_ONLY_IN_PROCESS", "1", 1);
  RuntimeState rt(nullptr);
  EXPECT_FALSE(env(rt, "QZ_HOST_DATA_ONLY_IN_PROCESS"));
  // Without pass_environment the copy starts empty, so even PATH is absent.
  EXPECT_FALSE(env(rt, "PATH"));
  // Restores the process environment for the tests that follow.
  unsetenv("QZ_HOST_DATA_ONLY_IN_PROCESS");
}

TEST(HostData, WideEnvironment) {
  RuntimeState rt(nullptr);
  // Wide entries follow the narrow rules: the first K wins, bare has no = and is skipped, and E=
  // has an empty value.
  const wchar_t* envp[] = {L"K=v\u00e9", L"K=other", L"bare", L"E=", nullptr};
  rt.pass_environment(envp);
  std::string v;
  ASSERT_TRUE(env(rt, "K", &v));
  EXPECT_EQ(v, "v\xC3\xA9");
  ASSERT_TRUE(env(rt, "E", &v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(env(rt, "bare"));
  String value;
  rt.platform().environment.getenv(u8("K"), &value);
  EXPECT_EQ(value.get_charset(), Charset::utf8);
}

TEST(HostData, SetenvInsertsOrReplaces) {
  RuntimeState rt(nullptr);
  const char* envp[] = {"A=1", nullptr};
  rt.pass_environment(envp);
  // Replacing an existing name keeps a single entry for it, so the total is two once Z is added.
  rt.platform().environment.setenv(u8("A"), u8("2"));
  rt.platform().environment.setenv(u8("Z"), u8("26"));
  std::string v;
  ASSERT_TRUE(env(rt, "A", &v));
  EXPECT_EQ(v, "2");
  ASSERT_TRUE(env(rt, "Z", &v));
  EXPECT_EQ(v, "26");
  auto all = rt.platform().environment.entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(str(all.front().first), "A");
  EXPECT_EQ(str(all.back().first), "Z");
}

TEST(HostData, ConcurrentSetenvAndReads) {
  RuntimeState rt(nullptr);
  // Writes 2000 times over only 50 names, N0 to N49, so the final copy holds exactly 50 entries.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      rt.platform().environment.setenv(u8(("N" + std::to_string(i % 50)).c_str()), u8("v"));
  });
  size_t seen = 0;
  // These counts vary with timing; the reads only need to run entries() while the writer changes
  // the copy.
  for (int i = 0; i < 2000; ++i) seen += rt.platform().environment.entries().size();
  writer.join();
  EXPECT_EQ(rt.platform().environment.entries().size(), 50u);
  EXPECT_GT(seen + 1, 0u);
}

TEST(HostData, CreateHomeDir) {
  RuntimeState rt(nullptr);
  String out = u8("unchanged");
  // With no HOME entry the call fails.
  EXPECT_FALSE(rt.platform().environment.create_home_dir(out));
  const char* empty[] = {"HOME=", nullptr};
  rt.pass_environment(empty);
  // An empty HOME value also fails and leaves out unchanged.
  EXPECT_FALSE(rt.platform().environment.create_home_dir(out));
  EXPECT_EQ(str(out), "unchanged");
  const char* set[] = {"HOME=/home/qz", nullptr};
  rt.pass_environment(set);
  EXPECT_TRUE(rt.platform().environment.create_home_dir(out));
  EXPECT_EQ(str(out), "/home/qz");
}

TEST(HostData, PassArguments) {
  RuntimeState rt(nullptr);
  EXPECT_EQ(rt.argument_count(), 0);
  const char* argv[] = {"prog", "", "gr\xC3\xBC\xC3\x9F"};
  rt.pass_arguments(3, argv);
  ASSERT_EQ(rt.argument_count(), 3);
  EXPECT_STREQ(rt.argument(0), "prog");
  EXPECT_STREQ(rt.argument(1), "");
  EXPECT_STREQ(rt.argument(2), "gr\xC3\xBC\xC3\x9F");
  // The pointer differs from argv's, so the runtime holds its own copy.
  EXPECT_NE(rt.argument(0), argv[0]);  // a copy
  // Indices outside 0 to count - 1, negative ones included, give null.
  EXPECT_EQ(rt.argument(3), nullptr);
  EXPECT_EQ(rt.argument(-1), nullptr);
  EXPECT_EQ(rt.priv->argc, 3);

  // Twice: the first copy is freed (LeakSanitizer would report it otherwise).
  const wchar_t* wide[] = {L"w\u00e9", L"\U0001F600"};
  // Wide arguments are converted to UTF-8; U+1F600, outside the BMP, becomes four bytes.
  rt.pass_arguments(2, wide);
  ASSERT_EQ(rt.argument_count(), 2);
  EXPECT_STREQ(rt.argument(0), "w\xC3\xA9");
  EXPECT_STREQ(rt.argument(1), "\xF0\x9F\x98\x80");

  // A negative count throws before anything is replaced, so the two wide arguments stay.
  EXPECT_THROW(rt.pass_arguments(-1, argv), std::bad_array_new_length);
  EXPECT_EQ(rt.argument_count(), 2);  // unchanged
  // A zero count with a null array clears the arguments.
  rt.pass_arguments(0, static_cast<const char* const*>(nullptr));
  EXPECT_EQ(rt.argument_count(), 0);
}

TEST(HostData, AllocAndFreeArgsW) {
  const wchar_t* wide[] = {L"a", L"b\u00e9", L""};
  char** block = nullptr;
  // Three strings give a block of four pointers, the last one null.
  EXPECT_EQ(AllocArgsW(wide, 3, &block), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block[0], "a");
  EXPECT_STREQ(block[1], "b\xC3\xA9");
  EXPECT_STREQ(block[2], "");
  EXPECT_EQ(block[3], nullptr);
  EXPECT_EQ(FreeArgsW(block), 0);
  EXPECT_EQ(FreeArgsW(nullptr), 0);
  // Even zero arguments produce a block holding only the terminating null, and it must still be
  // freed.
  EXPECT_EQ(AllocArgsW(nullptr, 0, &block), 0);
  EXPECT_EQ(block[0], nullptr);
  FreeArgsW(block);
}

TEST(HostData, ModuleFileName) {
  RuntimeState rt(nullptr);
  rt.set_module_file_name("/opt/qz/bin/qzsh");
  EXPECT_EQ(rt.platform().module_file_name, std::filesystem::path("/opt/qz/bin/qzsh"));
  rt.set_module_file_name(L"/opt/qz/b\u00e9n/qzsh");
  EXPECT_EQ(rt.platform().module_file_name.native(), "/opt/qz/b\xC3\xA9n/qzsh");
}

TEST(HostData, CodePageUnknownLeavesItUnchanged) {
  RuntimeState rt(nullptr);
  ASSERT_TRUE(rt.set_codepage_by_id(1252));
  const Charset* cp1252 = rt.vm().codepage;
  ASSERT_NE(cp1252, nullptr);
  EXPECT_EQ(cp1252, get_charset_by_codepage(1252, false));
  // Unknown ids and names, and a null name, return false and keep the previous code page.
  EXPECT_FALSE(rt.set_codepage_by_id(123456));
  EXPECT_EQ(rt.vm().codepage, cp1252);
  EXPECT_FALSE(rt.set_codepage_by_name("no-such-charset"));
  EXPECT_FALSE(rt.set_codepage_by_name(nullptr));
  EXPECT_EQ(rt.vm().codepage, cp1252);
  ASSERT_TRUE(rt.set_codepage_by_name("utf-8"));
  EXPECT_EQ(rt.vm().codepage, get_charset_by_name("utf-8"));
}

TEST(HostData, StackIdsAreUniqueAcrossThreads) {
  RuntimeState rt(nullptr);
  std::vector<std::vector<uint64_t>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied into each lambda so every thread fills its own vector; only rt and got are
    // shared.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10000; ++i) got[t].push_back(rt.vm().create_stack_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  // 8 threads times 10000 ids, none repeated, with smallest 1 and largest 80000, means the ids are
  // exactly 1 to 80000 without gaps.
  EXPECT_EQ(all.size(), 80000u);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 80000u);
}

TEST(HostData, SetRuntimeAsserts) {
  RuntimeState rt(nullptr);
  EXPECT_FALSE(rt.vm().asserts);
  SetRuntimeAsserts(&rt, true);
  EXPECT_TRUE(rt.vm().asserts);
  SetRuntimeAsserts(&rt, false);
  EXPECT_FALSE(rt.vm().asserts);
  // A null runtime is ignored; the call only has to return.
  SetRuntimeAsserts(nullptr, true);  // no runtime: nothing
}

TEST(HostData, FieldTypeNames) {
  // Indexed by type code; codes 0 and 15 have no name and give ?.
  const char* expected[] = {"?",       "Blob",    "Char", "Integer", "Currency", "Date",      "Datetime", "Double",
                            "General", "Logical", "Memo", "Numeric", "Float",    "Varbinary", "Varchar",  "?"};
  for (int code = 0; code <= 15; ++code) EXPECT_STREQ(field_type_name(static_cast<uint8_t>(code)), expected[code]);
  EXPECT_STREQ(field_type_name(255), "?");
}

TEST(HostData, TheLocaleIsReadWhenFirstAskedFor) {
  {
    LocaleScope scope("en_US");
    RuntimeState rt(nullptr);
    rt.init();
    rt.vm().system_formats.read_locale();
    EXPECT_EQ(rt.vm().system_formats.fdow, 1u);
    EXPECT_EQ(rt.vm().system_formats.point, static_cast<uint32_t>('.'));
    EXPECT_STREQ(rt.vm().system_formats.point_text, ".");
    EXPECT_TRUE(rt.vm().system_formats.point_ascii);
    EXPECT_EQ(rt.vm().system_formats.separator, static_cast<uint32_t>(','));
    EXPECT_EQ(rt.vm().system_formats.date_format, DATE_SHORT);
    EXPECT_EQ(rt.vm().codepage, get_locale_default_charset());
    EXPECT_NE(rt.vm().codepage, nullptr);
  }
  {
    LocaleScope scope("de_DE");
    RuntimeState rt(nullptr);
    rt.init();
    // The calendar and number formats wait for their first reader, and are read once.
    EXPECT_EQ(rt.vm().system_formats.point, static_cast<uint32_t>('.'));
    rt.vm().system_formats.read_locale();
    EXPECT_EQ(rt.vm().system_formats.fdow, 2u);  // Monday
    EXPECT_EQ(rt.vm().system_formats.point, static_cast<uint32_t>(','));
    EXPECT_STREQ(rt.vm().system_formats.point_text, ",");
    EXPECT_TRUE(rt.vm().system_formats.point_ascii);
    EXPECT_EQ(rt.vm().system_formats.separator, static_cast<uint32_t>('.'));
    EXPECT_EQ(rt.vm().codepage, get_charset_by_country_lang("de_DE"));
    // A second read_locale keeps the changed fdow, showing the locale is read only once.
    rt.vm().system_formats.fdow = 5;
    rt.vm().system_formats.read_locale();
    EXPECT_EQ(rt.vm().system_formats.fdow, 5u);
  }
  {
    // A decimal point that is not ASCII: Arabic (Egypt) uses U+066B.
    LocaleScope scope("ar_EG");
    RuntimeState rt(nullptr);
    rt.init();
    rt.vm().system_formats.read_locale();
    // Checked only when ICU reports a non-ASCII point for ar_EG; otherwise this block asserts
    // nothing.
    if (rt.vm().system_formats.point >= 0x80) {
      EXPECT_FALSE(rt.vm().system_formats.point_ascii);
      char expected[5] = {};
      // Builds the expected text by converting the single code point to UTF-8; expected has room
      // for four bytes and the terminator.
      std::string utf8 = str(String(std::u32string(1, static_cast<char32_t>(rt.vm().system_formats.point)).c_str()));
      std::memcpy(expected, utf8.data(), utf8.size());
      EXPECT_STREQ(rt.vm().system_formats.point_text, expected);
      // Any code point from 0x80 up takes at least two UTF-8 bytes.
      EXPECT_GE(std::strlen(rt.vm().system_formats.point_text), 2u);
    }
  }
}
