// The sample plug-in loaded by the library in this process: its server manager really runs the
// sample server, and a sign-in shows through the public API.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <QzSSOServices/QzSSOServices.h>

#include "doctor/DoctorProcess.h"
#include "support/UserLog.h"

namespace {

using namespace Quenthal::WebServices;
using Quenthal::SSOServices::SSOClientPrivate;
using Quenthal::SSOServices::SSOServerManager;

const std::string kSampleInstall = QZSSO_SAMPLE_INSTALL_DIR;

bool ProcessExists(std::int64_t processId) { return kill(static_cast<pid_t>(processId), 0) == 0; }

std::string ExecutableOf(std::int64_t processId) {
  boost::system::error_code error;
  const auto target = boost::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  return error ? std::string() : target.string();
}

// This test program is no sample host, so it points the library at the sample installation
// through a client config override, as a host may.
class SamplePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string config = mFolder.Path("SSOClient.config");
    qzsso_test::WriteFile(
        config,
        "{\"ssoServer\": {\"appName\": \"SampleSSOServer.app\", \"exeName\": \"QzSSOSampleServer\", \"serverName\": "
        "\"Test.Server\", \"searchPaths\": \"" +
            kSampleInstall + "\"}}");
    SSOClientPrivate::SetSSOClientConfigFileOverride(std::wstring(config.begin(), config.end()));
    ASSERT_TRUE(WebServicesManager::Initialize());
    ASSERT_NE(WebServicesManager::GetInstance(), nullptr);
  }
  void TearDown() override { WebServicesManager::Uninitialize(); }

  // Taken before the library is initialised, so the test sees what this process logged.
  qzsso_test::UserLogMark mLogMark;
  qzsso_test::TempDir mFolder;
};

TEST_F(SamplePluginTest, ServerManagerStartsWatchesAndStopsTheSampleServer) {
  EXPECT_FALSE(SSOServerManager::IsSSOServerProcessRunning());
  std::int64_t processId = 0;
  ASSERT_TRUE(SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds(5000), processId));
  ASSERT_GT(processId, 0);
  EXPECT_TRUE(ProcessExists(processId));
  EXPECT_EQ(ExecutableOf(processId), kSampleInstall + "/SampleSSOServer.app/Contents/MacOS/QzSSOSampleServer");

  std::int64_t runningId = 0;
  EXPECT_TRUE(SSOServerManager::IsSSOServerProcessRunning(runningId));
  EXPECT_EQ(runningId, processId);
  EXPECT_TRUE(SSOServerManager::IsSSOServerProcessReady());
  // A second start finds the running server instead of starting another.
  std::int64_t secondId = 0;
  EXPECT_TRUE(SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds(5000), secondId));
  EXPECT_EQ(secondId, processId);

  EXPECT_TRUE(SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds(5000)));
  EXPECT_FALSE(ProcessExists(processId)) << "the server was stopped and collected";
  EXPECT_FALSE(SSOServerManager::IsSSOServerProcessRunning());
  EXPECT_FALSE(SSOServerManager::IsSSOServerProcessReady());
}

TEST_F(SamplePluginTest, ServerManagerKnowsWhatTheLibraryHandedIt) {
  std::wstring app(1024, L'\0');
  const int length = SSOServerManager::GetSSOServerAppFile(&app[0], 1024);
  app.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::string expected = kSampleInstall + "/SampleSSOServer.app";
  EXPECT_EQ(app, std::wstring(expected.begin(), expected.end()));
  char name[64] = {};
  SSOClientPrivate::GetSSOEventServerName(name, sizeof name);
  EXPECT_STREQ(name, "Test.Server");
}

TEST_F(SamplePluginTest, SignInShowsThroughTheHostBuffersAndTokens) {
  WebServicesManager& manager = *WebServicesManager::GetInstance();
  EXPECT_FALSE(manager.IsLoggedIn());
  wchar_t buffer[64] = L"untouched";
  EXPECT_EQ(manager.GetUserName(buffer, 64), 0);

  ASSERT_EQ(Quenthal::WebServicesUI::WebServicesAutomation::Login(L"ada.lovelace", L"secret", false), 0);
  EXPECT_TRUE(manager.IsLoggedIn());
  EXPECT_EQ(manager.GetUserName(buffer, 64), 12);
  EXPECT_STREQ(buffer, L"ada.lovelace");
  EXPECT_EQ(manager.GetUserFirstName(buffer, 64), 3);
  EXPECT_STREQ(buffer, L"ada");
  // A short buffer gets a cut, terminated copy.
  EXPECT_EQ(manager.GetUserName(buffer, 4), 3);
  EXPECT_STREQ(buffer, L"ada");

  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"profile");
  EXPECT_EQ(manager.EnableOAuth2(spec), 0);
  OAuth2Token token;
  ASSERT_TRUE(manager.GetOAuth2AccessToken(spec, token, nullptr, false));
  ASSERT_TRUE(token.IsValid());
  EXPECT_EQ(std::wstring(token.GetToken()).rfind(L"sample-oauth2-ada.lovelace-", 0), 0u) << token.GetToken();
  EXPECT_GT(manager.GetOAuth2TokenExpiryDate(spec), 0);

  wchar_t logoutUrl[128] = {};
  NetworkCookieJar jar;
  ASSERT_TRUE(manager.InitiateLogout(logoutUrl, 128, jar, nullptr));
  ASSERT_EQ(jar.GetCookieCount(), 1);
  char cookieName[32] = {};
  jar.GetCookie(0).GetName(cookieName, sizeof cookieName);
  EXPECT_STREQ(cookieName, "SampleSession");
  EXPECT_TRUE(jar.GetCookie(0).IsSecure());
  manager.CompleteLogout();
  EXPECT_FALSE(manager.IsLoggedIn());
}

TEST_F(SamplePluginTest, LoggerWritesTheLibraryMessagesToTheLogFile) {
  const std::wstring logFile = SSOClientPrivate::GetLogFile();
  ASSERT_EQ(std::string(logFile.begin(), logFile.end()), qzsso_test::UserLogFile());
  const std::string content = mLogMark.Since();
  EXPECT_NE(content.find("INFO QzSSOServices: Successfully loaded client plugin module " + kSampleInstall),
            std::string::npos);
}

}  // namespace
