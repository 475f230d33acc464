#include "converter/driver/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/bundle_format.h"
#include "common/memory_timing.h"
#include "tests/runtime/worked_example.h"
#include "tests/support/rom_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::uint8_t> kFakeRuntime = {'M', 'Z', 1, 2, 3, 4, 5, 6};
const std::vector<std::uint8_t> kFakeLinuxRuntime = {0x7F, 'E', 'L', 'F', 9, 8, 7, 6, 5, 4};

const char kUsage[] =
    "====================================================================\n"
    "  recomp-velmora - Self-Contained GBA -> x86_64 Recompiler\n"
    "====================================================================\n"
    "Usage:\n"
    "  recomp-velmora <path_to_rom.gba> [options]\n"
    "\n"
    "Options:\n"
    "  -o, --output <exe>     Output standalone Windows x86_64 .exe path\n"
    "  --target <system>      windows (default) or linux: the system the program runs on\n"
    "  --max-funcs <N>        Maximum statically recompiled functions (default: 4000)\n"
    "  --emit-cpp <dir>       (Optional) Also export readable C++ translation units\n"
    "  --save-type <kind>     Save chip: auto (default: from the ROM's save library ID), none,\n"
    "                         sram, flash64, flash128, eeprom512, eeprom8k\n"
    "  --baseline-codegen     Translate with the baseline tier (every flag, shift and access through helpers)\n"
    "  -h, --help             Show this help message\n"
    "\n"
    "No external compiler, SDK, or headers required!\n";

// Each test runs in a private folder that is also the current directory and
// the system's temporary directory.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlm_pipeline_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path("/");
    fs::remove_all(dir_);
  }

  int Run(std::vector<std::string> args) {
    out_.str({});
    err_.str({});
    return RunConverter(args, {.windowsImage = kFakeRuntime, .linuxImage = kFakeLinuxRuntime}, out_, err_);
  }

  fs::path WriteRom(const std::string& name, const testing::RomFixture& rom) {
    rom.WriteTo(dir_ / name);
    return dir_ / name;
  }

  static testing::RomFixture LoopRom() {
    // Entry point: b . (an ARM branch to itself), so discovery finds one function.
    return std::move(testing::RomFixture(256).Title("LOOPGAME").GameCode("LOOP").MakerCode("VM").Word(0, 0xEAFFFFFE));
  }

  std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(PipelineTest, UsageAndArgumentErrors) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(out_.str(), kUsage);
  EXPECT_EQ(err_.str(), "");

  const fs::path rom = WriteRom("game.gba", LoopRom());
  EXPECT_EQ(Run({rom.string(), "-h"}), 0);
  EXPECT_EQ(out_.str(), kUsage);
  EXPECT_FALSE(fs::exists(dir_ / "game.exe"));

  EXPECT_EQ(Run({"--help", "whatever"}), 0);
  EXPECT_EQ(out_.str(), kUsage);

  EXPECT_EQ(Run({"-o"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] No .gba ROM file specified.\n");
  EXPECT_EQ(out_.str(), kUsage);

  EXPECT_EQ(Run({"--unknown", ""}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] No .gba ROM file specified.\n");
}

TEST_F(PipelineTest, MissingRomPrintsNoBanner) {
  EXPECT_EQ(Run({"absent.gba"}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "[ERROR] ROM file not found: absent.gba\n");
}

TEST_F(PipelineTest, RomReadFailures) {
  WriteRom("small.gba", testing::RomFixture(191));
  EXPECT_EQ(Run({"small.gba"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] File is too small to be a valid GBA ROM.\n");
  EXPECT_THAT(out_.str(), HasSubstr("[1/3] Reading GBA ROM: small.gba\n"));

  fs::create_directory(dir_ / "folder.gba");
  EXPECT_EQ(Run({"folder.gba"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] Could not open ROM file.\n");

  WriteRom("header.gba", testing::RomFixture(192));
  EXPECT_EQ(Run({"header.gba"}), 0) << err_.str();
}

TEST_F(PipelineTest, SuccessfulConversionPrintsEveryStage) {
  const fs::path rom = WriteRom("loop.gba", LoopRom());
  ASSERT_EQ(Run({rom.string(), "-o", "out.exe"}), 0) << err_.str();
  const std::string out = out_.str();
  EXPECT_THAT(out, StartsWith("====================================================================\n"
                              "  recomp-velmora - Self-Contained GBA -> x86_64 Recompiler\n"
                              "====================================================================\n"
                              "[1/3] Reading GBA ROM: loop.gba\n"
                              "      Title    : LOOPGAME\n"
                              "      GameCode : LOOP (Maker: VM)\n"
                              "      Size     : 0 MB (256 bytes)\n"
                              "      Header OK: Yes (0x96)\n"
                              "      Save     : SRAM 64 KB (no save ID found)\n"
                              "[2/3] Analyzing & compiling ARM/Thumb -> native x86_64 machine code (max 4000 funcs)...\n"
                              "      Compiled 1 functions (1 ARM, 0 Thumb)\n"
                              "      Translated 1 ARM/Thumb instructions -> "));
  EXPECT_THAT(out, HasSubstr(" KB native x86_64 code\n[3/3] Building standalone Windows x86_64 executable: out.exe\n"
                             "====================================================================\n"
                             "  RECOMPILATION SUCCEEDED! ("));
  EXPECT_THAT(out, HasSubstr("s)\n  Executable: out.exe\n"
                             "  Tip: Press F10 in-game to open the Dear ImGui config menu!\n"
                             "====================================================================\n"));
  EXPECT_EQ(err_.str(), "");

  const std::vector<std::uint8_t> exe = ReadFile(dir_ / "out.exe");
  ASSERT_GT(exe.size(), kFakeRuntime.size());
  EXPECT_TRUE(std::equal(kFakeRuntime.begin(), kFakeRuntime.end(), exe.begin()));
  // The temporary copy and its private folder are gone.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(PipelineTest, NonNumericMaxFuncsWritesAnEmptyTable) {
  WriteRom("loop.gba", LoopRom());
  ASSERT_EQ(Run({"loop.gba", "--max-funcs", "many", "-o", "x.exe"}), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("(max 0 funcs)"));
  EXPECT_THAT(out_.str(), HasSubstr("Compiled 0 functions (0 ARM, 0 Thumb)\n"
                                    "      Translated 0 ARM/Thumb instructions -> 0 KB native x86_64 code\n"));
  const std::vector<std::uint8_t> exe = ReadFile(dir_ / "x.exe");
  ASSERT_EQ(exe.size(), kFakeRuntime.size() + 212 + 256 + 24);
  gba::bundle::BundleHeader header;
  ASSERT_TRUE(gba::bundle::DecodeHeader(&exe[kFakeRuntime.size()], header));
  EXPECT_EQ(header.functionCount, 0u);
  EXPECT_EQ(header.codeSize, 0u);
}

// The worked example of the baseline tier: ADD r0, r1, #0; BX lr as a Thumb
// function at 0x08000100, reached through a BL from a pushing Thumb function
// the prologue scan finds; the entry point is b . in ARM.
testing::RomFixture WorkedExampleRom() {
  return std::move(testing::RomFixture(0x400)
                       .Word(0, 0xEAFFFFFE)
                       .Half(0x100, 0x1C08)
                       .Half(0x102, 0x4770)
                       .Half(0x200, 0xB500)   // push {lr}
                       .Half(0x202, 0xF7FF)   // bl 0x08000100
                       .Half(0x204, 0xFF7D)
                       .Half(0x206, 0xBD00));  // pop {pc}
}

// With --baseline-codegen the written bundle holds the worked example's 138
// bytes at its function's code offset and records the flat time model; the
// default conversion records the hardware's.
TEST_F(PipelineTest, BaselineBundleHoldsTheWorkedExampleByteForByte) {
  WriteRom("worked.gba", WorkedExampleRom());
  for (const bool baseline : {true, false}) {
    std::vector<std::string> args = {"worked.gba", "-o", "worked.exe"};
    if (baseline) args.push_back("--baseline-codegen");
    ASSERT_EQ(Run(args), 0) << err_.str();
    const std::vector<std::uint8_t> exe = ReadFile(dir_ / "worked.exe");
    const std::size_t headerAt = kFakeRuntime.size();
    gba::bundle::BundleHeader header;
    ASSERT_TRUE(gba::bundle::DecodeHeader(&exe[headerAt], header));
    EXPECT_EQ(header.timeModel,
              static_cast<std::uint32_t>(baseline ? gba::timing::TimeModel::kFlat : gba::timing::TimeModel::kHardware));
    if (!baseline) continue;
    const std::size_t tableAt = headerAt + gba::bundle::kHeaderSize;
    const std::size_t codeAt = tableAt + gba::bundle::kTableEntrySize * header.functionCount;
    const gba::bundle::FunctionTableEntry* found = nullptr;
    std::vector<gba::bundle::FunctionTableEntry> entries;
    for (std::uint32_t i = 0; i < header.functionCount; ++i) {
      entries.push_back(gba::bundle::DecodeEntry(&exe[tableAt + gba::bundle::kTableEntrySize * i]));
    }
    for (const auto& e : entries) {
      if (e.startAddr == velmora_test::kFunctionStart && e.isThumb == 1) found = &e;
    }
    ASSERT_NE(found, nullptr) << "no Thumb function at 0x08000100";
    EXPECT_EQ(found->endAddr, velmora_test::kFunctionStart + 2);
    const std::size_t at = codeAt + found->codeOffset;
    ASSERT_LE(at + velmora_test::kAddThenReturn.size(), codeAt + header.codeSize);
    EXPECT_EQ(std::vector<std::uint8_t>(exe.begin() + at, exe.begin() + at + 138), velmora_test::kAddThenReturn);
  }
}

TEST_F(PipelineTest, DefaultOutputIsTheStemInTheCurrentDirectory) {
  fs::create_directory(dir_ / "roms");
  WriteRom("roms/my.game.v1.gba", LoopRom());
  WriteRom("second.gba", LoopRom());
  ASSERT_EQ(Run({"roms/my.game.v1.gba", "second.gba"}), 0) << err_.str();
  EXPECT_TRUE(fs::exists(dir_ / "my.game.v1.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "second.exe"));
  EXPECT_THAT(out_.str(), HasSubstr("[1/3] Reading GBA ROM: my.game.v1.gba\n"));
  EXPECT_THAT(out_.str(), HasSubstr("  Executable: " + (dir_ / "my.game.v1.exe").string() + "\n"));
}

TEST_F(PipelineTest, LinuxTargetWritesTheLinuxRuntimeAndARunnableFileWithoutExtension) {
  WriteRom("game.gba", LoopRom());
  ASSERT_EQ(Run({"game.gba", "--target", "linux"}), 0) << err_.str();
  EXPECT_FALSE(fs::exists(dir_ / "game.exe"));
  const std::vector<std::uint8_t> exe = ReadFile(dir_ / "game");
  ASSERT_GT(exe.size(), kFakeLinuxRuntime.size());
  EXPECT_TRUE(std::equal(kFakeLinuxRuntime.begin(), kFakeLinuxRuntime.end(), exe.begin()));
  EXPECT_NE(fs::status(dir_ / "game").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_THAT(out_.str(), HasSubstr("[3/3] Building standalone Linux x86_64 executable: " + (dir_ / "game").string()));

  // The bundle after the runtime is the same for both targets; the later --target wins.
  ASSERT_EQ(Run({"game.gba", "--target", "linux", "--target", "windows"}), 0) << err_.str();
  const std::vector<std::uint8_t> windows = ReadFile(dir_ / "game.exe");
  EXPECT_EQ(fs::status(dir_ / "game.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  ASSERT_EQ(windows.size() - kFakeRuntime.size(), exe.size() - kFakeLinuxRuntime.size());
  // Only the trailer differs: it records where the bundle starts.
  const std::size_t trailer = gba::bundle::kTrailerSize;
  EXPECT_TRUE(std::equal(windows.begin() + kFakeRuntime.size(), windows.end() - trailer,
                         exe.begin() + kFakeLinuxRuntime.size()));
}

TEST_F(PipelineTest, UnknownTargetIsReportedBeforeAnythingIsRead) {
  EXPECT_EQ(Run({"missing.gba", "--target", "macos"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] Unknown target: macos (use windows or linux).\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({"--target", "Linux"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] Unknown target: Linux (use windows or linux).\n");
}

TEST_F(PipelineTest, OptionValuesAreTakenVerbatimAndLaterOnesWin) {
  WriteRom("loop.gba", LoopRom());
  ASSERT_EQ(Run({"-o", "first.exe", "loop.gba", "--output", "-dash.exe", "--max-funcs", " 7x"}), 0) << err_.str();
  EXPECT_TRUE(fs::exists(dir_ / "-dash.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "first.exe"));
  EXPECT_THAT(out_.str(), HasSubstr("(max 7 funcs)"));
}

// The save chip: detected from the first ID string, or named by
// --save-type; the summary says which and the bundle records it.
TEST_F(PipelineTest, SaveChipIsDetectedOrChosenAndRecorded) {
  struct Case {
    std::vector<std::string> options;
    const char* summary;
    gba::SaveKind kind;
  };
  const Case cases[] = {
      {{}, "FLASH 128 KB (detected)", gba::SaveKind::kFlash128},
      {{"--save-type", "auto"}, "FLASH 128 KB (detected)", gba::SaveKind::kFlash128},
      {{"--save-type", "eeprom512"}, "EEPROM 512 B (--save-type)", gba::SaveKind::kEeprom512},
      {{"--save-type", "sram", "--save-type", "none"}, "none (--save-type)", gba::SaveKind::kNone},
  };
  testing::RomFixture rom = LoopRom();
  auto put = [&rom](std::size_t at, std::string_view text) {
    for (char ch : text) rom.Byte(at++, static_cast<std::uint8_t>(ch));
  };
  put(0xC0, "FLASH1M_V103");  // after the header; the first ID string wins
  put(0xE0, "SRAM_V113");
  WriteRom("saves.gba", rom);
  for (const Case& c : cases) {
    std::vector<std::string> args{"saves.gba", "-o", "saves.exe"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args), 0) << err_.str();
    EXPECT_THAT(out_.str(), HasSubstr("      Header OK: Yes (0x96)\n      Save     : " + std::string(c.summary) + "\n"));
    const std::vector<std::uint8_t> exe = ReadFile(dir_ / "saves.exe");
    gba::bundle::BundleHeader header;
    ASSERT_TRUE(gba::bundle::DecodeHeader(&exe[kFakeRuntime.size()], header));
    EXPECT_EQ(header.saveKind, static_cast<std::uint32_t>(c.kind)) << c.summary;
  }
}

TEST_F(PipelineTest, UnknownSaveTypeIsAnErrorWithTheUsage) {
  WriteRom("loop.gba", LoopRom());
  EXPECT_EQ(Run({"loop.gba", "--save-type", "flash256", "-o", "x.exe"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] Unknown save type: flash256\n");
  EXPECT_EQ(out_.str(), kUsage);
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));

  EXPECT_EQ(Run({"loop.gba", "--save-type", "FLASH64", "--help"}), 0) << "help wins";
  EXPECT_EQ(err_.str(), "");
}

TEST_F(PipelineTest, WrongFixedByteIsOnlyAWarning) {
  WriteRom("warn.gba", LoopRom().Byte(0xB2, 0x00));
  ASSERT_EQ(Run({"warn.gba"}), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("      Header OK: Warning: byte 0xB2 != 0x96\n"));
}

TEST_F(PipelineTest, FailedOutputKeepsWhatWasThere) {
  WriteRom("loop.gba", LoopRom());
  // The output's folder does not exist: nothing can be created.
  EXPECT_EQ(Run({"loop.gba", "-o", "missing/out.exe"}), 1);
  EXPECT_EQ(err_.str(), "[ERROR] Failed to create output executable (is it currently running?): missing/out.exe\n");

  // Something that cannot be replaced stays whole, and no partial file is left.
  fs::create_directories(dir_ / "busy.exe" / "inside");
  EXPECT_EQ(Run({"loop.gba", "-o", "busy.exe"}), 1);
  EXPECT_THAT(err_.str(), StartsWith("[ERROR] Failed to create output executable"));
  EXPECT_TRUE(fs::exists(dir_ / "busy.exe" / "inside"));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(PipelineTest, RewritingALargerFileLeavesNoTrace) {
  WriteRom("loop.gba", LoopRom());
  std::ofstream(dir_ / "out.exe", std::ios::binary) << std::string(100000, 'x');
  ASSERT_EQ(Run({"loop.gba", "-o", "out.exe"}), 0) << err_.str();
  const std::vector<std::uint8_t> exe = ReadFile(dir_ / "out.exe");
  gba::bundle::BundleTrailer trailer;
  ASSERT_TRUE(gba::bundle::DecodeTrailer(&exe[exe.size() - 24], trailer));
  EXPECT_EQ(trailer.bundleOffset + trailer.bundleLength, exe.size());
}

TEST(ParseUnsigned32, BehavesLikeTheCRuntimeConversion) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {
      {"12", 12},           {" \t7x", 7},          {"abc", 0},       {"", 0},
      {"-1", 0xFFFFFFFFu},  {"-5", 0xFFFFFFFBu},   {"+9", 9},        {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu}, {"0x10", 0}, {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUnsigned32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace velmora
