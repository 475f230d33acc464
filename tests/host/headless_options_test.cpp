#include "runtime/host/app/headless_options.h"

#include <gtest/gtest.h>

namespace gba {
namespace {

RuntimeOptions Parse(std::vector<std::string> args) { return ParseRuntimeOptions({args.begin(), args.end()}); }

TEST(RuntimeOptions, HeadlessCountAndDumps) {
  const struct {
    std::vector<std::string> args;
    int frames;
    std::string ppm;
    bool noRecomp;
    std::string wav;
  } cases[] = {
      {{}, 0, "", false, ""},
      {{"--headless-frames", "600", "--dump-ppm", "a.ppm"}, 600, "a.ppm", false, ""},
      {{"--headless-frames", "0"}, 0, "", false, ""},
      {{"--headless-frames", "-3"}, -3, "", false, ""},
      {{"--headless-frames", "abc"}, 0, "", false, ""},
      {{"--headless-frames", " 12x"}, 12, "", false, ""},
      {{"--headless-frames", "5", "--headless-frames", "7"}, 7, "", false, ""},
      {{"--dump-ppm", "a.ppm", "--headless-frames"}, 0, "a.ppm", false, ""},  // last option ignored
      {{"--headless-frames", "9", "--dump-ppm"}, 9, "", false, ""},
      {{"--no-recomp", "--headless-frames", "2", "--dump-wav", "s.wav"}, 2, "", true, "s.wav"},
      {{"--dump-ppm", "--no-recomp"}, 0, "--no-recomp", false, ""},  // the value is taken as it is
      {{"--unknown", "--headless-frames", "1"}, 1, "", false, ""},
  };
  for (const auto& c : cases) {
    const RuntimeOptions o = Parse(c.args);
    EXPECT_EQ(o.headlessFrames, c.frames) << testing::PrintToString(c.args);
    EXPECT_EQ(o.dumpPpm.string(), c.ppm) << testing::PrintToString(c.args);
    EXPECT_EQ(o.noRecomp, c.noRecomp) << testing::PrintToString(c.args);
    EXPECT_EQ(o.dumpWav.string(), c.wav) << testing::PrintToString(c.args);
    EXPECT_EQ(o.error, "");
  }
}

TEST(RuntimeOptions, WriteFilesTestHook) {
  EXPECT_EQ(Parse({}).writeFilesRepeat, 0);
  EXPECT_EQ(Parse({"--headless-frames", "1", "--write-files", "40"}).writeFilesRepeat, 40);
  EXPECT_EQ(Parse({"--write-files", "x"}).writeFilesRepeat, 0);
  EXPECT_EQ(Parse({"--write-files", "3", "--headless-frames", "2"}).headlessFrames, 2);
}

TEST(RuntimeOptions, PacingReportOfAnInteractiveRun) {
  EXPECT_TRUE(Parse({}).pacingReport.empty());
  EXPECT_EQ(Parse({"--pacing-report", "p.txt"}).pacingReport.string(), "p.txt");
  EXPECT_EQ(Parse({"--pacing-report", "p.txt", "--headless-frames", "3"}).headlessFrames, 3);
  EXPECT_TRUE(Parse({"--pacing-report"}).pacingReport.empty());  // last option ignored
}

TEST(RuntimeOptions, AtoiReading) {
  EXPECT_EQ(ParseDecimalLikeAtoi("99999999999"), 2147483647);
  EXPECT_EQ(ParseDecimalLikeAtoi("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(ParseDecimalLikeAtoi("+42"), 42);
  EXPECT_EQ(ParseDecimalLikeAtoi(""), 0);
}

TEST(KeySchedule, ParsesRangesAndCombinesKeys) {
  KeySchedule s;
  ASSERT_EQ(KeySchedule::Parse("START@10-15,A+RIGHT@30-200,l@12-12", s), "");
  EXPECT_EQ(s.KeysAt(9), 0);
  EXPECT_EQ(s.KeysAt(10), 1 << 3);
  EXPECT_EQ(s.KeysAt(12), (1 << 3) | (1 << 9));
  EXPECT_EQ(s.KeysAt(15), 1 << 3);
  EXPECT_EQ(s.KeysAt(16), 0);
  EXPECT_EQ(s.KeysAt(30), (1 << 0) | (1 << 4));
  EXPECT_EQ(s.KeysAt(200), (1 << 0) | (1 << 4));
  EXPECT_EQ(s.KeysAt(201), 0);

  ASSERT_EQ(KeySchedule::Parse("A+B+SELECT+START+RIGHT+LEFT+UP+DOWN+R+L@1-1", s), "");
  EXPECT_EQ(s.KeysAt(1), 0x3FF);
}

TEST(KeySchedule, RejectsMalformedEntries) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "invalid --press entry \"\": expected KEYS@FROM-TO"},
      {"START", "invalid --press entry \"START\": expected KEYS@FROM-TO"},
      {"JUMP@1-2", "invalid --press entry \"JUMP@1-2\": unknown key \"JUMP\" (keys: A B SELECT START RIGHT LEFT UP DOWN R L)"},
      {"A+@1-2", "invalid --press entry \"A+@1-2\": unknown key \"\" (keys: A B SELECT START RIGHT LEFT UP DOWN R L)"},
      {"A@5", "invalid --press entry \"A@5\": expected a frame range FROM-TO of numbers from 1"},
      {"A@0-3", "invalid --press entry \"A@0-3\": expected a frame range FROM-TO of numbers from 1"},
      {"A@x-3", "invalid --press entry \"A@x-3\": expected a frame range FROM-TO of numbers from 1"},
      {"A@9-3", "invalid --press entry \"A@9-3\": the range ends before it starts"},
      {"A@1-2,", "invalid --press entry \"\": expected KEYS@FROM-TO"},
  };
  for (const auto& c : cases) {
    KeySchedule s;
    EXPECT_EQ(KeySchedule::Parse(c.text, s), c.error) << c.text;
  }
  EXPECT_EQ(Parse({"--press", "A@9-3", "--headless-frames", "5"}).error,
            "invalid --press entry \"A@9-3\": the range ends before it starts");
}

}  // namespace
}  // namespace gba
