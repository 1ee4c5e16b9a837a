// Plug-ins that fail the contract in one way each, and no plug-in at all: what the load gives,
// which messages it logs, and where they end up.
#include <cerrno>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/system/error_code.hpp>

#include "manager/ManagerTestSupport.h"

namespace qzsso_test {
namespace {

const std::string kModuleFailedMessage =
    "Failed to obtain ISSOClientModule. ISSOClientFactory::GetSSOClientModule returned null.";

// Where the messages of the load end up.
enum class Destination {
  kLogger,   // the plug-in's logger, through the flush and then directly
  kQueue,    // still queued: no logger arrived
  kConsole,  // printed by the flush, for want of a logger
};

struct FaultyPluginCase {
  const char* name;
  // The module the compatibility file names; "" for a text file the test writes.
  std::string module;
  // The messages after the opening line of the load, up to the end of the first request.
  std::vector<Expected> (*firstRequestTail)(const std::string& modulePath);
  // What the second request adds.
  std::vector<Expected> secondRequest;
  Destination destination;
  const char* moduleResult;  // "ok" or "empty"
  const char* stillLoaded;   // "yes" or "no" for the module afterwards
};

void PrintTo(const FaultyPluginCase& row, std::ostream* out) { *out << row.name; }

std::vector<Expected> LoaderRefuses(const std::string& path) {
  return {{8, "Dynamically loading client plugin module " + path},
          Starting(2, "Failed to load client plugin module " + path + ". Error: ")};
}

std::vector<Expected> NoEntryPoint(const std::string& path) {
  return {{8, "Dynamically loading client plugin module " + path},
          {8, "Successfully loaded client plugin module " + path},
          {8, "Getting factory proc from client plugin module " + path},
          Starting(2, "Failed to get factory proc from client plugin module " + path + ". Error: ")};
}

std::vector<Expected> WholeOpening(const std::string& path) { return OpeningSequence(path); }

std::vector<Expected> OpeningThenNoModule(const std::string& path) {
  return Concat(OpeningSequence(path), {{2, kModuleFailedMessage}});
}

const std::vector<Expected> kIdentityOnly = {{8, kIdentityLine}};

std::vector<FaultyPluginCase> Cases() {
  return {
      {"NotAModule", "", LoaderRefuses, kIdentityOnly, Destination::kQueue, "empty", "no"},
      {"NoEntryPoint", QZSSO_PLUGIN_NO_ENTRY_POINT, NoEntryPoint, kIdentityOnly, Destination::kQueue, "empty", "yes"},
      {"EmptyFactory", QZSSO_PLUGIN_EMPTY_FACTORY, WholeOpening, kIdentityOnly, Destination::kQueue, "empty", "yes"},
      {"NoLoggerFactory", QZSSO_PLUGIN_NO_LOGGER_FACTORY, WholeOpening, {}, Destination::kQueue, "ok", "yes"},
      {"EmptyLogger", QZSSO_PLUGIN_EMPTY_LOGGER, WholeOpening, {}, Destination::kConsole, "ok", "yes"},
      // clang-format off
      {"EmptyInterfaces", QZSSO_PLUGIN_EMPTY_INTERFACES, OpeningThenNoModule, {{2, kModuleFailedMessage}},
       Destination::kLogger, "empty", "yes"},
      // What the plug-in throws counts as an empty answer.
      {"ThrowingEntryPoint", QZSSO_PLUGIN_THROWING_ENTRY_POINT, WholeOpening, kIdentityOnly, Destination::kQueue,
       "empty", "yes"},
      {"ThrowingFactory", QZSSO_PLUGIN_THROWING_FACTORY, OpeningThenNoModule, {{2, kModuleFailedMessage}},
       Destination::kQueue, "empty", "yes"},
      // clang-format on
  };
}

// The console holds these single-line messages, one a line, and nothing else.
::testing::AssertionResult ConsoleLinesAre(const std::string& console, const std::vector<Expected>& expected) {
  std::vector<ReportedMessage> lines;
  std::size_t start = 0;
  for (const Expected& line : expected) {
    const std::size_t end = console.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back({line.level, console.substr(start, end - start)});
    start = end + 1;
  }
  if (start != console.size()) return ::testing::AssertionFailure() << "console:\n" << console;
  return MessagesAre(lines, expected) << "\nconsole:\n" << console;
}

class FaultyPluginTest : public ::testing::TestWithParam<FaultyPluginCase> {};

std::vector<Expected> ErrorsOf(const std::vector<Expected>& messages) {
  std::vector<Expected> errors;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(errors),
               [](const Expected& message) { return message.level == 2; });
  return errors;
}

TEST_P(FaultyPluginTest, LoadOutcomeAndMessages) {
  const FaultyPluginCase& row = GetParam();
  Installation installation;
  const std::string modulePath = row.module.empty() ? installation.Path("Plugins/libnot_a_module.so") : row.module;
  if (row.module.empty()) WriteFile(modulePath, "This is a text file, not a loadable module.\n");
  installation.InstallPlugin(modulePath);

  const HostRun run =
      RunHost(installation, {"get", "module", "get", "module", "queue", "records", modulePath, "loaded", modulePath});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ(std::string("module ") + row.moduleResult, run.Value("get"));
  EXPECT_EQ(std::string("module ") + row.moduleResult, run.lines.at(1).substr(4));
  EXPECT_EQ(row.stillLoaded, run.Value("loaded"));

  const std::vector<Expected> firstRequest =
      Concat(LocationSequence(installation, modulePath), row.firstRequestTail(modulePath));
  const std::vector<Expected> everything = Concat(firstRequest, row.secondRequest);
  switch (row.destination) {
    case Destination::kLogger:
      EXPECT_TRUE(MessagesAre(run.logged, everything));
      EXPECT_TRUE(run.queued.empty()) << Describe(run.queued);
      break;
    case Destination::kQueue:
      EXPECT_TRUE(MessagesAre(run.queued, everything));
      EXPECT_TRUE(run.logged.empty()) << Describe(run.logged);
      // Each error reached the console once, as it was logged.
      EXPECT_TRUE(ConsoleLinesAre(run.console, ErrorsOf(everything)));
      break;
    case Destination::kConsole:
      EXPECT_TRUE(run.logged.empty()) << Describe(run.logged);
      EXPECT_TRUE(run.queued.empty()) << Describe(run.queued);
      // The errors at once, then the whole queue when the empty logger was taken.
      EXPECT_EQ(0u, run.console.find("Version compatibility file  not found\n" + std::string(kIdentityLine) + "\n"))
          << run.console;
      EXPECT_NE(std::string::npos, run.console.find("Getting factory from client plugin module " + modulePath + "\n"))
          << run.console;
      break;
  }
  EXPECT_EQ("0", run.Value("dropped"));
}

INSTANTIATE_TEST_SUITE_P(Plugins, FaultyPluginTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultyPluginCase>& param) { return param.param.name; });

TEST(FaultyPluginTest, EntryPointSymbolIsNamedInTheLoaderError) {
  Installation installation;
  installation.InstallPlugin(QZSSO_PLUGIN_NO_ENTRY_POINT);
  const HostRun run = RunHost(installation, {"get", "client", "queue"});
  ASSERT_FALSE(run.queued.empty());
  EXPECT_NE(std::string::npos, run.queued.back().text.find("_Z19GetSSOClientFactoryv")) << run.queued.back().text;
}

TEST(FaultyPluginTest, FactoryThatGivesNothingMakesEveryGetterLogItsOwnMessage) {
  Installation installation;
  installation.InstallPlugin(QZSSO_PLUGIN_EMPTY_INTERFACES);
  const HostRun run = RunHost(installation, {"get", "module", "get", "server", "get", "client", "get", "ui", "get",
                                             "private", "get", "server", "records", QZSSO_PLUGIN_EMPTY_INTERFACES});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  std::vector<ReportedMessage> afterLoad(run.logged.end() - 6, run.logged.end());
  EXPECT_TRUE(MessagesAre(
      afterLoad, {{2, kModuleFailedMessage},
                  {2, "Failed to obtain ISSOServerManager. ISSOClientFactory::GetSSOServerManager returned null."},
                  {2, "Failed to obtain ISSOClient. ISSOClientFactory::GetSSOClient returned null."},
                  {2, "Failed to obtain ISSOClientUI. ISSOClientFactory::GetSSOClientUI returned null."},
                  {2, "Failed to obtain ISSOClientPrivate. ISSOClientFactory::GetSSOClientPrivate returned null."},
                  {2, "Failed to obtain ISSOServerManager. ISSOClientFactory::GetSSOServerManager returned null."}}));
  // Without a server manager the load hands nothing over.
  EXPECT_EQ(std::vector<std::string>({"GetSSOClientFactory", "GetSSOServerManager", "GetLoggerFactory", "GetLogger",
                                      "GetSSOClientModule", "GetSSOClientModule", "GetSSOServerManager", "GetSSOClient",
                                      "GetSSOClientUI", "GetSSOClientPrivate", "GetSSOServerManager"}),
            run.calls);
}

TEST(FaultyPluginTest, EmptyFactoryLogsNoGetterMessage) {
  Installation installation;
  installation.InstallPlugin(QZSSO_PLUGIN_EMPTY_FACTORY);
  const HostRun run = RunHost(installation, {"get", "client", "get", "ui", "get", "private", "get", "server", "queue"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  for (const auto& message : run.queued)
    EXPECT_EQ(std::string::npos, message.text.find("Failed to obtain")) << message.text;
  EXPECT_EQ(4, std::count_if(run.queued.begin(), run.queued.end(),
                             [](const ReportedMessage& message) { return message.text == kIdentityLine; }));
}

// Nothing installed at all, or a compatibility file that names a module that is not there.
class MissingPluginTest : public ::testing::Test {
 protected:
  Installation mInstallation;
};

TEST_F(MissingPluginTest, NamedModuleMissingPrintsTheQueueAndLaterRequestsQueueIdentityLines) {
  const std::string modulePath = mInstallation.Path("Plugins/libmissing.so");
  mInstallation.InstallPlugin(modulePath);
  const HostRun run = RunHost(mInstallation, {"get", "module", "get", "server", "get", "client", "queue"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("module empty", run.Value("get"));
  const std::string notFound = "Client plugin module not found: " + modulePath + "\n";
  // The errors as they came, then the whole queue.
  const std::string immediate = "Version compatibility file  not found\n" + notFound;
  ASSERT_EQ(0u, run.console.find(immediate + kIdentityLine + "\n")) << run.console;
  EXPECT_EQ(run.console.size() - notFound.size(), run.console.rfind(notFound)) << run.console;
  EXPECT_NE(std::string::npos,
            run.console.find("Found compatible client plugin for QzSSOServices version 14.101.1.1801 "
                             "in version compatibility file: " +
                             modulePath + "\n"));
  EXPECT_TRUE(MessagesAre(run.queued, {{8, kIdentityLine}, {8, kIdentityLine}}));
}

// A module path that cannot be queried (a directory on the way is a link to itself) is reported
// with the reason before the not-found message, like a failing query in any search.
TEST_F(MissingPluginTest, ModulePathThatCannotBeQueriedIsReportedAndCountsAsMissing) {
  const std::string loop = mInstallation.Path("loop");
  Symlink("loop", loop);
  const std::string modulePath = loop + "/libplugin.so";
  mInstallation.InstallPlugin(modulePath);
  const HostRun run = RunHost(mInstallation, {"get", "module", "queue"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("module empty", run.Value("get"));
  const std::string queryFailed = "Failed to query " + modulePath + ". Error: " +
                                  boost::system::error_code(ELOOP, boost::system::system_category()).message() + "\n";
  const std::string immediate =
      "Version compatibility file  not found\n" + queryFailed + "Client plugin module not found: " + modulePath + "\n";
  EXPECT_EQ(0u, run.console.find(immediate + kIdentityLine + "\n")) << run.console;
}

TEST_F(MissingPluginTest, NothingInstalledReportsAnEmptyModulePath) {
  const HostRun run = RunHost(mInstallation, {"get", "ui", "queue"});
  ASSERT_EQ(0, run.exitStatus) << run.console;
  EXPECT_EQ("ui empty", run.Value("get"));
  const std::string notFound = "Client plugin module not found: \n";
  EXPECT_EQ(run.console.size() - notFound.size(), run.console.rfind(notFound)) << run.console;
  const std::size_t flushed = run.console.find(std::string(kIdentityLine) + "\n");
  ASSERT_NE(std::string::npos, flushed) << run.console;
  // Printed at once and again by the flush.
  const std::string choiceFailed =
      "Failed to find compatible client plugin version for QzSSOServices version 14.101.1.1801 since version "
      "compatibility file SSOVersionCompatibility.config is not found\n";
  EXPECT_LT(run.console.find(choiceFailed), flushed) << run.console;
  EXPECT_GT(run.console.rfind(choiceFailed), flushed) << run.console;
  EXPECT_TRUE(run.queued.empty()) << Describe(run.queued);
}

TEST_F(MissingPluginTest, LaterRequestsKeepTheQueueBoundedAndCountWhatWasLeftOut) {
  const HostRun run = RunHost(
      mInstallation, {"repeat", "1200", "module", "log", "2", "late error", "log", "8", "late info", "queue", "flush"});
  ASSERT_EQ(0, run.exitStatus) << run.console.substr(0, 2000);
  EXPECT_EQ("module 0", run.Value("repeat"));
  // 1199 identity lines after the printed first attempt; 1000 fit, and each later message pushed
  // out one repeated identity line.
  ASSERT_EQ(1000u, run.queued.size());
  EXPECT_EQ("201", run.Value("dropped"));
  EXPECT_EQ(kIdentityLine, run.queued.front().text);
  EXPECT_TRUE(MessagesAre({run.queued.end() - 2, run.queued.end()}, {{2, "late error"}, {8, "late info"}}));
  const std::string flushTail = "late error\nlate info\n201 queued log messages were dropped\n";
  EXPECT_EQ(run.console.size() - flushTail.size(), run.console.rfind(flushTail)) << run.console.substr(0, 2000);
}

}  // namespace
}  // namespace qzsso_test
