// runtime_services_test.cpp - what a host hands a runtime, and what a program changes in it, reaches
// the layers below through that runtime's own services: two runtimes in one process never see each
// other's environment copy, SET PATH, SET LIBRARY list, SET FDOW, SET ASSERTS or screen.
#include <gtest/gtest.h>
#include <qzbase.h>

#include <string>
#include <vector>

namespace qzbase {
namespace {

class TextScreen : public Screen {
 public:
  void internal_out(const String& text) override { out += text.u8str(); }
  void internal_err(const String& text) override { err += text.u8str(); }
  std::string out;
  std::string err;
};

// One runtime on its own screen.
struct Host {
  Host() : runtime(CreateRuntime(&screen)) {}
  ~Host() { ReleaseRuntime(runtime); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The printed output of one command line (errors fail the test).
  std::string print(const char* line) {
    screen.out.clear();
    RunCommand(runtime, String(line));
    EXPECT_EQ(screen.err, "") << line;
    screen.err.clear();
    return screen.out;
  }

  TextScreen screen;
  Runtime* runtime;
};

TEST(RuntimeServices, WhatTheHostPassesReachesTheProgram) {
  Host h;
  const char* envp[] = {"QZ_ONE=first", "QZ_ONE=second", "NOEQUALS", "QZ_TWO=a=b", nullptr};
  h.runtime->pass_environment(envp);
  h.runtime->set_module_file_name("/opt/qz/bin/host");
  EXPECT_EQ(h.print("? GETENV('QZ_ONE')"), "first\n");
  EXPECT_EQ(h.print("? GETENV('QZ_TWO')"), "a=b\n");
  EXPECT_EQ(h.print("? CUREXE()"), "/opt/qz/bin/host\n");
  EXPECT_EQ(h.print("? SET('ASSERTS')"), "OFF\n");
  SetRuntimeAsserts(h.runtime, true);
  EXPECT_EQ(h.print("? SET('ASSERTS')"), "ON\n");
  // A second pass replaces the whole copy.
  const char* fresh[] = {"QZ_TWO=b", nullptr};
  h.runtime->pass_environment(fresh);
  EXPECT_EQ(h.print("? LEN(GETENV('QZ_ONE'))"), "0\n");
  EXPECT_EQ(h.print("? GETENV('QZ_TWO')"), "b\n");
  // Names out of order, repeated, one a prefix of another, one empty: each name keeps its first
  // entry.
  const char* shuffled[] = {"QZ_B=1", "QZ_AB=5", "QZ_A=2", "=empty", "QZ_B=3", "QZ_A=4", "QZ_AB=6", nullptr};
  h.runtime->pass_environment(shuffled);
  EXPECT_EQ(h.print("? GETENV('QZ_A'), GETENV('QZ_B'), GETENV('QZ_AB')"), "2 1 5\n");
  EXPECT_EQ(h.print("? LEN(GETENV('QZ_TWO'))"), "0\n");
}

TEST(RuntimeServices, TwoRuntimesKeepTheirOwnState) {
  Host a;
  Host b;
  const char* envp[] = {"QZ_SHARED=from the host", nullptr};
  a.runtime->pass_environment(envp);
  b.runtime->pass_environment(envp);

  a.print("SET PATH TO lib");
  a.print("SET FDOW TO 3");
  a.print("SET ASSERTS ON");
  a.print("SETENV('QZ_SHARED', 'changed in a')");

  struct Case {
    const char* line;
    const char* in_a;
    const char* in_b;
  };
  const std::vector<Case> cases = {
      {"? SET('PATH')", "lib\n", "\n"},
      {"? SET('FDOW')", "3\n", "1\n"},
      {"? SET('ASSERTS')", "ON\n", "OFF\n"},
      {"? GETENV('QZ_SHARED')", "changed in a\n", "from the host\n"},
      {"? DTOC(DATE(2020, 1, 2), 1)", "20200102\n", "20200102\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a.print(c.line), c.in_a) << c.line;
    EXPECT_EQ(b.print(c.line), c.in_b) << c.line;
  }
  // Each prints on its own screen only.
  a.print("? 'only a'");
  EXPECT_EQ(a.screen.out, "only a\n");
  EXPECT_EQ(b.screen.out, "20200102\n");
}

}  // namespace
}  // namespace qzbase
