// Offsets of the I/O registers within the 1 KB register space (region 0x04).
#pragma once

#include "common/gba_types.h"

namespace gba::io {

constexpr u32 kDispCnt = 0x000;
constexpr u32 kDispStat = 0x004;
constexpr u32 kVCount = 0x006;
// DISPCNT as the start-up firmware leaves it, and as the firmware's display
// reset sets it: forced blank.
constexpr u16 kDispCntStart = 0x0080;

// Affine parameters and reference points; each reference point is a 32-bit
// register written as two halfwords.
constexpr u32 kBg2Pa = 0x020;
constexpr u32 kBg2Pd = 0x026;
constexpr u32 kBg2X = 0x028;
constexpr u32 kBg2Y = 0x02C;
constexpr u32 kBg3Pa = 0x030;
constexpr u32 kBg3Pd = 0x036;
constexpr u32 kBg3X = 0x038;
constexpr u32 kBg3Y = 0x03C;

// Tone and noise channels: square 1 (sweep; length, duty, envelope;
// frequency, length enable, start), square 2, the wave channel (banks and
// playback; length and volume; rate, length enable, start) and noise (length
// and envelope; divisor, width, shift, length enable, start). Clearing the
// master enable clears kSound1CntL up to kToneEnd (SOUNDCNT_L included).
constexpr u32 kSound1CntL = 0x060;
constexpr u32 kSound1CntH = 0x062;
constexpr u32 kSound1CntX = 0x064;
constexpr u32 kSound2CntL = 0x068;
constexpr u32 kSound2CntH = 0x06C;
constexpr u32 kSound3CntL = 0x070;
constexpr u32 kSound3CntH = 0x072;
constexpr u32 kSound3CntX = 0x074;
constexpr u32 kSound4CntL = 0x078;
constexpr u32 kSound4CntH = 0x07C;
constexpr u32 kToneEnd = 0x082;
constexpr u32 kSoundCntL = 0x080;
constexpr u32 kSoundCntH = 0x082;
constexpr u32 kSoundCntX = 0x084;
constexpr u32 kSoundBias = 0x088;
constexpr u32 kWaveRam = 0x090;  // 16 bytes, up to kWaveRamEnd
constexpr u32 kWaveRamEnd = 0x0A0;
constexpr u32 kFifoA = 0x0A0;
constexpr u32 kFifoB = 0x0A4;

// DMA channel n occupies kDma0Sad + n * kDmaStride: SAD (32 bits), DAD
// (32 bits), CNT_L, CNT_H.
constexpr u32 kDma0Sad = 0x0B0;
constexpr u32 kDmaStride = 12;
constexpr u32 kDmaSadLow = 0, kDmaSadHigh = 2, kDmaDadLow = 4, kDmaDadHigh = 6, kDmaCntL = 8, kDmaCntH = 10;
constexpr u32 kDmaEnd = kDma0Sad + 4 * kDmaStride;

// Timer n occupies kTm0CntL + n * kTimerStride: CNT_L, CNT_H.
constexpr u32 kTm0CntL = 0x100;
constexpr u32 kTimerStride = 4;
constexpr u32 kTimerCntL = 0, kTimerCntH = 2;
constexpr u32 kTimerEnd = kTm0CntL + 4 * kTimerStride;

// Serial port: SIODATA32 (or SIOMULTI0-1), SIOMULTI2-3, SIOCNT, SIODATA8
// (or SIOMLT_SEND), RCNT (mode select and the general-purpose lines), and the
// JOY bus control, receive and transmit words and status.
constexpr u32 kSioData32 = 0x120;
constexpr u32 kSioMulti2 = 0x124;
constexpr u32 kSioMulti3 = 0x126;
constexpr u32 kSioCnt = 0x128;
constexpr u32 kSioData8 = 0x12A;
constexpr u32 kRcnt = 0x134;
constexpr u32 kJoyCnt = 0x140;
constexpr u32 kJoyRecv = 0x150;
constexpr u32 kJoyTrans = 0x154;
constexpr u32 kJoyStat = 0x158;

constexpr u32 kKeyInput = 0x130;
constexpr u32 kKeyCnt = 0x132;
constexpr u32 kIe = 0x200;
constexpr u32 kIf = 0x202;
constexpr u32 kIme = 0x208;
constexpr u32 kPostFlg = 0x300;
constexpr u32 kHaltCnt = 0x301;

}  // namespace gba::io
