// Stories of the server with a real Secret Service (gnome-keyring on a private session bus): the
// session lives in the keyring only, survives a restart, moves in from a file (and back out when the
// file is configured), stays in memory while the keyring is locked or gone and is written once it
// answers, and several accounts sign in side by side; proxy credentials live there too, and nowhere
// but in memory without it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Protocol/Messages.h"
#include "SecretServiceFixture.h"
#include "ServerTestSupport.h"
#include "oidc/OidcProviderFixture.h"

namespace QzSSO::ServerTest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kSchema[] = "com.quenthal.QzSSO.Session";
constexpr char kProxySchema[] = "com.quenthal.QzSSO.ProxyCredentials";
// The keeper asks a refusing keyring again every 5 s; the promise to a person is 30 s.
constexpr seconds kWrittenWithin{30};

Json::Value Args(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value arguments(Json::objectValue);
  for (const auto& [name, value] : members) {
    arguments[name] = value;
  }
  return arguments;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// An answer, or null when none came (a closed connection, a timeout), so that a check fails instead.
Json::Value Got(const std::optional<Json::Value>& answer) { return answer ? *answer : Json::Value(); }

std::string Shown(const std::vector<Json::Value>& items) {
  std::string text;
  for (const Json::Value& item : items) {
    text += item.toStyledString();
  }
  return text;
}

// Waits (bounded) until check() holds; false when it never did.
template <typename Check>
bool Eventually(Check check, milliseconds limit = kWrittenWithin) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  return true;
}

class KeyringStoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mKeyring = std::make_unique<SecretServiceFixture>(mHome.Path());
    ASSERT_EQ(mKeyring->Problem(), "");
    mEnvironment.dbusAddress = mKeyring->Address();
    mEnvironment.home = mHome.Path();
    mProvider = std::make_unique<qzsso_test::OidcProvider>();
    mProviderFile = WriteProvider(*mProvider, mEnvironment.config.Path(), "");
  }

  // provider.json for the provider, with "store" when given; its path.
  static std::string WriteProvider(const qzsso_test::OidcProvider& provider, const std::string& directory,
                                   const std::string& store) {
    boost::filesystem::create_directories(directory);
    const std::string path = directory + "/provider.json";
    std::ofstream(path) << "{\"issuer\": \"" << provider.Issuer()
                        << "\", \"client_id\": \"qzsso-test\", \"scopes\": \"openid profile email\""
                        << (store.empty() ? "" : ", \"store\": \"" + store + "\"") << "}\n";
    return path;
  }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--http-timeout", "3"};
    if (!mEnvironment.providerLookup) {
      arguments.insert(arguments.end(), {"--provider-config", mProviderFile});
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto server = std::make_unique<ServerProcess>(mEnvironment, arguments);
    EXPECT_TRUE(server->WaitUntilListening()) << server->Log();
    return server;
  }

  static Json::Value SignIn(LineClient& client, const char* user = "jane") {
    return Got(client.Call("login_password", Args({{"username", user}, {"password", std::string(user) + "-password"}}),
                           seconds(20)));
  }

  static std::string StoreOf(LineClient& client) { return Got(client.Call("status"))["store"].asString(); }

  // This account's items of the session schema.
  std::vector<Json::Value> SessionItems(const std::string& serverName = "Test.Server") const {
    return mKeyring->ItemsWith({{"xdg:schema", kSchema}, {"server_name", serverName}});
  }

  // The refresh token in the account's only item; empty unless there is exactly one.
  std::string ItemRefreshToken(const std::string& serverName = "Test.Server") const {
    const std::vector<Json::Value> items = SessionItems(serverName);
    if (items.size() != 1) {
      return std::string();
    }
    const std::optional<Json::Value> session = Protocol::ParseObjectLine(items.front()["secret"].asString());
    return session ? (*session)["refresh_token"].asString() : std::string();
  }

  // Every file under the person's folders that holds the text.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& root :
         {mHome.Path(), mEnvironment.state.Path(), mEnvironment.config.Path(), mEnvironment.runtime.Path()}) {
      boost::system::error_code error;
      for (boost::filesystem::recursive_directory_iterator entry(root, error), end; !error && entry != end;
           entry.increment(error)) {
        if (boost::filesystem::is_regular_file(entry->symlink_status()) &&
            ReadFile(entry->path().string()).find(text) != std::string::npos) {
          found.push_back(entry->path().string());
        }
      }
    }
    return found;
  }

  // This account's proxy credential items.
  std::vector<Json::Value> ProxyItems() const {
    return mKeyring->ItemsWith({{"xdg:schema", kProxySchema}, {"server_name", "Test.Server"}});
  }

  // The test proxy, asking for proxy-user and proxy-secret; its port.
  std::string StartProxy() {
    const std::string log = mHome.Path() + "/proxy.log";
    mProxy = std::make_unique<qzsso_test::detail::Child>(
        std::vector<std::string>{std::string(QZSSO_SERVER_TEST_SCRIPTS) + "/../../oidc/proxy.mjs", "--user",
                                 "proxy-user"},
        log, std::vector<std::string>{"QZSSO_TEST_PROXY_PASSWORD=proxy-secret"});
    return mProxy->ReadLine(seconds(20));
  }

  // provider.json that reaches the provider through the proxy at port, with "store" when given.
  void UseProxy(const std::string& port, const std::string& store) {
    std::ofstream(mProviderFile) << "{\"issuer\": \"" << mProvider->Issuer()
                                 << "\", \"client_id\": \"qzsso-test\", \"scopes\": \"openid profile email\""
                                 << ", \"proxy\": \"http://127.0.0.1:" << port << "\""
                                 << (store.empty() ? "" : ", \"store\": \"" + store + "\"") << "}\n";
  }

  static Json::Value SetProxy(LineClient& client, const std::string& host, int port, const std::string& password) {
    return Got(client.Call("set_proxy_credentials",
                           Args({{"host", host}, {"port", port}, {"user", "proxy-user"}, {"password", password}})));
  }

  static Json::Value GetProxy(LineClient& client, const std::string& host, int port) {
    return Got(client.Call("get_proxy_credentials", Args({{"host", host}, {"port", port}})));
  }

  bool RefreshTokenActive(const std::string& token) const {
    return mProvider->Control("refresh-token-active", Args({{"token", token}}))["active"].asBool();
  }

  TemporaryFolder mHome;
  ServerEnvironment mEnvironment;
  std::unique_ptr<SecretServiceFixture> mKeyring;
  std::unique_ptr<qzsso_test::OidcProvider> mProvider;
  std::string mProviderFile;
  std::unique_ptr<qzsso_test::detail::Child> mProxy;
};

TEST_F(KeyringStoriesTest, TheSessionLivesInTheKeyringOnlyAndSurvivesARestartUntilSignOut) {
  auto server = Start();
  std::string accessToken;
  {
    LineClient host(mEnvironment.SocketPath());
    const Json::Value before = Got(host.Call("status"));
    EXPECT_EQ(before["store"], "keyring") << before;
    EXPECT_NE(before["store_reason"].asString().find("keyring"), std::string::npos) << before;
    ASSERT_EQ(SignIn(host)["ok"], true);
    accessToken = Got(host.Call("token"))["access_token"].asString();
    ASSERT_FALSE(accessToken.empty());
    EXPECT_EQ(StoreOf(host), "keyring");
    // Hosts are told where their login state is: the keyring's item, not a file.
    const std::optional<Json::Value> configuration = host.Call("configuration");
    EXPECT_EQ((*configuration)["session_store"], "keyring:com.quenthal.QzSSO.Session server_name=Test.Server")
        << *configuration;
    EXPECT_EQ((*configuration)["session_store_kind"], "keyring");
  }
  ASSERT_TRUE(Eventually([&] { return !ItemRefreshToken().empty(); })) << server->Log();
  const std::vector<Json::Value> items = SessionItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["label"], "QzSSO: Test.Server, jane.doe at " + mProvider->Issuer());
  EXPECT_EQ(items[0]["attributes"]["issuer"], mProvider->Issuer());
  EXPECT_EQ(items[0]["attributes"]["client_id"], "qzsso-test");
  const std::string refreshToken = ItemRefreshToken();
  EXPECT_TRUE(RefreshTokenActive(refreshToken));
  EXPECT_NE(items[0]["secret"].asString().find(accessToken), std::string::npos);
  EXPECT_EQ(FilesHolding(refreshToken), std::vector<std::string>());
  EXPECT_EQ(FilesHolding(accessToken), std::vector<std::string>());
  EXPECT_FALSE(PathExists(mEnvironment.StorePath()));

  // Killed and started again: the session comes back from the keyring, its cached token with it.
  ::kill(server->Pid(), SIGKILL);
  server->WaitForExit(seconds(10));
  server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    const Json::Value restored = Got(host.Call("status"));
    EXPECT_EQ(restored["signed_in"], true) << server->Log();
    EXPECT_EQ(restored["claims"]["sub"], "jane");
    EXPECT_EQ(Got(host.Call("token"))["access_token"], accessToken);
    ASSERT_EQ(Got(host.Call("logout", Json::Value(), seconds(20)))["ok"], true);
    EXPECT_EQ(StoreOf(host), "keyring");
  }
  EXPECT_TRUE(Eventually([&] { return SessionItems().empty(); })) << server->Log();
  const std::string log = server->Log();
  EXPECT_EQ(log.find(refreshToken), std::string::npos);
  EXPECT_EQ(log.find(accessToken), std::string::npos);
}

TEST_F(KeyringStoriesTest, AFileSessionMovesIntoTheKeyringAndBackWhenTheFileIsConfigured) {
  const std::string address = mEnvironment.dbusAddress;
  mEnvironment.dbusAddress.clear();
  auto server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    EXPECT_EQ(StoreOf(host), "file");
    ASSERT_EQ(SignIn(host)["ok"], true);
  }
  server.reset();
  ASSERT_TRUE(PathExists(mEnvironment.StorePath()));
  const std::string fromFile =
      Got(Protocol::ParseObjectLine(ReadFile(mEnvironment.StorePath())))["refresh_token"].asString();

  // With a keyring, the session moves in and the file goes.
  mEnvironment.dbusAddress = address;
  server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    const Json::Value status = Got(host.Call("status"));
    EXPECT_EQ(status["signed_in"], true) << server->Log();
    EXPECT_EQ(status["store"], "keyring");
  }
  EXPECT_TRUE(Eventually([&] { return ItemRefreshToken() == fromFile; })) << server->Log();
  EXPECT_TRUE(Eventually([&] { return !PathExists(mEnvironment.StorePath()); })) << server->Log();
  EXPECT_EQ(FilesHolding(fromFile), std::vector<std::string>());
  server.reset();

  // provider.json says "file": the configured store wins and the item moves out into the file.
  mProviderFile = WriteProvider(*mProvider, mEnvironment.config.Path(), "file");
  server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    const Json::Value status = Got(host.Call("status"));
    EXPECT_EQ(status["signed_in"], true) << server->Log();
    EXPECT_EQ(status["store"], "file");
    EXPECT_NE(status["store_reason"].asString().find("provider.json"), std::string::npos) << status;
  }
  EXPECT_TRUE(Eventually([&] { return SessionItems().empty(); })) << server->Log();
  EXPECT_TRUE(PathExists(mEnvironment.StorePath()));
}

TEST_F(KeyringStoriesTest, ALockedKeyringKeepsTheSessionInMemoryUntilItIsUnlocked) {
  // The login timeout bounds the unlock prompt no person answers here.
  auto server = Start({"--login-timeout", "2"});
  ASSERT_TRUE(mKeyring->Lock());
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(SignIn(host)["ok"], true);
  EXPECT_TRUE(Eventually([&] { return StoreOf(host) == "memory"; }, seconds(15))) << server->Log();
  const Json::Value status = Got(host.Call("status"));
  EXPECT_NE(status["store_reason"].asString().find("memory"), std::string::npos) << status;
  const Json::Value token = Got(host.Call("token"));
  ASSERT_EQ(token["ok"], true) << token;
  EXPECT_FALSE(PathExists(mEnvironment.StorePath()));
  EXPECT_EQ(FilesHolding(token["access_token"].asString()), std::vector<std::string>());
  for (const Json::Value& item : SessionItems()) {
    EXPECT_TRUE(item["locked"].asBool()) << "nothing readable was written while locked";
  }

  // The daemon started again unlocks the login collection: the session follows within the promise.
  ASSERT_TRUE(mKeyring->StartKeyring());
  EXPECT_TRUE(Eventually([&] { return !ItemRefreshToken().empty(); })) << server->Log();
  EXPECT_EQ(StoreOf(host), "keyring");
}

TEST_F(KeyringStoriesTest, AKeyringEndedBeforeARefreshLosesNothing) {
  auto server = Start();
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(SignIn(host)["ok"], true);
  ASSERT_TRUE(Eventually([&] { return !ItemRefreshToken().empty(); })) << server->Log();
  const std::string before = ItemRefreshToken();

  mKeyring->StopKeyring();
  const Json::Value refreshed = Got(host.Call("token", Args({{"force_refresh", true}}), seconds(20)));
  ASSERT_EQ(refreshed["ok"], true) << refreshed;
  EXPECT_FALSE(RefreshTokenActive(before)) << "the provider rotated the refresh token";
  EXPECT_TRUE(Eventually([&] { return StoreOf(host) == "memory"; }, seconds(15))) << server->Log();
  // The next host still gets a live token, refreshed with the rotated refresh token held in memory.
  {
    LineClient next(mEnvironment.SocketPath());
    const Json::Value again = Got(next.Call("token", Args({{"force_refresh", true}}), seconds(20)));
    ASSERT_EQ(again["ok"], true) << again;
    EXPECT_NE(again["access_token"], refreshed["access_token"]);
  }
  EXPECT_FALSE(PathExists(mEnvironment.StorePath())) << "never a file behind the person's back";

  ASSERT_TRUE(mKeyring->StartKeyring());
  std::string after;
  EXPECT_TRUE(Eventually([&] {
    after = ItemRefreshToken();
    return !after.empty() && after != before;
  })) << server->Log();
  EXPECT_TRUE(RefreshTokenActive(after));
  EXPECT_TRUE(Eventually([&] { return StoreOf(host) == "keyring"; }, seconds(15)));
}

TEST_F(KeyringStoriesTest, AnOlderProvidersItemIsReplacedAndOtherItemsAreLeftAlone) {
  ASSERT_TRUE(mKeyring->Put(
      "QzSSO: Test.Server, old at https://old.example.test", kSchema,
      {{"server_name", "Test.Server"}, {"issuer", "https://old.example.test"}, {"client_id", "old-client"}},
      "not a session"));
  ASSERT_TRUE(mKeyring->Put("QzSSO: Other.Server", kSchema,
                            {{"server_name", "Other.Server"}, {"issuer", "https://x.example.test"}, {"client_id", "x"}},
                            "other account's secret"));
  ASSERT_TRUE(mKeyring->Put("someone else's item", "org.example.Unrelated", {{"server_name", "Test.Server"}},
                            "unrelated secret"));
  auto server = Start();
  LineClient host(mEnvironment.SocketPath());
  ASSERT_EQ(SignIn(host)["ok"], true);
  EXPECT_TRUE(Eventually([&] {
    const std::vector<Json::Value> items = SessionItems();
    return items.size() == 1 && items[0]["attributes"]["issuer"] == mProvider->Issuer();
  })) << server->Log();
  const std::vector<Json::Value> other = SessionItems("Other.Server");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]["secret"], "other account's secret");
  const std::vector<Json::Value> unrelated = mKeyring->ItemsWith({{"xdg:schema", "org.example.Unrelated"}});
  ASSERT_EQ(unrelated.size(), 1u);
  EXPECT_EQ(unrelated[0]["secret"], "unrelated secret");

  ASSERT_EQ(Got(host.Call("logout", Json::Value(), seconds(20)))["ok"], true);
  EXPECT_TRUE(Eventually([&] { return SessionItems().empty(); })) << server->Log();
  EXPECT_EQ(SessionItems("Other.Server").size(), 1u);
  EXPECT_EQ(mKeyring->ItemsWith({{"xdg:schema", "org.example.Unrelated"}}).size(), 1u);
}

TEST_F(KeyringStoriesTest, TwoAccountsSignInSideBySideAndOneSignsOutAlone) {
  qzsso_test::OidcProvider tenant;
  const std::string folder = mEnvironment.config.Path() + "/qzsso";
  const std::string workFile = WriteProvider(*mProvider, folder + "/Work.Server", "");
  const std::string tenantFile = WriteProvider(tenant, folder + "/Test.Tenant", "");
  // The shared file must not be what either account uses.
  std::ofstream(folder + "/provider.json") << "{\"issuer\": \"http://127.0.0.1:9/\", \"client_id\": \"shared\"}\n";
  mEnvironment.providerLookup = true;
  mEnvironment.serverName = "Work.Server";
  auto work = Start();
  mEnvironment.serverName = "Test.Tenant";
  auto test = Start();

  LineClient workHost(mEnvironment.SocketPathOf("Work.Server"));
  LineClient testHost(mEnvironment.SocketPathOf("Test.Tenant"));
  EXPECT_EQ(Got(workHost.Call("provider", Json::Value(), seconds(20)))["config_file"], workFile);
  EXPECT_EQ(Got(testHost.Call("provider", Json::Value(), seconds(20)))["config_file"], tenantFile);
  ASSERT_EQ(SignIn(workHost, "jane")["ok"], true) << work->Log();
  ASSERT_EQ(SignIn(testHost, "max")["ok"], true) << test->Log();
  EXPECT_EQ(Got(workHost.Call("status"))["claims"]["sub"], "jane");
  EXPECT_EQ(Got(testHost.Call("status"))["claims"]["sub"], "max");
  const std::string workToken = Got(workHost.Call("token"))["access_token"].asString();
  const std::string testToken = Got(testHost.Call("token"))["access_token"].asString();
  ASSERT_FALSE(workToken.empty());
  EXPECT_NE(workToken, testToken);
  EXPECT_TRUE(Eventually([&] { return !ItemRefreshToken("Work.Server").empty(); })) << work->Log();
  EXPECT_TRUE(Eventually([&] { return !ItemRefreshToken("Test.Tenant").empty(); })) << test->Log();
  const std::vector<Json::Value> tenantItems = SessionItems("Test.Tenant");
  ASSERT_EQ(tenantItems.size(), 1u);
  EXPECT_EQ(tenantItems[0]["attributes"]["issuer"], tenant.Issuer());

  ASSERT_EQ(Got(workHost.Call("logout", Json::Value(), seconds(20)))["ok"], true);
  EXPECT_EQ(Got(workHost.Call("status"))["signed_in"], false);
  EXPECT_EQ(Got(testHost.Call("status"))["signed_in"], true);
  EXPECT_EQ(Got(testHost.Call("token"))["access_token"], testToken);
  EXPECT_TRUE(Eventually([&] { return SessionItems("Work.Server").empty(); }));
  EXPECT_EQ(SessionItems("Test.Tenant").size(), 1u);
}

}  // namespace
}  // namespace QzSSO::ServerTest

namespace QzSSO::ServerTest {
namespace {

TEST_F(KeyringStoriesTest, ProxyCredentialsLiveInTheKeyringAcrossARestartUntilCleared) {
  const std::string proxyPort = StartProxy();
  ASSERT_FALSE(proxyPort.empty());
  UseProxy(proxyPort, "");
  auto server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    ASSERT_EQ(SetProxy(host, "127.0.0.1", std::stoi(proxyPort), "first-secret")["ok"], true);
    // Set again, with another case for another proxy: each proxy keeps one item, the latest.
    ASSERT_EQ(SetProxy(host, "127.0.0.1", std::stoi(proxyPort), "proxy-secret")["ok"], true);
    ASSERT_EQ(SetProxy(host, "Proxy.Example", 3128, "other-secret")["ok"], true);
    ASSERT_EQ(SetProxy(host, "proxy.example", 3128, "other-secret")["ok"], true);
  }
  // The answer follows the write: the items are there at once, as another program sees them.
  std::vector<Json::Value> items = ProxyItems();
  ASSERT_EQ(items.size(), 2u) << Shown(items) << server->Log();
  std::map<std::string, Json::Value> byHost;
  for (const Json::Value& item : items) {
    byHost[item["attributes"]["proxy_host"].asString() + ":" + item["attributes"]["proxy_port"].asString()] = item;
  }
  ASSERT_EQ(byHost.count("127.0.0.1:" + proxyPort), 1u) << Shown(items);
  ASSERT_EQ(byHost.count("proxy.example:3128"), 1u) << Shown(items);
  EXPECT_EQ(byHost["proxy.example:3128"]["label"], "QzSSO: Test.Server, proxy proxy.example:3128");
  for (const auto& [where, item] : byHost) {
    EXPECT_EQ(item["label"].asString().find("secret"), std::string::npos) << where;
  }
  EXPECT_NE(byHost["127.0.0.1:" + proxyPort]["secret"].asString().find("proxy-secret"), std::string::npos);
  EXPECT_EQ(byHost["127.0.0.1:" + proxyPort]["secret"].asString().find("first-secret"), std::string::npos);
  EXPECT_EQ(FilesHolding("proxy-secret"), std::vector<std::string>());
  EXPECT_EQ(FilesHolding("other-secret"), std::vector<std::string>());

  // Killed and started again: the credentials come back, and the provider is reached through the
  // proxy that demands them without a host setting them again.
  std::string log = server->Log();
  ::kill(server->Pid(), SIGKILL);
  server->WaitForExit(seconds(10));
  server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    const Json::Value restored = GetProxy(host, "127.0.0.1", std::stoi(proxyPort));
    EXPECT_EQ(restored["user"], "proxy-user") << restored << server->Log();
    EXPECT_EQ(restored["password"], "proxy-secret");
    EXPECT_EQ(GetProxy(host, "PROXY.example", 3128)["password"], "other-secret");
    EXPECT_EQ(Got(host.Call("proxy_credentials"))["proxies"].size(), 2u);
    EXPECT_EQ(SignIn(host)["ok"], true) << server->Log();

    ASSERT_EQ(Got(host.Call("clear_proxy_credentials"))["ok"], true);
    EXPECT_EQ(ProxyItems().size(), 0u) << Shown(ProxyItems());
    EXPECT_NE(GetProxy(host, "127.0.0.1", std::stoi(proxyPort))["ok"], true);
  }
  log += server->Log();
  server->Terminate();
  server->WaitForExit(seconds(10));
  server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    EXPECT_EQ(Got(host.Call("proxy_credentials"))["proxies"].size(), 0u) << server->Log();
    EXPECT_NE(GetProxy(host, "127.0.0.1", std::stoi(proxyPort))["ok"], true);
  }
  // Only the session's items remain; nothing of the proxy's in the log.
  EXPECT_EQ(mKeyring->ItemsWith({{"xdg:schema", kProxySchema}}).size(), 0u);
  log += server->Log();
  for (const char* secret : {"proxy-secret", "other-secret", "first-secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(KeyringStoriesTest, WithoutTheKeyringProxyCredentialsStayInMemoryOnly) {
  const std::string proxyPort = StartProxy();
  ASSERT_FALSE(proxyPort.empty());
  // The file holds the session even though a Secret Service answers: the credentials go to neither.
  UseProxy(proxyPort, "file");
  auto server = Start();
  {
    LineClient host(mEnvironment.SocketPath());
    ASSERT_EQ(SetProxy(host, "127.0.0.1", std::stoi(proxyPort), "proxy-secret")["ok"], true);
    EXPECT_EQ(SignIn(host)["ok"], true) << server->Log();
    EXPECT_EQ(StoreOf(host), "file");
  }
  EXPECT_EQ(mKeyring->ItemsWith({{"xdg:schema", kProxySchema}}).size(), 0u);
  EXPECT_EQ(FilesHolding("proxy-secret"), std::vector<std::string>());
  EXPECT_EQ(server->Log().find("proxy-secret"), std::string::npos);
  server->Terminate();
  server->WaitForExit(seconds(10));
  server = Start();
  LineClient host(mEnvironment.SocketPath());
  EXPECT_NE(GetProxy(host, "127.0.0.1", std::stoi(proxyPort))["ok"], true) << "memory only: gone with the server";
}

}  // namespace
}  // namespace QzSSO::ServerTest
