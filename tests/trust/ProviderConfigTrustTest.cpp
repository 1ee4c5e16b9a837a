// provider.json that another user could have put in place: the server refuses it, says so in its
// log, and looks on as if it were absent; the user's own is used.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/algorithm/string/replace.hpp>

#include "Server/Oidc/OidcClient.h"
#include "server/ServerTestSupport.h"
#include "support/OtherUser.h"
#include "support/TestTree.h"

namespace {

using QzSSO::Oidc::LoadProviderConfig;
using QzSSO::Oidc::ProviderConfig;
using QzSSO::Oidc::ProviderConfigLocations;
using QzSSO::Oidc::Result;
using QzSSO::ServerTest::ServerEnvironment;
using QzSSO::ServerTest::ServerProcess;

std::string Config(const std::string& clientId) {
  return R"({"issuer":"https://idp.example","client_id":")" + clientId + R"("})";
}

struct PlantedConfig {
  const char* name;
  bool needsOtherUser;
  void (*arrange)(const std::string& file);
  std::string refusal;  // "" when the file is used; "{F}" the file, "{D}" its folder, "{OTHER}" the owner
};

std::string Fill(std::string text, const std::string& file) {
  boost::algorithm::replace_all(text, "{F}", file);
  boost::algorithm::replace_all(text, "{D}", file.substr(0, file.rfind('/')));
  boost::algorithm::replace_all(text, "{OTHER}", qzsso_test::OwnedByOtherUser());
  return text;
}

const PlantedConfig kPlanted[] = {
    {"of another user", true, [](const std::string& file) { qzsso_test::GiveToOtherUser(file); },
     "Refusing to use {F}: it is {OTHER}."},
    {"in a folder of another user", true,
     [](const std::string& file) { qzsso_test::GiveToOtherUser(file.substr(0, file.rfind('/'))); },
     "Refusing to use {F}: the folder {D} above it is {OTHER}."},
    {"in a folder others may write", false,
     [](const std::string& file) { qzsso_test::SetMode(file.substr(0, file.rfind('/')), 0777); },
     "Refusing to use {F}: the folder {D} above it is writable by group or others."},
    {"writable by group", false, [](const std::string& file) { qzsso_test::SetMode(file, 0664); },
     "Refusing to use {F}: it is writable by group or others."},
    {"of the user", false, [](const std::string&) {}, ""},
};

TEST(ProviderConfigTrustTest, TheServerRefusesAPlantedFileAndSaysWhy) {
  for (const PlantedConfig& planted : kPlanted) {
    SCOPED_TRACE(planted.name);
    if (planted.needsOtherUser && !qzsso_test::OtherUserId()) continue;
    ServerEnvironment environment;
    const std::string file = environment.config.Path() + "/planted/provider.json";
    qzsso_test::WriteFile(file, Config("planted"));
    planted.arrange(file);

    ServerProcess server(environment, {"--provider-config", file});
    ASSERT_TRUE(server.WaitUntilListening()) << server.Log();
    const std::string log = server.Log();
    if (planted.refusal.empty()) {
      EXPECT_NE(log.find("Using the provider configuration " + file + " (issuer https://idp.example)."),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("Refusing to use"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(Fill(planted.refusal, file) + "\n"), std::string::npos) << log;
      EXPECT_NE(log.find("No provider is configured: No provider configuration found (looked for " + file + ")."),
                std::string::npos)
          << log;
    }
  }
  if (!qzsso_test::OtherUserId()) GTEST_SKIP() << "the rows of another user need root";
}

// The search goes on past a refused file: the next location's file is used.
TEST(ProviderConfigTrustTest, ARefusedFileCountsAsAbsent) {
  qzsso_test::TempDir root;
  ProviderConfigLocations locations;
  locations.userConfigDir = root.Path("user");
  locations.bundleResourcesDir = root.Path("bundle");
  locations.systemConfigDir = root.Path("etc");
  std::vector<std::string> refusals;
  locations.onRefused = [&refusals](const std::string& message) { refusals.push_back(message); };
  qzsso_test::WriteFile(root.Path("user/provider.json"), Config("from-user"));
  qzsso_test::SetMode(root.Path("user"), 0777);
  qzsso_test::WriteFile(root.Path("etc/provider.json"), Config("from-etc"));

  const Result<ProviderConfig> config = LoadProviderConfig(locations);
  ASSERT_TRUE(config.Ok()) << config.Err().message;
  EXPECT_EQ(config.Value().clientId, "from-etc");
  EXPECT_EQ(refusals, std::vector<std::string>{"Refusing to use " + root.Path("user/provider.json") + ": the folder " +
                                               root.Path("user") + " above it is writable by group or others."});
}

}  // namespace
