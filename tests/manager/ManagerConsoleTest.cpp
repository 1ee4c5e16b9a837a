// Errors logged while no logger exists go to the host's standard output at once; they must
// neither vanish nor silence what the host prints itself.
#include <string>

#include <gtest/gtest.h>

#include "manager/ManagerTestSupport.h"

namespace qzsso_test {
namespace {

TEST(ManagerConsoleTest, ErrorsReachTheConsoleAtOnceAndAgainWithTheQueue) {
  Installation installation;
  const HostRun run = RunHost(installation, {"log", "2", "Fehler: Datei »Prozeß« fehlt", "print", "host line", "log",
                                             "8", "queued only", "log", "2", "second error", "flush"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ(
      "Fehler: Datei »Prozeß« fehlt\nhost line\nsecond error\n"
      "Fehler: Datei »Prozeß« fehlt\nqueued only\nsecond error\n",
      run.console);
}

// The host wrote wide text first, so the stream is wide-oriented; under the "C" locale the
// characters it cannot encode become "?" and the lines after still appear.
TEST(ManagerConsoleTest, WideHostOutputKeepsWorkingAfterAnUnencodableCharacter) {
  Installation installation;
  const HostRun run = RunHost(installation, {"wprint", "host wide line", "log", "2", "Zeichen 漢 fehlt", "log", "2",
                                             "plain error", "wprint", "host again"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("host wide line\nZeichen ? fehlt\nplain error\nhost again\n", run.console);
}

}  // namespace
}  // namespace qzsso_test
