// First locations reached from several threads run once; the log file needs no manager at all.
#include <QzSSOServices/SSOClientPrivate.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private/IsolatedHost.h"
#include "private/RecordingPluginHost.h"

namespace {

using namespace std::chrono_literals;
using Quenthal::SSOServices::SSOClientPrivate;

TEST(SSOClientPrivateLockTest, TheLogFileNeedsNeitherTheManagerNorItsLock) {
  qzsso_test::IsolatedHost host;
  std::unique_lock<std::recursive_mutex> held(SSOClientManager::mInstanceMutex);
  std::future<std::wstring> logFile = std::async(std::launch::async, [] { return SSOClientPrivate::GetLogFile(); });
  ASSERT_EQ(std::future_status::ready, logFile.wait_for(20s));
  EXPECT_EQ(qzsso_test::Wide(host.AppData() + "/Quenthal/Web Services/Log/WebServices.log"), logFile.get());
  EXPECT_EQ(nullptr, SSOClientManager::mpInstance);
}

struct FirstLocationRow {
  const char* name;
  std::wstring (*getter)();
  const char* searchMessage;  // logged once by each search
};

const FirstLocationRow kFirstLocationRows[] = {
    {"GetSSOServerAppPath", &SSOClientPrivate::GetSSOServerAppPath, "Searching for SSO server app "},
    {"GetSSOServerAppExeDirPath", &SSOClientPrivate::GetSSOServerAppExeDirPath, "Searching for SSO server app "},
    {"GetSSOServerAppResourcesPath", &SSOClientPrivate::GetSSOServerAppResourcesPath, "Searching for SSO server app "},
    {"GetSSOClientConfigFile", &SSOClientPrivate::GetSSOClientConfigFile, "Searching for client config file "},
    {"GetSSOClientPluginModule", &SSOClientPrivate::GetSSOClientPluginModule,
     "Searching for compatible client plugin version "},
    {"GetOpenSslModule", &SSOClientPrivate::GetOpenSslModule, "Searching for compatible openssl version "},
};

int MessagesContaining(Recorder& recorder, const std::string& text) {
  int count = 0;
  for (const RecordedCall& call : qzsso_test::CallsTo(recorder, "ILogger")) {
    if (call.slot == 11 && !call.arguments.empty() && call.arguments[0].find(text) != std::string::npos) ++count;
  }
  return count;
}

// The locators take no lock of their own. Every message goes to the plug-in's logger, which here
// answers slowly: a second thread that started the same search would log its own searching
// message meanwhile.
TEST(SSOClientPrivateLockTest, AFirstLocationAskedForOnTwoThreadsRunsOnce) {
  Recorder& recorder = qzsso_test::RecordingPluginRecorder();
  {
    // Once loaded, the plug-in's logger receives the messages of every later client manager.
    qzsso_test::FacadeInstallation installation(QZSSO_RECORDING_PLUGIN_PATH);
    ASSERT_EQ("", SSOClientPrivate::GetSessionState());
  }
  for (const FirstLocationRow& row : kFirstLocationRows) {
    SCOPED_TRACE(row.name);
    qzsso_test::FacadeInstallation installation(QZSSO_RECORDING_PLUGIN_PATH);
    const std::string probe = QZSSO_PRIVATE_PROBE_MODULE;
    const boost::filesystem::path plugin(QZSSO_RECORDING_PLUGIN_PATH);
    qzsso_test::WriteFile(
        installation.Path("LibraryAppSupport/Quenthal/QzSSO/QzSSO-v2.app/SSOVersionCompatibility.config"),
        qzsso_test::CompatibilityConfigJson({{plugin.filename().string(), plugin.parent_path().string(), "1.0.0"}},
                                            {{boost::filesystem::path(probe).filename().string(),
                                              boost::filesystem::path(probe).parent_path().string(), "3.0.0"}}));
    recorder.Clear();
    recorder.SetDelayMilliseconds("ILogger", 11, 100);

    std::promise<void> start;
    std::shared_future<void> started = start.get_future().share();
    auto ask = [&] {
      started.wait();
      return row.getter();
    };
    std::future<std::wstring> first = std::async(std::launch::async, ask);
    std::future<std::wstring> second = std::async(std::launch::async, ask);
    start.set_value();
    const std::wstring firstAnswer = first.get();
    EXPECT_NE(L"", firstAnswer);
    EXPECT_EQ(firstAnswer, second.get());
    EXPECT_EQ(1, MessagesContaining(recorder, row.searchMessage));
  }
  recorder.Clear();
}

}  // namespace
