// The installed doctor's report on the server and the session: what it says, in text and JSON,
// signed in or not, with no server running, and that it never shows a token or starts a server.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>

#include "e2e/E2EProvider.h"
#include "e2e/E2ESession.h"

namespace {

using qzsso_e2e::DesktopSession;
using qzsso_e2e::HostRun;

std::string Doctor() { return std::string(QZSSO_E2E_PREFIX) + "/bin/qzsso-doctor"; }

// The server's `token` answer's access token, read straight from its socket.
std::string AccessToken(const std::string& socketPath, const std::string& scope) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  std::string answer;
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "{\"v\":1,\"id\":1,\"op\":\"token\",\"scope\":\"" + scope + "\"}\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char chunk[4096];
      pollfd waiting{fd, POLLIN, 0};
      // Bounded: at most a few reads of up to 5 s each.
      for (int reads = 0; reads < 16 && answer.find('\n') == std::string::npos && poll(&waiting, 1, 5000) > 0;
           ++reads) {
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(count));
      }
    }
  }
  if (fd >= 0) close(fd);
  Json::Value parsed;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  reader->parse(answer.data(), answer.data() + answer.size(), &parsed, &errors);
  return parsed.get("access_token", "").asString();
}

Json::Value ParseJson(const std::string& text) {
  // The library's own console lines go to standard error, which RunInSession mixes in: the JSON
  // document is the part from its first brace.
  Json::Value root;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string::size_type start = text.find("{\n");
  if (start == std::string::npos) return root;
  std::string errors;
  reader->parse(text.data() + start, text.data() + text.size(), &root, &errors);
  return root;
}

TEST(DoctorSessionTest, ReportsTheServerTheProviderAndWhoIsSignedInButNoToken) {
  qzsso_e2e::TestProvider provider;
  DesktopSession session;
  const std::vector<std::string> arguments = session.ServerArguments({"--provider-config", provider.WriteConfig()});
  const std::string hostFolder = session.Path("host");

  // No server yet: the doctor says so and starts none.
  const HostRun idle = session.RunInSession(Doctor(), {"--search-paths", hostFolder});
  EXPECT_NE(idle.output.find("running:  no"), std::string::npos) << idle.output;
  EXPECT_NE(access(session.SocketPath().c_str(), F_OK), 0) << "the doctor started a server";

  const HostRun signIn = session.RunHost({"login-password:jane:jane-password", "token:api.read"}, arguments);
  ASSERT_EQ(signIn.exitStatus, 0) << signIn.output;

  // A second account, configured in its own folder and not running, is listed beside the first.
  const std::string otherFolder = session.Path("config") + "/qzsso/Other.Account";
  ASSERT_EQ(system(("mkdir -p '" + otherFolder + "'").c_str()), 0);
  std::ofstream(otherFolder + "/provider.json")
      << "{\"issuer\": \"https://other.example.test\", \"client_id\": \"x\"}\n";

  const HostRun text = session.RunInSession(Doctor(), {"--search-paths", hostFolder});
  EXPECT_EQ(text.exitStatus, 0) << text.output;
  const std::string accounts =
      text.output.substr(std::min(text.output.find("\nAccounts of this user"), text.output.size()));
  for (const std::string& expected :
       {std::string("Accounts of this user (2 found)"), std::string("  Quenthal.SSO.DefaultServer-v2\n"),
        "    provider:   " + provider.Issuer(), std::string("    server:     running, process "),
        std::string("    signed in:  yes, as jane.doe\n"),
        std::string("    stored in:  the session file (no usable Secret Service (there is no D-Bus session bus"),
        std::string("  Other.Account\n    provider:   https://other.example.test (" + otherFolder + "/provider.json)"),
        std::string("    server:     not running\n")}) {
    EXPECT_NE(accounts.find(expected), std::string::npos) << expected << "\n" << text.output;
  }
  EXPECT_NE(text.output.find("Session\n  stored in:  the session file ("), std::string::npos) << text.output;
  for (const std::string& expected :
       {std::string("running:  yes, process "), "issuer:       " + provider.Issuer(),
        std::string("discovery:    reachable"), std::string("password"),
        std::string("signed in:  yes, as jane.doe (subject jane)"), std::string("e-mail:     jane@example.test"),
        std::string("api.read: valid until ")}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
  }

  const HostRun json = session.RunInSession(Doctor(), {"--search-paths", hostFolder, "--json"});
  const Json::Value report = ParseJson(json.output);
  const Json::Value& sso = report["ssoSession"];
  ASSERT_TRUE(sso.isObject()) << json.output;
  EXPECT_TRUE(sso["server"]["running"].asBool());
  EXPECT_EQ(sso["provider"]["issuer"].asString(), provider.Issuer());
  EXPECT_TRUE(sso["session"]["signedIn"].asBool());
  EXPECT_EQ(sso["session"]["store"].asString(), "file");
  ASSERT_EQ(report["accounts"].size(), 2u) << json.output;
  EXPECT_EQ(report["accounts"][0]["serverName"].asString(), "Other.Account");
  EXPECT_FALSE(report["accounts"][0]["running"].asBool());
  EXPECT_EQ(report["accounts"][1]["serverName"].asString(), "Quenthal.SSO.DefaultServer-v2");
  EXPECT_EQ(report["accounts"][1]["store"].asString(), "file");
  EXPECT_EQ(report["accounts"][1]["name"].asString(), "jane.doe");
  EXPECT_EQ(sso["session"]["name"].asString(), "jane.doe");
  bool apiToken = false;
  for (const Json::Value& token : sso["session"]["tokens"]) {
    apiToken = apiToken ||
               (token["scope"].asString().find("api.read") != std::string::npos && token["expiresAt"].asInt64() > 0);
    EXPECT_FALSE(token.isMember("access_token"));
  }
  EXPECT_TRUE(apiToken) << json.output;

  // The token the server holds for that scope, asked for on its socket, is in neither report.
  const std::string token = AccessToken(session.SocketPath(), "api.read");
  ASSERT_GT(token.size(), 10u);
  EXPECT_EQ(text.output.find(token), std::string::npos);
  EXPECT_EQ(json.output.find(token), std::string::npos);

  // After a sign-out the report says whether the provider revoked the tokens.
  const HostRun signOut = session.RunHost({"logout"}, arguments);
  ASSERT_EQ(signOut.exitStatus, 0) << signOut.output;
  const HostRun afterText = session.RunInSession(Doctor(), {"--search-paths", hostFolder});
  EXPECT_NE(afterText.output.find(", the provider revoked the tokens"), std::string::npos) << afterText.output;
  EXPECT_NE(afterText.output.find("signed in:  no"), std::string::npos) << afterText.output;
  const Json::Value after = ParseJson(session.RunInSession(Doctor(), {"--search-paths", hostFolder, "--json"}).output);
  EXPECT_TRUE(after["ssoSession"]["session"]["lastSignOut"]["revoked"].asBool()) << after;
  EXPECT_GT(after["ssoSession"]["session"]["lastSignOut"]["at"].asInt64(), 0);
}

}  // namespace
