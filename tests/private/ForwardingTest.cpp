// Every forwarded operation reaches its plug-in slot with the caller's arguments and gives back
// what the plug-in answered.
#include <QzSSOServices/SSOClientPrivate.h>
#include <QzSSOServices/SSOServerManager.h>
#include <QzSSOServices/WebServicesConfiguration.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "private/RecordingPluginHost.h"
#include "private/TestCryptor.h"

namespace {

using namespace std::chrono_literals;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;
using Quenthal::SSOServices::SSOServicesManager;
using Quenthal::StdUtil::RetrySchedule;
using Quenthal::WebServices::WebServicesConfiguration;
using recording::Address;
using recording::FunctionAddress;
namespace WS = Quenthal::WebServices;

// The rows use the address alone, to see that the same pointer arrives at the plug-in; what it
// returns plays no part in them.
int HostCallback(const char*, int, char*, int, void*) { return 0; }

// These names are keys: a row scripts the recorder under one of them, and RunRows later filters
// the recorded calls by the same one.
constexpr const char* kPrivate = "ISSOClientPrivate";
constexpr const char* kServer = "ISSOServerManager";
constexpr const char* kModule = "ISSOClientModule";

// Scripts the plug-in, makes the call, checks what came back and returns the arguments the slot
// must have received.
struct ForwardRow {
  const char* name;
  const char* interfaceName;
  // The number follows the order of the interface's methods, reserved ones and overloads included.
  // In ISSOServerManager, Reserved2 is 2, GetSSOServerName 8 and IsSSOServerProcessReady 16, so a
  // method inserted in between would shift those after it.
  int slot;
  // Must script the recorder before it makes the call. Expected arguments come back as text, so
  // the address of a local may be named even though the local is gone when the texts are compared.
  // Checks in here have to be EXPECT ones, because a fatal ASSERT returns without a value.
  std::function<std::vector<std::string>(Recorder&)> run;
};

// Script and record use different notations. A scripted map is written "a=1;b=2", while a received
// one is expected as "{k=v,l=w}"; strings are expected in quotes and enumerators as their numbers.
std::vector<ForwardRow> ClientPrivateRows() {
  return {
      {"GetUrl(code)", kPrivate, 3,
       [](Recorder& recorder) -> std::vector<std::string> {
         // The bytes C3 A9 are the UTF-8 form of U+00E9. Widening byte by byte would give two
         // characters instead of one and fail the comparison, which plain ASCII text could not
         // show.
         recorder.SetResult(kPrivate, 3, "https://a.example/\xC3\xA9");
         EXPECT_EQ(L"https://a.example/\u00E9", SSOClientPrivate::GetUrl(WS::kUrlCodeAccount));
         return {"2"};
       }},
      {"GetUrl(name)", kPrivate, 4,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 4, "https://login");
         EXPECT_EQ(L"https://login", SSOClientPrivate::GetUrl(L"login"));
         return {"\"login\""};
       }},
      {"GetUrlOverrides", kPrivate, 5,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 5, "a=1;b=2");
         const std::map<std::wstring, std::wstring> expected{{L"a", L"1"}, {L"b", L"2"}};
         EXPECT_EQ(expected, SSOClientPrivate::GetUrlOverrides(WS::kServerStaging));
         return {"1"};
       }},
      {"SetUrlOverrides", kPrivate, 6,
       [](Recorder& recorder) -> std::vector<std::string> {
         // Neither 7 here nor -3 in the next row is a plain yes or no, so a result squeezed to 0
         // or 1 on its way back would be noticed.
         recorder.SetResult(kPrivate, 6, "7");
         EXPECT_EQ(7, SSOClientPrivate::SetUrlOverrides(WS::kServerDevelopment, {{L"k", L"v"}, {L"l", L"w"}}));
         return {"2", "{k=v,l=w}"};
       }},
      {"ClearUrlOverrides", kPrivate, 7,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 7, "-3");
         EXPECT_EQ(-3, SSOClientPrivate::ClearUrlOverrides(WS::kServerStaging));
         return {"1"};
       }},
      {"ServerToServerName", kPrivate, 8,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 8, "Development");
         EXPECT_EQ(L"Development", SSOClientPrivate::ServerToServerName(WS::kServerDevelopment));
         return {"2"};
       }},
      {"ServerNameToServer", kPrivate, 9,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 9, "0");
         EXPECT_EQ(WS::kServerProduction, SSOClientPrivate::ServerNameToServer(L"Production"));
         return {"\"Production\""};
       }},
      {"Encrypt", kPrivate, 10,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 10, "ENCRYPTED");
         EXPECT_EQ(L"ENCRYPTED", SSOClientPrivate::Encrypt(L"secret"));
         return {"\"secret\""};
       }},
      {"GetCurrentConfigurationConsumerKey", kPrivate, 11,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetOutArgument(kPrivate, 11, 0, "key");
         recorder.SetOutArgument(kPrivate, 11, 1, "secret");
         // The old texts are needed for the check on the arguments: had both strings started
         // empty, nothing would tell whether they were cleared before the call.
         std::wstring key = L"old key";
         std::wstring secret = L"old secret";
         SSOClientPrivate::GetCurrentConfigurationConsumerKey(key, secret);
         EXPECT_EQ(L"key", key);
         EXPECT_EQ(L"secret", secret);
         return {"\"\"", "\"\""};  // emptied before the plug-in sees them
       }},
      {"GetSettingsPath", kPrivate, 12,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 12, "/settings");
         EXPECT_EQ(L"/settings", SSOClientPrivate::GetSettingsPath());
         return {};
       }},
      {"GetLoginStateFile", kPrivate, 13,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 13, "/state");
         EXPECT_EQ(L"/state", SSOClientPrivate::GetLoginStateFile());
         return {};
       }},
      {"GetActiveOAuth2TokenRefreshRetrySchedule", kPrivate, 17,
       [](Recorder& recorder) -> std::vector<std::string> {
         // The four numbers all differ, so two members exchanged on the way would break the
         // equality.
         recorder.SetResult(kPrivate, 17, "3,100,5000,2");
         EXPECT_EQ((RetrySchedule{3, 100, 5000, 2}), SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule());
         return {};
       }},
      {"SetOAuth2TokenRefreshRetrySchedule", kPrivate, 18,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 18, "1");
         EXPECT_EQ(1, SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(RetrySchedule{4, 10, 20, 3}));
         return {"4,10,20,3"};
       }},
      {"GetLoginStateCacheFile(name, server)", kPrivate, 19,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 19, "/cache1");
         EXPECT_EQ(L"/cache1", SSOClientPrivate::GetLoginStateCacheFile(L"cache", WS::kServerStaging));
         return {"\"cache\"", "1"};
       }},
      {"GetLoginStateCacheFile(name, server, flag)", kPrivate, 20,
       [](Recorder& recorder) -> std::vector<std::string> {
         // The two overloads have slots of their own, and the results differ as well, so a call
         // that landed in the other overload's slot would fail on the result, the slot and the
         // number of arguments.
         recorder.SetResult(kPrivate, 20, "/cache2");
         EXPECT_EQ(L"/cache2", SSOClientPrivate::GetLoginStateCacheFile(L"cache", WS::kServerDevelopment, true));
         return {"\"cache\"", "2", "true"};
       }},
      {"RestoreLogin", kPrivate, 21,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 21, "5");
         EXPECT_EQ(5, SSOClientPrivate::RestoreLogin(true));
         return {"true"};
       }},
      {"RaiseEvent", kPrivate, 22,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::RaiseEvent(WS::WebServicesPrivateCore::kWebServicesEventTokenRefreshed, false);
         return {"3", "false"};
       }},
      {"ToJsonString", kPrivate, 23,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 23, R"({"server":1})");
         WebServicesConfiguration configuration;
         EXPECT_EQ(R"({"server":1})", SSOClientPrivate::ToJsonString(&configuration));
         // Expecting the address shows that the caller's own object is handed on and not a copy of
         // it.
         return {Address(&configuration)};
       }},
      {"FromJsonString", kPrivate, 24,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 24, "1");
         WebServicesConfiguration configuration;
         EXPECT_EQ(1, SSOClientPrivate::FromJsonString(&configuration, "{}"));
         return {Address(&configuration), "\"{}\""};
       }},
      {"Equals", kPrivate, 25,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 25, "true");
         WebServicesConfiguration left;
         WebServicesConfiguration right;
         EXPECT_TRUE(SSOClientPrivate::Equals(left, right));
         // Two objects alive at once have different addresses, so this also fixes the order: left
         // must arrive first.
         return {Address(&left), Address(&right)};
       }},
      {"LockLoginStateFile", kPrivate, 26,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::LockLoginStateFile();
         return {};
       }},
      {"UnlockLoginStateFile", kPrivate, 27,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::UnlockLoginStateFile();
         return {};
       }},
      {"Ping(details)", kPrivate, 28,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 28, "1");
         // Output arguments are numbered from 0. The plug-in writes into the caller's map itself,
         // as the address expected below shows.
         recorder.SetOutArgument(kPrivate, 28, 0, "state=ok");
         std::map<std::string, std::string> details;
         EXPECT_EQ(1, SSOClientPrivate::Ping(details));
         EXPECT_EQ((std::map<std::string, std::string>{{"state", "ok"}}), details);
         return {Address(&details)};
       }},
      {"Ping()", kPrivate, 28,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 28, "2");
         recorder.SetOutArgument(kPrivate, 28, 0, "state=ok");
         EXPECT_EQ(2, SSOClientPrivate::Ping());
         // This overload uses the same slot as Ping(details) but supplies a map of its own. The
         // row cannot know that map's address, so "@*" stands in its place.
         return {"@*"};
       }},
      {"ClearEventQueue", kPrivate, 30,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::ClearEventQueue();
         return {};
       }},
      {"FreezeSSOServerProcess", kPrivate, 31,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 31, "1");
         EXPECT_EQ(1, SSOClientPrivate::FreezeSSOServerProcess(&HostCallback));
         return {FunctionAddress(&HostCallback)};
       }},
      {"GetKillFrozenServerTimeout", kPrivate, 32,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 32, "45");
         // The plug-in's plain number is a count of seconds here, and the setter in the next row
         // turns 2min into "120". The server process timeouts further down travel as milliseconds
         // instead.
         EXPECT_EQ(45s, SSOClientPrivate::GetKillFrozenServerTimeout());
         return {};
       }},
      {"SetKillFrozenServerTimeout", kPrivate, 33,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 33, "1");
         EXPECT_EQ(1, SSOClientPrivate::SetKillFrozenServerTimeout(2min));
         return {"120"};
       }},
      {"GetLoginInfo", kPrivate, 34,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 34, "info");
         EXPECT_EQ(L"info", SSOClientPrivate::GetLoginInfo(&HostCallback));
         return {FunctionAddress(&HostCallback)};
       }},
      {"GetSessionState", kPrivate, 35,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kPrivate, 35, "active");
         EXPECT_EQ("active", SSOClientPrivate::GetSessionState());
         return {};
       }},
  };
}

// Two facades lead to this one interface: the first rows go through SSOClientPrivate, the others
// through SSOServerManager.
std::vector<ForwardRow> ServerManagerRows() {
  return {
      {"SSOClientPrivate::GetSSOServerName", kServer, 8,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 8, "3");
         recorder.SetOutArgument(kServer, 8, 0, "Srv");
         char buffer[32] = {};
         EXPECT_EQ(3, SSOClientPrivate::GetSSOServerName(buffer, 32));
         EXPECT_STREQ("Srv", buffer);
         return {Address(buffer), "32"};
       }},
      {"SSOClientPrivate::GetSSOEventServerName", kServer, 10,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 10, "6");
         recorder.SetOutArgument(kServer, 10, 0, "Events");
         char buffer[16] = {};
         EXPECT_EQ(6, SSOClientPrivate::GetSSOEventServerName(buffer, 16));
         EXPECT_STREQ("Events", buffer);
         return {Address(buffer), "16"};
       }},
      {"SSOClientPrivate::StartSSOServerProcess", kServer, 12,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 12, "true");
         // The process id is the third argument of this overload, hence index 2. In the overload
         // without the argument list, slot 11, it is the second and has index 1.
         recorder.SetOutArgument(kServer, 12, 2, "4242");
         std::int64_t processId = 0;
         EXPECT_TRUE(SSOClientPrivate::StartSSOServerProcess({"-a", "-b"}, 2500ms, processId));
         EXPECT_EQ(4242, processId);
         return {"[-a,-b]", "2500", Address(&processId)};
       }},
      {"SSOClientPrivate::GetSSOServerProcessArguments", kServer, 13,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 13, "true");
         // A scripted list separates its items with semicolons, whereas a received list is
         // expected in the form "[-a,-b]".
         recorder.SetOutArgument(kServer, 13, 0, "x;y");
         std::vector<std::string> arguments;
         EXPECT_TRUE(SSOClientPrivate::GetSSOServerProcessArguments(arguments));
         EXPECT_EQ((std::vector<std::string>{"x", "y"}), arguments);
         return {Address(&arguments)};
       }},
      {"SSOClientPrivate::SetSSOServerProcessArguments", kServer, 14,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::SetSSOServerProcessArguments({"-z"});
         return {"[-z]"};
       }},
      {"SSOServerManager::GetSSOServerAppFile, buffer too small", kServer, 4,
       [](Recorder& recorder) -> std::vector<std::string> {
         const std::string path = "/Applications/Quenthal/Support/QzSSO.app";  // 40 characters
         recorder.SetResult(kServer, 4, path);
         wchar_t buffer[16];
         // Filled with a visible character so that no leftover zero can pass for the terminator
         // the library has to write.
         std::fill(std::begin(buffer), std::end(buffer), L'#');
         // Of the 16 places one goes to the terminator, so 15 characters are copied,
         // "/Applications/Q", and 15 is returned. The result is what was written, not what would
         // have been needed.
         EXPECT_EQ(15, SSOServerManager::GetSSOServerAppFile(buffer, 16));
         EXPECT_EQ(recording::Wide(path.substr(0, 15)), std::wstring(buffer));
         // The plug-in's method takes no arguments and gives the whole path; cutting it to the
         // caller's buffer happens on the library's side.
         return {};
       }},
      {"SSOServerManager::GetSSOServerAppFile, no buffer", kServer, 4,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 4, "/Applications/Quenthal/Support/QzSSO.app");
         // With no buffer the result is the full length without the terminator, so a caller that
         // sizes its buffer this way needs 41 places for these 40 characters.
         EXPECT_EQ(40, SSOServerManager::GetSSOServerAppFile(nullptr, 0));
         return {};
       }},
      {"SSOServerManager::GetSSOServerAppExeFile", kServer, 5,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 5, "/x/QzSSO.app/Contents/MacOS/QzSSO");
         wchar_t buffer[64] = {};
         EXPECT_EQ(33, SSOServerManager::GetSSOServerAppExeFile(buffer, 64));
         EXPECT_STREQ(L"/x/QzSSO.app/Contents/MacOS/QzSSO", buffer);
         return {};
       }},
      {"SSOServerManager::StartSSOServerProcess", kServer, 11,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 11, "true");
         recorder.SetOutArgument(kServer, 11, 1, "99");
         std::int64_t processId = 0;
         // A floating-point duration does not convert to whole milliseconds implicitly, so a
         // caller who counts in fractions of a second needs this cast. 2.5 seconds become 2500.
         const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(2.5));
         EXPECT_TRUE(SSOServerManager::StartSSOServerProcess(timeout, processId));
         EXPECT_EQ(99, processId);
         return {"2500", Address(&processId)};
       }},
      {"SSOServerManager::IsSSOServerProcessRunning(id)", kServer, 15,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 15, "true");
         recorder.SetOutArgument(kServer, 15, 0, "123");
         std::int64_t processId = 0;
         EXPECT_TRUE(SSOServerManager::IsSSOServerProcessRunning(processId));
         EXPECT_EQ(123, processId);
         return {Address(&processId)};
       }},
      {"SSOServerManager::IsSSOServerProcessRunning()", kServer, 15,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 15, "true");
         recorder.SetOutArgument(kServer, 15, 0, "123");
         // The caller gives no place for the process id, yet the slot still demands one. The
         // library passes a variable of its own, so its address is left open, and the scripted 123
         // is dropped.
         EXPECT_TRUE(SSOServerManager::IsSSOServerProcessRunning());
         return {"@*"};
       }},
      {"SSOServerManager::IsSSOServerProcessReady", kServer, 16,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 16, "true");
         EXPECT_TRUE(SSOServerManager::IsSSOServerProcessReady());
         return {};
       }},
      {"SSOServerManager::QuitSSOServerProcess", kServer, 17,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 17, "true");
         EXPECT_TRUE(SSOServerManager::QuitSSOServerProcess(1500ms));
         return {"1500"};
       }},
      {"SSOServerManager::QuitAllSSOServerProcesses", kServer, 18,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kServer, 18, "true");
         // Whole seconds convert to milliseconds without a cast or loss, so the plug-in receives
         // 3000.
         EXPECT_TRUE(SSOServerManager::QuitAllSSOServerProcesses(3s));
         return {"3000"};
       }},
  };
}

std::vector<ForwardRow> ClientModuleRows() {
  return {
      {"GetProductName", kModule, 14,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kModule, 14, "4");
         recorder.SetOutArgument(kModule, 14, 0, "Host");
         const std::wstring productName = SSOClientPrivate::GetProductName();
         // The library lends the plug-in a buffer of 256 characters. The size is checked on its
         // own because a string built from the whole buffer would carry the unused rest along.
         EXPECT_EQ(4u, productName.size());
         EXPECT_EQ(L"Host", productName);
         return {"@*", "256"};
       }},
      {"GetProductName, plug-in reports none", kModule, 14,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kModule, 14, "0");
         recorder.SetOutArgument(kModule, 14, 0, "Host");
         // A count of 0 means there is no name, even though the plug-in has put "Host" into the
         // buffer.
         EXPECT_EQ(L"", SSOClientPrivate::GetProductName());
         return {"@*", "256"};
       }},
      {"GetProductName, text ends at its NUL whatever the count", kModule, 14,
       [](Recorder& recorder) -> std::vector<std::string> {
         recorder.SetResult(kModule, 14, "2");
         recorder.SetOutArgument(kModule, 14, 0, "Hostname");
         // The count is 2 but all eight characters come back. Together with the row above this
         // gives the rule: the count decides whether there is a name, the terminator where it
         // ends.
         EXPECT_EQ(L"Hostname", SSOClientPrivate::GetProductName());
         return {"@*", "256"};
       }},
      {"SetProductName", kModule, 15,
       [](Recorder&) -> std::vector<std::string> {
         SSOClientPrivate::SetProductName(L"My Host");
         return {"\"My Host\""};
       }},
      {"SSOServicesManager::SetRsaCryptor", kModule, 11,
       [](Recorder&) -> std::vector<std::string> {
         // Static, so the cryptor stays alive after the row returns, whether or not the plug-in
         // holds a reference to it.
         static const auto cryptor = std::make_shared<qzsso_test::TestCryptor>();
         SSOServicesManager::SetRsaCryptor(cryptor);
         return {Address(cryptor.get())};
       }},
      {"SSOServicesManager::GetRsaCryptor", kModule, 10,
       [](Recorder&) -> std::vector<std::string> {
         // The result is left unchecked because it depends on what an earlier row stored; the test
         // of the cryptor's way back, further down, compares the values.
         SSOServicesManager::GetRsaCryptor();
         return {};
       }},
  };
}

// Installs the recording plug-in anew for each test and loads it before the body runs, so the load
// sequence does not mix with the calls being checked.
class ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRecorder = &qzsso_test::RecordingPluginRecorder();
    mInstallation = std::make_unique<qzsso_test::FacadeInstallation>(QZSSO_RECORDING_PLUGIN_PATH);
    // Has to come before the first request, so that the entry point count below covers this test's
    // load alone.
    mRecorder->Clear();
    // The first request loads the plug-in; the rows then see only their own calls.
    ASSERT_EQ("", SSOClientPrivate::GetSessionState());
    // A fatal failure here skips the test's body, though TearDown still runs. Without this check a
    // plug-in that did not load would show up as a puzzling failure in each row.
    ASSERT_EQ(1, qzsso_test::EntryPointCalls(*mRecorder)) << "the recording plug-in was not loaded";
  }
  void TearDown() override {
    // The installation goes first, so that anything recorded while it is taken down is wiped too
    // and does not reach the next test.
    mInstallation.reset();
    mRecorder->Clear();
  }

  // Each row must lead to exactly one call on its interface. Calls on other interfaces are
  // filtered out and do not count against it.
  void RunRows(const std::vector<ForwardRow>& rows) {
    for (const ForwardRow& row : rows) {
      SCOPED_TRACE(row.name);
      // Without this the calls of earlier rows would still be there, and the second row on an
      // interface would find two calls instead of one.
      mRecorder->Clear();
      const std::vector<std::string> expected = row.run(*mRecorder);
      std::vector<RecordedCall> calls = qzsso_test::CallsTo(*mRecorder, row.interfaceName);
      // Fatal because the lines below read calls[0]. It ends the whole run, so the rows after a
      // failing one are not tried; a wrong slot or argument lets them go on.
      ASSERT_EQ(1u, calls.size());
      EXPECT_EQ(row.slot, calls[0].slot);
      EXPECT_TRUE(qzsso_test::ArgumentsMatch(expected, calls[0].arguments))
          << "expected " << qzsso_test::Printed(expected) << ", got " << qzsso_test::Printed(calls[0].arguments);
    }
  }

  // Not owned: the recorder is reached through an accessor and is merely cleared between tests.
  Recorder* mRecorder = nullptr;
  std::unique_ptr<qzsso_test::FacadeInstallation> mInstallation;
};

TEST_F(ForwardingTest, PrivateClientOperationsReachTheirSlots) { RunRows(ClientPrivateRows()); }

TEST_F(ForwardingTest, ServerProcessOperationsReachTheirSlots) { RunRows(ServerManagerRows()); }

TEST_F(ForwardingTest, ModuleOperationsReachTheirSlots) { RunRows(ClientModuleRows()); }

TEST_F(ForwardingTest, TheCryptorComesBackFromThePluginNotFromTheLibrary) {
  auto cryptor = std::make_shared<qzsso_test::TestCryptor>();
  SSOServicesManager::SetRsaCryptor(cryptor);
  EXPECT_EQ(cryptor, SSOServicesManager::GetRsaCryptor());
  // Null must be passed on like any other value, since that is how the plug-in is made to let go
  // of the cryptor.
  SSOServicesManager::SetRsaCryptor(nullptr);
  EXPECT_EQ(nullptr, SSOServicesManager::GetRsaCryptor());
  // The pointer returned by the getter above was a temporary and is gone, so the one reference
  // left is the local variable. A copy kept by the library or the plug-in would make it 2.
  EXPECT_EQ(1, cryptor.use_count());
}

// The plug-in runs outside every lock of the library: while a slow plug-in call is under way on
// one thread, another thread can take the client manager's lock.
TEST_F(ForwardingTest, ThePluginRunsWithoutTheManagersLock) {
  struct SlowRow {
    const char* name;
    const char* interfaceName;
    int slot;
    std::function<void()> call;
  };
  // One row for each of the three interfaces, as each is reached through calls of its own.
  const SlowRow rows[] = {
      {"GetSessionState", kPrivate, 35, [] { SSOClientPrivate::GetSessionState(); }},
      {"IsSSOServerProcessReady", kServer, 16, [] { SSOServerManager::IsSSOServerProcessReady(); }},
      {"GetProductName", kModule, 14, [] { SSOClientPrivate::GetProductName(); }},
  };
  for (const SlowRow& row : rows) {
    SCOPED_TRACE(row.name);
    mRecorder->Clear();
    // Half a second leaves time to notice the call and try the lock before the plug-in answers.
    mRecorder->SetDelayMilliseconds(row.interfaceName, row.slot, 500);
    // The launch policy matters: with the default one the call might be deferred until get(), and
    // the loop below would wait for it in vain.
    std::future<void> done = std::async(std::launch::async, row.call);
    // Bounds the wait, so a call that does not arrive fails the test instead of hanging it. The
    // steady clock is unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (qzsso_test::CallsTo(*mRecorder, row.interfaceName).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // Leaving here is still orderly: the destructor of a future from std::async waits for its
    // thread to finish.
    ASSERT_FALSE(qzsso_test::CallsTo(*mRecorder, row.interfaceName).empty());
    // A plain lock() would wait until the slow call was over and then succeed, hiding the very
    // thing tested. try_lock answers at once, and the lock is given back immediately so that the
    // other thread is not held up.
    const bool locked = SSOClientManager::mInstanceMutex.try_lock();
    if (locked) SSOClientManager::mInstanceMutex.unlock();
    EXPECT_TRUE(locked);
    // Shows that the lock was tried during the call. Had the call already ended, a free lock would
    // prove nothing, so on a very slow machine this line fails rather than letting the test pass
    // by accident.
    EXPECT_EQ(std::future_status::timeout, done.wait_for(0ms)) << "the plug-in call was not under way";
    // Waits for the call to end before the next row clears the recorder, and rethrows here
    // whatever the call threw.
    done.get();
  }
}

}  // namespace
