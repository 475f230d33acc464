#include "codegen/compiler.h"

#include "codegen/fast_translator.h"
#include "codegen/translate_context.h"
#include "common/cpu_layout.h"
#include "common/instruction_cost.h"

namespace velmora {
namespace {

using codegen::FunctionContext;
using namespace gba::layout;

// Initial reservation per guest instruction, near what each tier emits, so
// the image is rarely copied while it grows.
constexpr std::size_t kFastBytesPerInstruction = 320;
constexpr std::size_t kBaselineBytesPerInstruction = 96;
constexpr std::uint8_t kShadowSpace = 32;
constexpr auto kCyclesPerInstruction = static_cast<std::int8_t>(gba::timing::kFlatInstructionCycles);
constexpr std::uint32_t kThumbSize = 2;
constexpr std::uint32_t kArmSize = 4;

// push rbx, rbp, rsi, rdi, r12; reserve the shadow space; rbx = cpu, r12 = helpers.
void EmitPrologue(x64::CodeBuffer& code) {
  code.Push(x64::RBX);
  code.Push(x64::RBP);
  code.Push(x64::RSI);
  code.Push(x64::RDI);
  code.Push(x64::R12);
  code.SubRspImm8(kShadowSpace);
  code.MovReg64Reg64(x64::RBX, x64::RCX);
  code.MovReg64Reg64(x64::R12, x64::RDX);
}

// eax = result, then the prologue undone in reverse.
void EmitReturn(x64::CodeBuffer& code, std::uint32_t result) {
  code.MovRegImm(x64::EAX, result);
  code.AddRspImm8(kShadowSpace);
  code.Pop(x64::R12);
  code.Pop(x64::RDI);
  code.Pop(x64::RSI);
  code.Pop(x64::RBP);
  code.Pop(x64::RBX);
  code.Ret();
}

// Compares r15 with every instruction address (start first) and jumps to its code.
void EmitEntryDispatch(FunctionContext& ctx, const FunctionRecord& record) {
  x64::CodeBuffer& code = ctx.Code();
  code.MovRegMem(x64::EAX, kCpuPc);
  auto emitCase = [&](std::uint32_t addr) {
    code.CmpEaxImm(addr);
    ctx.AddBranchFixup(code.Je(), addr);
  };
  if (ctx.Contains(record.start)) emitCase(record.start);
  for (std::uint32_t addr : record.instructionAddresses) {
    if (addr != record.start) emitCase(addr);
  }
  EmitReturn(code, kNativeNotMine);
}

// Every instruction costs the flat model's cycles, whatever it does.
void EmitInstructionHeader(x64::CodeBuffer& code) {
  code.AddMem64Imm8(kCpuCycles, kCyclesPerInstruction);
  code.AddMem64Imm8(kCpuStatRecompInstrs, 1);
}

void EmitInstruction(FunctionContext& ctx, const GuestCode& code, bool isThumb, std::uint32_t addr) {
  ctx.BindLabel(addr);
  EmitInstructionHeader(ctx.Code());
  const bool fallsThrough = isThumb ? TranslateThumbInstruction(ctx, addr, code.Read16(addr))
                                    : TranslateArmInstruction(ctx, addr, code.Read32(addr));
  if (fallsThrough) ctx.FallThrough(addr + (isThumb ? kThumbSize : kArmSize));
}

}  // namespace

void TranslateFunction(x64::CodeBuffer& out, const GuestCode& code, const FunctionRecord& record) {
  out.AlignFunction();
  EmitPrologue(out);
  FunctionContext ctx(out, record.instructionAddresses);
  EmitEntryDispatch(ctx, record);
  for (std::uint32_t addr : record.instructionAddresses) EmitInstruction(ctx, code, record.isThumb != 0, addr);
  const std::uint32_t exit = out.Size();
  EmitReturn(out, kNativeRan);
  ctx.ResolveJumps(exit);
}

CompiledProgram CompileFunctions(const std::vector<FunctionRecord>& records, const GuestCode& code, Tier tier) {
  CompiledProgram program;
  program.timeModel = tier == Tier::Fast ? gba::timing::TimeModel::kHardware : gba::timing::TimeModel::kFlat;
  std::vector<std::uint32_t> keys;
  std::size_t instructions = 0;
  for (const FunctionRecord& record : records) {
    if (!record.instructionAddresses.empty()) keys.push_back(record.Key());
    instructions += record.instructionAddresses.size();
  }
  codegen::LinkTable links(std::move(keys));
  program.table.reserve(records.size());
  program.code.Reserve(instructions * (tier == Tier::Fast ? kFastBytesPerInstruction : kBaselineBytesPerInstruction));
  for (const FunctionRecord& record : records) {
    if (record.instructionAddresses.empty()) continue;
    program.code.AlignFunction();
    gba::bundle::FunctionTableEntry entry;
    entry.startAddr = record.instructionAddresses.front();
    entry.endAddr = record.instructionAddresses.back();
    entry.codeOffset = program.code.Size();
    entry.isThumb = record.isThumb;
    if (tier == Tier::Fast) {
      codegen::TranslateFunctionFast(program.code, code, record, links);
    } else {
      TranslateFunction(program.code, code, record);
    }
    program.table.push_back(entry);
    program.translatedInstructionCount += static_cast<std::uint32_t>(record.instructionAddresses.size());
  }
  if (tier == Tier::Fast) links.Resolve(program.code);
  return program;
}

}  // namespace velmora
