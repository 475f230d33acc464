// Native code for each 32-bit ARM instruction. Only control flow is native
// (condition guard, B, BL, BX, SWI); everything else runs in the ARM
// interpreter one instruction at a time.

#include <array>

#include "codegen/translate_context.h"

namespace velmora::codegen {
namespace {

using namespace gba::layout;
using x64::EDX;

constexpr unsigned kLr = 14;
constexpr unsigned kPc = 15;
constexpr std::uint32_t kCondAlways = 14;
constexpr std::uint32_t kCondNever = 15;

constexpr std::uint32_t NextAddress(std::uint32_t a) { return a + 4; }
constexpr std::uint32_t PcValue(std::uint32_t a) { return a + 8; }

// B/BL target: A + 8 + sext(imm24) * 4, word-aligned.
constexpr std::uint32_t BranchTarget(std::uint32_t a, std::uint32_t w) {
  return (PcValue(a) + (static_cast<std::uint32_t>(SignExtend(w, 24)) << 2)) & ~std::uint32_t{3};
}

// BX Rm: BranchExchange sets r15 and the T bit; r15 as operand reads A + 8.
void BranchExchange(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) {
  const unsigned rm = w & 0xF;
  ctx.Cpu();
  if (rm == kPc) {
    ctx.Code().MovRegImm(EDX, PcValue(a));
  } else {
    ctx.LoadGuest(EDX, rm);
  }
  ctx.Call(Helper::BranchExchange);
  ctx.JumpToExit();
}

// BL always leaves, also to a target inside the function.
void BranchWithLink(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) {
  ctx.SetGuest(kLr, NextAddress(a));
  ctx.SetGuest(kPc, BranchTarget(a, w));
  ctx.JumpToExit();
}

void Branch(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) { ctx.BranchTo(BranchTarget(a, w)); }

// SWI: the BIOS call number is bits 23-16 of the comment field.
void SoftwareInterrupt(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) {
  ctx.SetGuest(kPc, NextAddress(a));
  ctx.Cpu();
  ctx.Code().MovRegImm(EDX, (w >> 16) & 0xFF);
  ctx.Call(Helper::ExecSwi);
  ctx.Code().CmpMem8Zero(kCpuHalted);
  ctx.JneToExit();
  ctx.ExitIfPcIsNot(NextAddress(a));
}

// Any other instruction: the interpreter runs it with r15 at the next address;
// the function leaves when r15 moved or the processor switched to Thumb.
void Interpret(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) {
  ctx.SetGuest(kPc, NextAddress(a));
  ctx.Cpu();
  ctx.Code().MovRegImm(EDX, w);
  ctx.Call(Helper::ExecArm);
  ctx.ExitIfPcIsNot(NextAddress(a));
  ctx.Code().TestMemImm(kCpuCpsr, kCpsrThumbBit);
  ctx.JneToExit();
}

struct DecodeRow {
  std::uint32_t mask;
  std::uint32_t value;
  void (*translate)(FunctionContext&, std::uint32_t, std::uint32_t);
};

// Tried in order; the first row with (w & mask) == value gives the body.
constexpr std::array<DecodeRow, 5> kDecodeTable = {{
    {0x0FFFFFF0, 0x012FFF10, BranchExchange},
    {0x0F000000, 0x0B000000, BranchWithLink},     // bits 27-25 = 101, L = 1
    {0x0F000000, 0x0A000000, Branch},             // bits 27-25 = 101, L = 0
    {0x0F000000, 0x0F000000, SoftwareInterrupt},
    {0x00000000, 0x00000000, Interpret},          // everything else
}};

void TranslateBody(FunctionContext& ctx, std::uint32_t a, std::uint32_t w) {
  for (const DecodeRow& row : kDecodeTable) {
    if ((w & row.mask) == row.value) return row.translate(ctx, a, w);
  }
}

}  // namespace

// Every ARM instruction is followed by the fall-through handling: it is reached
// when the instruction continues or its condition failed.
bool TranslateArmInstruction(FunctionContext& ctx, std::uint32_t addr, std::uint32_t w) {
  const std::uint32_t cond = w >> 28;
  if (cond == kCondNever) return true;
  if (cond == kCondAlways) {
    TranslateBody(ctx, addr, w);
    return true;
  }
  const std::uint32_t skip = ctx.SkipIfConditionFails(cond);
  TranslateBody(ctx, addr, w);
  ctx.PatchToHere(skip);
  return true;
}

}  // namespace velmora::codegen
