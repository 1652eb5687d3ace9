// fusion_rules_test.cpp - the table of fusions: every fused opcode is made by one rule, and a fused
// operation is stored, and falls back, as the operation it was fused on.
#include <gtest/gtest.h>

#include <string>

#include "vm/fuser.h"
#include "vm/vm_op.h"

namespace qzbase {
namespace {

const char* const kNames[] = {
#define QZ_OP_NAME(name) #name,
    QZ_VM_OP_NAMES(QZ_OP_NAME)
#undef QZ_OP_NAME
};

// The stored form of an operation of the opcode, aux as given.
unsigned stored_as(unsigned opcode, uint32_t aux = 0) {
  VmOp probe(OP_UNWIND);
  probe.opcode = static_cast<uint8_t>(opcode);
  probe.aux = aux;
  return stored_opcode(&probe);
}

// A fused opcode no rule makes would be a label the interpreter never reaches; one made by two
// rules would have to serve two layouts of aux.
TEST(FusionRules, EachFusedOpcodeComesFromExactlyOneRule) {
  for (unsigned fused = kVmOpCount; fused < kVmOpCountFused; ++fused) {
    int makers = 0;
    for (const FusionRule& rule : fusion_rules()) makers += (rule.fused == fused) + (rule.partner_fused == fused);
    EXPECT_EQ(makers, 1) << kNames[fused];
  }
  for (const FusionRule& rule : fusion_rules()) {
    EXPECT_GE(rule.fused, kVmOpCount) << rule.name;
    EXPECT_LT(rule.fused, kVmOpCountFused) << rule.name;
    EXPECT_FALSE(rule.pattern[0].empty()) << rule.name;
  }
}

// The compiled-module writer, the program dump and the replace scan see a fused operation through
// stored_opcode: it must give back what the first operation of the pattern was compiled as, for
// every opcode the pattern takes there. The fallback runs the same operation as compiled.
TEST(FusionRules, AFusedOperationIsStoredAndFallsBackAsTheOperationItWasFusedOn) {
  for (const FusionRule& rule : fusion_rules()) {
    int first_opcodes = 0;
    for (unsigned opcode = 0; opcode < kVmOpCountFused; ++opcode) {
      if (!rule.pattern[0].has(opcode)) continue;
      ++first_opcodes;
      SCOPED_TRACE(std::string(rule.name) + " on " + kNames[opcode]);
      unsigned compiled = stored_as(opcode);
      EXPECT_LT(compiled, kVmOpCount);
      // The comparison a FUSED_CMP_JUMP was fused on is kept in its aux.
      uint32_t aux = rule.fallback == kFallbackInAux ? opcode : 0;
      EXPECT_EQ(stored_as(rule.fused, aux), compiled);
      if (rule.fallback == kFallbackInAux) {
        EXPECT_EQ(stored_as(aux), compiled);
      } else if (rule.fallback != kNoFallback) {
        EXPECT_EQ(stored_as(rule.fallback), compiled) << kNames[rule.fallback];
      }
    }
    EXPECT_GT(first_opcodes, 0) << rule.name;
  }
}

}  // namespace
}  // namespace qzbase
