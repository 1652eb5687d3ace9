// fuser.h - the table of fusions that fuse_operations (interpreter.h) applies to a linked program:
// each rule a run of opcodes with its operand conditions, the fused operation its first operation
// becomes, and the operation whose code runs where the fused one's fast path does not apply.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "vm/vm_op.h"

namespace qzbase {

// The opcodes one position of a pattern accepts (plain and fused ones).
struct OpcodeSet {
  static constexpr unsigned kWords = 4;  // one bit for each value of an opcode's byte
  uint64_t bits[kWords] = {};

  constexpr OpcodeSet() = default;
  constexpr OpcodeSet(std::initializer_list<unsigned> opcodes) {
    for (unsigned opcode : opcodes) bits[opcode >> 6] |= uint64_t{1} << (opcode & 63);
  }
  // first .. last, both included.
  static constexpr OpcodeSet range(unsigned first, unsigned last) {
    OpcodeSet set;
    for (unsigned opcode = first; opcode <= last; ++opcode) set.bits[opcode >> 6] |= uint64_t{1} << (opcode & 63);
    return set;
  }
  // Every operation (a position that must only exist).
  static constexpr OpcodeSet any() { return range(0, kVmOpCountFused - 1); }

  constexpr bool has(unsigned opcode) const {
    return opcode < 64 * kWords && (bits[opcode >> 6] >> (opcode & 63) & 1) != 0;
  }
  constexpr bool empty() const {
    for (uint64_t word : bits) {
      if (word != 0) return false;
    }
    return true;
  }
  constexpr void add(const OpcodeSet& other) {
    for (unsigned k = 0; k < kWords; ++k) bits[k] |= other.bits[k];
  }
};
static_assert(kVmOpCountFused <= 64 * OpcodeSet::kWords, "an OpcodeSet holds every opcode");

// The place a rule is tried at: the program's code and the position of the pattern's first
// operation (fuser.cpp).
struct FusionSite;

// What a rule's operand conditions hand back when they hold.
struct FusionOperands {
  uint32_t aux = 0;      // the fused operation's aux
  uint32_t partner = 0;  // for a rule with a partner: the distance from the first operation to it
  uint32_t partner_aux = 0;
};

// The sweeps over the code, in the order they run: a rule sees the operations as the sweeps before
// its own left them, and those before its position as its own sweep left them.
enum class FusionSweep : uint8_t {
  loops_and_constants,
  properties,
  replace,
  names,
  arrays,
  pairs,
  object_calls,
  text_chains
};

// fallback: the operation whose code runs where the fused one's fast path does not apply.
inline constexpr uint8_t kFallbackInAux = 0xFE;  // the operation whose opcode aux holds
inline constexpr uint8_t kNoFallback = 0xFF;     // the fused operation always does its work

struct FusionRule {
  FusionSweep sweep;
  const char* name;      // the source form it serves, for readers and test messages
  OpcodeSet pattern[4];  // the opcodes from the first operation on; an empty set ends it
  // The conditions beyond the opcodes (false: no fusion here), and the operands they make.
  bool (*operands)(const FusionSite& site, FusionOperands* out);
  uint8_t fused;          // the opcode the first operation takes
  uint8_t fallback;       // an opcode, kFallbackInAux or kNoFallback
  uint8_t partner_fused;  // the opcode of a second operation fused with the first (0: none)
};

// Every rule in the order fuse_operations tries them: by sweep, and within a sweep the first
// whose pattern and conditions hold at a position is the one applied there.
std::span<const FusionRule> fusion_rules();

}  // namespace qzbase
