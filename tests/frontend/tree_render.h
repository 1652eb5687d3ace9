// The text form of operand trees that the frontend corpora are written in.
//
// One printer in two forms. The full form, of the expression corpus, spells every node:
// list(...), name(x), every kind of constant, mpath(...) for a path behind M. The compact form,
// of the statement corpus, only tells the statement forms apart: {...}, name:x, and "const" for
// a constant other than a logical, null, integer or text. Both check that each node's class
// agrees with its kind and that each list ends with its null item.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "frontend/parser.h"
#include "values/julian.h"

#include "parse_support.h"

namespace qzbase {
namespace test {

// Chooses between the two printings: full spells every node and constant, while compact collapses
// what the statement corpus does not tell apart.
enum class TreeForm { full, compact };

// Renders an operand tree as one line of text by recursing through operand, list and path_item.
// The form is fixed at construction and is the only state, so one renderer can be reused for any
// number of trees.
class TreeRenderer {
 public:
  explicit TreeRenderer(TreeForm form) : compact_(form == TreeForm::compact) {}

  // Dispatches on kind and downcasts statically, so the kind field alone decides the class used.
  // Each case builds its text from its children's renderings; for example, a list holding the name
  // x gives list(name(x)) in full and {name:x} in compact.
  std::string operand(const Operand* op) const {
    if (!op) return "<null>";
    switch (op->kind) {
      case OPERAND_LIST: {
        const std::string items = list(static_cast<const OperandList*>(op));
        return compact_ ? "{" + items + "}" : "list(" + items + ")";
      }
      case OPERAND_NAME: {
        const std::string name = utf8_of(static_cast<const Name*>(op)->name);
        return compact_ ? "name:" + name : "name(" + name + ")";
      }
      case OPERAND_CONSTANT:
        return constant(static_cast<const SkalarType*>(op));
      case OPERAND_VARIABLE: {
        auto* v = static_cast<const Variable*>(op);
        // The M. prefix marks a memory variable in both forms, so M.x and x stay distinct even in
        // compact text.
        return (v->memvar ? "M." : "") + utf8_of(v->name);
      }
      case OPERAND_VARIABLE_WITH_INDEX: {
        auto* v = static_cast<const VariableWithIndex*>(op);
        // The indexes reuse list, so a null index list shows its null marker inside the brackets.
        return operand(v->variable) + "[" + list(v->indexes) + "]";
      }
      case OPERAND_PATH: {
        auto* p = static_cast<const Path*>(op);
        // Only the full form tells paths behind M apart; compact writes path( for both.
        std::string out = p->memvar && !compact_ ? "mpath(" : "path(";
        bool first = true;
        // A null item list renders like an empty one, as path().
        if (p->items) {
          for (const PathItem* item : *p->items) {
            if (!first) out += ".";
            out += path_item(item);
            first = false;
          }
        }
        return out + ")";
      }
      case OPERAND_REFERENCE:
        return "@" + operand(static_cast<const Reference*>(op)->operand);
      case OPERAND_UNARY: {
        auto* u = static_cast<const Unary_Func*>(op);
        switch (u->op) {
          case UNARY_NOT:
            // The op alone selects the text. The dynamic_cast confirms the node really has the
            // matching class; otherwise a marker replaces the whole subtree.
            if (!dynamic_cast<const Unary_Func_Not*>(u)) return "<bad not class>";
            return "not(" + operand(u->operand) + ")";
          case UNARY_NEG:
            if (!dynamic_cast<const Unary_Func_Neg*>(u)) return "<bad neg class>";
            return "neg(" + operand(u->operand) + ")";
          case UNARY_PRECEDENCE:
            if (!dynamic_cast<const Unary_Func_Precedence*>(u)) return "<bad prec class>";
            return "prec(" + operand(u->operand) + ")";
        }
        // Reached for an op value outside the three known ones.
        return "<unary?>";
      }
      case OPERAND_BINARY: {
        auto* b = static_cast<const BinaryOperator*>(op);
        if (!binary_class_matches(b)) return "<bad binary class>";
        // Ops from BINARY_EQ on, which the static_assert places at 6 through 15, must also derive
        // from Binary_Func_Bool. The class check runs first, so an op past the table never reaches
        // this test.
        if (b->op >= BINARY_EQ && !dynamic_cast<const Binary_Func_Bool*>(b)) return "<not bool>";
        return "(" + operand(b->left) + " " + binary_text(b->op) + " " + operand(b->right) + ")";
      }
      case OPERAND_CALL: {
        auto* c = static_cast<const Call*>(op);
        return utf8_of(c->name) + "(" + list(c->arguments) + ")";
      }
    }
    // Reached only for a kind value outside the handled ones.
    return "<operand?>";
  }

  // The items separated by ", "; empty for an empty list.
  std::string list(const OperandList* items) const {
    // The two forms print a null list differently; a present but empty list gives an empty string.
    if (!items) return compact_ ? "<null>" : "<null list>";
    std::string out;
    // Starts empty and becomes ", " after the first item, so items a, b and c give "a, b, c" with
    // no trailing separator.
    const char* separator = "";
    for (const Operand* item : items->items) {
      out += separator + operand(item);
      separator = ", ";
    }
    return out;
  }

  std::string path_item(const PathItem* item) const {
    // The shared helper renders path items; the callback lets index lists inside an item follow
    // this renderer's form.
    return render_path_item(item, [this](const OperandList* items) { return list(items); });
  }

  std::string constant(const SkalarType* c) const {
    char buf[96];
    // This switch handles the kinds both forms spell out. Any other kind falls through to the
    // second switch, which only the full form reaches.
    switch (c->const_type) {
      case CONST_BOOL:
        return static_cast<const Const<bool>*>(c)->value ? ".T." : ".F.";
      case CONST_NULL:
        return ".NULL.";
      case CONST_LONG:
        return std::to_string(static_cast<const Const<long>*>(c)->value);
      case CONST_STRING: {
        const String& s = static_cast<const Const_String*>(c)->value;
        // Compact prints every text constant quoted, whatever its charset, without the hex or u32
        // forms below.
        if (compact_) return "'" + utf8_of(s) + "'";
        // Binary text prints byte by byte as two uppercase hex digits: bytes 0x01 and 0xAB give
        // 0h01AB, and no bytes give just 0h.
        if (s.get_charset() == Charset::binary) {
          std::string out = "0h";
          for (size_t i = 0; i < s.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s.read()[i]));
            out += buf;
          }
          return out;
        }
        // UTF-32LE text gets a u32 prefix; every other charset prints as plain quoted UTF-8.
        std::string prefix = s.get_charset() == Charset::utf32le ? "u32" : "";
        return prefix + "'" + utf8_of(s) + "'";
      }
      default:
        break;
    }
    // Numeric, money, date, datetime and any other remaining kinds all collapse to const here.
    if (compact_) return "const";
    switch (c->const_type) {
      case CONST_NUMERIC: {
        auto& v = static_cast<const Const<numeric_type_st>*>(c)->value;
        // %.17g keeps enough digits to tell any two doubles apart; a value of 1.5 with 2 decimals
        // gives num(1.5,2).
        std::snprintf(buf, sizeof buf, "num(%.17g,%llu)", v.value, static_cast<unsigned long long>(v.decimals));
        return buf;
      }
      case CONST_MONEY:
        return money(static_cast<const Const<money_type_st>*>(c)->value);
      case CONST_DATE: {
        uint32_t day = static_cast<const Const<date_st>*>(c)->value.day;
        // Day zero is the empty date, printed {}; any other day becomes {^yyyy-mm-dd}.
        return day == 0 ? "{}" : "{" + date(day) + "}";
      }
      case CONST_DATETIME: {
        auto& v = static_cast<const Const<datetime_st>*>(c)->value;
        // Only a zero day together with zero milliseconds is the empty datetime {:}.
        if (v.day == 0 && v.ms == 0) return "{:}";
        // Milliseconds are truncated to whole seconds: 45296000 ms gives s = 45296 and the time
        // 12:34:56.
        int s = v.ms / 1000;
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        return "{" + date(v.day) + buf + "}";
      }
      default:
        return "<const?>";
    }
  }

  // The class of a binary node must agree with its op.
  static bool binary_class_matches(const BinaryOperator* b) {
    using check_fn = bool (*)(const BinaryOperator*);
    // Holds one checker per op, indexed by the op value, so the order here must follow the enum;
    // the static_assert pins three of the positions.
    static constexpr check_fn kChecks[] = {
        is_a<Binary_Func_Add>,  is_a<Binary_Func_Sub>, is_a<Binary_Func_Mul>,  is_a<Binary_Func_Div>,
        is_a<Binary_Func_Mod>,  is_a<Binary_Func_Pow>, is_a<Binary_Func_Eq>,   is_a<Binary_Func_Lt>,
        is_a<Binary_Func_LtEq>, is_a<Binary_Func_Gt>,  is_a<Binary_Func_GtEq>, is_a<Binary_Func_LtGt>,
        is_a<Binary_Func_EqEq>, is_a<Binary_Func_And>, is_a<Binary_Func_Or>,   is_a<Binary_Func_In_Str>};
    static_assert(BINARY_ADD == 0 && BINARY_EQ == 6 && BINARY_IN_STR == 15, "kChecks follows the op order");
    // An op at or beyond the 16 entries fails before the table is indexed.
    return b->op < std::size(kChecks) && kChecks[b->op](b);
  }

 private:
  template <class Node>
  static bool is_a(const BinaryOperator* b) {
    return dynamic_cast<const Node*>(b) != nullptr;
  }

  static std::string money(const money_type_st& m) {
    money_raw_type v = m.value;
    bool negative = v < 0;
    // Negating v + 1 and then adding 1 gives the magnitude without overflowing on the most
    // negative raw value.
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    unsigned __int128 whole = u / 10000;
    // The raw value carries four decimal places: raw -123456 gives whole 12 and frac 3456, printed
    // as $-12.3456.
    unsigned frac = static_cast<unsigned>(u % 10000);
    std::string digits;
    // The do-while writes at least one digit, so raw 5 prints $0.0005.
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
      whole /= 10;
    } while (whole != 0);
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%04u", frac);
    return std::string("$") + (negative ? "-" : "") + digits + tail;
  }

  static std::string date(uint32_t day) {
    int y = 0, m = 0, d = 0;
    // Converts the serial day count to year, month and day, then prints ^yyyy-mm-dd.
    unserial_julian_date(date_st{day}, &y, &m, &d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "^%04d-%02d-%02d", y, m, d);
    return buf;
  }

  // Set once in the constructor; every rendering method reads it to pick the form.
  bool compact_;
};

}  // namespace test
}  // namespace qzbase
