// The web services manager's operations that exchange token specifications, tokens, cookie jars
// and the configuration record with the plug-in.
#include <cwchar>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include <QzSSOServices/ISSOClient.h>
#include <QzSSOServices/QzSSOServices.h>

#include "facades/FacadeInstallation.h"

namespace {

using namespace Quenthal::WebServices;

const std::string kPlugin = QZSSO_RECORDING_PLUGIN_PATH;

// A JSON text argument, as the plug-in printed it (quoted), parsed.
Json::Value ParsedArgument(const std::string& printed) {
  EXPECT_GE(printed.size(), 2u);
  Json::Value parsed;
  std::istringstream in(printed.substr(1, printed.size() - 2));
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &parsed, &errors)) << printed;
  return parsed;
}

const char* kTokenJson = R"({"OAuth2TokenSpec": {"type": 1, "scope": "read", "legacy": true},
                             "OAuth2AccessToken": "tok-123"})";
const char* kJarJson = R"({"Cookies": [{"Name": "SID", "Value": "s1", "Domain": "example.org", "Path": "/",
                                        "IsSecure": true, "IsHttpOnly": false, "ExpiryDate": 42},
                                       {"Name": "LANG", "Value": "en"}]})";

class FacadeValueTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = qzsso_test::RecorderOf(kPlugin, true);
    ASSERT_NE(nullptr, recorder);
    recorder->Clear();
  }
  void TearDown() override {
    if (recorder != nullptr) recorder->Clear();
  }

  std::vector<RecordedCall> ClientCalls() { return qzsso_test::CallsTo(*recorder, "ISSOClient"); }

  qzsso_test::FacadeInstallation installation{kPlugin};
  Recorder* recorder = nullptr;
  WebServicesManager manager;
};

TEST_F(FacadeValueTypesTest, ASpecificationTravelsAsItsJsonText) {
  OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"write  read");
  manager.EnableOAuth2(spec);

  ASSERT_EQ(1u, ClientCalls().size());
  const Json::Value sent = ParsedArgument(ClientCalls()[0].arguments.at(0));
  EXPECT_EQ(1, sent["type"].asInt());
  EXPECT_EQ("read write", sent["scope"].asString());  // the specification's normalised scope
  EXPECT_FALSE(sent["legacy"].asBool());
}

TEST_F(FacadeValueTypesTest, ACookieJarTravelsAsItsJsonText) {
  NetworkCookieJar jar;
  NetworkCookie cookie;
  cookie.SetName("SID");
  cookie.SetValue("s1");
  cookie.SetDomain(L"example.org");
  cookie.SetExpiryDate(42);
  jar.AddCookie(cookie);
  recorder->SetResult("ISSOClient", 75, "3");

  EXPECT_EQ(3, manager.CompleteLogin(jar));

  ASSERT_EQ(1u, ClientCalls().size());
  EXPECT_EQ(75, ClientCalls()[0].slot);
  const Json::Value sent = ParsedArgument(ClientCalls()[0].arguments.at(0));
  ASSERT_EQ(1u, sent["Cookies"].size());
  EXPECT_EQ("SID", sent["Cookies"][0]["Name"].asString());
  EXPECT_EQ("s1", sent["Cookies"][0]["Value"].asString());
  EXPECT_EQ("example.org", sent["Cookies"][0]["Domain"].asString());
  EXPECT_EQ(42, sent["Cookies"][0]["ExpiryDate"].asInt64());
}

TEST_F(FacadeValueTypesTest, GetOAuth2AccessTokenFillsTheTokenOnlyFromASuccessfulAnswer) {
  const OAuth2TokenSpec spec(kOAuth2TokenTypeDefault, L"read");
  const struct {
    const char* name;
    const char* succeeds;
    const char* tokenJson;  // null: the plug-in gives no text
    bool expected;
    const wchar_t* expectedToken;
  } rows[] = {
      {"success with a token", "true", kTokenJson, true, L"tok-123"},
      {"success without a text", "true", nullptr, false, L""},
      // The plug-in keeps a failed answer's text: the library must neither read nor release it.
      {"failure with a text", "false", kTokenJson, false, L""},
      {"success with a text that does not parse", "true", "{not json", false, L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    recorder->Clear();
    recorder->SetResult("ISSOClient", 68, row.succeeds);
    if (row.tokenJson != nullptr) recorder->SetOutArgument("ISSOClient", 68, 1, row.tokenJson);
    OAuth2Token token;

    EXPECT_EQ(row.expected, manager.GetOAuth2AccessToken(spec, token, nullptr, true));
    EXPECT_EQ(std::wstring(row.expectedToken), token.GetToken());

    ASSERT_EQ(1u, ClientCalls().size());
    const RecordedCall call = ClientCalls()[0];
    EXPECT_EQ(68, call.slot);
    EXPECT_EQ("read", ParsedArgument(call.arguments.at(0))["scope"].asString());
    EXPECT_EQ("true", call.arguments.at(3));
  }
  // The token read from the plug-in carries the plug-in's specification.
  recorder->Clear();
  recorder->SetResult("ISSOClient", 68, "true");
  recorder->SetOutArgument("ISSOClient", 68, 1, kTokenJson);
  OAuth2Token token;
  ASSERT_TRUE(manager.GetOAuth2AccessToken(OAuth2TokenSpec(), token, nullptr, false));
  wchar_t scope[16];
  token.GetSpec().GetScope(scope, 16);
  EXPECT_EQ(std::wstring(L"read"), scope);
}

TEST_F(FacadeValueTypesTest, InitiateLogoutClearsTheBufferAndFillsTheJarOnlyFromASuccessfulAnswer) {
  const struct {
    const char* name;
    const char* succeeds;
    const char* jarJson;
    bool expected;
    int expectedCookies;  // the jar starts with one cookie
  } rows[] = {
      {"success with cookies", "true", kJarJson, true, 2},
      {"success without a text", "true", nullptr, true, 1},
      {"failure with a text", "false", kJarJson, false, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    recorder->Clear();
    recorder->SetResult("ISSOClient", 73, row.succeeds);
    if (row.jarJson != nullptr) recorder->SetOutArgument("ISSOClient", 73, 2, row.jarJson);
    NetworkCookieJar jar;
    jar.AddCookie(NetworkCookie());
    wchar_t buffer[8] = L"dirty";

    EXPECT_EQ(row.expected, manager.InitiateLogout(buffer, 8, jar, nullptr));
    EXPECT_EQ(row.expectedCookies, jar.GetCookieCount());

    ASSERT_EQ(1u, ClientCalls().size());
    const RecordedCall call = ClientCalls()[0];
    EXPECT_EQ(73, call.slot);
    EXPECT_EQ(recording::Address(buffer), call.arguments.at(0));
    EXPECT_EQ("8", call.arguments.at(1));
    EXPECT_EQ("empty", call.arguments.at(4)) << "the buffer must be cleared before the plug-in is asked";
  }
  recorder->Clear();
  recorder->SetResult("ISSOClient", 73, "true");
  recorder->SetOutArgument("ISSOClient", 73, 2, kJarJson);
  NetworkCookieJar jar;
  wchar_t buffer[4];
  ASSERT_TRUE(manager.InitiateLogout(buffer, 4, jar, nullptr));
  wchar_t domain[16];
  jar.GetCookie(0).GetDomain(domain, 16);
  EXPECT_EQ(std::wstring(L"example.org"), domain);
  EXPECT_EQ(42, jar.GetCookie(0).GetExpiryDate());
  EXPECT_TRUE(jar.GetCookie(0).IsSecure());
}

TEST_F(FacadeValueTypesTest, InitiateLogoutWithoutARoomyBufferTouchesNeitherTheManagerNorThePlugin) {
  NetworkCookieJar jar;
  wchar_t buffer[4] = L"abc";

  EXPECT_FALSE(manager.InitiateLogout(nullptr, 8, jar, nullptr));
  EXPECT_FALSE(manager.InitiateLogout(buffer, 0, jar, nullptr));
  EXPECT_FALSE(manager.InitiateLogout(buffer, -1, jar, nullptr));

  EXPECT_EQ(std::wstring(L"abc"), buffer);
  // The installation dropped the client manager: no call may have started a load.
  EXPECT_EQ(0, qzsso_test::EntryPointCalls(*recorder));
  EXPECT_TRUE(qzsso_test::CallsTo(*recorder, "ISSOClientFactory").empty());
}

TEST_F(FacadeValueTypesTest, GetConfigurationGivesThePluginsRecordItself) {
  WebServicesConfiguration pluginConfiguration;
  pluginConfiguration.SetServer(kServerDevelopment);
  recorder->SetObjectResult("ISSOClient", 2, &pluginConfiguration);

  const WebServicesConfiguration& configuration = manager.GetConfiguration();

  EXPECT_EQ(&pluginConfiguration, &configuration);
  ASSERT_EQ(1u, ClientCalls().size());
  EXPECT_EQ(2, ClientCalls()[0].slot);
}

TEST(FacadeValueTypesWithoutPluginTest, NeutralAnswersLeaveEveryOutputAlone) {
  qzsso_test::FacadeInstallation installation;
  WebServicesManager manager;

  const WebServicesConfiguration& configuration = manager.GetConfiguration();
  EXPECT_EQ(0, configuration.GetServer());
  wchar_t text[8] = L"x";
  EXPECT_EQ(0, configuration.GetConsumerKey(text, 8));
  EXPECT_EQ(std::wstring(), text);
  EXPECT_EQ(&configuration, &manager.GetConfiguration()) << "the manager's own record, not a temporary";
  EXPECT_EQ(0, manager.SetConfiguration(WebServicesConfiguration()));

  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, L"kept", OAuth2TokenSpec());
  EXPECT_FALSE(manager.GetOAuth2AccessToken(OAuth2TokenSpec(), token, nullptr, false));
  EXPECT_EQ(std::wstring(L"kept"), token.GetToken());

  NetworkCookieJar jar;
  jar.AddCookie(NetworkCookie());
  wchar_t buffer[4] = L"abc";
  EXPECT_FALSE(manager.InitiateLogout(buffer, 4, jar, nullptr));
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_EQ(L'b', buffer[1]);
  EXPECT_EQ(1, jar.GetCookieCount());
}

}  // namespace
