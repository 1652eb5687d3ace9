// arguments.cpp - reading the arguments of a built-in.
#include "builtins/arguments.h"

#include <cstring>

#include "base/fast_paths.h"
#include "builtins/entry_points.h"
#include "vm/execute.h"
#include "vm/symtable.h"
#include "vm/vm_stack.h"

namespace qzbase {

String string_argument(VmStack* stack, size_t n) {
  QZ_TRACE;
  return static_cast<String>(*argument_value(stack, n));
}

int64_t integer_argument(VmStack* stack, size_t n) {
  QZ_TRACE;
  const Variant* v = argument_value(stack, n);
  switch (v->tag) {
    case VT_INTEGER:
      return v->integer.value;
    case VT_NUMERIC:
    case VT_MONEY:
      return static_cast<integer_type_st>(*v).value;
    default:
      throw RuntimeError(kErrInvalidArgument);
  }
}

int int32_argument(VmStack* stack, size_t n) {
  QZ_TRACE;
  int64_t v = integer_argument(stack, n);
  if (v < INT32_MIN || v > INT32_MAX) throw RuntimeError(kErrNumericOverflow);
  return static_cast<int>(v);
}

bool has_argument(VmStack* stack, size_t argc, size_t n) {
  QZ_TRACE;
  return argc >= n && !is_null_argument(Param(stack, n));
}

symbol_id_type text_symbol(VmStack* stack, const String& name) {
  QZ_TRACE;
  const size_t size = name.size();
  if (size > text_symbol_cache_st::max_bytes) return stack->symtable->symbolize(name);
  const char* bytes = name.read();
  const Charset* charset = name.get_charset();
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  // Two ways: a name is looked for in a pair of entries, so that two names of one loop that hash
  // alike do not push each other out.
  text_symbol_cache_st* pair = &stack->text_symbol_cache[((hash * 0x9E3779B1u) >> 24) & (text_symbol_cache_size - 2)];
  for (int way = 0; way < 2; ++way) {
    const text_symbol_cache_st& e = pair[way];
    // The bytes decide, in their character set: the same name may come in a new buffer.
    if (e.symbol != 0 && e.charset == charset && e.size == size && std::memcmp(e.bytes, bytes, size) == 0) {
      return e.symbol;
    }
  }
  const symbol_id_type symbol = stack->symtable->symbolize(name);
  if (!fast_paths_on()) return symbol;  // nothing kept: every name is looked up
  pair[1] = pair[0];
  text_symbol_cache_st& entry = pair[0];
  entry.charset = charset;
  entry.symbol = symbol;
  entry.size = static_cast<uint8_t>(size);
  std::memcpy(entry.bytes, bytes, size);
  return symbol;
}

}  // namespace qzbase
