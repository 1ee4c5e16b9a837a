// The provider's documents and answers, and provider.json with its lookup order in real folders.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>

#include "Server/Oidc/Discovery.h"
#include "Server/Oidc/Jwks.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Oidc/TokenResponse.h"

namespace QzSSO::Oidc {
namespace {

const char* const kDiscovery = R"({
  "issuer": "https://idp.example/realms/main",
  "authorization_endpoint": "https://idp.example/auth",
  "token_endpoint": "https://idp.example/token",
  "jwks_uri": "https://idp.example/certs",
  "userinfo_endpoint": "https://idp.example/userinfo",
  "device_authorization_endpoint": "https://idp.example/device",
  "revocation_endpoint": "https://idp.example/revoke",
  "grant_types_supported": ["authorization_code", "refresh_token",
                            "urn:ietf:params:oauth:grant-type:device_code"]})";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

TEST(Discovery, ReadsEndpointsAndTheFlowsTheProviderOffers) {
  const Result<ProviderMetadata> metadata = ParseDiscovery(kDiscovery, "https://idp.example/realms/main/");
  ASSERT_TRUE(metadata.Ok()) << metadata.Err().message;
  EXPECT_EQ(metadata.Value().tokenEndpoint, "https://idp.example/token");
  EXPECT_EQ(metadata.Value().Flows(), (std::vector<std::string>{"authorization_code", "device_code", "refresh_token"}));
  EXPECT_TRUE(metadata.Value().endSessionEndpoint.empty());

  // A provider that lists no grants gets the default ones, and refresh is still tried.
  const Result<ProviderMetadata> unlisted = ParseDiscovery(
      Replace(kDiscovery, R"("grant_types_supported")", R"("x_grants")"), "https://idp.example/realms/main");
  ASSERT_TRUE(unlisted.Ok());
  EXPECT_EQ(unlisted.Value().Flows(), (std::vector<std::string>{"authorization_code", "device_code", "refresh_token"}));
  EXPECT_FALSE(unlisted.Value().OffersGrant("password"));
}

TEST(Discovery, RefusesAnotherIssuerAndPlainHttpEndpoints) {
  const struct {
    const char* name;
    std::string document;
    const char* refusal;
  } cases[] = {
      {"other issuer", Replace(kDiscovery, "realms/main\"", "realms/other\""), "issuer"},
      {"plain http token endpoint", Replace(kDiscovery, "https://idp.example/token", "http://idp.example/token"),
       "token_endpoint"},
      {"no key set", Replace(kDiscovery, R"("jwks_uri")", R"("x_jwks")"), "jwks_uri"},
      {"not an object", "[1, 2]", "JSON object"},
  };
  for (const auto& row : cases) {
    const Result<ProviderMetadata> metadata = ParseDiscovery(row.document, "https://idp.example/realms/main");
    ASSERT_FALSE(metadata.Ok()) << row.name;
    EXPECT_EQ(metadata.Err().code, "provider_unavailable") << row.name;
    EXPECT_NE(metadata.Err().message.find(row.refusal), std::string::npos)
        << row.name << ": " << metadata.Err().message;
  }
}

TEST(TokenResponse, KeepsTheRefreshTokenUnlessRotatedAndQuotesOnlyTheErrorCode) {
  const Result<TokenSet> rotated = ParseTokenResponse(
      {200,
       R"({"access_token":"AT","token_type":"Bearer","expires_in":300,"refresh_token":"RT2","scope":"openid api"})"},
      1000, "RT1", "openid");
  ASSERT_TRUE(rotated.Ok());
  EXPECT_EQ(rotated.Value().refreshToken, "RT2");
  EXPECT_EQ(rotated.Value().expiresAt, 1300);
  EXPECT_EQ(rotated.Value().grantedScope, "openid api");

  const Result<TokenSet> kept =
      ParseTokenResponse({200, R"({"access_token":"AT","expires_in":"60"})"}, 1000, "RT1", "openid profile");
  ASSERT_TRUE(kept.Ok());
  EXPECT_EQ(kept.Value().refreshToken, "RT1");
  EXPECT_EQ(kept.Value().tokenType, "Bearer");
  EXPECT_EQ(kept.Value().grantedScope, "openid profile");
  EXPECT_EQ(kept.Value().expiresAt, 1060);

  const Result<TokenSet> refused = ParseTokenResponse(
      {400, "{\"error\":\"invalid_grant\",\"error_description\":\"token RT1 is gone\\n\",\"refresh_token\":\"X\"}"},
      1000, "RT1", "openid");
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Err().code, "invalid_grant");
  EXPECT_EQ(refused.Err().message.find('\n'), std::string::npos);

  const Result<TokenSet> garbage = ParseTokenResponse({502, "<html>secret-bearing proxy page</html>"}, 1000, "", "");
  ASSERT_FALSE(garbage.Ok());
  EXPECT_EQ(garbage.Err().code, "provider_error");
  EXPECT_EQ(garbage.Err().message.find("secret"), std::string::npos);

  EXPECT_FALSE(ParseTokenResponse({200, R"({"token_type":"Bearer"})"}, 1000, "", "").Ok());
}

TEST(Jwks, SkipsKeysItCannotUseAndRefusesWhatIsNoKeySet) {
  const Result<Jwks> keys = Jwks::Parse(R"({"keys":[
    {"kty":"oct","k":"c2VjcmV0","kid":"hmac"},
    {"kty":"EC","crv":"P-256","use":"enc","kid":"enc",
     "x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"},
    {"kty":"EC","crv":"P-256","kid":"sig",
     "x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"},
    {"kty":"EC","crv":"P-256","kid":"broken","x":"AA","y":"AA"},
    {"kty":"EC","crv":"P-256","kid":"private","d":"AA",
     "x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU","y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"},
    {"kty":"RSA","kid":"aborts-the-jose-library","n":"Q=B","e":"AQAB"}]})");
  ASSERT_TRUE(keys.Ok());
  EXPECT_EQ(keys.Value().Size(), 1u);
  // A kid the set does not hold, or a key of another type than the algorithm's, is no fitting key:
  // that is what makes the caller fetch the set again.
  EXPECT_EQ(keys.Value().Verify("e30.e30.c2ln", "rotated", "ES256"), SignatureCheck::kUnknownKey);
  EXPECT_EQ(keys.Value().Verify("e30.e30.c2ln", "sig", "RS256"), SignatureCheck::kUnknownKey);
  EXPECT_EQ(keys.Value().Verify("e30.e30.c2ln", "hmac", "ES256"), SignatureCheck::kUnknownKey);
  // Malformed tokens are refused before the JOSE library, which aborts on some of them.
  for (const char* token : {"y=9.=y.", "e30.e30", "e30..c2ln", "e30.e30.c2ln.x", "e30.e30.c"}) {
    EXPECT_EQ(keys.Value().Verify(token, "sig", "ES256"), SignatureCheck::kInvalid) << token;
  }
  for (const char* bad : {"{}", R"({"keys":{}})", "not json"}) EXPECT_FALSE(Jwks::Parse(bad).Ok()) << bad;
}

class ProviderConfigLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("qzsso-oidc-%%%%-%%%%");
    for (const char* dir : {"user", "bundle", "etc"}) boost::filesystem::create_directories(mRoot / dir);
  }
  void TearDown() override { boost::filesystem::remove_all(mRoot); }

  std::string Write(const std::string& relative, const std::string& text) {
    const std::string path = (mRoot / relative).string();
    std::ofstream(path) << text;
    return path;
  }
  ProviderConfigLocations Locations() const {
    ProviderConfigLocations locations;
    locations.userConfigDir = (mRoot / "user").string();
    locations.bundleResourcesDir = (mRoot / "bundle").string();
    locations.systemConfigDir = (mRoot / "etc").string();
    return locations;
  }
  static std::string Config(const std::string& clientId) {
    return R"({"issuer":"https://idp.example","client_id":")" + clientId + R"(","scopes":["profile","openid"]})";
  }

  boost::filesystem::path mRoot;
};

TEST_F(ProviderConfigLookup, FirstFoundWinsInUserBundleSystemOrder) {
  Write("etc/provider.json", Config("from-etc"));
  Result<ProviderConfig> config = LoadProviderConfig(Locations());
  ASSERT_TRUE(config.Ok());
  EXPECT_EQ(config.Value().clientId, "from-etc");
  EXPECT_EQ(config.Value().sourceFile, (mRoot / "etc/provider.json").string());
  EXPECT_TRUE(config.Value().machineWide) << "the system's file is every user's";

  Write("bundle/provider.json", Config("from-bundle"));
  EXPECT_EQ(LoadProviderConfig(Locations()).Value().clientId, "from-bundle");
  EXPECT_FALSE(LoadProviderConfig(Locations()).Value().machineWide);

  Write("user/provider.json", Config("from-user"));
  config = LoadProviderConfig(Locations());
  EXPECT_EQ(config.Value().clientId, "from-user");
  EXPECT_FALSE(config.Value().machineWide);
  EXPECT_EQ(config.Value().scopes, (std::vector<std::string>{"openid", "profile"}));

  // An explicit file is the only candidate.
  ProviderConfigLocations locations = Locations();
  locations.explicitFile = (mRoot / "missing.json").string();
  const Result<ProviderConfig> missing = LoadProviderConfig(locations);
  ASSERT_FALSE(missing.Ok());
  EXPECT_NE(missing.Err().message.find("missing.json"), std::string::npos);
}

TEST_F(ProviderConfigLookup, AnAccountsOwnFolderComesFirstInEachLocation) {
  for (const char* dir : {"user/Work.Server", "bundle/Work.Server", "etc/Work.Server"}) {
    boost::filesystem::create_directories(mRoot / dir);
  }
  ProviderConfigLocations locations = Locations();
  locations.serverName = "Work.Server";
  // Each row adds one file; the expected winner follows the order account-then-shared per location.
  // Either file of the system's folder is every user's.
  const struct {
    const char* file;
    const char* winner;
    bool machineWide;
  } rows[] = {
      {"etc/provider.json", "etc/provider.json", true},
      {"etc/Work.Server/provider.json", "etc/Work.Server/provider.json", true},
      {"bundle/provider.json", "bundle/provider.json", false},
      {"bundle/Work.Server/provider.json", "bundle/Work.Server/provider.json", false},
      {"user/provider.json", "user/provider.json", false},
      {"user/Work.Server/provider.json", "user/Work.Server/provider.json", false},
  };
  for (const auto& row : rows) {
    Write(row.file, Config(row.file));
    const Result<ProviderConfig> config = LoadProviderConfig(locations);
    ASSERT_TRUE(config.Ok()) << row.file;
    EXPECT_EQ(config.Value().clientId, row.winner);
    EXPECT_EQ(config.Value().sourceFile, (mRoot / row.winner).string());
    EXPECT_EQ(config.Value().machineWide, row.machineWide) << row.file;
  }
  // Another account's folder is never read, and the shared file serves it.
  locations.serverName = "Test.Tenant";
  EXPECT_EQ(LoadProviderConfig(locations).Value().clientId, "user/provider.json");
  // An explicit file still wins over both.
  locations.explicitFile = Write("explicit.json", Config("explicit"));
  EXPECT_EQ(LoadProviderConfig(locations).Value().clientId, "explicit");
}

TEST_F(ProviderConfigLookup, ABrokenFirstFileIsAnErrorNotAFallback) {
  Write("etc/provider.json", Config("from-etc"));
  Write("user/provider.json", "{\"issuer\": ");
  const Result<ProviderConfig> config = LoadProviderConfig(Locations());
  ASSERT_FALSE(config.Ok());
  EXPECT_EQ(config.Err().code, "provider_unavailable");
  EXPECT_NE(config.Err().message.find("user/provider.json"), std::string::npos);

  boost::filesystem::remove(mRoot / "user/provider.json");
  boost::filesystem::remove(mRoot / "etc/provider.json");
  const Result<ProviderConfig> none = LoadProviderConfig(Locations());
  ASSERT_FALSE(none.Ok());
  EXPECT_NE(none.Err().message.find("etc/provider.json"), std::string::npos) << none.Err().message;
}

TEST(ProviderConfigParse, RefusesWhatCannotWorkAndNeverQuotesTheSecret) {
  const struct {
    const char* json;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","scopes":"profile  email",
          "audience":"api","extra_authorization_parameters":{"prompt":"login"},"store":"keyring"})",
       nullptr},
      {R"({"client_id":"c"})", "issuer"},
      {R"({"issuer":"https://i"})", "client_id"},
      {R"({"issuer":"https://i","client_id":7})", "client_id"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","scopes":["a b"]})", "scopes"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","scopes":5})", "scopes"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","extra_authorization_parameters":{"x":1}})",
       "extra_authorization_parameters"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","store":"wallet"})", "store"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","store":true})", "store"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","entitlements_claim":["groups"]})",
       "entitlements_claim"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","account_url":"file:///etc/passwd"})",
       "account_url"},
      {R"({"issuer":"https://i","client_id":"c","client_secret":"s3cr3t","account_url":"javascript:void"})",
       "account_url"},
  };
  for (const auto& row : cases) {
    const Result<ProviderConfig> config = ParseProviderConfig(row.json, "/x/provider.json");
    if (row.refusal == nullptr) {
      ASSERT_TRUE(config.Ok()) << row.json;
      EXPECT_EQ(config.Value().scopes, (std::vector<std::string>{"openid", "profile", "email"}));
      EXPECT_EQ(config.Value().extraAuthorizationParameters.at("prompt"), "login");
      EXPECT_EQ(config.Value().audience, "api");
      EXPECT_EQ(config.Value().store, "keyring");
      EXPECT_EQ(config.Value().entitlementsClaim, "groups") << "the default claim";
      EXPECT_EQ(config.Value().accountUrl, "");
      continue;
    }
    ASSERT_FALSE(config.Ok()) << row.json;
    EXPECT_NE(config.Err().message.find(row.refusal), std::string::npos) << config.Err().message;
    EXPECT_EQ(config.Err().message.find("s3cr3t"), std::string::npos);
  }
}

TEST(ProviderConfigParse, TakesTheEntitlementClaimAndTheAccountAddress) {
  const Result<ProviderConfig> config = ParseProviderConfig(
      R"({"issuer":"https://i","client_id":"c","entitlements_claim":"roles",
          "account_url":"https://i/account"})",
      "/x/provider.json");
  ASSERT_TRUE(config.Ok());
  EXPECT_EQ(config.Value().entitlementsClaim, "roles");
  EXPECT_EQ(config.Value().accountUrl, "https://i/account");
  EXPECT_FALSE(config.Value().machineWide) << "a parsed text is nobody's system file";
}

}  // namespace
}  // namespace QzSSO::Oidc
