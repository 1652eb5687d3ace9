// table_files_fuzz.cpp - arbitrary bytes as a whole table: a DBF with its memo (FPT) and structural
// index (CDX) files, opened by a Qz program that scans it, walks and seeks in each tag, builds tags
// of its first fields and walks them, writes fields and a new record and walks it again shared,
// every step in TRY. Errors the program catches are the expected answer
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
// The variables have names longer than a field name can be, so that no field of the input hides
// one of them (a field "n" made a loop over the tags run to the field's value).
constexpr const char* kProgram = R"PRG(
LOCAL qz_caught_error, qz_step_count, qz_tag_number, qz_field_number, qz_tag_count, qz_field_count, qz_value_read, qz_field_name, qz_tag_name
qz_field_count = 0
USE
TRY
  USE &qz_table_name
CATCH TO qz_caught_error
  RETURN
ENDTRY
TRY
  DIMENSION qz_field_array[1]
  qz_field_count = AFIELDS(qz_field_array)
CATCH TO qz_caught_error
ENDTRY
TRY
  GO TOP
  qz_step_count = 0
  DO WHILE !EOF() AND qz_step_count < 5000
    FOR qz_field_number = 1 TO qz_field_count
      qz_value_read = EVALUATE(qz_field_array[qz_field_number, 1])
    ENDFOR
    qz_step_count = qz_step_count + 1
    SKIP
  ENDDO
  IF qz_step_count >= 5000
    STRTOFILE("scan", qz_flag_file)
  ENDIF
CATCH TO qz_caught_error
ENDTRY
qz_tag_count = 0
TRY
  DIMENSION qz_tag_array[1]
  qz_tag_count = ATAGINFO(qz_tag_array)
CATCH TO qz_caught_error
ENDTRY
FOR qz_tag_number = 1 TO qz_tag_count
  TRY
    qz_tag_name = qz_tag_array[qz_tag_number, 1]
    SET ORDER TO TAG &qz_tag_name
    GO TOP
    qz_step_count = 0
    DO WHILE !EOF() AND qz_step_count < 5000
      qz_step_count = qz_step_count + 1
      SKIP
    ENDDO
    IF qz_step_count >= 5000
      STRTOFILE("walk", qz_flag_file)
    ENDIF
    GO BOTTOM
    qz_step_count = 0
    DO WHILE !BOF() AND qz_step_count < 5000
      qz_step_count = qz_step_count + 1
      SKIP -1
    ENDDO
    IF qz_step_count >= 5000
      STRTOFILE("walk back", qz_flag_file)
    ENDIF
  CATCH TO qz_caught_error
  ENDTRY
  TRY
    GO TOP
    qz_value_read = EVALUATE(qz_tag_array[qz_tag_number, 3])
    SEEK qz_value_read
    SEEK "M"
  CATCH TO qz_caught_error
  ENDTRY
ENDFOR
* Tags built over the table as read (a damaged one too), walked forwards, by steps of three and
* back, with deleted records hidden.
FOR qz_field_number = 1 TO MIN(qz_field_count, 3)
  TRY
    qz_field_name = qz_field_array[qz_field_number, 1]
    qz_tag_name = "QZ" + TRANSFORM(qz_field_number)
    IF qz_field_number = 2
      INDEX ON &qz_field_name TAG &qz_tag_name DESCENDING FOR !DELETED()
    ELSE
      INDEX ON &qz_field_name TAG &qz_tag_name
    ENDIF
    SET DELETED ON
    GO TOP
    qz_step_count = 0
    DO WHILE !EOF() AND qz_step_count < 5000
      qz_step_count = qz_step_count + 1
      SKIP 3
    ENDDO
    IF qz_step_count >= 5000
      STRTOFILE("built walk", qz_flag_file)
    ENDIF
    GO BOTTOM
    qz_step_count = 0
    DO WHILE !BOF() AND qz_step_count < 5000
      qz_step_count = qz_step_count + 1
      SKIP -2
    ENDDO
    IF qz_step_count >= 5000
      STRTOFILE("built walk back", qz_flag_file)
    ENDIF
    SET DELETED OFF
    GO TOP
    qz_value_read = EVALUATE(qz_field_name)
    SEEK qz_value_read
  CATCH TO qz_caught_error
    SET DELETED OFF
  ENDTRY
ENDFOR
FOR qz_step_count = 1 TO 2
  TRY
    IF qz_step_count = 1
      GO TOP
    ELSE
      APPEND BLANK
    ENDIF
    FOR qz_field_number = 1 TO qz_field_count
      qz_field_name = qz_field_array[qz_field_number, 1]
      DO CASE
        CASE qz_field_array[qz_field_number, 2] == "C"
          REPLACE &qz_field_name WITH "qz" + TRANSFORM(qz_step_count)
        CASE qz_field_array[qz_field_number, 2] $ "NFIBY"
          REPLACE &qz_field_name WITH 7 * qz_step_count
        CASE qz_field_array[qz_field_number, 2] $ "DT"
          REPLACE &qz_field_name WITH DATE(2024, 2, 29)
        CASE qz_field_array[qz_field_number, 2] == "L"
          REPLACE &qz_field_name WITH .T.
        CASE qz_field_array[qz_field_number, 2] $ "MWG"
          REPLACE &qz_field_name WITH REPLICATE("memo ", 20 * qz_step_count)
      ENDCASE
    ENDFOR
  CATCH TO qz_caught_error
  ENDTRY
ENDFOR
* Shared, the records are read through the descriptor instead of the mapping.
TRY
  USE &qz_table_name SHARED
  SET ORDER TO 1
  GO TOP
  qz_step_count = 0
  DO WHILE !EOF() AND qz_step_count < 5000
    qz_step_count = qz_step_count + 1
    SKIP
  ENDDO
  IF qz_step_count >= 5000
    STRTOFILE("shared walk", qz_flag_file)
  ENDIF
CATCH TO qz_caught_error
ENDTRY
TRY
  USE
CATCH TO qz_caught_error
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
    std::ofstream(program) << "PRIVATE qz_table_name, qz_flag_file, qz_field_array, qz_tag_array\nqz_table_name = \""
                           << (dir / "t").string() << "\"\nqz_flag_file = \"" << (dir / "flag").string() << "\"\n"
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
