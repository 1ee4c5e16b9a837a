// Line framing: lines split across reads, the 1 MiB limit on complete and unfinished lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/LineFramer.h"

namespace QzSSO::Protocol {
namespace {

std::vector<std::string> Drain(LineFramer& framer) {
  std::vector<std::string> lines;
  while (auto line = framer.NextLine()) {
    lines.push_back(*line);
  }
  return lines;
}

TEST(LineFramerTest, SplitsLinesWhateverTheReadBoundaries) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    std::size_t pending;
  };
  const Case cases[] = {
      {"two lines in one read", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
      {"line split over reads", {"{\"a\"", ":1", "}\n"}, {"{\"a\":1}"}, 0},
      {"unfinished tail kept", {"x\ny"}, {"x"}, 1},
      {"empty lines are lines", {"\n\n"}, {"", ""}, 0},
      {"carriage return kept", {"a\r\n"}, {"a\r"}, 0},
      {"newline alone ends the previous read's line", {"abc", "\n"}, {"abc"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFramer framer;
    std::vector<std::string> lines;
    for (const std::string& read : c.reads) {
      EXPECT_TRUE(framer.Append(read));
      for (std::string& line : Drain(framer)) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(framer.PendingBytes(), c.pending);
  }
}

TEST(LineFramerTest, LimitHoldsForCompleteAndUnfinishedLines) {
  const std::string atLimit(kMaxLineBytes, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly the limit, ended", {atLimit + "\n"}, true},
      {"exactly the limit, unfinished", {atLimit}, true},
      {"one over, ended in the same read", {atLimit + "x\n"}, false},
      {"one over, unfinished", {atLimit, "x"}, false},
      {"one over after a short line in the same read", {"ok\n" + atLimit + "x"}, false},
      {"over the limit only across many small reads", std::vector<std::string>(1025, std::string(1024, 'y')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFramer framer;
    bool accepted = true;
    for (const std::string& read : c.reads) {
      accepted = framer.Append(read) && accepted;
      Drain(framer);
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(framer.Overflowed(), !c.accepted);
  }
}

TEST(LineFramerTest, OverflowedFramerYieldsNothingMore) {
  LineFramer framer(4);
  EXPECT_FALSE(framer.Append("12345\nok\n"));
  EXPECT_FALSE(framer.NextLine().has_value());
  EXPECT_FALSE(framer.Append("ok\n"));
  EXPECT_FALSE(framer.NextLine().has_value());
}

TEST(LineFramerTest, LinesHandedOutDoNotCountAgainstLaterOnes) {
  LineFramer framer(4);
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(framer.Append("abcd\n")) << round;
    ASSERT_EQ(framer.NextLine(), std::optional<std::string>("abcd"));
  }
}

}  // namespace
}  // namespace QzSSO::Protocol
