// The renderer's tables kept between lines follow palette RAM and OAM
// however they change: stores straight into the memories (as translated
// code, DMA and savestate loads make them) show on the next line drawn, and
// a copied video state rebuilds its tables from its own bus.
#include <gtest/gtest.h>

#include "tests/video/video_fixture.h"

namespace gba::test {
namespace {

constexpr u32 kObjTiles = 0x10000;

class RenderCacheTest : public VideoFixture {
 protected:
  RenderCacheTest() {
    HideAllObjects();
    SetObjColour(1, kRed);
    FillTile4(kObjTiles, 1);
    SetIo(d::kDispCnt, d::kDispCntObj | d::kDispCntObj1D);
  }
};

TEST_F(RenderCacheTest, DirectPaletteAndOamWritesShowOnTheNextLine) {
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 240, kBackdrop));
  SetObj(0, 0, 8, 0);  // 8x8 at (8, 0), tile 0
  Render(0);
  EXPECT_TRUE(RowIs(0, 8, 16, kRed));
  EXPECT_TRUE(RowIs(0, 16, 240, kBackdrop));
  SetObjColour(1, kGreen);
  SetBgColour(0, kBlue);
  Render(0);
  EXPECT_TRUE(RowIs(0, 8, 16, kGreen));
  EXPECT_TRUE(RowIs(0, 16, 240, kBlue));
}

TEST_F(RenderCacheTest, CopiedVideoStateRebuildsFromItsOwnBus) {
  Render(0);
  GbaBus other;
  other.WriteIo16(d::kDispCnt, 0);
  Store16(other.Palette().data(), kGrey);
  other.Video() = bus.Video();
  RenderLine(other, 0);
  EXPECT_EQ(other.Video().frameBuffer[0], Rgb(kGrey));
}

// A text background line kept from earlier frames still shows every change:
// new tile pixels (stores into VRAM) and a new scroll offset.
TEST_F(RenderCacheTest, KeptBackgroundLinesFollowVramAndScrolling) {
  constexpr u32 kScreenBase = 31;
  constexpr u32 kMap = kScreenBase * 0x800;
  SetBgColour(1, kRed);
  SetBgColour(2, kGreen);
  FillTile4(32, 1);  // tile 1
  SetVram16(kMap, 1);
  SetIo(d::kBg0Cnt, static_cast<u16>(kScreenBase << 8));
  SetIo(d::kDispCnt, d::kDispCntBg0);
  for (int frame = 0; frame < 3; ++frame) Render(0);
  EXPECT_TRUE(RowIs(0, 0, 8, kRed));
  FillTile4(32, 2);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 8, kGreen));
  EXPECT_TRUE(RowIs(0, 8, 240, kBackdrop));
  SetIo(d::kBg0HOfs, 4);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 4, kGreen));
  EXPECT_TRUE(RowIs(0, 4, 240, kBackdrop));
}

// A kept text line follows changes to every block of VRAM it reads: the
// second and third map blocks of large maps and tiles past the first
// character block, while stores elsewhere in VRAM leave it kept.
TEST_F(RenderCacheTest, KeptBackgroundLinesFollowEveryBlockTheyRead) {
  constexpr u32 kScreenBase = 28;
  constexpr u32 kMap = kScreenBase * 0x800;
  constexpr u16 kWide = 1u << 14, kTall = 1u << 15;
  struct Case {
    const char* name;
    u16 size;
    u16 hofs, vofs;
    u32 entryAt;  // the map entry shown at the line's first pixel
    u16 tile;     // the tile it shows, whose pixels change
  };
  const Case cases[] = {
      {"second block of a wide map", kWide, 256, 0, kMap + 0x800, 1},
      {"second block of a tall map", kTall, 0, 256, kMap + 0x800, 1},
      {"last block of a large map", kWide | kTall, 256, 256, kMap + 3 * 0x800, 1},
      {"tile in the second character block", 0, 0, 0, kMap, 600},
  };
  SetBgColour(1, kRed);
  SetBgColour(2, kGreen);
  // A colour no pixel shows changes every frame, so that the row is drawn
  // again each time and its background line comes from the line cache.
  u16 unused = 0;
  auto frame = [&] {
    SetBgColour(200, ++unused);
    Render(0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4 * 0x800; i += 2) SetVram16(kMap + i, 0);
    FillTile4(32 * c.tile, 1);
    SetVram16(c.entryAt, c.tile);
    SetIo(d::kBg0Cnt, static_cast<u16>(kScreenBase << 8 | c.size));
    SetIo(d::kBg0HOfs, c.hofs);
    SetIo(d::kBg0HOfs + 2, c.vofs);
    SetIo(d::kDispCnt, d::kDispCntBg0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(RowIs(0, 0, 8, kRed));
    SetVram8(0x12000, 0x55);  // elsewhere: object tiles
    frame();
    frame();
    EXPECT_TRUE(RowIs(0, 0, 8, kRed));
    FillTile4(32 * c.tile, 2);
    frame();
    EXPECT_TRUE(RowIs(0, 0, 8, kGreen));
    FillTile4(32 * c.tile, 1);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(RowIs(0, 0, 8, kRed));
    SetVram16(c.entryAt, 0);  // the map entry alone
    frame();
    EXPECT_TRUE(RowIs(0, 0, 8, kBackdrop));
  }
}

// A row is drawn again only when what it is drawn from changed: stores that
// leave a memory as it was keep it, and every real change shows, also one
// undone within a frame after a row was drawn from it.
TEST_F(RenderCacheTest, RowsAreDrawnAgainOnlyWhenTheirInputsChanged) {
  constexpr u32 kScreenBase = 31;
  constexpr u32 kMap = kScreenBase * 0x800;
  constexpr u32 kMarker = 0x12345678;  // never a drawn pixel (alpha is 255)
  SetBgColour(1, kRed);
  SetBgColour(2, kGreen);
  FillTile4(32, 1);
  for (u32 i = 0; i < 2; ++i) SetVram16(kMap + 64 * i, 1);  // map rows 0 and 1
  SetIo(d::kBg0Cnt, static_cast<u16>(kScreenBase << 8));
  SetIo(d::kDispCnt, d::kDispCntBg0 | d::kDispCntObj | d::kDispCntObj1D);
  auto frame = [&] { Render(0), Render(8); };
  frame();
  u32* row0 = bus.Video().frameBuffer.data();
  auto kept = [&] {
    row0[0] = kMarker;
    frame();
    return row0[0] == kMarker;
  };
  EXPECT_TRUE(kept());
  SetVram16(kMap, 1);  // the same bytes again
  SetBgColour(1, kRed);
  SetObj(127, 0, 0, 0);
  SetObj(127, 0x0200, 0, 0);  // back to as it was
  EXPECT_TRUE(kept());
  SetIo(d::kBg0HOfs, 1);
  EXPECT_FALSE(kept());
  SetIo(d::kBg0HOfs, 0);
  EXPECT_FALSE(kept());
  SetBgColour(1, kBlue);
  EXPECT_FALSE(kept());
  EXPECT_TRUE(RowIs(0, 0, 8, kBlue));
  SetBgColour(1, kRed);
  frame();
  // The frame buffer written by other means (a rewind's picture), then forgotten.
  row0[0] = kMarker;
  ForgetDrawnRows(bus);
  frame();
  EXPECT_TRUE(RowIs(0, 0, 8, kRed));

  // Line 8 drawn from tiles changed after line 0 of its frame (VRAM was
  // compared there already), then changed back before the next frame.
  SetVram16(kMap, 1);
  Render(0);
  FillTile4(32, 2);
  Render(8);
  EXPECT_TRUE(RowIs(8, 0, 8, kGreen));
  FillTile4(32, 1);
  frame();
  EXPECT_TRUE(RowIs(8, 0, 8, kRed));
  EXPECT_TRUE(RowIs(0, 0, 8, kRed));
}

}  // namespace
}  // namespace gba::test
