// gen_simple_case - build-time generator of ICU's simple case mappings of the Basic Multilingual
// Plane.
//
// Usage: qz_gen_simple_case OUTPUT.cpp
//
// Writes OUTPUT.cpp with the tables of dynload/simple_case.h: for each block of 256 code points
// below U+10000 that holds a code point whose u_toupper or u_tolower is another one, the distance
// of each code point of the block to its upper and to its lower case. The runtime opens the same
// ICU library when first used, so the tables hold that library's own answers.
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

template <class T>
void emit(std::ostringstream& os, const char* type, const char* name, const std::vector<T>& values) {
  os << "const " << type << " " << name << "[] = {\n";
  for (size_t i = 0; i < values.size(); ++i) {
    os << (i % 16 == 0 ? "    " : " ") << static_cast<long>(values[i]) << ","
       << (i % 16 == 15 || i + 1 == values.size() ? "\n" : "");
  }
  os << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: qz_gen_simple_case OUTPUT.cpp");
  std::string output = argv[1];
  std::vector<uint8_t> blocks(256, 0);
  std::vector<int32_t> upper;
  std::vector<int32_t> lower;
  for (UChar32 block = 0; block < 256; ++block) {
    std::vector<int32_t> up(256);
    std::vector<int32_t> low(256);
    bool any = false;
    for (UChar32 i = 0; i < 256; ++i) {
      const UChar32 c = block * 256 + i;
      up[static_cast<size_t>(i)] = u_toupper(c) - c;
      low[static_cast<size_t>(i)] = u_tolower(c) - c;
      any = any || up[static_cast<size_t>(i)] != 0 || low[static_cast<size_t>(i)] != 0;
    }
    if (!any) continue;
    upper.insert(upper.end(), up.begin(), up.end());
    lower.insert(lower.end(), low.begin(), low.end());
    if (upper.size() / 256 > 255) die("too many blocks with case mappings");
    blocks[static_cast<size_t>(block)] = static_cast<uint8_t>(upper.size() / 256);
  }
  std::ostringstream os;
  os << "// Generated at build time by qz_gen_simple_case from ICU " U_ICU_VERSION ". Do not edit.\n"
     << "#include \"dynload/simple_case.h\"\n\nnamespace qzbase {\n\n";
  emit(os, "uint8_t", "kSimpleCaseBlocks", blocks);
  emit(os, "int32_t", "kSimpleCaseUpper", upper);
  emit(os, "int32_t", "kSimpleCaseLower", lower);
  os << "}  // namespace qzbase\n";
  std::string tmp = output + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << os.str();
    if (!f) die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) die("cannot rename " + tmp + " to " + output);
  return 0;
}
