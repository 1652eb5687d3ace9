// Tokenizing 10 MB of source text: throughput, and the peak memory of one call.
//
// The peak is measured in a fresh child process (this program started again with --peak-child),
// so that no memory the allocator kept from earlier work hides it: the child builds the text,
// notes its resident size, resets the high-water mark (/proc/self/clear_refs), tokenizes, and
// reports the rise of the high-water mark.
#include <benchmark/benchmark.h>
#include <qzbase.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "frontend/tokenizer.h"

using namespace qzbase;

namespace {

// 10 << 20 is 10,485,760 bytes; the UTF-8 text is cut to exactly this size, and the UTF-16 text
// comes out at roughly the same size.
constexpr size_t kTextBytes = 10u << 20;

// Qz-like source: statements, expressions, literals, comments with a few non-ASCII letters.
std::string make_source(size_t bytes) {
  std::string s;
  // The extra 512 bytes give headroom for the block of lines that crosses the target size, since
  // the loop only stops after a whole block is appended; resize then cuts the string back.
  s.reserve(bytes + 512);
  // Each pass appends one ten-line block numbered i, so identifiers and numeric literals differ
  // from block to block and the tokenizer cannot just see the same short text repeated.
  for (unsigned i = 0; s.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    // The comment lines carry non-ASCII letters, so multi-byte UTF-8 sequences recur throughout
    // the text. Every line ends in CRLF.
    s += "* Auftragsprüfung Nr. " + n + " für Kunde_" + n + "\r\n";
    s += "LOCAL lnTotal" + n + ", lcName" + n + "\r\n";
    s += "lnTotal" + n + " = 0\r\n";
    s += "FOR lnI = 1 TO " + n + "\r\n";
    s += "\tlnTotal" + n + " = lnTotal" + n + " + lnI * 0x1F / 3.5\r\n";
    s += "\tlcName" + n + " = \"Customer_\" + TRANSFORM(lnI, \"@Z 999\")\r\n";
    s += "ENDFOR\r\n";
    s += "IF lnTotal" + n + " >= 1000 AND !EMPTY(lcName" + n + ") && größer\r\n";
    s += "    ? \"Total:\", lnTotal" + n + ", 0h0A0B\r\n";
    s += "ENDIF\r\n";
  }
  // Truncates to exactly bytes so that throughput is measured over a fixed size; the cut may fall
  // inside a line or inside a multi-byte sequence.
  s.resize(bytes);
  return s;
}

// Converts UTF-8 to UTF-16 little-endian bytes. The lead byte gives the sequence length, each
// continuation byte adds six bits, and code points from 0x10000 up are written as surrogate pairs.
std::string to_utf16le(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    uint32_t c;
    int n;
    // Lead byte below 0x80 means one byte, below 0xE0 two, below 0xF0 three, otherwise four; the
    // mask keeps only the lead byte's payload bits.
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F;
      n = 3;
    } else {
      c = b & 0x07;
      n = 4;
    }
    // A sequence cut off by the end of the input stops the conversion, so a character split by
    // make_source's resize is dropped rather than read past the end.
    if (i + n > utf8.size()) break;
    // Example: lead 0xC4 gives 0xC4 & 0x1F = 0x04; continuation 0x80 adds (0x04 << 6) | 0x00 =
    // 0x100.
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    auto unit = [&](uint32_t u) {
      // Low byte first, then high byte: little-endian order.
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (c < 0x10000)
      unit(c);
    else {
      // Example: c = 0x10000 becomes 0, giving the pair 0xD800, 0xDC00.
      c -= 0x10000;
      unit(0xD800 | (c >> 10));
      unit(0xDC00 | (c & 0x3FF));
    }
  }
  return out;
}

const std::string& source_utf8() {
  // A function-local static, so the text is built once on first use and every later run reuses it;
  // building it stays outside the timed loop.
  static const std::string s = make_source(kTextBytes);
  return s;
}
const std::string& source_utf16() {
  // Built from half the byte count because each character below 0x10000 takes two bytes in UTF-16,
  // so the mostly-ASCII 5 MB source doubles to about the UTF-8 case's size.
  static const std::string s = to_utf16le(make_source(kTextBytes / 2));  // 10 MB of UTF-16
  return s;
}

void run_tokenize(benchmark::State& state, const std::string& text, const Charset* cs) {
  size_t count = 0;
  for (auto _ : state) {
    // A fresh list each iteration, so its growth and freeing are timed together with tokenizing;
    // the ReusedList benchmark below leaves those out.
    token_list_type tokens;
    tokenize(text.data(), text.data() + text.size(), cs, &tokens);
    // Every iteration tokenizes the same text, so the last iteration's count stands for all of
    // them in the counters below.
    count = tokens.size();
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.counters["tokens"] = static_cast<double>(count);
  state.counters["bytes_per_token"] = static_cast<double>(text.size()) / count;
}

void BM_Tokenize10MB_Utf8(benchmark::State& state) { run_tokenize(state, source_utf8(), Charset::utf8); }
BENCHMARK(BM_Tokenize10MB_Utf8)->Unit(benchmark::kMillisecond);

void BM_Tokenize10MB_Utf16le(benchmark::State& state) { run_tokenize(state, source_utf16(), Charset::utf16le); }
BENCHMARK(BM_Tokenize10MB_Utf16le)->Unit(benchmark::kMillisecond);

// The list kept across iterations (cleared, capacity kept): the cost of tokenizing alone.
void BM_Tokenize10MB_Utf8_ReusedList(benchmark::State& state) {
  const std::string& text = source_utf8();
  token_list_type tokens;
  for (auto _ : state) {
    tokens.clear();
    tokenize(text.data(), text.data() + text.size(), Charset::utf8, &tokens);
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize10MB_Utf8_ReusedList)->Unit(benchmark::kMillisecond);

// Returns the number after "field:" in /proc/self/status, which the kernel gives in kB for VmRSS
// and VmHWM, or -1 if no line names that field.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

// The child: prints "text_bytes tokens capacity_bytes peak_rise_kb baseline_kb" on stdout.
int peak_child(const char* which) {
  const bool utf16 = std::strcmp(which, "utf16le") == 0;
  // The child builds its own text, and does so before the baseline is taken, so the text's memory
  // is not part of the measured rise.
  const std::string text = utf16 ? to_utf16le(make_source(kTextBytes / 2)) : make_source(kTextBytes);
  const Charset* cs = utf16 ? Charset::utf16le : Charset::utf8;
  // The baseline is taken with the text already resident. After the reset below, the high-water
  // mark starts from about this level.
  long baseline = status_kb("VmRSS");
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // reset VmHWM to the current resident size
  }
  token_list_type tokens;
  tokenize(text.data(), text.data() + text.size(), cs, &tokens);
  // The high-water mark now holds the peak reached during tokenize, so hwm - baseline is the extra
  // memory of the token list and of any temporary the call used.
  long hwm = status_kb("VmHWM");
  // capacity * sizeof(token_st) is the size of the list's reserved storage, printed next to the
  // token count so that reserved and used bytes can be compared.
  std::printf("%zu %zu %zu %ld %ld\n", text.size(), tokens.size(), tokens.capacity() * sizeof(token_st), hwm - baseline,
              baseline);
  return 0;
}

// Absolute path of this program, set in main before any benchmark runs; the peak benchmark starts
// it again as the child.
std::string self_path;

void BM_TokenizePeakMemory(benchmark::State& state, const char* which) {
  size_t text = 0, tokens = 0, reserved = 0;
  long rise_kb = 0;
  for (auto _ : state) {
    int fd[2];
    // The pipe carries the child's stdout back to the parent.
    if (pipe(fd) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      // The child's stdout becomes the pipe's write end, so peak_child's printf goes to the
      // parent.
      dup2(fd[1], 1);
      close(fd[0]);
      execl(self_path.c_str(), self_path.c_str(), "--peak-child", which, static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves the forked copy without running exit handlers or
      // flushing stdio buffers it inherited from the parent.
      _exit(127);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(fd[1]);
    char buf[256] = {};
    // One read of at most 255 bytes into a zeroed buffer, so the text stays NUL-terminated for
    // sscanf; the child's single line is expected to come in this one read.
    ssize_t n = read(fd[0], buf, sizeof buf - 1);
    close(fd[0]);
    int status = 0;
    // Reaps the child so it does not stay a zombie. Its exit status is not checked; only its
    // output is parsed.
    waitpid(pid, &status, 0);
    long baseline = 0;
    // All five fields must parse. A failed exec prints nothing, so n is 0 and the run ends with an
    // error.
    if (n <= 0 || std::sscanf(buf, "%zu %zu %zu %ld %ld", &text, &tokens, &reserved, &rise_kb, &baseline) != 5) {
      state.SkipWithError("child failed");
      return;
    }
  }
  state.counters["text_MB"] = text / 1048576.0;
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["token_bytes"] = static_cast<double>(sizeof(token_st));
  state.counters["reserved_MB"] = reserved / 1048576.0;
  state.counters["used_MB"] = tokens * sizeof(token_st) / 1048576.0;
  state.counters["peak_rise_MB"] = rise_kb / 1024.0;
  // Peak bytes per text byte. Example: a rise of 40960 kB over 10,485,760 text bytes gives 40960 *
  // 1024 / 10485760 = 4.0.
  state.counters["peak_per_text_byte"] = rise_kb * 1024.0 / text;
}
// One iteration each: every iteration starts a process that builds the whole text, and the
// counters keep only the last iteration's figures.
BENCHMARK_CAPTURE(BM_TokenizePeakMemory, utf8, "utf8")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TokenizePeakMemory, utf16le, "utf16le")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Checked before benchmark::Initialize, so the child flag never reaches the library's argument
  // checks and the child prints only its one line.
  if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) return peak_child(argv[2]);
  char path[4096];
  // readlink does not NUL-terminate, so the string is built from n. If readlink fails, argv[0] is
  // used instead.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  self_path = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
