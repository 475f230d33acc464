// The fast tier's back end. A function is cut into blocks (straight runs that
// end at a branch, a call, an exit or before a branch target). Each block
// starts with one deadline test for its whole static cost and adds that once
// at its end, both turned into cycles at run time from the CPU's fetch table;
// helper calls that may reach I/O see the exact time of their instruction,
// and those that may lower the deadline are followed by a test. Data
// accesses, multiplies and taken conditional branches add their time where
// they happen; after such an instruction the code leaves when the rest of
// its block no longer fits before the deadline.
// Guest registers live in the CPU record; flags are computed inline, only
// where a later instruction (or a way out of the function) can read them.
#include "codegen/fast_translator.h"

#include "codegen/fast_function.h"
#include "codegen/time_code.h"

namespace velmora::codegen {

LinkTable::LinkTable(std::vector<std::uint32_t> keys) : keys_(std::move(keys)) { std::sort(keys_.begin(), keys_.end()); }

bool LinkTable::HasFunction(std::uint32_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

void LinkTable::Resolve(x64::CodeBuffer& code) const {
  for (const Site& site : calls_) {
    const auto it = entries_.find(site.key);
    if (it != entries_.end()) code.Patch(site.field, site.tail ? it->second.tail : it->second.call);
  }
}

namespace fast {

// ---------------------------------------------------------------- flags

// N and Z from `result` (from the host's SF and ZF as they are, when the
// instruction that computed it set them); C and V stay. Uses eax and edx.
void FunctionTranslator::StoreNZ(Reg result, bool hostFlags) {
  if (!hostFlags) e_.TestRR(result, result);
  e_.Lahf();
  e_.OpRI(Op::And, EAX, 0xC000);  // SF, ZF
  e_.ShiftRI(Shift::Shl, EAX, 16);
  e_.MovRM(EDX, kCpsr);
  e_.OpRI(Op::And, EDX, ~(kFlagN | kFlagZ));
  e_.OpRR(Op::Or, EDX, EAX);
  e_.MovMR(kCpsr, EDX);
}

void FunctionTranslator::StoreNZC(Reg result) {
  e_.TestRR(result, result);
  e_.Lahf();
  e_.OpRI(Op::And, EAX, 0xC000);
  e_.ShiftRI(Shift::Shl, EAX, 16);
  e_.Movzx8R(R8D, R8D);
  e_.ShiftRI(Shift::Shl, R8D, kCarryBit);
  e_.OpRR(Op::Or, EAX, R8D);
  e_.MovRM(EDX, kCpsr);
  e_.OpRI(Op::And, EDX, ~(kFlagN | kFlagZ | kFlagC));
  e_.OpRR(Op::Or, EDX, EAX);
  e_.MovMR(kCpsr, EDX);
}

// N, Z and C from the host flags of a shift by 1 to 31 (SF, ZF and CF are
// the result's and the last bit shifted out), gathered as StoreNZCV does.
// Uses eax and edx.
void FunctionTranslator::StoreNZCAfterShift() {
  constexpr std::uint32_t kHostFlagBits = 0xC100;
  constexpr std::uint32_t kGather = (1u << 16) | (1u << 21);
  e_.Lahf();
  e_.OpRI(Op::And, EAX, kHostFlagBits);
  e_.ImulImm(EAX, EAX, kGather);
  e_.OpRI(Op::And, EAX, kFlagN | kFlagZ | kFlagC);
  e_.MovRM(EDX, kCpsr);
  e_.OpRI(Op::And, EDX, ~(kFlagN | kFlagZ | kFlagC));
  e_.OpRR(Op::Or, EDX, EAX);
  e_.MovMR(kCpsr, EDX);
}

// All four from the host flags of an add or subtract (ARM's C is the
// inverted borrow). lahf and seto leave SF, ZF, CF at bits 15, 14, 8 and OF
// at bit 0 of ax; one multiplication moves them to bits 31 to 28 (the other
// partial products land below bit 28 or above bit 31). Uses eax and r9d,
// so the operands of a compare stay in ecx and edx.
void FunctionTranslator::StoreNZCV(bool subtract) {
  constexpr std::uint32_t kHostFlagBits = 0xC101;
  constexpr std::uint32_t kGather = (1u << 16) | (1u << 21) | (1u << 28);
  if (subtract) e_.Cmc();
  e_.Lahf();
  e_.Setcc(kO, EAX);
  e_.OpRI(Op::And, EAX, kHostFlagBits);
  e_.ImulImm(EAX, EAX, kGather);
  e_.OpRI(Op::And, EAX, kFlagN | kFlagZ | kFlagC | kFlagV);
  e_.MovRM(R9D, kCpsr);
  e_.OpRI(Op::And, R9D, ~(kFlagN | kFlagZ | kFlagC | kFlagV));
  e_.OpRR(Op::Or, R9D, EAX);
  e_.MovMR(kCpsr, R9D);
}

// A conditional branch right after a compare in the same block compares
// again on the operands still in ecx and edx (or the immediate) and branches
// on the host flags: every ARM condition has a host condition after a subtract.
bool FunctionTranslator::FusedCompare(std::uint32_t cond, Cond& host) {
  static constexpr Cond kAfterSubtract[14] = {kE, kNe, kAe, kB, kS, kNs, kO, kNo, kA, kBe, kGe, kL, kG, kLe};
  if (!previousCompare_.valid || cond >= 14 || insts_[current_].blockStart) return false;
  if (previousCompare_.immediate) e_.OpRI(Op::Cmp, ECX, previousCompare_.imm);
  else e_.OpRR(Op::Cmp, ECX, EDX);
  host = kAfterSubtract[cond];
  return true;
}

Cond FunctionTranslator::TestCondition(std::uint32_t cond) {
  e_.MovRM(EAX, kCpsr);
  switch (cond) {
    case 0: e_.TestRI(EAX, kFlagZ); return kNe;
    case 1: e_.TestRI(EAX, kFlagZ); return kE;
    case 2: e_.TestRI(EAX, kFlagC); return kNe;
    case 3: e_.TestRI(EAX, kFlagC); return kE;
    case 4: e_.TestRI(EAX, kFlagN); return kNe;
    case 5: e_.TestRI(EAX, kFlagN); return kE;
    case 6: e_.TestRI(EAX, kFlagV); return kNe;
    case 7: e_.TestRI(EAX, kFlagV); return kE;
    case 8: case 9:  // HI: C set and Z clear
      e_.OpRI(Op::And, EAX, kFlagZ | kFlagC);
      e_.OpRI(Op::Cmp, EAX, kFlagC);
      return cond == 8 ? kE : kNe;
    case 10: case 11:  // GE: N equals V
      e_.MovRR(EDX, EAX);
      e_.ShiftRI(Shift::Shl, EDX, 3);
      e_.OpRR(Op::Xor, EAX, EDX);
      e_.TestRI(EAX, kFlagN);
      return cond == 10 ? kE : kNe;
    default:  // 12 GT: Z clear and N equals V; 13 LE
      e_.MovRR(EDX, EAX);
      e_.ShiftRI(Shift::Shl, EDX, 3);
      e_.OpRR(Op::Xor, EDX, EAX);
      e_.OpRI(Op::And, EDX, kFlagN);
      e_.OpRI(Op::And, EAX, kFlagZ);
      e_.OpRR(Op::Or, EAX, EDX);
      return cond == 12 ? kE : kNe;
  }
}

// ---------------------------------------------------------------- time

// The baseline tier's sequence (EmitCostToRax) in a shorter form: a count
// of one adds the table's entry without a multiply, and a cost without
// negative counts needs no sign extension (32-bit results clear bits 63-32).
void FunctionTranslator::CostToRax(Cost c) {
  if (c.s < 0 || c.n < 0 || c.x < 0 || c.i < 0) {
    EmitCostToRax(e_.Code(), c, thumb_, codeRegion_);
    return;
  }
  CodeBuffer& code = e_.Code();
  if (gba::timing::FixedFetchRegion(codeRegion_)) {
    code.Raw({0xB8});  // mov eax, imm32
    code.Imm32(FixedRegionCycles(c, thumb_, codeRegion_));
    return;
  }
  EmitCostSumToEax(code, c, thumb_, codeRegion_, true);
}

void FunctionTranslator::ChargeAccess(std::uint32_t kind) {
  EmitAccessCyclesToEax(e_.Code(), kind);
  EmitAddRaxToCycles(e_.Code());
}

void FunctionTranslator::ChargeMultiplier(unsigned n, bool signedForm) {
  EmitChargeMultiplier(e_.Code(), gba::layout::RegOffset(n), signedForm);
  dynamicTime_ = true;
}

void FunctionTranslator::DynamicTimeCheck() {
  const DecodedInst& d = insts_[current_];
  const Cost after = -RestAfter(current_);
  const std::uint32_t instrs = pendingInstrsAt_[current_] + 1;
  const std::uint32_t next = d.addr + d.size;
  CompareDeadline({});
  const std::uint32_t field = e_.Jcc(kA);
  Cold({field}, [this, after, instrs, next] { LeaveAfter(after, instrs, true, next); });
}

// ---------------------------------------------------------------- memory

namespace {

std::uint32_t Alignment(Width w) { return w == Width::W32 ? 3 : (w == Width::U16 || w == Width::S16) ? 1 : 0; }

// Region index from the address, and the access charged at that region's
// timing; out-of-map, misaligned and beyond-limit accesses take the helper
// (`outside` before the charge, `slow` after it). Leaves r9 = region * 5 and
// ecx = offset.
void RegionAndOffset(Emitter& e, Width w, std::uint32_t kind, std::uint32_t& outside, std::vector<std::uint32_t>& slow) {
  static_assert(gba::layout::kMapRegions <= gba::timing::kRegionCount);
  e.MovRR(R9D, EDX);
  e.ShiftRI(Shift::Shr, R9D, 24);
  e.OpRI(Op::Cmp, R9D, gba::layout::kMapRegions - 1);
  outside = e.Jcc(kA);
  e.Code().Raw({0x42, 0x0F, 0xB6, 0x84, 0x8B});  // movzx eax, byte [rbx + r9*4 + disp32]
  e.Code().Imm32(gba::layout::kCpuCostTable + gba::timing::kAccessTableOffset + kind);
  EmitAddRaxToCycles(e.Code());
  if (const std::uint32_t align = Alignment(w)) {
    e.TestRI(EDX, align);
    slow.push_back(e.Jcc(kNe));
  }
  e.LeaIndex(R9D, R9, R9, 4);
  e.MovRR(ECX, EDX);
  e.OpRIdx(Op::And, ECX, R14, R9, gba::layout::kMapMask);
  e.OpRIdx(Op::Cmp, ECX, R14, R9, gba::layout::kMapLimit);
  slow.push_back(e.Jcc(kAe));
}

}  // namespace

std::uint32_t AccessKind(Width w, bool sequential) {
  using namespace gba::timing;
  if (w == Width::W32) return sequential ? kAccessS32 : kAccessN32;
  return sequential ? kAccessS16 : kAccessN16;
}

void FunctionTranslator::Load(Width w, Helper slowHelper, bool sequential) {
  const std::uint32_t kind = AccessKind(w, sequential);
  std::uint32_t outside = 0;
  std::vector<std::uint32_t> slow;
  RegionAndOffset(e_, w, kind, outside, slow);
  dynamicTime_ = true;
  e_.MovRIdx64(R8, R14, R9, gba::layout::kMapReadBase);
  e_.TestRR64(R8, R8);
  slow.push_back(e_.Jcc(kE));
  e_.LoadIdx(w, EAX, R8, RCX);
  const std::uint32_t done = e_.Pos();
  const Cost at = helperDelta_;
  // r15 names the next instruction, from which a load of an address that
  // drives nothing reads the opcodes fetched ahead.
  const DecodedInst& d = insts_[current_];
  const std::uint32_t next = d.addr + d.size;
  auto callHelper = [this, at, slowHelper, done, next] {
    TimeBeforeHelper(at);
    e_.MovMI(kPc, next);
    e_.MovRR64(RCX, RBX);
    e_.CallHelper(HelperOffset(slowHelper));
    TimeAfterHelper(at);
    e_.JmpTo(done);
  };
  Cold({outside}, [this, kind, callHelper] {
    ChargeAccess(kind);
    callHelper();
  });
  Cold(std::move(slow), callHelper);
}

void FunctionTranslator::Store(Width w, Helper slowHelper, bool sequential) {
  const std::uint32_t kind = AccessKind(w, sequential);
  std::uint32_t outside = 0;
  std::vector<std::uint32_t> slow;
  RegionAndOffset(e_, w, kind, outside, slow);
  dynamicTime_ = true;
  e_.MovRIdx64(R8, R14, R9, w == Width::U8 ? gba::layout::kMapByteWriteBase : gba::layout::kMapWriteBase);
  e_.TestRR64(R8, R8);
  slow.push_back(e_.Jcc(kE));
  e_.MovRIdx64(R11, R14, R9, gba::layout::kMapCodePages);
  e_.TestRR64(R11, R11);
  const std::uint32_t noPages = e_.Jcc(kE);
  e_.MovRR(EAX, ECX);
  e_.ShiftRI(Shift::Shr, EAX, gba::layout::kCodePageShift);
  e_.CmpIdx8Zero(R11, RAX);
  const std::uint32_t codePage = e_.Jcc(kNe);
  e_.PatchHere(noPages);
  e_.StoreIdx(w, R8, RCX, R10D);
  e_.MovIdx8I(R14, R9, gba::layout::kMapStoreMarks, 1);
  const std::uint32_t done = e_.Pos();
  const Cost at = helperDelta_;
  auto callHelper = [this, at, done](Helper helper) {
    TimeBeforeHelper(at);
    e_.MovRR64(RCX, RBX);
    e_.MovRR(R8D, R10D);
    e_.CallHelper(HelperOffset(helper));
    TimeAfterHelper(at);
    e_.MovRI(EBP, 1);
    e_.JmpTo(done);
  };
  Cold({outside}, [this, kind, callHelper, slowHelper] {
    ChargeAccess(kind);
    callHelper(slowHelper);
  });
  Cold(std::move(slow), [callHelper, slowHelper] { callHelper(slowHelper); });
  // Into code: r15 names the next instruction, so the store keeps the two the
  // processor has already fetched.
  const DecodedInst& d = insts_[current_];
  const std::uint32_t next = d.addr + d.size;
  const Helper codeHelper = w == Width::U8 ? Helper::CodeWrite8 : w == Width::U16 ? Helper::CodeWrite16 : Helper::CodeWrite32;
  Cold({codePage}, [this, callHelper, codeHelper, next] {
    e_.MovMI(kPc, next);
    callHelper(codeHelper);
  });
  storedThisInst_ = true;
}

// After an instruction whose stores may have gone through the bus: a store
// may have halted the CPU or lowered the deadline (an interrupt enabled, DMA
// started, code invalidated), so the code leaves when it did.
void FunctionTranslator::RecheckAfterStores() {
  e_.TestRR(EBP, EBP);
  const std::uint32_t field = e_.Jcc(kNe);
  const std::uint32_t back = e_.Pos();
  const DecodedInst& d = insts_[current_];
  const Cost after = -RestAfter(current_);
  const std::uint32_t instrs = pendingInstrsAt_[current_] + 1;
  const std::uint32_t next = d.addr + d.size;
  Cold({field}, [this, after, instrs, next, back] {
    e_.OpRR(Op::Xor, EBP, EBP);
    e_.CmpM8I(kHalted, 0);
    const std::uint32_t halted = e_.Jcc(kNe);
    CompareDeadline(after);
    e_.JccTo(kB, back);
    e_.PatchHere(halted);
    LeaveAfter(after, instrs, true, next);
  });
}

// ---------------------------------------------------------------- frame and entries

void FunctionTranslator::ExternalEntry() {
  for (Reg r : kSaved) e_.Push(r);
  e_.Code().SubRspImm8(kSavedAlign);
  e_.MovRR64(RBX, RCX);
  e_.MovRR64(R12, RDX);
  e_.MovRM64(R14, Mem{RBX, static_cast<std::int32_t>(gba::layout::kCpuMemoryMap)});
  e_.OpRR(Op::Xor, EBP, EBP);
  e_.OpRR(Op::Xor, R15D, R15D);
  e_.MovRI(R13D, kLinkDepth);
  const std::uint32_t call = e_.Call();
  e_.Code().AddRspImm8(kSavedAlign);
  for (auto it = std::rbegin(kSaved); it != std::rend(kSaved); ++it) e_.Pop(*it);
  e_.Ret();
  e_.PatchHere(call);
  PushFrame();
  e_.MovRM(EAX, kPc);
  std::vector<std::uint32_t> entryFields(insts_.size());
  std::uint32_t table = kNone;
  const std::uint32_t first = insts_.front().addr;
  const std::uint32_t size = thumb_ ? 2 : 4;
  const std::uint32_t slots = (insts_.back().addr - first) / size + 1;
  std::vector<std::uint32_t> notMine;
  if (insts_.size() <= kEntryChainLimit) {
    for (std::size_t i = 0; i < insts_.size(); ++i) {
      e_.OpRI(Op::Cmp, EAX, insts_[i].addr);
      entryFields[i] = e_.Jcc(kE);
    }
  } else {
    // A table of 32-bit offsets from the table, one per possible address.
    e_.OpRI(Op::Sub, EAX, first);
    e_.OpRI(Op::Cmp, EAX, insts_.back().addr - first);
    notMine.push_back(e_.Jcc(kA));
    e_.TestRI(EAX, size - 1);
    notMine.push_back(e_.Jcc(kNe));
    e_.ShiftRI(Shift::Shr, EAX, thumb_ ? 1 : 2);
    table = e_.LeaRip(RCX);
    e_.Code().Raw({0x48, 0x63, 0x04, 0x81});  // movsxd rax, dword [rcx + rax*4]
    e_.Code().Raw({0x48, 0x01, 0xC8});        // add rax, rcx
    e_.Code().Raw({0xFF, 0xE0});              // jmp rax
  }
  for (std::uint32_t f : notMine) e_.PatchHere(f);
  const std::uint32_t notMineCode = e_.Pos();
  Epilogue(gba::layout::kNativeNotMine);
  std::vector<std::uint32_t> stubs(insts_.size());
  if (table != kNone) {
    const std::uint32_t tableStart = e_.Pos();
    e_.Patch(table, tableStart);
    for (std::uint32_t k = 0; k < slots; ++k) e_.Code().Imm32(notMineCode - tableStart);
    for (std::size_t i = 0; i < insts_.size(); ++i) entryFields[i] = tableStart + 4 * ((insts_[i].addr - first) / size);
  }
  // Entry stubs: the rest of the block must fit before the deadline, else
  // nothing runs (result 2); a mid-block entry adds the time of the rest.
  // The block's instruction count is added in full at its end.
  std::vector<std::uint32_t> deadlineFields;
  for (std::size_t i = 0; i < insts_.size(); ++i) {
    if (table == kNone) {
      e_.PatchHere(entryFields[i]);
    } else {
      const std::uint32_t offset = e_.Pos() - (entryFields[i] - 4 * ((insts_[i].addr - first) / size));
      PatchData32(entryFields[i], offset);
    }
    deadlineFields.push_back(EnterBlock(static_cast<std::uint32_t>(i)));
    if (pendingInstrsAt_[i]) e_.OpMI64(Op::Sub, kStat, static_cast<std::int32_t>(pendingInstrsAt_[i]));
    // Entered inside an idle loop, the first pass is no whole iteration.
    if (!insts_[i].blockStart && InIdleLoop(i)) e_.MovRI(R15D, 1);
    instFixups_.push_back({e_.Jmp(), static_cast<std::uint32_t>(i)});
  }
  for (std::uint32_t f : deadlineFields) e_.PatchHere(f);
  Epilogue(gba::layout::kNativeDeadline);
}

// The entry for linked calls keeps rbx, r12, r13 and r14 as the caller has
// them; between instructions ebp, esi, edi and r15d hold nothing the caller
// needs back (an idle loop holds no call), so they are not saved.
void FunctionTranslator::LinkedEntry() {
  if (!InFunction(record_.start)) return;
  linkedEntry_ = e_.Pos();
  PushFrame();
  e_.OpRR(Op::Xor, EBP, EBP);
  e_.OpRR(Op::Xor, R15D, R15D);
  if (insts_.front().addr != record_.start) JumpToBlock(e_.Jmp(), record_.start);  // else its block follows
}

// Every function's frame has the same shape and its registers the same
// roles, so a tail jump goes straight to the target's first block, whose
// exit then returns to this function's caller in its place.
void FunctionTranslator::TailJump(std::uint32_t addr) { links_.AddTailJump(e_.Jmp(), addr | (thumb_ ? 1u : 0u)); }

// ---------------------------------------------------------------- the function

void FunctionTranslator::Translate() {
  insts_ = DecodeFunction(code_, record_);
  const std::size_t n = insts_.size();
  codeRegion_ = gba::timing::RegionOf(record_.start);
  blockCost_.assign(n, Cost{});
  pendingInstrsAt_.assign(n, 0);
  instLabel_.assign(n, 0);
  entryLabel_.assign(n, kNone);
  blockLabel_.assign(n, kNone);
  // Within each block: the instructions before each one, and the static cost
  // from each one to the end.
  for (std::size_t i = 0; i < n; ++i) {
    const bool start = insts_[i].blockStart;
    pendingInstrsAt_[i] = start ? 0 : pendingInstrsAt_[i - 1] + 1;
  }
  for (std::size_t i = n; i-- > 0;) {
    const bool last = i + 1 == n || insts_[i + 1].blockStart;
    blockCost_[i] = insts_[i].cost + (last ? Cost{} : blockCost_[i + 1]);
  }

  e_.Code().AlignFunction();
  ExternalEntry();
  LinkedEntry();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (insts_[i].blockStart) EmitBlockHead(i);
    EmitInstruction(i);
  }
  for (auto& entry : deferredEntries_) entry();
  // Cold code may add more cold code (a leave inside a slow path).
  for (std::size_t k = 0; k < cold_.size(); ++k) {
    for (std::uint32_t f : cold_[k].fields) e_.PatchHere(f);
    auto body = std::move(cold_[k].body);
    body();
  }
  const std::uint32_t exit = e_.Pos();
  Epilogue(gba::layout::kNativeRan);
  for (std::uint32_t f : exitFields_) e_.Patch(f, exit);
  for (const Fixup& f : blockFixups_) e_.Patch(f.field, blockLabel_[InstIndex(f.addr)]);
  for (const Fixup& f : instFixups_) {
    e_.Patch(f.field, entryLabel_[f.addr] != kNone ? entryLabel_[f.addr] : instLabel_[f.addr]);
  }
  if (linkedEntry_ != kNone) links_.AddEntries(record_.Key(), linkedEntry_, blockLabel_[InstIndex(record_.start)]);
}

// A block's deadline test: its whole cost must fit, else it leaves with r15
// at the block, having run nothing of it. A block that runs adds its static
// time here at once, so the tests after its accesses compare the time alone;
// helpers and early ways out take back the rest of the block.
void FunctionTranslator::EmitBlockHead(std::uint32_t index) {
  blockLabel_[index] = e_.Pos();
  const std::uint32_t field = EnterBlock(index);
  const std::uint32_t addr = insts_[index].addr;
  Cold({field}, [this, addr] { LeaveTo(addr); });
  pendingInstrs_ = 0;
}

void FunctionTranslator::EmitInstruction(std::uint32_t index) {
  current_ = index;
  previousCompare_ = currentCompare_;
  currentCompare_ = {};
  const DecodedInst& d = insts_[index];
  instLabel_[index] = e_.Pos();
  // Only code falling in from the previous instruction finds its ecx.
  ecxAtStart_ = d.blockStart ? kNone : ecxHolds_;
  ecxHolds_ = kNone;
  storedThisInst_ = false;
  dynamicTime_ = false;
  const bool lastOfBlock = index + 1 == insts_.size() || insts_[index + 1].blockStart;
  const bool control = d.flow != Flow::Next;
  pendingInstrs_ += 1;
  // Control transfers add the block's instruction count before they jump.
  if (control) FlushTime();
  helperDelta_ = -blockCost_[index];
  if (thumb_) Thumb(d);
  else Arm(d);
  if (storedThisInst_) RecheckAfterStores();
  if (!lastOfBlock) {
    if (dynamicTime_) DynamicTimeCheck();
    return;
  }
  if (!control) FlushTime();
  // Falling out of the block: into the next block when it follows, else on.
  const bool fallsThrough = d.flow == Flow::Next || d.flow == Flow::CondBranch || d.cond < 14;
  if (!fallsThrough) return;
  const std::uint32_t next = d.addr + d.size;
  const bool nextFollows = index + 1 < insts_.size() && insts_[index + 1].addr == next;
  if (!nextFollows) Goto(next);
}

void FunctionTranslator::Operand(Reg r, unsigned n) {
  const DecodedInst& d = insts_[current_];
  if (n == 15) e_.MovRI(r, d.addr + (thumb_ ? 4 : 8));
  else e_.MovRM(r, Guest(n));
}

void FunctionTranslator::GuestToEcx(unsigned n) {
  const std::uint32_t index = current_;
  const bool held = n == ecxAtStart_ && e_.Pos() == instLabel_[index];
  ecxAtStart_ = kNone;
  if (!held) {
    e_.MovRM(ECX, Guest(n));
    return;
  }
  deferredEntries_.push_back([this, index, n] {
    entryLabel_[index] = e_.Pos();
    e_.MovRM(ECX, Guest(n));
    e_.JmpTo(instLabel_[index]);
  });
}

// The interpreter runs the instruction with r15 at the next one; the code
// leaves when it moved r15, switched state, halted, or when the deadline
// (which it may have lowered) has come.
void FunctionTranslator::Fallback(Helper exec, std::uint32_t word) {
  const DecodedInst& d = insts_[current_];
  const std::uint32_t next = d.addr + d.size;
  const Cost at = helperDelta_;
  const Cost after = -RestAfter(current_);
  const std::uint32_t instrs = pendingInstrsAt_[current_] + 1;
  TimeBeforeHelper(at);
  e_.MovMI(kPc, next);
  e_.MovRR64(RCX, RBX);
  e_.MovRI(EDX, word);
  e_.CallHelper(HelperOffset(exec));
  TimeAfterHelper(at);
  std::vector<std::uint32_t> leave;
  e_.CmpM8I(kHalted, 0);
  leave.push_back(e_.Jcc(kNe));
  e_.OpMI(Op::Cmp, kPc, next);
  leave.push_back(e_.Jcc(kNe));
  e_.TestMI(kCpsr, gba::layout::kCpsrThumbBit);
  leave.push_back(e_.Jcc(thumb_ ? kE : kNe));
  // The interpreter charged its accesses: the rest of the block must still fit.
  CompareDeadline({});
  leave.push_back(e_.Jcc(kA));
  Cold(std::move(leave), [this, after, instrs] { LeaveAfter(after, instrs, false, 0); });
}

// A call: r15 = target is already set. When the target is a function of this
// image, it runs natively and, if it returns here in the same state, the code
// goes on at the return address; any other outcome leaves.
void FunctionTranslator::CallTo(std::uint32_t target, std::uint32_t returnAddr) {
  const std::uint32_t key = target | (thumb_ ? 1u : 0u);
  if (!links_.HasFunction(key)) {
    Exit();
    return;
  }
  e_.TestRR(R13D, R13D);
  ToExit(e_.Jcc(kE));
  e_.OpRI(Op::Sub, R13D, 1);
  links_.AddCall(e_.Call(), key);
  e_.OpRI(Op::Add, R13D, 1);
  e_.OpMI(Op::Cmp, kPc, returnAddr);
  ToExit(e_.Jcc(kNe));
  e_.TestMI(kCpsr, gba::layout::kCpsrThumbBit);
  ToExit(e_.Jcc(thumb_ ? kE : kNe));
  const bool returnFollows = current_ + 1 < insts_.size() && insts_[current_ + 1].addr == returnAddr;
  if (returnFollows) return;  // its block comes next
  if (InFunction(returnAddr)) JumpToBlock(e_.Jmp(), returnAddr);
  else Exit();
}

// BX: bit 0 of the target selects Thumb (bit 0 cleared) or ARM (bits 1-0
// cleared). Staying in the function's own state leaves the status word as it
// is; a switch goes through cold code.
void FunctionTranslator::ExitThroughExchange(unsigned rm) {
  Operand(EDX, rm);
  e_.TestRI(EDX, 1);
  const std::uint32_t other = e_.Jcc(thumb_ ? kE : kNe);
  e_.OpRI(Op::And, EDX, thumb_ ? ~1u : ~3u);
  e_.MovMR(kPc, EDX);
  Exit();
  const bool toThumb = !thumb_;
  Cold({other}, [this, toThumb] {
    if (toThumb) e_.OpMI(Op::Or, kCpsr, gba::layout::kCpsrThumbBit);
    else e_.OpMI(Op::And, kCpsr, ~gba::layout::kCpsrThumbBit);
    e_.OpRI(Op::And, EDX, toThumb ? ~1u : ~3u);
    e_.MovMR(kPc, EDX);
    Exit();
  });
}

// ---------------------------------------------------------------- idle loops

void FunctionTranslator::LoopBranch(const DecodedInst& d) {
  auto condition = [&] {
    Cond host;
    if (!FusedCompare(d.cond, host)) return TestCondition(d.cond);
    // An entry from the dispatcher right at this branch finds no compare
    // operands in ecx and edx: it takes a copy that tests the status word.
    const std::uint32_t index = current_;
    const std::uint32_t instrs = flushedInstrs_;
    const DecodedInst branch = d;
    deferredEntries_.push_back([this, index, instrs, branch] {
      entryLabel_[index] = e_.Pos();
      if (instrs) e_.OpMI64(Op::Add, kStat, static_cast<std::int32_t>(instrs));
      GotoIf(TestCondition(branch.cond), branch.target, branch.refillWhenTaken);
      Goto(branch.addr + branch.size);
    });
    return host;
  };
  if (!d.closesIdleLoop) {
    if (d.flow == Flow::CondBranch) GotoIf(condition(), d.target, d.refillWhenTaken);
    else Goto(d.target);
    return;
  }
  const std::uint32_t loopStart = InstIndex(d.target);
  if (d.flow == Flow::CondBranch) {
    const std::uint32_t field = e_.Jcc(condition());
    const std::uint32_t closing = current_;
    const bool refill = d.refillWhenTaken;
    Cold({field}, [this, loopStart, closing, refill] {
      if (refill) AddCycles(gba::timing::kRefill);
      IdleSkip(loopStart, closing);
    });
  } else {
    IdleSkip(loopStart, current_);
  }
}

// Memory whose loads give the same value until the next hardware event: the
// work RAMs and the ROM, and the I/O words of the display status and line,
// the interrupt registers and the keypad.
void FunctionTranslator::IdleSkip(std::uint32_t loopStart, std::uint32_t closing) {
  std::vector<std::uint32_t> busy;
  // r15d is set when the code was entered inside the loop: this pass was no
  // whole iteration, so nothing is skipped yet.
  e_.TestRR(R15D, R15D);
  const std::uint32_t whole = e_.Jcc(kE);
  e_.OpRR(Op::Xor, R15D, R15D);
  busy.push_back(e_.Jmp());
  e_.PatchHere(whole);
  // eax = the access cycles of load i (edx its address unless PC-relative);
  // false when instruction i is no load.
  auto loadCycles = [this](std::uint32_t i) {
    const DecodedInst& load = insts_[i];
    if (load.form == Form::PcLoad) {
      const std::uint32_t addr = ((load.addr + 4) & ~3u) + 4 * (load.word & 0xFF);
      EmitFixedAccessCyclesToEax(e_.Code(), addr, gba::timing::kAccessN32);
      return true;
    }
    if (!IsThumbLoad(load)) return false;
    const std::uint32_t h = load.word;
    switch (load.form) {
      case Form::RegOffset:
        e_.MovRM(EDX, Guest((h >> 3) & 7));
        e_.OpRM(Op::Add, EDX, Guest((h >> 6) & 7));
        break;
      case Form::SpRelative:
        e_.MovRM(EDX, kSp);
        e_.OpRI(Op::Add, EDX, 4 * (h & 0xFF));
        break;
      default: {
        const std::uint32_t imm5 = (h >> 6) & 31;
        const std::uint32_t scale = load.form == Form::Halfword ? 2 : ((h >> 12) & 1) ? 1 : 4;
        e_.MovRM(EDX, Guest((h >> 3) & 7));
        e_.OpRI(Op::Add, EDX, imm5 * scale);
        break;
      }
    }
    const bool word = load.form == Form::SpRelative || (load.form == Form::ImmOffset && !((h >> 12) & 1)) ||
                      (load.form == Form::RegOffset && ((h >> 9) & 7) == 4);
    EmitAccessCyclesToEax(e_.Code(), word ? gba::timing::kAccessN32 : gba::timing::kAccessN16);
    return true;
  };
  // r10d sums the iteration's data access cycles; every load must read memory
  // that stays the same until the next event.
  e_.OpRR(Op::Xor, R10D, R10D);
  for (std::uint32_t i = loopStart; i < closing; ++i) {
    if (!loadCycles(i)) continue;
    e_.OpRR(Op::Add, R10D, EAX);
    if (insts_[i].form == Form::PcLoad) continue;
    std::vector<std::uint32_t> stable;
    e_.MovRR(EAX, EDX);
    e_.ShiftRI(Shift::Shr, EAX, 24);
    for (std::uint32_t region : {0x2u, 0x3u}) {
      e_.OpRI(Op::Cmp, EAX, region);
      stable.push_back(e_.Jcc(kE));
    }
    e_.MovRR(ECX, EAX);
    e_.OpRI(Op::Sub, ECX, 0x8);
    e_.OpRI(Op::Cmp, ECX, 0xD - 0x8);
    stable.push_back(e_.Jcc(kBe));
    e_.OpRI(Op::Cmp, EAX, 0x4);
    busy.push_back(e_.Jcc(kNe));
    e_.OpRI(Op::And, EDX, 0x3FC);
    for (std::uint32_t word : {0x004u, 0x130u, 0x200u, 0x208u}) {
      e_.OpRI(Op::Cmp, EDX, word);
      stable.push_back(e_.Jcc(kE));
    }
    busy.push_back(e_.Jmp());
    for (std::uint32_t f : stable) e_.PatchHere(f);
  }
  // Whole iterations that fit before the deadline: cycles += n * cost.
  const Cost refill = insts_[closing].refillWhenTaken ? gba::timing::kRefill : Cost{};
  Cost cost = refill;
  for (std::uint32_t i = loopStart; i <= closing; ++i) cost = cost + insts_[i].cost;
  CostToRax(cost);
  e_.OpRR(Op::Add, EAX, R10D);
  e_.MovRR(R10D, EAX);
  e_.MovRM64(RAX, kNext);
  e_.Code().Raw({0x48, 0x2B, 0x43, static_cast<std::uint8_t>(gba::layout::kCpuCycles)});  // sub rax, [rbx+cycles]
  busy.push_back(e_.Jcc(kBe));
  e_.OpRR(Op::Xor, EDX, EDX);
  e_.MovRR(ECX, R10D);
  e_.Code().Raw({0x48, 0xF7, 0xF1});        // div rcx
  e_.Code().Raw({0x48, 0x0F, 0xAF, 0xC1});  // imul rax, rcx
  e_.Code().Raw({0x48, 0x01, 0x43, static_cast<std::uint8_t>(gba::layout::kCpuCycles)});  // add [rbx+cycles], rax
  // The iteration the deadline falls into (r8d cycles of it fit, fewer than
  // its cost): every iteration computes the same values, so where its first
  // instructions leave every value as the iteration's end does, running them
  // changes only r15 and the time. The code leaves at the first instruction
  // boundary at or after the deadline, where the interpreter would stop
  // (after the closing branch: back at the start); elsewhere the rest is
  // left to the interpreter. r9d sums the access cycles of the loads so far.
  e_.TestRR(EDX, EDX);
  busy.push_back(e_.Jcc(kE));
  e_.MovRR(R8D, EDX);
  e_.OpRR(Op::Xor, R9D, R9D);
  auto leaveAfter = [this](Cost prefix, std::uint32_t ran, std::uint32_t next) {
    e_.Code().Raw({0x4C, 0x01, 0x4B, static_cast<std::uint8_t>(gba::layout::kCpuCycles)});  // add [rbx+cycles], r9
    LeaveAfter(prefix, ran, true, next);
  };
  Cost prefix{};
  for (std::uint32_t i = loopStart; i <= closing; ++i) {
    prefix = prefix + insts_[i].cost;
    const std::uint32_t ran = i - loopStart + 1;
    if (i == closing) {
      leaveAfter(prefix + refill, ran, insts_[loopStart].addr);
      break;
    }
    if (loadCycles(i)) e_.OpRR(Op::Add, R9D, EAX);
    CostToRax(prefix);
    e_.OpRR(Op::Add, EAX, R9D);
    e_.OpRR(Op::Cmp, R8D, EAX);
    if (!insts_[i].idleStopAfter) {
      busy.push_back(e_.Jcc(kBe));
      continue;
    }
    const std::uint32_t later = e_.Jcc(kA);
    leaveAfter(prefix, ran, insts_[i + 1].addr);
    e_.PatchHere(later);
  }
  for (std::uint32_t f : busy) e_.PatchHere(f);
  JumpToBlock(e_.Jmp(), insts_[loopStart].addr);
}

}  // namespace fast

void TranslateFunctionFast(x64::CodeBuffer& out, const GuestCode& code, const FunctionRecord& record, LinkTable& links) {
  fast::FunctionTranslator(out, code, record, links).Translate();
}

}  // namespace velmora::codegen
