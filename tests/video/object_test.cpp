// Objects: tile formats and mappings, flips, positions at the screen edges,
// priorities among objects and against backgrounds, disabled entries,
// affine and double-size entries, and the bitmap-mode tile limit.
#include <gtest/gtest.h>

#include "tests/video/video_fixture.h"

namespace gba::test {
namespace {

constexpr u32 kObjTiles = 0x10000;
constexpr u16 kAttr0Square = 0x0000, kAttr0Wide = 0x4000, kAttr0Tall = 0x8000;
constexpr u16 kAttr0Colour8 = 1u << 13;
constexpr u16 kAttr0Affine = 1u << 8, kAttr0Double = 3u << 8, kAttr0Disabled = 2u << 8;
constexpr u16 kAttr0Semi = 1u << 10, kAttr0ObjWindow = 2u << 10;
constexpr u16 kAttr1HFlip = 1u << 12, kAttr1VFlip = 1u << 13;
constexpr u16 Size(u16 s) { return static_cast<u16>(s << 14); }
constexpr u16 Prio(u16 p) { return static_cast<u16>(p << 10); }

class ObjectTest : public VideoFixture {
 protected:
  ObjectTest() {
    HideAllObjects();
    SetObjColour(1, kRed);
    SetObjColour(2, kGreen);
    SetObjColour(3, kBlue);
    SetIo(d::kDispCnt, d::kDispCntObj | d::kDispCntObj1D);
  }
  void FillObjTile4(u32 tile, u8 nibble) { FillTile4(kObjTiles + tile * 32, nibble); }
  void FillObjTile8(u32 tile, u8 index) { FillTile8(kObjTiles + tile * 32, index); }
};

TEST_F(ObjectTest, FourBitObjectUsesItsPaletteBankOnItsLinesOnly) {
  SetTile4(kObjTiles + 32, {"01000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
                            "00000001"});
  SetObjColour(0x31, kWhite);
  SetObj(0, 5, 10, 0x3001);  // y 5, x 10, tile 1, bank 3
  Render(4);
  Render(5);
  Render(12);
  Render(13);
  EXPECT_TRUE(RowIs(4, 0, 240, kBackdrop));
  EXPECT_EQ(Pixel(10, 5), Rgb(kBackdrop));
  EXPECT_EQ(Pixel(11, 5), Rgb(kWhite));
  EXPECT_EQ(Pixel(17, 12), Rgb(kWhite));
  EXPECT_TRUE(RowIs(13, 0, 240, kBackdrop));
}

struct FlipCase {
  u16 flipBits;
  int x, y;  // where texel (1, 2) of the 16x8 object lands
};

TEST_F(ObjectTest, FlipsMirrorAcrossTheWholeObject) {
  SetTile4(kObjTiles, {"00000000", "00000000", "01000000", "00000000", "00000000", "00000000", "00000000",
                       "00000000"});
  const FlipCase cases[] = {{0, 1, 2}, {kAttr1HFlip, 14, 2}, {kAttr1VFlip, 1, 5}, {kAttr1HFlip | kAttr1VFlip, 14, 5}};
  for (const FlipCase& c : cases) {
    SetObj(0, kAttr0Wide, c.flipBits, 0);  // 16x8 at (0, 0), tiles 0 and 1
    for (int y = 0; y < 8; ++y) {
      Render(y);
      for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(Pixel(x, y), Rgb(x == c.x && y == c.y ? kRed : kBackdrop)) << c.flipBits << " " << x << "," << y;
      }
    }
  }
}

struct MappingCase {
  bool colour8;
  bool oneD;
  u32 lowerLeftTile;  // the tile seen at the object's second tile row
};

TEST_F(ObjectTest, OneAndTwoDimensionalMappingOfTheSecondTileRow) {
  const MappingCase cases[] = {
      {false, true, 4 + 2}, {false, false, 4 + 32}, {true, true, 4 + 4}, {true, false, 4 + 32}};
  for (const MappingCase& c : cases) {
    for (u32 t = 0; t < 64; ++t) {
      if (c.colour8) {
        FillObjTile8(t, 1);
      } else {
        FillObjTile4(t, 1);
      }
    }
    if (c.colour8) {
      FillObjTile8(c.lowerLeftTile, 2);
    } else {
      FillObjTile4(c.lowerLeftTile, 2);
    }
    SetIo(d::kDispCnt, c.oneD ? (d::kDispCntObj | d::kDispCntObj1D) : d::kDispCntObj);
    SetObj(0, c.colour8 ? kAttr0Colour8 : 0, Size(1), 4);  // 16x16 at (0, 0), tile 4
    Render(8);
    EXPECT_TRUE(RowIs(8, 0, 8, kGreen)) << c.colour8 << " " << c.oneD;
    EXPECT_TRUE(RowIs(8, 8, 16, kRed)) << c.colour8 << " " << c.oneD;
  }
}

// Tile units 4-5 red, 6-7 green: an 8x8 256-colour entry at odd tile 5
// reads units 5-6 in 1D mapping (red rows 0-3, green rows 4-7); in 2D
// mapping bit 0 is ignored and it reads tile 4.
TEST_F(ObjectTest, OddTileOfA256ColourEntryIsKeptIn1DAndIgnoredIn2D) {
  FillObjTile8(4, 1);
  FillObjTile8(6, 2);
  const struct {
    bool oneD;
    u16 lowerRowsColour;
  } cases[] = {{true, kGreen}, {false, kRed}};
  for (const auto& c : cases) {
    SetIo(d::kDispCnt, c.oneD ? (d::kDispCntObj | d::kDispCntObj1D) : d::kDispCntObj);
    SetObj(0, kAttr0Colour8, 0, 5);
    Render(3);
    Render(4);
    EXPECT_TRUE(RowIs(3, 0, 8, kRed)) << c.oneD;
    EXPECT_TRUE(RowIs(4, 0, 8, c.lowerRowsColour)) << c.oneD;
  }
}

TEST_F(ObjectTest, NineBitXAboveTheScreenStartsLeftOfTheEdge) {
  for (u32 t = 0; t < 4; ++t) FillObjTile4(t, static_cast<u8>(1 + (t & 1)));  // red, green, red, green
  SetObj(0, 20 | kAttr0Wide, 500 | Size(1), 0);  // 32x8 at x = -12
  Render(20);
  EXPECT_TRUE(RowIs(20, 0, 4, kGreen));  // texels 12-15
  EXPECT_TRUE(RowIs(20, 4, 12, kRed));   // texels 16-23
  EXPECT_TRUE(RowIs(20, 12, 20, kGreen));
  EXPECT_TRUE(RowIs(20, 20, 240, kBackdrop));
}

TEST_F(ObjectTest, YAbove159WrapsToTheTopAndTheRightEdgeClips) {
  FillObjTile4(0, 1);
  SetObj(0, 250, 236, 0);  // 8x8 at (236, -6): lines 0-1, columns 236-239
  Render(1);
  Render(2);
  EXPECT_TRUE(RowIs(1, 236, 240, kRed));
  EXPECT_TRUE(RowIs(1, 0, 236, kBackdrop));
  EXPECT_TRUE(RowIs(2, 0, 240, kBackdrop));
}

TEST_F(ObjectTest, LowerOamNumberWinsOnEqualPriorityLowerPriorityNumberOtherwise) {
  FillObjTile4(1, 1);
  FillObjTile4(2, 2);
  SetObj(3, 0, 0, 1 | Prio(2));
  SetObj(7, 0, 4, 2 | Prio(2));
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 8, kRed));
  EXPECT_TRUE(RowIs(0, 8, 12, kGreen));
  SetObj(7, 0, 4, 2 | Prio(1));
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 4, kRed));
  EXPECT_TRUE(RowIs(0, 4, 12, kGreen));
}

TEST_F(ObjectTest, TransparentTexelsOfTheFrontObjectShowTheOneBehind) {
  SetTile4(kObjTiles + 32, {"10101010", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
                            "00000000"});
  FillObjTile4(2, 2);
  SetObj(0, 0, 0, 1);
  SetObj(1, 0, 0, 2 | Prio(3));
  Render(0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 0), Rgb(x % 2 == 0 ? kRed : kGreen)) << x;
}

struct BgPriorityCase {
  u16 bgPriority;
  u16 objPriority;
  u16 expected;
};

TEST_F(ObjectTest, ObjectsGoBeforeBackgroundsOfTheSamePriority) {
  const BgPriorityCase cases[] = {{0, 1, kBlue}, {1, 1, kRed}, {2, 1, kRed}, {3, 3, kRed}, {2, 3, kBlue}};
  FillTile4(32, 3);
  SetBgColour(3, kBlue);
  for (u32 i = 0; i < 0x800; i += 2) SetVram16(0x4000 + i, 1);
  FillObjTile4(0, 1);
  SetIo(d::kDispCnt, d::kDispCntObj | d::kDispCntBg0);
  for (const BgPriorityCase& c : cases) {
    SetIo(d::kBg0Cnt, static_cast<u16>(8 << 8 | c.bgPriority));
    SetObj(0, 0, 0, Prio(c.objPriority));
    Render(0);
    EXPECT_EQ(Pixel(0, 0), Rgb(c.expected)) << c.bgPriority << " " << c.objPriority;
    EXPECT_EQ(Pixel(8, 0), Rgb(kBlue));
  }
}

TEST_F(ObjectTest, DisabledEntriesAndTheFourthShapeAreSkipped) {
  FillObjTile4(0, 1);
  SetObj(0, kAttr0Disabled, 0, 0);
  SetObj(1, 0xC000, 20, 0);  // shape 3
  SetObj(2, 0, 40, 0);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 40, kBackdrop));
  EXPECT_TRUE(RowIs(0, 40, 48, kRed));
}

TEST_F(ObjectTest, DoubleSizeIdentityCentresTheObjectInItsBox) {
  FillObjTile4(0, 1);
  SetObjMatrix(5, 256, 0, 0, 256);
  SetObj(0, 20 | kAttr0Double, 30 | 5 << 9, 0);  // matrix group 5
  Render(23);
  Render(24);
  Render(31);
  Render(32);
  EXPECT_TRUE(RowIs(23, 0, 240, kBackdrop));
  EXPECT_TRUE(RowIs(24, 30, 34, kBackdrop));
  EXPECT_TRUE(RowIs(24, 34, 42, kRed));
  EXPECT_TRUE(RowIs(24, 42, 240, kBackdrop));
  EXPECT_TRUE(RowIs(31, 34, 42, kRed));
  EXPECT_TRUE(RowIs(32, 0, 240, kBackdrop));
}

TEST_F(ObjectTest, AffineMatrixScalesAndMirrorsTexels) {
  SetTile4(kObjTiles, {"12222223", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
                       "00000000"});
  SetObjMatrix(0, 128, 0, 0, 256);  // half a texel per pixel: twice as wide
  SetObj(0, kAttr0Double, 0, 0);    // box 16x16, texel row 0 on line 4
  Render(4);
  EXPECT_TRUE(RowIs(4, 0, 2, kRed));
  EXPECT_TRUE(RowIs(4, 2, 14, kGreen));
  EXPECT_TRUE(RowIs(4, 14, 16, kBlue));
  SetObjMatrix(0, -256, 0, 0, 256);  // mirrored, without double size: box 8x8, row 0 on line 0
  SetObj(0, kAttr0Affine, 0, 0);
  Render(0);
  EXPECT_EQ(Pixel(0, 0), Rgb(kBackdrop));  // cx = -4 samples texel 8: outside
  EXPECT_EQ(Pixel(1, 0), Rgb(kBlue));
  EXPECT_TRUE(RowIs(0, 2, 8, kGreen));
}

TEST_F(ObjectTest, BitmapModesDrawOnlyTilesFrom512) {
  FillObjTile4(511, 1);
  FillObjTile4(512, 2);
  SetObj(0, 0, 0, 511);
  SetObj(1, 0, 8, 512);
  for (u16 mode : {3, 4, 5, 6}) {
    SetIo(d::kDispCnt, mode | d::kDispCntObj);
    Render(0);
    EXPECT_TRUE(RowIs(0, 0, 8, kBackdrop)) << mode;
    EXPECT_TRUE(RowIs(0, 8, 16, kGreen)) << mode;
  }
  SetIo(d::kDispCnt, d::kDispCntObj);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 8, kRed));
}

TEST_F(ObjectTest, ObjectWindowEntriesDrawNothingAndObjectsNeedTheirEnableBit) {
  FillObjTile4(0, 1);
  SetObj(0, kAttr0ObjWindow, 0, 0);
  SetObj(1, 0, 16, 0);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 16, kBackdrop));
  EXPECT_TRUE(RowIs(0, 16, 24, kRed));
  SetIo(d::kDispCnt, 0);
  Render(0);
  EXPECT_TRUE(RowIs(0, 0, 240, kBackdrop));
}

TEST_F(ObjectTest, ShapesAndSizesGiveTheirBoxes) {
  const struct {
    u16 shape, size;
    int width, height;
  } cases[] = {{kAttr0Square, 0, 8, 8},   {kAttr0Square, 3, 64, 64}, {kAttr0Wide, 0, 16, 8},
               {kAttr0Wide, 3, 64, 32},   {kAttr0Tall, 1, 8, 32},    {kAttr0Tall, 2, 16, 32},
               {kAttr0Tall, 3, 32, 64},   {kAttr0Wide, 2, 32, 16}};
  for (u32 t = 0; t < 1024; ++t) FillObjTile4(t, 1);
  for (const auto& c : cases) {
    SetObj(0, c.shape | 10, Size(c.size) | 20, 0);
    Render(10 + c.height - 1);
    Render(10 + c.height);
    EXPECT_TRUE(RowIs(10 + c.height - 1, 20, 20 + c.width, kRed)) << c.width << "x" << c.height;
    EXPECT_EQ(Pixel(20 + c.width, 10 + c.height - 1), Rgb(kBackdrop)) << c.width << "x" << c.height;
    EXPECT_TRUE(RowIs(10 + c.height, 0, 240, kBackdrop)) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace gba::test
