// The guest ARM7TDMI state. Its first fields are a binary contract with
// translated code (see common/cpu_layout.h) and are checked below.
#pragma once

#include <cstddef>

#include "common/cpu_layout.h"
#include "common/gba_types.h"

namespace gba {

class GbaBus;

struct GbaCpu {
  u32 r[16] = {};
  u32 cpsr = 0;
  u32 reserved = 0;
  u64 cycles = 0;
  u64 nextEventCycles = 0;
  u64 statRecompInstrs = 0;
  u8 halted = 0;
  u8 intrWaitActive = 0;
  u16 intrWaitMask = 0;
  u32 spsr[6] = {};
  u32 bankUsr[5] = {};
  u32 r13Usr = 0, r14Usr = 0;
  u32 bankFiq[5] = {};
  u32 r13Fiq = 0, r14Fiq = 0;
  u32 r13Irq = 0, r14Irq = 0;
  u32 r13Svc = 0, r14Svc = 0;
  u32 r13Abt = 0, r14Abt = 0;
  u32 r13Und = 0, r14Und = 0;
  GbaBus* busLink = nullptr;
  u64 nativeCalls = 0;
  u64 fallbackInstrs = 0;
};

static_assert(offsetof(GbaCpu, r) == layout::kCpuReg0);
static_assert(offsetof(GbaCpu, cpsr) == layout::kCpuCpsr);
static_assert(offsetof(GbaCpu, cycles) == layout::kCpuCycles);
static_assert(offsetof(GbaCpu, nextEventCycles) == layout::kCpuNextEventCycles);
static_assert(offsetof(GbaCpu, statRecompInstrs) == layout::kCpuStatRecompInstrs);
static_assert(offsetof(GbaCpu, halted) == layout::kCpuHalted);
static_assert(offsetof(GbaCpu, spsr) == 0x64);
static_assert(offsetof(GbaCpu, bankUsr) == 0x7C);
static_assert(offsetof(GbaCpu, r13Usr) == 0x90);
static_assert(offsetof(GbaCpu, bankFiq) == 0x98);
static_assert(offsetof(GbaCpu, r13Fiq) == 0xAC);
static_assert(offsetof(GbaCpu, r13Irq) == 0xB4);
static_assert(offsetof(GbaCpu, r13Svc) == 0xBC);
static_assert(offsetof(GbaCpu, r13Abt) == 0xC4);
static_assert(offsetof(GbaCpu, r13Und) == 0xCC);
static_assert(offsetof(GbaCpu, busLink) == 0xD8);
static_assert(offsetof(GbaCpu, nativeCalls) == 0xE0);
static_assert(offsetof(GbaCpu, fallbackInstrs) == 0xE8);

}  // namespace gba
