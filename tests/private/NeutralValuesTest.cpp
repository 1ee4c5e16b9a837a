// Without a plug-in, every forwarded operation gives its neutral value and leaves the caller's
// buffers and out-arguments as they were.
#include <QzSSOServices/SSOClientPrivate.h>
#include <QzSSOServices/SSOServerManager.h>
#include <QzSSOServices/WebServicesConfiguration.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "private/IsolatedHost.h"
#include "private/RecordingPluginHost.h"
#include "private/TestCryptor.h"

namespace {

using namespace std::chrono_literals;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;
using Quenthal::SSOServices::SSOServicesManager;
using Quenthal::StdUtil::RetrySchedule;
using Quenthal::WebServices::WebServicesConfiguration;
namespace WS = Quenthal::WebServices;

// Runs one shared table of checks under two set-ups: a host in which no plug-in can be found, and
// one where the recording plug-in loads but offers none of three interfaces. A row pairs a label
// with a callable that makes its own calls and holds its own expectations, so the runner has only
// to loop and label failures. Both tests demand the same answers from the table, then check a
// condition of their own: no factory held, or no interface call recorded. The rows go through
// process-wide managers, so a test must put its host or installation in place before running them.
struct NeutralRow {
  const char* name;
  std::function<void()> callAndCheck;
};

// Passed where an operation needs a host callback, such as GetLoginInfo. It returns 0 and writes
// nothing to its buffer, so it adds nothing to the answer being checked.
int HostCallback(const char*, int, char*, int, void*) { return 0; }

// Builds the table afresh on each call. The rows capture nothing and create their arguments inside
// the lambda, so both tests start from the same values. Out-arguments begin with recognisable
// contents such as 77 or "unset", because a zero or empty start would hide a write of the neutral
// value.
std::vector<NeutralRow> NeutralRows() {
  return {
      {"GetUrl(code)", [] { EXPECT_EQ(L"", SSOClientPrivate::GetUrl(WS::kUrlCodeAccount)); }},
      {"GetUrl(name)", [] { EXPECT_EQ(L"", SSOClientPrivate::GetUrl(L"login")); }},
      {"GetUrlOverrides", [] { EXPECT_TRUE(SSOClientPrivate::GetUrlOverrides(WS::kServerStaging).empty()); }},
      {"SetUrlOverrides",
       [] {
         // One override pair is passed, so the 0 cannot be put down to an empty set of overrides.
         EXPECT_EQ(0, SSOClientPrivate::SetUrlOverrides(WS::kServerStaging, {{L"a", L"b"}}));
       }},
      {"ClearUrlOverrides", [] { EXPECT_EQ(0, SSOClientPrivate::ClearUrlOverrides(WS::kServerStaging)); }},
      {"ServerToServerName", [] { EXPECT_EQ(L"", SSOClientPrivate::ServerToServerName(WS::kServerStaging)); }},
      {"ServerNameToServer", [] { EXPECT_EQ(WS::kServerUnknown, SSOClientPrivate::ServerNameToServer(L"Staging")); }},
      {"Encrypt", [] { EXPECT_EQ(L"", SSOClientPrivate::Encrypt(L"secret")); }},
      {"GetCurrentConfigurationConsumerKey",
       [] {
         // These two strings are the exception to leaving arguments alone: both are emptied, so a
         // caller does not go on with an old key. Starting them non-empty shows that the call
         // itself did the clearing.
         std::wstring key = L"old key";
         std::wstring secret = L"old secret";
         SSOClientPrivate::GetCurrentConfigurationConsumerKey(key, secret);
         EXPECT_EQ(L"", key);
         EXPECT_EQ(L"", secret);
       }},
      {"GetSettingsPath", [] { EXPECT_EQ(L"", SSOClientPrivate::GetSettingsPath()); }},
      {"GetLoginStateFile", [] { EXPECT_EQ(L"", SSOClientPrivate::GetLoginStateFile()); }},
      {"GetActiveOAuth2TokenRefreshRetrySchedule",
       [] {
         // All four numbers must be zero, so a caller sees a schedule with no retries and not some
         // built-in default policy.
         const RetrySchedule schedule = SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule();
         EXPECT_EQ(0, schedule.mMaxRetries);
         EXPECT_EQ(0, schedule.mInitialDelayMilliseconds);
         EXPECT_EQ(0, schedule.mMaxDelayMilliseconds);
         EXPECT_EQ(0, schedule.mBackoffMultiplier);
       }},
      {"SetOAuth2TokenRefreshRetrySchedule",
       [] {
         EXPECT_EQ(0, SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(RetrySchedule{3, 10, 20, 2}));
       }},
      {"GetLoginStateCacheFile(name, server)",
       [] { EXPECT_EQ(L"", SSOClientPrivate::GetLoginStateCacheFile(L"cache", WS::kServerStaging)); }},
      {"GetLoginStateCacheFile(name, server, flag)",
       [] { EXPECT_EQ(L"", SSOClientPrivate::GetLoginStateCacheFile(L"cache", WS::kServerStaging, true)); }},
      {"RestoreLogin", [] { EXPECT_EQ(0, SSOClientPrivate::RestoreLogin(true)); }},
      {"RaiseEvent", [] { SSOClientPrivate::RaiseEvent(WS::WebServicesPrivateCore::kWebServicesEventLogin, true); }},
      {"ToJsonString",
       [] {
         // The neutral answer is an empty string, which is not valid JSON, and not an empty object
         // such as {}. A caller has to test for it before parsing.
         WebServicesConfiguration configuration;
         EXPECT_EQ("", SSOClientPrivate::ToJsonString(&configuration));
       }},
      {"FromJsonString",
       [] {
         WebServicesConfiguration configuration;
         // A known server is set first, so that a reset of the object by the call would show up in
         // the last check.
         configuration.SetServer(WS::kServerStaging);
         EXPECT_EQ(0, SSOClientPrivate::FromJsonString(&configuration, R"({"server": 2})"));
         EXPECT_EQ(WS::kServerStaging, configuration.GetServer());
       }},
      {"Equals",
       [] {
         WebServicesConfiguration configuration;
         // Even an object compared with itself is reported as unequal: false is the neutral value
         // of a forwarded comparison. Without a plug-in, a false result therefore does not mean
         // that two configurations differ.
         EXPECT_FALSE(SSOClientPrivate::Equals(configuration, configuration));
       }},
      {"LockLoginStateFile", [] { SSOClientPrivate::LockLoginStateFile(); }},
      {"UnlockLoginStateFile", [] { SSOClientPrivate::UnlockLoginStateFile(); }},
      {"Ping(details)",
       [] {
         // The map starts with one entry and is compared as a whole afterwards, so clearing it and
         // adding to it would both fail.
         std::map<std::string, std::string> details{{"kept", "yes"}};
         EXPECT_EQ(0, SSOClientPrivate::Ping(details));
         EXPECT_EQ((std::map<std::string, std::string>{{"kept", "yes"}}), details);
       }},
      {"Ping()", [] { EXPECT_EQ(0, SSOClientPrivate::Ping()); }},
      {"ClearEventQueue", [] { SSOClientPrivate::ClearEventQueue(); }},
      {"FreezeSSOServerProcess", [] { EXPECT_EQ(0, SSOClientPrivate::FreezeSSOServerProcess(&HostCallback)); }},
      {"GetKillFrozenServerTimeout", [] { EXPECT_EQ(0s, SSOClientPrivate::GetKillFrozenServerTimeout()); }},
      {"SetKillFrozenServerTimeout", [] { EXPECT_EQ(0, SSOClientPrivate::SetKillFrozenServerTimeout(30s)); }},
      {"GetLoginInfo", [] { EXPECT_EQ(L"", SSOClientPrivate::GetLoginInfo(&HostCallback)); }},
      {"GetSessionState", [] { EXPECT_EQ("", SSOClientPrivate::GetSessionState()); }},
      {"GetSSOServerName",
       [] {
         // A result of 0 comes without even a terminator being written: the first character is
         // still the 'u' of "unset". Callers must look at the result before they read the buffer.
         char buffer[8] = "unset";
         EXPECT_EQ(0, SSOClientPrivate::GetSSOServerName(buffer, 8));
         EXPECT_STREQ("unset", buffer);
       }},
      {"GetSSOEventServerName",
       [] {
         char buffer[8] = "unset";
         EXPECT_EQ(0, SSOClientPrivate::GetSSOEventServerName(buffer, 8));
         EXPECT_STREQ("unset", buffer);
       }},
      {"StartSSOServerProcess(arguments, ...)",
       [] {
         // False means that the id was not written, so 77 survives. A caller that ignored the
         // result would go on to use its own old number.
         std::int64_t processId = 77;
         EXPECT_FALSE(SSOClientPrivate::StartSSOServerProcess({"-a"}, 2500ms, processId));
         EXPECT_EQ(77, processId);
       }},
      {"GetSSOServerProcessArguments",
       [] {
         // Unlike the consumer key strings, this vector keeps its contents, and only the false
         // result tells the caller that they are not the server's arguments.
         std::vector<std::string> arguments{"kept"};
         EXPECT_FALSE(SSOClientPrivate::GetSSOServerProcessArguments(arguments));
         EXPECT_EQ(std::vector<std::string>{"kept"}, arguments);
       }},
      {"SetSSOServerProcessArguments", [] { SSOClientPrivate::SetSSOServerProcessArguments({"-a"}); }},
      {"GetProductName", [] { EXPECT_EQ(L"", SSOClientPrivate::GetProductName()); }},
      {"SetProductName", [] { SSOClientPrivate::SetProductName(L"Host"); }},
      {"SSOServerManager::GetSSOServerAppFile",
       [] {
         // Called first with no buffer at all, then with a real one; both give 0. The nine letters
         // of "untouched" and the terminator fill all 10 places.
         EXPECT_EQ(0, SSOServerManager::GetSSOServerAppFile(nullptr, 0));
         wchar_t buffer[10] = L"untouched";
         EXPECT_EQ(0, SSOServerManager::GetSSOServerAppFile(buffer, 10));
         EXPECT_STREQ(L"untouched", buffer);
       }},
      {"SSOServerManager::GetSSOServerAppExeFile",
       [] {
         EXPECT_EQ(0, SSOServerManager::GetSSOServerAppExeFile(nullptr, 0));
         wchar_t buffer[10] = L"untouched";
         EXPECT_EQ(0, SSOServerManager::GetSSOServerAppExeFile(buffer, 10));
         EXPECT_STREQ(L"untouched", buffer);
       }},
      {"SSOServerManager::StartSSOServerProcess",
       [] {
         std::int64_t processId = 77;
         EXPECT_FALSE(SSOServerManager::StartSSOServerProcess(2500ms, processId));
         EXPECT_EQ(77, processId);
       }},
      {"SSOServerManager::IsSSOServerProcessRunning()",
       [] { EXPECT_FALSE(SSOServerManager::IsSSOServerProcessRunning()); }},
      {"SSOServerManager::IsSSOServerProcessRunning(id)",
       [] {
         std::int64_t processId = 77;
         EXPECT_FALSE(SSOServerManager::IsSSOServerProcessRunning(processId));
         EXPECT_EQ(77, processId);
       }},
      {"SSOServerManager::IsSSOServerProcessReady", [] { EXPECT_FALSE(SSOServerManager::IsSSOServerProcessReady()); }},
      {"SSOServerManager::QuitSSOServerProcess", [] { EXPECT_FALSE(SSOServerManager::QuitSSOServerProcess(100ms)); }},
      {"SSOServerManager::QuitAllSSOServerProcesses",
       [] { EXPECT_FALSE(SSOServerManager::QuitAllSSOServerProcesses(100ms)); }},
      {"SSOServicesManager::SetRsaCryptor then GetRsaCryptor",
       [] {
         // The local pointer is the sole owner at first. With no interface to take the cryptor,
         // the setter must let go of it: a count of 2 would mean that the library still kept the
         // object alive.
         auto cryptor = std::make_shared<qzsso_test::TestCryptor>();
         SSOServicesManager::SetRsaCryptor(cryptor);
         EXPECT_EQ(nullptr, SSOServicesManager::GetRsaCryptor());
         EXPECT_EQ(1, cryptor.use_count()) << "the cryptor was kept somewhere";
       }},
  };
}

// Runs the rows in table order. They use EXPECT checks, which do not stop the test, so one run
// reports every failing row, and the trace adds the row's name to each failure.
void RunNeutralRows() {
  for (const NeutralRow& row : NeutralRows()) {
    SCOPED_TRACE(row.name);
    row.callAndCheck();
  }
}

TEST(NeutralValuesTest, WithoutAPluginEveryForwardedOperationGivesItsNeutralValue) {
  // Declared before the rows run, so that they meet redirected folders and a newly reset manager,
  // and destroyed only after the factory check has read that manager.
  qzsso_test::IsolatedHost host;
  RunNeutralRows();
  // Nothing was loaded along the way.
  EXPECT_EQ(nullptr, SSOClientManager::GetInstance()->mFactory);
}

// Covers the second way to have no implementation: the module is there, but each interface is
// refused. The neutral values must then come from the missing interface, not just from a missing
// module.
TEST(NeutralValuesTest, APluginThatOffersNoneOfTheInterfacesIsNeverCalled) {
  Recorder& recorder = qzsso_test::RecordingPluginRecorder();
  qzsso_test::FacadeInstallation installation(QZSSO_RECORDING_PLUGIN_PATH);
  // Cleared once the installation is in place, so that the entry-point call counted at the end
  // belongs to the rows.
  recorder.Clear();
  const char* const interfaceNames[] = {"ISSOClientPrivate", "ISSOServerManager", "ISSOClientModule"};
  for (const char* interfaceName : interfaceNames) recorder.SetOffered(interfaceName, false);
  // Answers that would show if any of them were reached.
  recorder.SetResult("ISSOClientPrivate", 9, "1");
  recorder.SetResult("ISSOServerManager", 16, "true");
  recorder.SetResult("ISSOClientModule", 14, "4");
  recorder.SetOutArgument("ISSOClientModule", 14, 0, "Host");
  RunNeutralRows();
  // Without this check the empty call lists below would also pass if no plug-in had been found.
  // The count of exactly 1 shows as well that refused interfaces do not make later rows load the
  // plug-in again.
  EXPECT_EQ(1, qzsso_test::EntryPointCalls(recorder)) << "the recording plug-in was not loaded";
  for (const char* interfaceName : interfaceNames) {
    EXPECT_TRUE(qzsso_test::CallsTo(recorder, interfaceName).empty()) << interfaceName;
  }
  // The recorder outlives this test, so what was recorded here is removed before another test uses
  // it.
  recorder.Clear();
}

}  // namespace
