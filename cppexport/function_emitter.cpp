#include "cppexport/function_emitter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/instruction_cost.h"
#include "cppexport/cpp_text.h"

namespace velmora::cppexport {
namespace {

constexpr std::uint32_t kArmInstructionSize = 4;
constexpr std::uint32_t kThumbInstructionSize = 2;

void EmitEntrySwitch(std::ostream& out, const RecordedSet& recorded) {
  out << "    switch (cpu.r[15]) {\n";
  for (const std::uint32_t a : recorded.Addresses()) {
    out << "        case " << Constant(a) << ": goto " << Label(a) << ";\n";
  }
  out << "        default: return false;\n";
  out << "    }\n";
}

// The cycles of the instruction `opcode` at `addr`.
std::string InstructionCycles(bool isThumb, std::uint32_t addr, std::uint32_t opcode, gba::timing::TimeModel model) {
  if (model == gba::timing::TimeModel::kFlat) return Decimal(gba::timing::kFlatInstructionCycles);
  const gba::timing::Cost cost = (isThumb ? gba::timing::ThumbCost(opcode) : gba::timing::ArmCost(opcode)).cost;
  return CodeCycles(cost, addr);
}

void EmitInstructionBlock(std::ostream& out, const GuestCode& code, bool isThumb, std::uint32_t addr,
                          const RecordedSet& recorded, gba::timing::TimeModel model) {
  out << "    " << Label(addr) << ":\n";
  const std::uint32_t opcode = isThumb ? code.Read16(addr) : code.Read32(addr);
  out << "    cpu.cycles += " << InstructionCycles(isThumb, addr, opcode, model) << "; cpu.statRecompInstrs++;\n";
  std::ostringstream statement;
  const FallThrough check =
      isThumb ? EmitThumbStatement(statement, addr, static_cast<std::uint16_t>(opcode), recorded, model)
              : EmitArmStatement(statement, addr, opcode, recorded, model);
  const std::uint32_t next = addr + (isThumb ? kThumbInstructionSize : kArmInstructionSize);
  // Under the hardware model loads name the next instruction in r15, as the
  // interpreter and the fast tier do: an address that drives nothing reads
  // the opcodes fetched ahead of it. The flat model keeps its plain text.
  if (model == gba::timing::TimeModel::kHardware && statement.str().find("Read") != std::string::npos) {
    out << "    cpu.r[15] = " << Constant(next) << ";\n";
  }
  out << statement.str();
  // A recorded next instruction is the next block in the text, so control
  // simply runs into it.
  if (check == FallThrough::kChecked && !recorded.Contains(next)) {
    out << "    cpu.r[15] = " << Constant(next) << "; return true;\n";
  }
}

}  // namespace

std::string CodeCycles(const gba::timing::Cost& cost, std::uint32_t addr) {
  return "cpu.CodeCycles(gba::timing::Cost{" + std::to_string(cost.s) + ", " + std::to_string(cost.n) + ", " +
         std::to_string(cost.x) + ", " + std::to_string(cost.i) + "}, " + Constant(addr) + ")";
}

void EmitRefill(std::ostream& out, std::uint32_t addr, gba::timing::TimeModel model) {
  if (model == gba::timing::TimeModel::kFlat) return;
  out << "        cpu.cycles += " << CodeCycles(gba::timing::kRefill, addr) << ";\n";
}

bool RecordedSet::Contains(std::uint32_t addr) const {
  const auto it = std::lower_bound(addresses_.begin(), addresses_.end(), addr);
  return it != addresses_.end() && *it == addr;
}

std::string RecompFunctionName(const FunctionRecord& function) {
  char text[32];
  std::snprintf(text, sizeof text, "recomp_%c_%08X", function.isThumb ? 't' : 'a',
                static_cast<unsigned>(function.start));
  return text;
}

std::ostream& EmitRecompFunction(std::ostream& out, const GuestCode& code, const FunctionRecord& function,
                                 gba::timing::TimeModel model) {
  const RecordedSet recorded(function.instructionAddresses);
  out << "bool " << RecompFunctionName(function) << "(gba::GbaCpu& cpu) {\n";
  EmitEntrySwitch(out, recorded);
  for (const std::uint32_t a : recorded.Addresses()) {
    EmitInstructionBlock(out, code, function.isThumb != 0, a, recorded, model);
  }
  out << "    return true;\n";
  out << "}\n\n";
  return out;
}

void EmitGuestJump(std::ostream& out, std::uint32_t target, const RecordedSet& recorded) {
  if (recorded.Contains(target)) {
    // Jumps inside the function let the runtime service due events first.
    out << "        if (cpu.cycles >= cpu.nextEventCycles) { cpu.r[15] = " << Constant(target)
        << "; return true; }\n";
    out << "        goto " << Label(target) << ";\n";
  } else {
    out << "        cpu.r[15] = " << Constant(target) << "; return true;\n";
  }
}

}  // namespace velmora::cppexport
