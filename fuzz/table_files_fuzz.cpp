// table_files_fuzz.cpp - arbitrary bytes as a whole table: a DBF with its memo (FPT) and structural
// index (CDX) files, opened by a Qz program that scans it, walks and seeks in each tag and writes
// fields and a new record, every step in TRY. Errors the program catches are the expected answer
// to a damaged file; a crash, a sanitizer report, an error that escapes TRY (an assertion among
// them), an endless walk or a file grown past any size the input explains is a fault.
//
// Input: u32 LE length of the DBF, u32 LE length of the FPT, the DBF bytes, the FPT bytes, and the
// rest is the CDX (lengths are cut to what the input holds).
#include <qzbase.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace qzbase;

// Walks longer than this in a table of a fuzz input's size go round in circles.
constexpr const char* kProgram = R"PRG(
LOCAL e, k, i, j, n, nFields, x, cName, cTag
nFields = 0
USE
TRY
  USE &cTable
CATCH TO e
  RETURN
ENDTRY
TRY
  DIMENSION aFields[1]
  nFields = AFIELDS(aFields)
CATCH TO e
ENDTRY
TRY
  GO TOP
  k = 0
  DO WHILE !EOF() AND k < 5000
    FOR j = 1 TO nFields
      x = EVALUATE(aFields[j, 1])
    ENDFOR
    k = k + 1
    SKIP
  ENDDO
  IF k >= 5000
    STRTOFILE("scan", cFlag)
  ENDIF
CATCH TO e
ENDTRY
n = 0
TRY
  DIMENSION aTags[1]
  n = ATAGINFO(aTags)
CATCH TO e
ENDTRY
FOR i = 1 TO n
  TRY
    cTag = aTags[i, 1]
    SET ORDER TO TAG &cTag
    GO TOP
    k = 0
    DO WHILE !EOF() AND k < 5000
      k = k + 1
      SKIP
    ENDDO
    IF k >= 5000
      STRTOFILE("walk", cFlag)
    ENDIF
    GO BOTTOM
    k = 0
    DO WHILE !BOF() AND k < 5000
      k = k + 1
      SKIP -1
    ENDDO
    IF k >= 5000
      STRTOFILE("walk back", cFlag)
    ENDIF
  CATCH TO e
  ENDTRY
  TRY
    GO TOP
    x = EVALUATE(aTags[i, 3])
    SEEK x
    SEEK "M"
  CATCH TO e
  ENDTRY
ENDFOR
FOR k = 1 TO 2
  TRY
    IF k = 1
      GO TOP
    ELSE
      APPEND BLANK
    ENDIF
    FOR j = 1 TO nFields
      cName = aFields[j, 1]
      DO CASE
        CASE aFields[j, 2] == "C"
          REPLACE &cName WITH "qz" + TRANSFORM(k)
        CASE aFields[j, 2] $ "NFIBY"
          REPLACE &cName WITH 7 * k
        CASE aFields[j, 2] $ "DT"
          REPLACE &cName WITH DATE(2024, 2, 29)
        CASE aFields[j, 2] == "L"
          REPLACE &cName WITH .T.
        CASE aFields[j, 2] $ "MWG"
          REPLACE &cName WITH REPLICATE("memo ", 20 * k)
      ENDCASE
    ENDFOR
  CATCH TO e
  ENDTRY
ENDFOR
TRY
  USE
CATCH TO e
ENDTRY
)PRG";

// Files the input could have made, with room for the records and values the program adds.
constexpr uintmax_t kMaxFileSize = 16u << 20;

struct Workspace {
  std::filesystem::path dir;
  std::string program;
  NullScreen screen;
  Runtime* runtime = nullptr;

  Workspace() {
    char pattern[] = "/tmp/qz_table_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    program = (dir / "run.prg").string();
    std::ofstream(program) << "PRIVATE cTable, cFlag, aFields, aTags\ncTable = \"" << (dir / "t").string() << "\"\ncFlag = \""
                           << (dir / "flag").string() << "\"\n"
                           << kProgram;
    runtime = CreateRuntime(&screen);
  }
  ~Workspace() {
    ReleaseRuntime(runtime);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Workspace& w = workspace();
  size_t dbf = 0, fpt = 0;
  if (size >= 8) {
    dbf = le32(data);
    fpt = le32(data + 4);
    data += 8;
    size -= 8;
  }
  dbf = dbf < size ? dbf : size;
  fpt = fpt < size - dbf ? fpt : size - dbf;
  std::error_code ignored;
  std::filesystem::remove(w.dir / "flag", ignored);
  write_file(w.dir / "t.dbf", data, dbf);
  write_file(w.dir / "t.fpt", data + dbf, fpt);
  write_file(w.dir / "t.cdx", data + dbf + fpt, size - dbf - fpt);

  // Every step runs in TRY: an error that reaches the top is one TRY could not catch.
  if (RunProgram(w.runtime, String(w.program.c_str())) != 0) std::abort();
  if (std::filesystem::exists(w.dir / "flag")) {
    std::fprintf(stderr, "endless walk\n");
    std::abort();
  }
  for (const char* name : {"t.dbf", "t.fpt", "t.cdx"}) {
    const auto grown = std::filesystem::file_size(w.dir / name, ignored);
    if (grown != static_cast<uintmax_t>(-1) && grown > kMaxFileSize) {
      std::fprintf(stderr, "%s grew to %ju bytes\n", name, grown);
      std::abort();
    }
  }
  return 0;
}
