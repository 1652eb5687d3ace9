// Tests of the scanner, the keyword table and the literal builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/scanner.h"

namespace qzbase {

namespace {

// The grammar code of the first token of a UTF-8 text, as the parser would receive it.
int scan_first(const char* text, const Charset* cs = Charset::utf8) {
  token_list_type tokens;
  String source = String::fromBytes(text, Charset::utf8);
  // The text is always built from UTF-8 bytes and converted only for another charset, so the same
  // word reaches the tokenizer as UTF-16 or UTF-32 bytes.
  if (cs != Charset::utf8) source.convert(cs, CON_NONE, 0);
  tokenize(source.read(), source.end(), source.get_charset(), &tokens);
  // The start token's kind is what the first lex call returns before any real token, which is how
  // the caller picks the grammar entry point.
  token_st start{};
  start.kind = QZ_TOKEN_START_STATEMENT;
  Scanner scanner(tokens.cbegin(), tokens.cend(), start);
  QZSTYPE value{};
  document_location_st location{};
  // The first lex only hands back the start kind, so the second call gives the code of the first
  // token of the text.
  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_START_STATEMENT);
  return scanner.lex(&value, &location);
}

scan_string_st ascii(const char* text) {
  // The size field is the byte count of the text; end is begin plus that same count.
  return scan_string_st{text, text + std::strlen(text), Charset::ascii, std::strlen(text)};
}

// Each string becomes a separate fragment, as when a literal is made of adjacent tokens that the
// builders join.
scan_string_list_st fragments(std::initializer_list<const char*> texts) {
  scan_string_list_st list;
  for (const char* t : texts) list.push_back(ascii(t));
  return list;
}

// The length comes from size(), not from a terminator, so embedded zero bytes such as "\xFF\x00"
// are compared in full.
std::string bytes_of(const String& s) { return std::string(s.read(), s.size()); }

// --- The keyword table ----------------------------------------------------------------------------

TEST(KeywordTable, RowsAndCodes) {
  // The set's insert returns false in .second for a repeated code, which flags duplicate token
  // codes.
  std::set<uint64_t> codes;
  size_t by_min[6] = {};
  size_t n = 0;
  // The table ends at the first row whose word is null.
  for (const scanner_keyword_st* row = scanner_keyword_table; row->word; ++row, ++n) {
    EXPECT_TRUE(codes.insert(row->token).second) << row->token;
    EXPECT_GE(row->token, 264u);
    EXPECT_LE(row->token, 495u);
    ASSERT_LE(row->min_length, 5u);
    ++by_min[row->min_length];
    // Words are stored upper case, so matching folds the input's case: "selec" and "Select" both
    // give 444 below.
    for (const char32_t* c = row->word; *c; ++c) EXPECT_FALSE(*c >= U'a' && *c <= U'z');  // upper case
  }
  EXPECT_EQ(n, kScannerKeywordCount);
  EXPECT_EQ(codes.size(), 231u);
  EXPECT_EQ(codes.count(399), 0u);
  // 172 + 52 + 7 = 231, so every row has min_length 0, 4 or 5 and none has 1, 2 or 3.
  EXPECT_EQ(by_min[0], 172u);
  EXPECT_EQ(by_min[4], 52u);
  EXPECT_EQ(by_min[5], 7u);
}

TEST(Scanner, KeywordsAndAbbreviations) {
  // Any length from the row's min_length up to the full word matches, case aside; 444 is reached
  // from 4, 5 and 6 letters, while 3 letters or one letter too many read as an identifier.
  EXPECT_EQ(scan_first("SELE"), 444);
  EXPECT_EQ(scan_first("selec"), 444);
  EXPECT_EQ(scan_first("Select"), 444);
  EXPECT_EQ(scan_first("SELECT"), 444);
  EXPECT_EQ(scan_first("SEL"), QZ_TOKEN_IDENTIFIER);
  EXPECT_EQ(scan_first("SELECTS"), QZ_TOKEN_IDENTIFIER);
  EXPECT_EQ(scan_first("TEXTM"), 464);
  // "TEXT" gives 463, not the 464 that "TEXTM" and "textmerge" give.
  EXPECT_EQ(scan_first("TEXT"), 463);
  EXPECT_EQ(scan_first("textmerge"), 464);
  EXPECT_EQ(scan_first("DATAS"), 312);
  // "DATA" matches no row even though a five-letter form of it gives 312.
  EXPECT_EQ(scan_first("DATA"), QZ_TOKEN_IDENTIFIER);
  EXPECT_EQ(scan_first("date"), 313);
  EXPECT_EQ(scan_first("U16"), 477);
  EXPECT_EQ(scan_first("u8"), 476);
  EXPECT_EQ(scan_first("zap"), 495);
  EXPECT_EQ(scan_first("add"), 264);
  EXPECT_EQ(scan_first("ALIAS"), 270);
  EXPECT_EQ(scan_first("all"), 269);
  EXPECT_EQ(scan_first("dele"), 318);
  EXPECT_EQ(scan_first("DELET"), 318);
  // "deleted" gives 319, while the shorter "dele" and "DELET" give 318.
  EXPECT_EQ(scan_first("deleted"), 319);
  EXPECT_EQ(scan_first("DEL"), QZ_TOKEN_IDENTIFIER);
  EXPECT_EQ(scan_first("asse"), 276);
  EXPECT_EQ(scan_first("asserts"), 277);
  EXPECT_EQ(scan_first("lparam"), 388);
  EXPECT_EQ(scan_first("LPARA"), 388);
  EXPECT_EQ(scan_first("LPAR"), QZ_TOKEN_IDENTIFIER);
  EXPECT_EQ(scan_first("qzobj"), 358);
  EXPECT_EQ(scan_first("x"), QZ_TOKEN_IDENTIFIER);
  // A leading underscore makes the word an identifier even when the rest is a keyword.
  EXPECT_EQ(scan_first("_select"), QZ_TOKEN_IDENTIFIER);
  // Other charsets of the source text.
  EXPECT_EQ(scan_first("Sele", Charset::utf16le), 444);
  // The same abbreviation is recognised when the source arrives as UTF-32.
  EXPECT_EQ(scan_first("textm", Charset::utf32le), 464);
}

TEST(Scanner, IsKeywordOnSlices) {
  auto code_of = [](const char* word) {
    int code = 0;
    // is_keyword looks at the half-open slice [begin, end) in the given charset; -1 marks a false
    // result, since code is only meaningful on success.
    return Scanner::is_keyword(word, word + std::strlen(word), Charset::ascii, &code) ? code : -1;
  };
  EXPECT_EQ(code_of("endde"), 330);
  // Four letters match no row; the fifth letter picks 330 ("endde") or 331 ("enddo").
  EXPECT_EQ(code_of("endd"), -1);
  EXPECT_EQ(code_of("enddo"), 331);
  EXPECT_EQ(code_of("endf"), -1);
  EXPECT_EQ(code_of("endfo"), 332);
  EXPECT_EQ(code_of("ENDFU"), 333);
  EXPECT_EQ(code_of("endp"), 335);
  EXPECT_EQ(code_of(""), -1);
  // A trailing blank is part of the slice and is not trimmed, so the slice is no keyword.
  EXPECT_EQ(code_of("SELECT "), -1);
}

TEST(Scanner, TokenCodesAndLocations) {
  token_list_type tokens;
  const char* text = "x 12\n0h1F 0x2A`+";
  tokenize(text, text + std::strlen(text), Charset::ascii, &tokens);
  token_st start{};
  start.kind = QZ_TOKEN_START_EXPRESSION;
  Scanner scanner(tokens.cbegin(), tokens.cend(), start);
  QZSTYPE value{};
  document_location_st location{1, 2, 3, 4, 5, 6, 7, 8};
  document_location_st untouched = location;
  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_START_EXPRESSION);
  EXPECT_EQ(std::memcmp(&location, &untouched, sizeof location), 0);  // bootstrap writes nothing
  // After the bootstrap the scanner's dispatch pointer moves to lex_token, which serves the real
  // tokens.
  EXPECT_EQ(scanner.lexer, &Scanner::lex_token);

  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_IDENTIFIER);
  document_location_st first{0, 0, 1, 1, 1, 1, 1, 2};
  // The fields run begin char, byte, line, column, then end char, byte, line, column: for "x" char
  // and byte offsets count from 0, line and column from 1, and the end column 2 lies one past the
  // token.
  EXPECT_EQ(std::memcmp(&location, &first, sizeof location), 0);
  // The semantic value points into the source text itself, with the tokenizer's charset and a byte
  // size of 1.
  EXPECT_EQ(value.text.begin, text);
  EXPECT_EQ(value.text.end, text + 1);
  EXPECT_EQ(value.text.charset, Charset::ascii);
  EXPECT_EQ(value.text.size, 1u);

  std::vector<int> codes;
  // Scanning stops at the first 0, which marks the end of the tokens.
  for (int code; (code = scanner.lex(&value, &location)) != 0;) codes.push_back(code);
  // Here the blank comes back as its character code 32 and the line end as 10, while "0h1F" scans
  // as a binary string, "0x2A" as a hex number and the backtick as QZ_TOKEN_OTHER_CHAR.
  std::vector<int> expected = {
      32, QZ_TOKEN_NUMBER, 10, QZ_TOKEN_BINARY_STRING, 32, QZ_TOKEN_HEX_NUMBER, QZ_TOKEN_OTHER_CHAR, '+'};
  EXPECT_EQ(codes, expected);
  // get_position returns a pointer to the scanner's current iterator, which rests at the list end
  // once 0 has been returned.
  EXPECT_EQ(*scanner.get_position(), tokens.cend());
  // At the end: 0 again, arguments untouched.
  document_location_st before = location;
  // Calling lex again after the end keeps returning 0 and writes nothing.
  EXPECT_EQ(scanner.lex(&value, &location), 0);
  EXPECT_EQ(std::memcmp(&location, &before, sizeof location), 0);
}

TEST(Scanner, LocationsCountCharactersAndBytes) {
  // A token after a two-byte character on the same line: begin_char and begin_byte differ by one.
  token_list_type tokens;
  // The first character takes two bytes, then a blank and "x" follow.
  const char* text = "\xC3\xA9 x";
  tokenize(text, text + std::strlen(text), Charset::utf8, &tokens);
  token_st start{};
  start.kind = QZ_TOKEN_START_OPERAND;
  Scanner scanner(tokens.cbegin(), tokens.cend(), start);
  QZSTYPE value{};
  document_location_st location{};
  // The bootstrap result is dropped; only real tokens are checked below.
  scanner.lex(&value, &location);
  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_IDENTIFIER);
  // Under the operand start the blank scans as QZ_TOKEN_BLANK, unlike the 32 returned in the
  // previous test.
  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_BLANK);
  EXPECT_EQ(scanner.lex(&value, &location), QZ_TOKEN_IDENTIFIER);
  // "x" is the third character (offset 2) but starts at byte 3; columns count characters, so it
  // spans column 3 up to end column 4.
  EXPECT_EQ(location.begin_char, 2u);
  EXPECT_EQ(location.begin_byte, 3u);
  EXPECT_EQ(location.begin_column, 3u);
  EXPECT_EQ(location.end_column, 4u);
}

TEST(Scanner, UnsupportedTokenKind) {
  token_list_type tokens(1);
  // 1027 is a kind the scanner has no case for.
  tokens[0].kind = 1027;
  token_st start{};
  start.kind = QZ_TOKEN_START_STATEMENT;
  Scanner scanner(tokens.cbegin(), tokens.cend(), start);
  QZSTYPE value{};
  document_location_st location{};
  // The bootstrap call returns the start kind without looking at the token; the throw comes from
  // the next call.
  scanner.lex(&value, &location);
  EXPECT_THROW(scanner.lex(&value, &location), tokenizer_returned_unsupported_token_type_exception);
}

TEST(Scanner, KeywordMapIsSharedAcrossThreads) {
  std::vector<std::thread> threads;
  // The vector is sized before the threads start, so each thread writes its own slot without
  // reallocation, and the results are read only after every join.
  std::vector<int> results(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&results, i] {
      int code = 0;
      const char* word = "Transact";
      // The slice is the eight letters of "Transact", in mixed case.
      results[i] = Scanner::is_keyword(word, word + 8, Charset::ascii, &code) ? code : -1;
    });
  }
  for (auto& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 472);
}

// --- Integers --------------------------------------------------------------------------------------

TEST(Literals, Integers) {
  int64_t v = 0;
  EXPECT_TRUE(Scanner::create_integer(fragments({"9223372036854775807"}), v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::max());
  // One past the int64 maximum fails instead of wrapping.
  EXPECT_FALSE(Scanner::create_integer(fragments({"9223372036854775808"}), v));
  EXPECT_TRUE(Scanner::create_integer(fragments({"007"}), v));
  EXPECT_EQ(v, 7);
  // A minus sign may come as its own fragment ahead of the digits.
  EXPECT_TRUE(Scanner::create_integer(fragments({"-", "007"}), v));
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(Scanner::create_integer(fragments({"-007"}), v));
  EXPECT_EQ(v, -7);
  // v is set to 5 first so the check shows that "-0" writes 0.
  v = 5;
  EXPECT_TRUE(Scanner::create_integer(fragments({"-0"}), v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(Scanner::create_integer(fragments({"000"}), v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(Scanner::create_integer(fragments({"-9223372036854775808"}), v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(Scanner::create_integer(fragments({"-9223372036854775809"}), v));
  // An empty fragment between digit fragments adds nothing: "12", "", "34" gives 1234.
  EXPECT_TRUE(Scanner::create_integer(fragments({"12", "", "34"}), v));  // digits from adjacent tokens
  EXPECT_EQ(v, 1234);
  // Leading zeros do not count toward overflow, so 23 characters still give the maximum.
  EXPECT_TRUE(Scanner::create_integer(fragments({"00009223372036854775807"}), v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::max());

  const char* text = "0042.5";
  size_t length = 0, zeros = 0;
  // atoi takes text by reference and advances it; for "0042.5" it reads four digits, two of them
  // leading zeros, and stops at the point with value 42.
  EXPECT_TRUE(Scanner::atoi(text, length, zeros, v));
  EXPECT_EQ(v, 42);
  EXPECT_EQ(zeros, 2u);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(*text, '.');  // a point ends the number
}

TEST(Literals, HexadecimalIntegers) {
  int64_t v = 0;
  EXPECT_TRUE(Scanner::create_integer_from_hex(fragments({"0x7FFFFFFFFFFFFFFF"}), v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::max());
  // Sixteen hex digits fill all 64 bits, so all ones read as -1 and a top bit alone reads as the
  // minimum.
  EXPECT_TRUE(Scanner::create_integer_from_hex(fragments({"0xFFFFFFFFFFFFFFFF"}), v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(Scanner::create_integer_from_hex(fragments({"0X8000000000000000"}), v));
  EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
  // Seventeen significant digits fail, but a leading 0 before sixteen digits is accepted.
  EXPECT_FALSE(Scanner::create_integer_from_hex(fragments({"0x1FFFFFFFFFFFFFFFF"}), v));  // 17 digits
  EXPECT_TRUE(Scanner::create_integer_from_hex(fragments({"0x0FFFFFFFFFFFFFFFF"}), v));   // a leading 0 fits
  EXPECT_EQ(v, -1);
  // A prefix with no digits fails.
  EXPECT_FALSE(Scanner::create_integer_from_hex(fragments({"0x"}), v));
  EXPECT_TRUE(Scanner::create_integer_from_hex(fragments({"0xa"}), v));
  EXPECT_EQ(v, 10);
  // A non-hex character after the digits makes the literal fail.
  EXPECT_FALSE(Scanner::create_integer_from_hex(fragments({"0x1", "g"}), v));  // trailing characters
}

// --- Numeric and money --------------------------------------------------------------------------------

TEST(Literals, Numerics) {
  numeric_type_st n{};
  // decimals counts the fraction digits as written: ".5" gives 1, "12." gives 0, and "1400" gives
  // 4 although the value is 3.14.
  EXPECT_TRUE(Scanner::create_numeric(fragments({".", "5"}), n));
  EXPECT_DOUBLE_EQ(n.value, 0.5);
  EXPECT_EQ(n.decimals, 1u);
  EXPECT_TRUE(Scanner::create_numeric(fragments({"12", "."}), n));
  EXPECT_DOUBLE_EQ(n.value, 12.0);
  EXPECT_EQ(n.decimals, 0u);
  EXPECT_TRUE(Scanner::create_numeric(fragments({"3", ".", "1400"}), n));
  EXPECT_DOUBLE_EQ(n.value, 3.14);
  EXPECT_EQ(n.decimals, 4u);
  EXPECT_TRUE(Scanner::create_numeric(fragments({"12", ".", "50"}), n));
  EXPECT_DOUBLE_EQ(n.value, 12.5);
  EXPECT_EQ(n.decimals, 2u);

  // 255 characters still convert; 256 and more are a literal error (false), not an exception.
  std::string digits(253, '1');
  std::string fraction = "5";
  EXPECT_TRUE(Scanner::create_numeric(fragments({digits.c_str(), ".", fraction.c_str()}), n));  // 255
  std::string longer(254, '1');
  // The preset 7.0 and 3 show that a failure resets the value and decimals to zero.
  numeric_type_st bad{7.0, 3};
  EXPECT_FALSE(Scanner::create_numeric(fragments({longer.c_str(), ".", fraction.c_str()}), bad));  // 256
  EXPECT_EQ(bad.value, 0.0);
  EXPECT_EQ(bad.decimals, 0u);
  std::string huge(1000, '9');
  // 1000 digits and a point fail the same way.
  EXPECT_FALSE(Scanner::create_numeric(fragments({huge.c_str(), "."}), bad));

  // The lower-level aton still throws copy_buffer_too_small.
  std::string text = longer + ".5";
  // The same 256 characters given to aton throw; create_numeric turns that exception into false.
  EXPECT_THROW(Scanner::aton(text.data(), text.data() + text.size(), '.'), copy_buffer_too_small);
  const char* comma = "1,25";
  // aton takes the decimal separator as an argument, so "1,25" reads as 1.25 with 2 decimals.
  numeric_type_st c = Scanner::aton(comma, comma + 4, ',');
  EXPECT_DOUBLE_EQ(c.value, 1.25);
  EXPECT_EQ(c.decimals, 2u);
}

TEST(Literals, Money) {
  money_type_st m{};
  ASSERT_TRUE(Scanner::create_money(fragments({"12", ".", "34"}), m));
  // Money is kept scaled by 10000: 12.34 becomes 123400 and 5 becomes 50000.
  EXPECT_TRUE(m.value == 123400);
  // This overload takes a whole String instead of fragments.
  ASSERT_TRUE(Scanner::create_money(String("5"), m));
  EXPECT_TRUE(m.value == 50000);
}

// --- Binary strings ---------------------------------------------------------------------------------

TEST(Literals, BinaryStrings) {
  // An odd digit count is padded with a leading zero nibble ("ABC" gives 0A BC), and "0h" alone
  // gives no bytes.
  struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"0hFF00", std::string("\xFF\x00", 2)},
      {"0hABC", std::string("\x0A\xBC", 2)},
      {"0h123", std::string("\x01\x23", 2)},
      {"0Hab", std::string("\xAB", 1)},
      {"0h", std::string()},
      {"0h7", std::string("\x07", 1)},
  };
  for (const auto& c : cases) {
    // Every node gets this location, whose end column 4 is checked below.
    Const_String* s = Scanner::create_binary_const_string(document_location_st{1, 1, 1, 2, 3, 3, 1, 4}, ascii(c.text));
    EXPECT_EQ(s->kind, 3u);
    EXPECT_EQ(s->const_type, 10u);
    EXPECT_EQ(s->location.end_column, 4u);
    EXPECT_EQ(bytes_of(s->value), c.bytes) << c.text;
    EXPECT_EQ(s->value.get_charset(), Charset::binary);
    // The caller owns the returned node and deletes it.
    delete s;
  }
  // A UTF-16 source text.
  String wide("0h1f2");
  wide.convert(Charset::utf16le, CON_NONE, 0);
  // The scan string carries the UTF-16 charset, so the digits are read as two-byte characters and
  // "0h1f2" gives the bytes 01 F2.
  scan_string_st w{wide.read(), wide.end(), Charset::utf16le, wide.size()};
  Const_String* s = Scanner::create_binary_const_string(document_location_st{}, w);
  EXPECT_EQ(bytes_of(s->value), std::string("\x01\xF2", 2));
  delete s;
}

// --- Text helpers -------------------------------------------------------------------------------------

TEST(Literals, TextHelpers) {
  // The list ends up with "ab", "", "c" and "de", four entries in all.
  scan_string_list_st* list = Scanner::scan_string_list_new(ascii("ab"));
  Scanner::scan_string_list_append(list, ascii(""));
  Scanner::scan_string_list_append_list(list, Scanner::scan_string_list_new(ascii("c"), ascii("de")));
  EXPECT_EQ(list->size(), 4u);
  // Joining concatenates the bytes in order; the empty entry adds nothing.
  EXPECT_EQ(bytes_of(Scanner::join_scan_strings(*list)), "abcde");
  Const_String* joined = Scanner::create_const_string_from_list(document_location_st{}, *list);
  EXPECT_EQ(bytes_of(joined->value), "abcde");
  delete joined;
  Scanner::scan_string_list_free(list);

  // A single scan string keeps its charset in the constant.
  Const_String* one = Scanner::create_const_string(document_location_st{}, ascii("xyz"));
  EXPECT_EQ(bytes_of(one->value), "xyz");
  EXPECT_EQ(one->value.get_charset(), Charset::ascii);
  delete one;
  EXPECT_EQ(bytes_of(Scanner::scan_string_to_string(ascii("q"))), "q");
  // An empty list joins to an empty String.
  EXPECT_EQ(Scanner::join_scan_strings(scan_string_list_st{}).size(), 0u);
}

// --- Macro lines ----------------------------------------------------------------------------------------

TEST(Scanner, MacroLines) {
  owned_list<MacroItem> result;
  const std::list<macro_item_st> only_text{{'S', ascii("USE ")}, {'S', ascii("t")}};
  // With no 'V' item the call returns 10 and leaves the result empty; an empty list and a null
  // list do the same.
  EXPECT_EQ(Scanner::parse_macro_endl(document_location_st{}, &only_text, &result), 10);
  EXPECT_TRUE(result.empty());

  const std::list<macro_item_st> none;
  EXPECT_EQ(Scanner::parse_macro_endl(document_location_st{}, &none, &result), 10);
  EXPECT_EQ(Scanner::parse_macro_endl(document_location_st{}, nullptr, &result), 10);
  EXPECT_TRUE(result.empty());

  const std::list<macro_item_st> line{{'S', ascii("USE")}, {'S', ascii(" ")}, {'V', ascii("table")},
                                      {'S', ascii("")},    {'V', ascii("x")}, {'S', ascii(" IN ")},
                                      {'S', ascii("2")}};
  // A line holding a 'V' item returns 0; adjacent 'S' items merge ("USE" and " " give "USE "), the
  // empty 'S' between two variables is dropped, and each 'V' stays its own item.
  ASSERT_EQ(Scanner::parse_macro_endl(document_location_st{}, &line, &result), 0);
  std::vector<std::pair<uint32_t, std::string>> items;
  for (MacroItem* item : result) items.emplace_back(item->kind, bytes_of(item->text));
  std::vector<std::pair<uint32_t, std::string>> expected = {{'S', "USE "}, {'V', "table"}, {'V', "x"}, {'S', " IN 2"}};
  EXPECT_EQ(items, expected);
  // Variable items are built as VariableMacroItem.
  EXPECT_NE(dynamic_cast<VariableMacroItem*>(result[1]), nullptr);
}

// --- Source excerpts -------------------------------------------------------------------------------------

std::u32string utf32_of(const String& s) {
  EXPECT_EQ(s.get_charset(), Charset::utf32le);
  // The result is read as 4-byte units, which needs the UTF-32LE charset checked on the line
  // before.
  return std::u32string(reinterpret_cast<const char32_t*>(s.read()), s.size() / 4);
}

TEST(Scanner, CanonicalDocumentContent) {
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("A\nB", Charset::utf8))), U"A<0A>B");
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("\t x", Charset::utf8))), U"<09> x");
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("\xC2\x85", Charset::utf8))), U"<C2><85>");
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("\xC3\xA9\xE2\x82\xAC", Charset::utf8))),
            U"\u00E9\u20AC");
  // A format character (U+200B ZERO WIDTH SPACE is Cf) and a private-use character.
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("a\xE2\x80\x8B", Charset::utf8))),
            U"a<E2><80><8B>");
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(String::fromBytes("\xEE\x80\x80", Charset::utf8))),
            U"<EE><80><80>");
  // A UTF-16 input: the groups are the bytes of the character's UTF-16 encoding.
  String wide("\r");
  wide.convert(Charset::utf16le, CON_NONE, 0);
  // A CR from UTF-16LE source gives two groups, its low byte first.
  EXPECT_EQ(utf32_of(Scanner::canoncializeDocumentContent(wide)), U"<0D><00>");
  // Empty input gives an empty result.
  EXPECT_EQ(Scanner::canoncializeDocumentContent(String::fromBytes("", Charset::utf8)).size(), 0u);
}

}  // namespace
}  // namespace qzbase
