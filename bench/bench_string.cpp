// String throughput: copies, slices and substr share the buffer (no byte copies); Concat joins.
#include <benchmark/benchmark.h>
#include <qzbase.h>

#include <string>

using namespace qzbase;

namespace {

// The repeated piece is 14 bytes long, with one two-byte and one three-byte UTF-8 sequence; resize
// cuts at any byte, so 1 << 12 = 4096 bytes is 292 whole pieces and 8 bytes more.
String make_text(size_t n) {
  std::string s;
  while (s.size() < n) s += "abc \xC3\xA9\xE2\x82\xAC xyz ";
  s.resize(n);
  return String(s.data(), s.size(), Charset::utf8);
}

void BM_StringCopy(benchmark::State& state) {
  String text = make_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    String copy(text);
    benchmark::DoNotOptimize(copy.read());
  }
}
// At 16 and at 65536 bytes a shared buffer keeps the two times close; a byte copy would grow with
// the length.
BENCHMARK(BM_StringCopy)->Arg(16)->Arg(1 << 16);

void BM_StringSlice(benchmark::State& state) {
  String text = make_text(1 << 12);
  for (auto _ : state) {
    // The slice takes bytes 10 to 100 of the parent, 90 bytes, given as pointers into its buffer.
    String slice(text, text.read() + 10, text.read() + 100);
    benchmark::DoNotOptimize(slice.size());
  }
}
BENCHMARK(BM_StringSlice);

void BM_SubstrUtf8(benchmark::State& state) {
  String text = make_text(1 << 12);
  for (auto _ : state) {
    // A start of 0 or 1000 with length 16: comparing the two shows whether reaching a position in
    // variable-width UTF-8 costs more the further in it lies.
    String sub = text.substr(static_cast<size_t>(state.range(0)), 16);
    benchmark::DoNotOptimize(sub.size());
  }
}
BENCHMARK(BM_SubstrUtf8)->Arg(0)->Arg(1000);

void BM_SubstrUtf32(benchmark::State& state) {
  // A wide literal, the fixed-width counterpart of the UTF-8 substr above.
  String text(L"the quick brown fox jumps over the lazy dog, again and again and again");
  for (auto _ : state) {
    String sub = text.substr(20, 16);
    benchmark::DoNotOptimize(sub.size());
  }
}
BENCHMARK(BM_SubstrUtf32);

void BM_EmptyString(benchmark::State& state) {
  for (auto _ : state) {
    String empty(0, Charset::utf8);
    benchmark::DoNotOptimize(empty.read());
  }
}
BENCHMARK(BM_EmptyString);

void BM_ConcatSameCharset(benchmark::State& state) {
  String piece = make_text(64);
  for (auto _ : state) {
    Concat c;
    for (int i = 0; i < 16; ++i) c.append(piece);
    String s = c.to_string(true);
    benchmark::DoNotOptimize(s.read());
  }
  // 16 pieces of 64 bytes: 1024 bytes counted per iteration.
  state.SetBytesProcessed(state.iterations() * 16 * 64);
}
BENCHMARK(BM_ConcatSameCharset);

void BM_ConcatMixed(benchmark::State& state) {
  String piece = make_text(64);
  // Appending the UTF-8 piece and this wide literal in turn gives 16 appends across two character
  // sets.
  String wide(L"wide text piece");
  for (auto _ : state) {
    Concat c;
    for (int i = 0; i < 8; ++i) {
      c.append(piece);
      c.append(wide);
    }
    String s = c.to_string(false);
    benchmark::DoNotOptimize(s.read());
  }
}
BENCHMARK(BM_ConcatMixed);

// The join of a shared constant in a code page and the ASCII text of a number ("Name" +
// STR(n, 10)): one fresh buffer per join, the constant's buffer left to its other holder.
void BM_AddShortAcrossCharsets(benchmark::State& state) {
  const String name("Name", 4, GetCharsetByWindowsCodepage(1252));
  // Ten ASCII bytes: the number right-aligned in a width of 10, as STR(n, 10) gives it.
  const String number("     12345", 10, Charset::ascii);
  for (auto _ : state) {
    String joined = name;
    joined.add(&number);
    benchmark::DoNotOptimize(joined.read());
  }
}
BENCHMARK(BM_AddShortAcrossCharsets);

void BM_StringBuilder(benchmark::State& state) {
  for (auto _ : state) {
    StringBuilder b;
    // String literals and integers mixed in one builder, so the integers' conversion to text is
    // timed too.
    b << "row " << 12345 << " of " << 67890;
    String s = b.to_string(false);
    benchmark::DoNotOptimize(s.read());
  }
}
BENCHMARK(BM_StringBuilder);

}  // namespace
