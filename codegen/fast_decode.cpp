#include "codegen/fast_decode.h"

#include <algorithm>
#include <array>

#include "common/instruction_cost.h"

namespace velmora::codegen {
namespace {

struct DecodeRow {
  std::uint32_t mask;
  std::uint32_t value;
  Form form;
  bool (*accepts)(std::uint32_t) = nullptr;  // further test, as in the interpreter
};

// Thumb forms in the interpreter's match order; the first matching row decides.
// Shift by immediate is every opcode below 0x1800 (the add/subtract row's range).
constexpr auto kThumbRows = std::to_array<DecodeRow>({
    {0xF800, 0x1800, Form::AddSub},
    {0xE000, 0x0000, Form::ShiftImm},
    {0xE000, 0x2000, Form::Imm8},
    {0xFC00, 0x4400, Form::HiReg},
    {0xFC00, 0x4000, Form::Alu},
    {0xF800, 0x4800, Form::PcLoad},
    {0xF000, 0x5000, Form::RegOffset},
    {0xE000, 0x6000, Form::ImmOffset},
    {0xF000, 0xA000, Form::LoadAddress},
    {0xF000, 0x9000, Form::SpRelative},
    {0xF000, 0x8000, Form::Halfword},
    {0xFF00, 0xB000, Form::AdjustSp},
    {0xF600, 0xB400, Form::PushPop},
    {0xF000, 0xC000, Form::MultipleT},
    {0xFF00, 0xDF00, Form::Swi},
    {0xF000, 0xD000, Form::CondBranchT},
    {0xF800, 0xE000, Form::BranchT},
    {0xF800, 0xF000, Form::BlFirst},
    {0xF800, 0xF800, Form::BlSecond},
    {0x0000, 0x0000, Form::Undefined},
});

constexpr bool HasHalfwordType(std::uint32_t w) { return (w & 0x60) != 0; }
constexpr bool MsrFormAccepted(std::uint32_t w) { return ((w >> 25) & 1) || ((w >> 4) & 0xFF) == 0; }

// ARM forms in the interpreter's match order. Status register transfers,
// swaps, block transfers and coprocessor encodings run through the interpreter.
constexpr auto kArmRows = std::to_array<DecodeRow>({
    {0x0FFFFFF0, 0x012FFF10, Form::BranchExchangeA},
    {0x0F000000, 0x0B000000, Form::BranchLinkA},
    {0x0F000000, 0x0A000000, Form::BranchA},
    {0x0F000000, 0x0F000000, Form::Swi},
    {0x0FC000F0, 0x00000090, Form::MultiplyA},
    {0x0F8000F0, 0x00800090, Form::MultiplyLongA},
    {0x0FB00FF0, 0x01000090, Form::SwapA},
    {0x0E000090, 0x00000090, Form::HalfwordTransferA, HasHalfwordType},
    {0x0FBF0FFF, 0x010F0000, Form::StatusReadA},
    {0x0DB0F000, 0x0120F000, Form::Interpret, MsrFormAccepted},
    {0x0C000000, 0x04000000, Form::SingleTransferA},
    {0x0C000000, 0x00000000, Form::DataProcessingA},
    {0x0E000000, 0x08000000, Form::BlockTransferA},
    {0x00000000, 0x00000000, Form::Undefined},  // coprocessor: no effect
});

template <std::size_t N>
Form Match(const std::array<DecodeRow, N>& rows, std::uint32_t word) {
  for (const DecodeRow& row : rows) {
    if ((word & row.mask) == row.value && (row.accepts == nullptr || row.accepts(word))) return row.form;
  }
  return Form::Interpret;
}

constexpr std::int32_t SignExtend(std::uint32_t value, unsigned bits) {
  const std::uint32_t sign = 1u << (bits - 1);
  const std::uint32_t field = value & ((sign << 1) - 1);
  return static_cast<std::int32_t>((field ^ sign) - sign);
}

// Thumb ALU operation numbers (bits 9-6).
enum ThumbAluOp : std::uint32_t { kAnd, kEor, kLsl, kLsr, kAsr, kAdc, kSbc, kRor, kTst, kNeg, kCmp, kCmn, kOrr, kMul, kBic, kMvn };

void SetFlags(DecodedInst& d, std::uint8_t reads, std::uint8_t writes, std::uint8_t kills) {
  d.reads = reads;
  d.writes = writes;
  d.kills = kills;
}

void DecodeThumb(DecodedInst& d) {
  const std::uint32_t h = d.word;
  d.form = Match(kThumbRows, h);
  switch (d.form) {
    case Form::ShiftImm:
      if ((h >> 11) == 0 && ((h >> 6) & 31) == 0) SetFlags(d, 0, kFlagSetNZ, kFlagSetNZ);  // LSL #0 keeps C
      else SetFlags(d, 0, kFlagSetNZC, kFlagSetNZC);
      break;
    case Form::AddSub: SetFlags(d, 0, kFlagSetAll, kFlagSetAll); break;
    case Form::Imm8:
      if (((h >> 11) & 3) == 0) SetFlags(d, 0, kFlagSetNZ, kFlagSetNZ);
      else SetFlags(d, 0, kFlagSetAll, kFlagSetAll);
      break;
    case Form::HiReg: {
      const std::uint32_t op = (h >> 8) & 3;
      const std::uint32_t rd = (h & 7) | ((h >> 4) & 8);
      if (op == 1) SetFlags(d, 0, kFlagSetAll, kFlagSetAll);
      if (op == 3 || (op != 1 && rd == 15)) d.flow = Flow::Exit;
      break;
    }
    case Form::Alu:
      switch ((h >> 6) & 15) {
        case kLsl: case kLsr: case kAsr: case kRor: SetFlags(d, 0, kFlagSetNZC, kFlagSetNZ); break;
        case kAdc: case kSbc: SetFlags(d, kFlagSetC, kFlagSetAll, kFlagSetAll); break;
        case kNeg: case kCmp: case kCmn: SetFlags(d, 0, kFlagSetAll, kFlagSetAll); break;
        default: SetFlags(d, 0, kFlagSetNZ, kFlagSetNZ); break;
      }
      break;
    // A store may leave the function after it (its deadline test), where
    // every flag can be read.
    case Form::RegOffset:
      if (((h >> 9) & 7) <= 2) d.reads = kFlagSetAll;
      break;
    case Form::ImmOffset: case Form::SpRelative: case Form::Halfword:
      if (((h >> 11) & 1) == 0) d.reads = kFlagSetAll;
      break;
    case Form::PushPop:
      if (((h >> 11) & 1) == 0) d.reads = kFlagSetAll;
      else if (h & 0x100) d.flow = Flow::Exit;
      break;
    case Form::MultipleT:
      if ((h & 0xFF) == 0) d.form = Form::Interpret;  // an empty list moves r15
      if (d.form == Form::Interpret || ((h >> 11) & 1) == 0) d.reads = kFlagSetAll;
      break;
    case Form::CondBranchT: {
      d.cond = (h >> 8) & 15;
      d.target = (d.addr + 4 + static_cast<std::uint32_t>(SignExtend(h, 8) * 2)) & ~1u;
      d.flow = d.cond == 14 ? Flow::Branch : Flow::CondBranch;
      d.reads = ConditionReads(d.cond);
      break;
    }
    case Form::BranchT:
      d.target = (d.addr + 4 + static_cast<std::uint32_t>(SignExtend(h, 11) * 2)) & ~1u;
      d.flow = Flow::Branch;
      break;
    case Form::BlSecond: d.flow = Flow::Call; break;
    case Form::Swi: case Form::Interpret: d.reads = kFlagSetAll; break;
    default: break;
  }
}

void DecodeArm(DecodedInst& d) {
  const std::uint32_t w = d.word;
  d.cond = w >> 28;
  d.form = d.cond == 15 ? Form::Undefined : Match(kArmRows, w);  // never: only its time passes
  const std::uint32_t target = (d.addr + 8 + (static_cast<std::uint32_t>(SignExtend(w, 24)) << 2)) & ~3u;
  switch (d.form) {
    case Form::BranchA:
      d.target = target;
      d.flow = d.cond == 14 ? Flow::Branch : Flow::CondBranch;
      break;
    case Form::BranchLinkA:
      d.target = target;
      d.flow = Flow::Call;
      break;
    case Form::BranchExchangeA: d.flow = Flow::Exit; break;
    case Form::DataProcessingA: {
      const std::uint32_t op = (w >> 21) & 15;
      const bool s = (w >> 20) & 1;
      const std::uint32_t rd = (w >> 12) & 15;
      const bool test = op >= 8 && op <= 11;
      const bool rrx = !((w >> 25) & 1) && !((w >> 4) & 1) && ((w >> 5) & 3) == 3 && ((w >> 7) & 31) == 0;
      if ((rd == 15 && s) || (test && !s)) {  // restores the status word, or is no data operation
        d.form = Form::Interpret;
        d.reads = kFlagSetAll;
        break;
      }
      if (rd == 15) d.flow = Flow::Exit;  // a jump to the result
      const bool logical = op <= 1 || op == 8 || op == 9 || op >= 12;
      if (op == 5 || op == 6 || op == 7 || rrx) d.reads |= kFlagSetC;  // ADC SBC RSC, RRX
      // A logical S form's C is the shifter's carry-out, which may be the old C.
      if (s && logical) {
        SetFlags(d, static_cast<std::uint8_t>(d.reads | kFlagSetC), kFlagSetNZC, kFlagSetNZ);
      } else if (s) {
        SetFlags(d, d.reads, kFlagSetAll, kFlagSetAll);
      }
      break;
    }
    case Form::MultiplyA:
      if (((w >> 16) & 15) == 15) d.form = Form::Interpret, d.reads = kFlagSetAll;
      else if ((w >> 20) & 1) SetFlags(d, 0, kFlagSetNZ, kFlagSetNZ);
      break;
    case Form::MultiplyLongA:
      if (((w >> 16) & 15) == 15 || ((w >> 12) & 15) == 15) d.form = Form::Interpret, d.reads = kFlagSetAll;
      else if ((w >> 20) & 1) SetFlags(d, 0, kFlagSetNZ, kFlagSetNZ);
      break;
    case Form::SingleTransferA: case Form::HalfwordTransferA: {
      const bool load = (w >> 20) & 1;
      const bool writeBack = !((w >> 24) & 1) || ((w >> 21) & 1);
      const std::uint32_t rn = (w >> 16) & 15;
      const std::uint32_t rd = (w >> 12) & 15;
      const bool registerOffset = d.form == Form::SingleTransferA ? ((w >> 25) & 1) != 0 : ((w >> 22) & 1) == 0;
      if ((writeBack && rn == 15) || (registerOffset && (w & 15) == 15) || (load && rd == 15 && writeBack && rd == rn)) {
        d.form = Form::Interpret;
        d.reads = kFlagSetAll;
      } else if (load && rd == 15) {
        d.flow = Flow::Exit;
      } else if (!load) {
        d.reads = kFlagSetAll;  // a store may leave after it
      } else if (d.form == Form::SingleTransferA && registerOffset && ((w >> 5) & 3) == 3 && ((w >> 7) & 31) == 0) {
        d.reads = kFlagSetC;  // RRX offset
      }
      break;
    }
    case Form::BlockTransferA: {
      // The user-bank (S) forms, r15 as base or in a load's list, and the
      // empty list go through the interpreter.
      const bool load = (w >> 20) & 1;
      const std::uint32_t list = w & 0xFFFF;
      if (((w >> 22) & 1) || ((w >> 16) & 15) == 15 || list == 0) d.form = Form::Interpret;
      if (d.form == Form::Interpret || !load) d.reads = kFlagSetAll;
      else if (list >> 15) d.flow = Flow::Exit;
      break;
    }
    case Form::SwapA:
      if (((w >> 16) & 15) == 15 || ((w >> 12) & 15) == 15 || (w & 15) == 15) d.form = Form::Interpret;
      d.reads = kFlagSetAll;
      break;
    case Form::StatusReadA:
      if (((w >> 22) & 1) || ((w >> 12) & 15) == 15) d.form = Form::Interpret, d.reads = kFlagSetAll;
      else d.reads = kFlagSetAll;  // copies the flags
      break;
    case Form::Undefined: break;
    default: d.reads = kFlagSetAll; break;
  }
  d.reads |= ConditionReads(d.cond);
  if (d.cond < 14) d.kills = 0;  // it may not run
}

// What an instruction of a candidate idle loop reads and writes. Only loads,
// compares and register moves/logic qualify: forms that store, call helpers,
// write r15 or keep a flag from before return false.
struct Effects {
  std::uint16_t reads = 0;
  std::uint16_t writes = 0;
};

bool IdleEffects(const DecodedInst& d, Effects& e) {
  const std::uint32_t h = d.word;
  const std::uint16_t rd = static_cast<std::uint16_t>(1u << (h & 7));
  const std::uint16_t rs = static_cast<std::uint16_t>(1u << ((h >> 3) & 7));
  const std::uint16_t rn = static_cast<std::uint16_t>(1u << ((h >> 6) & 7));
  const std::uint16_t r8 = static_cast<std::uint16_t>(1u << ((h >> 8) & 7));
  if (d.writes != d.kills || d.reads != 0) return false;
  switch (d.form) {
    case Form::ShiftImm: e = {rs, rd}; return true;
    case Form::AddSub: e = {static_cast<std::uint16_t>(rs | (((h >> 10) & 1) ? 0 : rn)), rd}; return true;
    case Form::Imm8:
      switch ((h >> 11) & 3) {
        case 0: e = {0, r8}; return true;
        case 1: e = {r8, 0}; return true;
        default: e = {r8, r8}; return true;
      }
    case Form::Alu: {
      const std::uint32_t op = (h >> 6) & 15;
      // Register shifts may keep the old C, ADC and SBC read it; a multiply's
      // time depends on its operand.
      if (op == kLsl || op == kLsr || op == kAsr || op == kRor || op == kAdc || op == kSbc || op == kMul) return false;
      if (op == kTst || op == kCmp || op == kCmn) e = {static_cast<std::uint16_t>(rd | rs), 0};
      else if (op == kNeg || op == kMvn) e = {rs, rd};
      else e = {static_cast<std::uint16_t>(rd | rs), rd};
      return true;
    }
    case Form::HiReg: {
      const std::uint32_t op = (h >> 8) & 3;
      const unsigned hd = (h & 7) | ((h >> 4) & 8);
      const unsigned hs = (h >> 3) & 15;
      if (op == 3 || hd == 15 || hs == 15) return false;
      const auto d16 = static_cast<std::uint16_t>(1u << hd), s16 = static_cast<std::uint16_t>(1u << hs);
      if (op == 1) e = {static_cast<std::uint16_t>(d16 | s16), 0};
      else if (op == 2) e = {s16, d16};
      else e = {static_cast<std::uint16_t>(d16 | s16), d16};
      return true;
    }
    case Form::PcLoad: e = {0, r8}; return true;
    default:
      if (!IsThumbLoad(d)) return false;
      e = {ThumbLoadAddressRegisters(h), d.form == Form::SpRelative ? r8 : rd};
      return true;
  }
}

constexpr std::size_t kMaxIdleLoopBody = 8;
// The most instructions in one block.
constexpr std::size_t kMaxBlockInstructions = 4;

// A block [first, last] whose last instruction branches back to `first`.
bool IsIdleLoop(const std::vector<DecodedInst>& insts, std::size_t first, std::size_t last, bool thumb) {
  const DecodedInst& branch = insts[last];
  if ((branch.flow != Flow::Branch && branch.flow != Flow::CondBranch) || branch.target != insts[first].addr) return false;
  if (last - first > kMaxIdleLoopBody) return false;
  if (!thumb) return first == last;  // ARM: only a branch to itself
  std::uint16_t written = 0;
  for (std::size_t i = first; i < last; ++i) {
    Effects e;
    if (!IdleEffects(insts[i], e)) return false;
    written |= e.writes;
  }
  // Every value an iteration reads comes from memory, from registers the loop
  // never writes, or from earlier in the same iteration; address registers
  // keep their value to the iteration's end; the branch reads only flags set
  // in the iteration.
  std::uint16_t defined = 0;
  std::uint8_t flags = 0;
  for (std::size_t i = first; i < last; ++i) {
    Effects e;
    IdleEffects(insts[i], e);
    if ((e.reads & written & ~defined) != 0) return false;
    if (IsThumbLoad(insts[i])) {
      for (std::size_t k = i + 1; k < last; ++k) {
        Effects later;
        IdleEffects(insts[k], later);
        if (later.writes & ThumbLoadAddressRegisters(insts[i].word)) return false;
      }
    }
    defined |= e.writes;
    flags |= insts[i].kills;
  }
  return (branch.reads & ~flags) == 0;
}

// The idle loop [first, last] (its body qualified by IsIdleLoop) may stop
// after instruction i when nothing the body wrote up to i is written again
// after it.
void MarkIdleStops(std::vector<DecodedInst>& insts, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    std::uint16_t regsSoFar = 0, regsLater = 0;
    std::uint8_t flagsSoFar = 0, flagsLater = 0;
    for (std::size_t k = first; k < last; ++k) {
      Effects e;
      IdleEffects(insts[k], e);
      (k <= i ? regsSoFar : regsLater) |= e.writes;
      (k <= i ? flagsSoFar : flagsLater) |= insts[k].writes;
    }
    insts[i].idleStopAfter = (regsSoFar & regsLater) == 0 && (flagsSoFar & flagsLater) == 0;
  }
}

}  // namespace

bool MayLeaveAfter(const DecodedInst& d) {
  switch (d.form) {
    case Form::PcLoad: case Form::RegOffset: case Form::ImmOffset: case Form::SpRelative: case Form::Halfword:
    case Form::PushPop: case Form::MultipleT: case Form::MultiplyA: case Form::MultiplyLongA:
    case Form::SingleTransferA: case Form::HalfwordTransferA: case Form::BlockTransferA: case Form::SwapA:
      return true;
    case Form::Alu: return ((d.word >> 6) & 15) == 13;  // Thumb MUL
    default: return false;
  }
}

bool IsThumbLoad(const DecodedInst& d) {
  const std::uint32_t h = d.word;
  switch (d.form) {
    case Form::RegOffset: return ((h >> 9) & 7) >= 3;
    case Form::ImmOffset: case Form::SpRelative: case Form::Halfword: return ((h >> 11) & 1) != 0;
    default: return false;
  }
}

std::uint16_t ThumbLoadAddressRegisters(std::uint32_t h) {
  if ((h & 0xF000) == 0x9000) return 1u << 13;
  const auto rb = static_cast<std::uint16_t>(1u << ((h >> 3) & 7));
  if ((h & 0xF000) == 0x5000) return static_cast<std::uint16_t>(rb | (1u << ((h >> 6) & 7)));
  return rb;
}

std::uint8_t ConditionReads(std::uint32_t cond) {
  switch (cond) {
    case 0: case 1: return kFlagSetZ;
    case 2: case 3: return kFlagSetC;
    case 4: case 5: return kFlagSetN;
    case 6: case 7: return kFlagSetV;
    case 8: case 9: return kFlagSetC | kFlagSetZ;
    case 10: case 11: return kFlagSetN | kFlagSetV;
    case 12: case 13: return kFlagSetN | kFlagSetZ | kFlagSetV;
    default: return 0;
  }
}

std::vector<DecodedInst> DecodeFunction(const GuestCode& code, const FunctionRecord& record,
                                        std::span<const std::uint32_t> entries) {
  const bool thumb = record.isThumb != 0;
  std::vector<DecodedInst> insts;
  insts.reserve(record.instructionAddresses.size());
  for (std::uint32_t addr : record.instructionAddresses) {
    DecodedInst d;
    d.addr = addr;
    d.size = thumb ? 2 : 4;
    d.word = thumb ? code.Read16(addr) : code.Read32(addr);
    gba::timing::InstructionCost cost;
    if (thumb) {
      DecodeThumb(d);
      cost = gba::timing::ThumbCost(d.word);
    } else {
      DecodeArm(d);
      cost = gba::timing::ArmCost(d.word);
    }
    d.cost = cost.cost;
    d.refillWhenTaken = cost.refillWhenTaken;
    if (d.refillWhenTaken && d.flow == Flow::Branch) d.cost = d.cost + gba::timing::kRefill, d.refillWhenTaken = false;
    insts.push_back(d);
  }

  auto indexOf = [&](std::uint32_t addr) -> std::ptrdiff_t {
    const auto it = std::lower_bound(insts.begin(), insts.end(), addr,
                                     [](const DecodedInst& d, std::uint32_t a) { return d.addr < a; });
    return it != insts.end() && it->addr == addr ? it - insts.begin() : -1;
  };

  // Blocks start at the entry, at branch targets, where other code enters,
  // after anything that does not simply continue, and after gaps.
  for (std::size_t i = 0; i < insts.size(); ++i) {
    DecodedInst& d = insts[i];
    if (i == 0 || std::binary_search(entries.begin(), entries.end(), d.addr)) {
      d.blockStart = true;
    } else {
      const DecodedInst& prev = insts[i - 1];
      if (prev.flow != Flow::Next || prev.addr + prev.size != d.addr) d.blockStart = true;
    }
    if (d.flow == Flow::Branch || d.flow == Flow::CondBranch) {
      const std::ptrdiff_t t = indexOf(d.target);
      if (t >= 0) insts[static_cast<std::size_t>(t)].blockStart = true;
    }
  }

  for (std::size_t first = 0; first < insts.size(); ++first) {
    if (!insts[first].blockStart) continue;
    std::size_t last = first;
    while (last + 1 < insts.size() && !insts[last + 1].blockStart) ++last;
    if (IsIdleLoop(insts, first, last, thumb)) {
      insts[last].closesIdleLoop = true;
      MarkIdleStops(insts, first, last);
      continue;
    }
    // A block runs only when all of it fits before the deadline; what does
    // not fit is interpreted. Long runs are cut so that little is left to
    // the interpreter at each deadline.
    for (std::size_t i = first + kMaxBlockInstructions; i <= last; i += kMaxBlockInstructions) {
      insts[i].blockStart = true;
    }
    first = last;
  }

  // Flag liveness, backwards to a fixed point. Leaving the function reads
  // every flag, and so does a block start, where the deadline test may leave.
  // The successors are looked up once, not in every pass.
  auto liveIn = [&](std::ptrdiff_t i) -> std::uint8_t {
    if (i < 0) return kFlagSetAll;
    const DecodedInst& d = insts[static_cast<std::size_t>(i)];
    if (d.blockStart) return kFlagSetAll;
    return static_cast<std::uint8_t>(d.reads | (d.liveOut & ~d.kills));
  };
  struct Successors {
    std::ptrdiff_t next;
    std::ptrdiff_t target;
  };
  std::vector<Successors> successors(insts.size());
  for (std::size_t k = 0; k < insts.size(); ++k) {
    const DecodedInst& d = insts[k];
    const bool follows = k + 1 < insts.size() && insts[k + 1].addr == d.addr + d.size;
    const bool branches = d.flow == Flow::Branch || d.flow == Flow::CondBranch;
    successors[k] = {follows ? static_cast<std::ptrdiff_t>(k + 1) : -1, branches ? indexOf(d.target) : -1};
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t k = insts.size(); k-- > 0;) {
      DecodedInst& d = insts[k];
      const std::ptrdiff_t next = successors[k].next;
      std::uint8_t out = 0;
      switch (d.flow) {
        case Flow::Next: out = liveIn(next); break;
        case Flow::Branch: out = liveIn(successors[k].target); break;
        case Flow::CondBranch: out = static_cast<std::uint8_t>(liveIn(successors[k].target) | liveIn(next)); break;
        case Flow::Call: case Flow::Exit: out = kFlagSetAll; break;
      }
      // A conditional ARM instruction may also just continue.
      if (d.cond < 14 && d.flow != Flow::CondBranch) out |= liveIn(next);
      // Code may leave after an access or a multiply when its time ran out
      // or a store moved the deadline: the flags must be in place there.
      if (MayLeaveAfter(d)) out = kFlagSetAll;
      if (out != d.liveOut) {
        d.liveOut = out;
        changed = true;
      }
    }
  }
  return insts;
}

}  // namespace velmora::codegen
