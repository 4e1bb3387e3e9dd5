/*
 * Covers the line-based text that tells a cleanup process what to remove, and the command line
 * that hands it two numbers. Records are written one per line by cleanupRecord and folded in order
 * into a CleanupPlan by applyCleanupRecords, so a plan depends on the order of the lines. The
 * argument text is built and parsed by a matching pair of functions, and the parser is strict
 * about its form.
 */
#include "base/cleanup_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(CleanupRecords, RecordsReadBack) {
  std::string text = cleanupRecord(CleanupRecord::Base, "C:\\Temp\\") +
                     cleanupRecord(CleanupRecord::Directory, "C:\\Temp\\rndA1.tmp_dir17") +
                     cleanupRecord(CleanupRecord::Log, "C:\\Temp\\vlk1.tmp");
  EXPECT_EQ(text, "base C:\\Temp\\\ndir C:\\Temp\\rndA1.tmp_dir17\nlog C:\\Temp\\vlk1.tmp\n");
  CleanupPlan plan;
  applyCleanupRecords(text, plan);
  EXPECT_EQ(plan.base, "C:\\Temp\\");
  EXPECT_EQ(plan.directory, "C:\\Temp\\rndA1.tmp_dir17");
  EXPECT_EQ(plan.log, "C:\\Temp\\vlk1.tmp");
  EXPECT_FALSE(plan.logKept);
  // Applying more text adds to the same plan, so records may arrive in several pieces.
  applyCleanupRecords(cleanupRecord(CleanupRecord::KeepLog, "ignored"), plan);
  EXPECT_TRUE(plan.logKept);
  EXPECT_EQ(cleanupRecord(CleanupRecord::KeepLog), "keep\n");
}

// A line counts when its newline is there, so "dir A\ndir B" leaves A. The keyword must start the
// line and be followed by a blank; the value is all that follows, blanks included, so "log L L"
// gives "L L".
TEST(CleanupRecords, LaterRecordsWinAndBrokenLinesAreIgnored) {
  const struct {
    const char* text;
    const char* directory;
    const char* log;
    bool kept;
  } cases[] = {
      {"dir A\ndir B\n", "B", "", false},
      {"dir A\ndir B", "A", "", false},  // the second line was cut short
      {"dir A\nkeep", "A", "", false},
      {"dir A\nkeepx\nlog L\n", "A", "L", false},
      {"what A\ndirA\n dir B\nlog L L\n", "", "L L", false},
      {"keep\nlog with blank\n", "", "with blank", true},
      {"", "", "", false},
      {"dir \n", "", "", false},
  };
  for (const auto& c : cases) {
    CleanupPlan plan;
    applyCleanupRecords(c.text, plan);
    EXPECT_EQ(plan.directory, c.directory) << c.text;
    EXPECT_EQ(plan.log, c.log) << c.text;
    EXPECT_EQ(plan.logKept, c.kept) << c.text;
  }
}

// `file` adds a path and `done` takes it off again. A repeated `file` is held once, a `done`
// without its `file` does nothing, and paths are compared whole: "done A" leaves "A B" in place.
TEST(CleanupRecords, TransientFilesComeAndGo) {
  EXPECT_EQ(cleanupRecord(CleanupRecord::File, "C:\\Temp\\rndB2.tmp"), "file C:\\Temp\\rndB2.tmp\n");
  EXPECT_EQ(cleanupRecord(CleanupRecord::FileDone, "C:\\Temp\\rndB2.tmp"), "done C:\\Temp\\rndB2.tmp\n");
  const struct {
    const char* text;
    std::vector<std::string> files;
  } cases[] = {
      {"file A\n", {"A"}},
      {"file A\nfile B\ndone A\n", {"B"}},
      {"file A\nfile A\n", {"A"}},
      {"file A\ndone A\nfile A\n", {"A"}},
      {"done A\nfile B\n", {"B"}},
      {"file A\ndone A", {"A"}},  // the last line was cut short
      {"file A B\ndone A\n", {"A B"}},
      {"file A\ndir D\nfile B\ndone B\n", {"A"}},
  };
  for (const auto& c : cases) {
    CleanupPlan plan;
    applyCleanupRecords(c.text, plan);
    EXPECT_EQ(plan.files, c.files) << c.text;
  }
}

// Both numbers are written in lower-case hex without a prefix; the parser takes upper case as
// well.
TEST(CleanupRecords, Arguments) {
  EXPECT_EQ(cleanupArguments(0x124, 0x2c), "__vlkt_cleanup 124 2c");
  uint64_t process = 0, pipe = 0;
  // Sixteen hex digits must come back intact, so nothing on the way may narrow the value to 32
  // bits.
  ASSERT_TRUE(parseCleanupArguments(cleanupArguments(0xfffffffffffffff0u, 4), process, pipe));
  EXPECT_EQ(process, 0xfffffffffffffff0u);
  EXPECT_EQ(pipe, 4u);
  ASSERT_TRUE(parseCleanupArguments("__vlkt_cleanup AB 0", process, pipe));
  EXPECT_EQ(process, 0xabu);
  EXPECT_EQ(pipe, 0u);
  // Exactly one blank separates the parts and nothing may follow the second number. The case with
  // 17 digits would not fit into 64 bits.
  const char* refused[] = {
      "",
      "__vlkt_cleanup",
      "__vlkt_cleanup ",
      "__vlkt_cleanup 12",
      "__vlkt_cleanup 12 ",
      "__vlkt_cleanup  12 34",
      "__vlkt_cleanup 12 34 ",
      "__vlkt_cleanup 12 34 56",
      "__vlkt_cleanup 1g 34",
      "__vlkt_cleanup 12 -3",
      "__vlkt_cleanupX 12 34",
      "x __vlkt_cleanup 12 34",
      "__vlkt_cleanup 12345678901234567 1",
      "__vlkt_lang_restart 12 34",
  };
  for (const char* text : refused) EXPECT_FALSE(parseCleanupArguments(text, process, pipe)) << text;
}

}  // namespace
