// gen_simple_case - build-time generator of ICU's simple case mappings of the Basic Multilingual
// Plane.
//
// Usage: qz_gen_simple_case OUTPUT.cpp
//
// Writes OUTPUT.cpp with every code point below U+10000 whose u_toupper or u_tolower is not the
// code point itself, in ascending order, and the two mappings of each (see dynload/simple_case.h).
// Every other code point of the plane maps to itself both ways. The runtime opens the same ICU
// library when first used, so the tables hold that library's own answers.
#include <unicode/uchar.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "qz_gen_simple_case: %s\n", msg.c_str());
  std::exit(1);
}

void emit(std::ostringstream& os, const char* name, const std::vector<uint32_t>& values) {
  os << "const uint32_t " << name << "[] = {\n";
  for (size_t i = 0; i < values.size(); ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%05X,", values[i]);
    os << (i % 8 == 0 ? "    " : " ") << buf << (i % 8 == 7 || i + 1 == values.size() ? "\n" : "");
  }
  os << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: qz_gen_simple_case OUTPUT.cpp");
  std::string output = argv[1];
  std::vector<uint32_t> codes;
  std::vector<uint32_t> upper;
  std::vector<uint32_t> lower;
  for (UChar32 c = 0; c < 0x10000; ++c) {
    const UChar32 u = u_toupper(c);
    const UChar32 l = u_tolower(c);
    if (u == c && l == c) continue;
    codes.push_back(static_cast<uint32_t>(c));
    upper.push_back(static_cast<uint32_t>(u));
    lower.push_back(static_cast<uint32_t>(l));
  }
  std::ostringstream os;
  os << "// Generated at build time by qz_gen_simple_case from ICU " U_ICU_VERSION ". Do not edit.\n"
     << "#include \"dynload/simple_case.h\"\n\nnamespace qzbase {\n\n";
  emit(os, "kSimpleCaseCodes", codes);
  emit(os, "kSimpleCaseUpper", upper);
  emit(os, "kSimpleCaseLower", lower);
  os << "const size_t kSimpleCaseCount = " << codes.size() << ";\n\n}  // namespace qzbase\n";
  std::string tmp = output + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << os.str();
    if (!f) die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) die("cannot rename " + tmp + " to " + output);
  return 0;
}
