// The log sink in this process: direct to a logger, queued without one, and the queue's bound.
#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QzSSOServices/ILogger.h>

#include "WebServicesCore/QzSSOServices/ClientManager/SSOClientManager.h"
#include "support/QuietLogger.h"

namespace {

using Quenthal::Log::kLogLevelError;
using Quenthal::Log::kLogLevelInfo;
using Quenthal::Log::kLogLevelWarning;
using Quenthal::Log::LogLevel;
using Entry = std::pair<std::wstring, LogLevel>;

// The bound tests rely on the queue telling this exact text from other info messages: the first
// copy outranks plain info, while a repeated copy is the first to go.
const std::wstring kIdentity = L"QzSSOServices module loaded (Version: 14.101.1.1801 Config: x64-Release File: )";

class ListLogger : public qzsso_test::QuietLogger {
 public:
  // The entry is stored before the throw, so a failing logger still shows which messages reached
  // it and in what order.
  void Log(const wchar_t* message, LogLevel level) override {
    mEntries.emplace_back(message, level);
    if (mThrowEveryTime) throw std::runtime_error("logger failed");
  }

  std::vector<Entry> mEntries;
  bool mThrowEveryTime = false;
};

// Each test starts and ends with an empty queue and no logger; this test binary never loads a
// plug-in, so nothing else sets one.
class LogQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // The logger, the queue and the drop count are static state shared by the whole process. A count
  // left over from one test would break the exact counts expected in another. Clearing the queue
  // directly, not through a flush, keeps leftovers from being printed.
  static void Reset() {
    _logger.reset();
    SSOClientManager::mLogs.clear();
    SSOClientManager::mDroppedLogCount = 0;
  }

  // Returns a copy, so a snapshot taken before a call stays unchanged when the queue moves on.
  static std::vector<Entry> Queue() { return {SSOClientManager::mLogs.begin(), SSOClientManager::mLogs.end()}; }

  // Fills the queue to its bound: the identity line first when asked, then messages of one level.
  static void Fill(bool identityFirst, LogLevel level) {
    if (identityFirst) SSOClientManager::LogOrQueue(kIdentity, kLogLevelInfo);
    while (SSOClientManager::mLogs.size() < SSOClientManager::kMaxQueuedLogs) {
      // The number is the queue size before the append. With the identity line first the fillers
      // run from 1, otherwise from 0; with a bound of 1000 the last one is "filler 999" either
      // way, which the rows below name as evicted.
      SSOClientManager::LogOrQueue(L"filler " + std::to_wstring(SSOClientManager::mLogs.size()), level);
    }
  }
};

TEST_F(LogQueueTest, WithALoggerMessagesGoStraightToIt) {
  auto logger = std::make_shared<ListLogger>();
  // The test keeps its own typed pointer, so it can read mEntries after sharing the logger with
  // the manager.
  _logger = logger;
  SSOClientManager::LogOrQueue(L"first", kLogLevelInfo);
  SSOClientManager::LogOrQueue(L"second", kLogLevelError);
  EXPECT_EQ((std::vector<Entry>{{L"first", kLogLevelInfo}, {L"second", kLogLevelError}}), logger->mEntries);
  EXPECT_TRUE(Queue().empty());
}

TEST_F(LogQueueTest, WithoutALoggerMessagesWaitAndTheFlushHandsThemOverInOrder) {
  testing::internal::CaptureStdout();
  SSOClientManager::LogOrQueue(L"searching", kLogLevelInfo);
  SSOClientManager::LogOrQueue(L"fell back", kLogLevelWarning);
  SSOClientManager::LogOrQueue(L"failed", kLogLevelError);
  EXPECT_EQ("failed\n", testing::internal::GetCapturedStdout()) << "only the error is printed at once";
  const std::vector<Entry> expected = {
      {L"searching", kLogLevelInfo}, {L"fell back", kLogLevelWarning}, {L"failed", kLogLevelError}};
  // Printing the error at once does not take it out of the queue, so the logger still receives it
  // later in its place.
  EXPECT_EQ(expected, Queue());

  auto logger = std::make_shared<ListLogger>();
  _logger = logger;
  SSOClientManager::WriteQueuedLogs();
  EXPECT_EQ(expected, logger->mEntries);
  EXPECT_TRUE(Queue().empty());
  SSOClientManager::WriteQueuedLogs();
  EXPECT_EQ(3u, logger->mEntries.size()) << "an empty queue writes nothing";
}

TEST_F(LogQueueTest, FlushWithoutALoggerPrintsEveryEntryUpToItsFirstNul) {
  SSOClientManager::LogOrQueue(L"info", kLogLevelInfo);
  // The explicit length, 3 + 1 + 6 = 10, carries the text past the embedded NUL; built from the
  // bare literal, the string would already end at "cut".
  SSOClientManager::LogOrQueue(std::wstring(L"cut\0hidden", 10), kLogLevelWarning);
  testing::internal::CaptureStdout();
  SSOClientManager::WriteQueuedLogs();
  EXPECT_EQ("info\ncut\n", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(Queue().empty());
}

struct BoundCase {
  const char* name;
  bool identityFirst;    // the full queue starts with the identity line
  LogLevel fillerLevel;  // the level of the other queued messages
  std::wstring newcomer;
  LogLevel newcomerLevel;
  bool newcomerKept;
  std::wstring evicted;  // the message that made room, "" when none did
};

void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LogQueueBoundTest : public LogQueueTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LogQueueBoundTest, FullQueueKeepsWhatMatters) {
  const BoundCase& row = GetParam();
  // Error fillers are printed as they are queued, so the output is captured and thrown away to
  // keep the test log readable.
  testing::internal::CaptureStdout();
  Fill(row.identityFirst, row.fillerLevel);
  const std::vector<Entry> before = Queue();
  SSOClientManager::LogOrQueue(row.newcomer, row.newcomerLevel);
  testing::internal::GetCapturedStdout();

  const std::vector<Entry> after = Queue();
  EXPECT_EQ(SSOClientManager::kMaxQueuedLogs, after.size());
  // One message too many was offered, so exactly one is lost, whether that is the newcomer or the
  // one it pushed out.
  EXPECT_EQ(1u, SSOClientManager::mDroppedLogCount);
  EXPECT_EQ(row.identityFirst, after.front().first == kIdentity);
  if (row.newcomerKept) {
    EXPECT_EQ(Entry(row.newcomer, row.newcomerLevel), after.back());
    std::vector<Entry> expected = before;
    // The evicted text must be in the queue, since erasing at end() is undefined. Filler texts are
    // unique, so the first match is the right one, and comparing whole queues also proves that the
    // rest kept their order.
    expected.erase(
        std::find_if(expected.begin(), expected.end(), [&](const Entry& entry) { return entry.first == row.evicted; }));
    expected.emplace_back(row.newcomer, row.newcomerLevel);
    EXPECT_EQ(expected, after);
  } else {
    EXPECT_EQ(before, after);
  }
}

// The last two rows offer the same newcomer to a queue full of info; only an identity line already
// at the front decides whether it is left out or replaces "filler 999".
INSTANTIATE_TEST_SUITE_P(
    Rows, LogQueueBoundTest,
    ::testing::Values(BoundCase{"NewInfoIsLeftOut", true, kLogLevelWarning, L"late info", kLogLevelInfo, false, L""},
                      BoundCase{"ErrorPushesOutTheNewestInfo", true, kLogLevelInfo, L"late error", kLogLevelError, true,
                                L"filler 999"},
                      BoundCase{"ErrorIsLeftOutWhenOnlyErrorsAreQueued", true, kLogLevelError, L"late error",
                                kLogLevelError, false, L""},
                      BoundCase{"RepeatedIdentityIsLeftOut", true, kLogLevelInfo, kIdentity, kLogLevelInfo, false, L""},
                      BoundCase{"FirstIdentityPushesOutTheNewestInfo", false, kLogLevelInfo, kIdentity, kLogLevelInfo,
                                true, L"filler 999"}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return param.param.name; });

TEST_F(LogQueueTest, RepeatedIdentityLinesGoBeforeAnythingElse) {
  SSOClientManager::LogOrQueue(kIdentity, kLogLevelInfo);
  SSOClientManager::LogOrQueue(L"not found", kLogLevelWarning);
  testing::internal::CaptureStdout();
  // One identity line, one warning and 998 repeats make 1000: repeats are accepted while there is
  // room. The two late messages then each push out a repeat, which leaves the first identity line
  // and the warning in place and gives a drop count of 2.
  while (SSOClientManager::mLogs.size() < SSOClientManager::kMaxQueuedLogs) {
    SSOClientManager::LogOrQueue(kIdentity, kLogLevelInfo);
  }
  SSOClientManager::LogOrQueue(L"late error", kLogLevelError);
  SSOClientManager::LogOrQueue(L"late info", kLogLevelInfo);
  testing::internal::GetCapturedStdout();
  const std::vector<Entry> queue = Queue();
  ASSERT_EQ(SSOClientManager::kMaxQueuedLogs, queue.size());
  EXPECT_EQ(Entry(kIdentity, kLogLevelInfo), queue[0]);
  EXPECT_EQ(Entry(L"not found", kLogLevelWarning), queue[1]);
  EXPECT_EQ(Entry(L"late error", kLogLevelError), queue[queue.size() - 2]);
  EXPECT_EQ(Entry(L"late info", kLogLevelInfo), queue.back());
  EXPECT_EQ(2u, SSOClientManager::mDroppedLogCount);
}

TEST_F(LogQueueTest, FlushReportsTheLeftOutMessagesLastAndStartsCountingAfresh) {
  testing::internal::CaptureStdout();
  Fill(true, kLogLevelInfo);
  // The queue is already full, so each of the three calls costs one message and the count reaches
  // 3.
  for (int extra = 0; extra < 3; ++extra) SSOClientManager::LogOrQueue(L"extra", kLogLevelInfo);
  testing::internal::GetCapturedStdout();
  auto logger = std::make_shared<ListLogger>();
  _logger = logger;
  SSOClientManager::WriteQueuedLogs();
  // The 1000 queued messages plus the closing line with the count.
  ASSERT_EQ(SSOClientManager::kMaxQueuedLogs + 1, logger->mEntries.size());
  EXPECT_EQ(Entry(kIdentity, kLogLevelInfo), logger->mEntries.front());
  EXPECT_EQ(Entry(L"3 queued log messages were dropped", kLogLevelWarning), logger->mEntries.back());
  EXPECT_EQ(0u, SSOClientManager::mDroppedLogCount);
}

TEST_F(LogQueueTest, ThrowingLoggerBreaksNeitherTheCallerNorTheFlush) {
  SSOClientManager::LogOrQueue(L"one", kLogLevelInfo);
  SSOClientManager::LogOrQueue(L"two", kLogLevelInfo);
  auto logger = std::make_shared<ListLogger>();
  logger->mThrowEveryTime = true;
  _logger = logger;
  // The logger throws on "one", yet "two" must still be handed over, so each failure has to be
  // contained per message and not around the whole flush.
  EXPECT_NO_THROW(SSOClientManager::WriteQueuedLogs());
  EXPECT_NO_THROW(SSOClientManager::LogOrQueue(L"three", kLogLevelError));
  EXPECT_EQ((std::vector<Entry>{{L"one", kLogLevelInfo}, {L"two", kLogLevelInfo}, {L"three", kLogLevelError}}),
            logger->mEntries);
  // Messages whose delivery threw are not put back for another try.
  EXPECT_TRUE(Queue().empty());
}

}  // namespace
