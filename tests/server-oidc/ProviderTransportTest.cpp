// How the provider is reached: https with a private CA trusted through ca_file, certificates that
// are refused and why, a CONNECT proxy from provider.json, and connections kept alive.
#include <sys/stat.h>

#include <fstream>

#include "oidc/ConnectProxyFixture.h"
#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

// Runs clients against a live test provider over https and http, checking either that tokens
// arrive or what error text comes back. Subclasses vary the provider by overriding its settings,
// which the base SetUp reads before a test body starts. Each https test then varies the client
// through extra provider.json members, built here as JSON text. Reuse is judged by counting: the
// provider reports the connections it accepted, the proxy its tunnels, while a chain of refreshes
// supplies the traffic.
std::string Member(const std::string& name, const std::string& value) { return "\"" + name + "\": \"" + value + "\""; }

// The TCP connections the provider accepted between two of these calls, not counting the calls.
class ConnectionCounter {
 public:
  explicit ConnectionCounter(const qzsso_test::OidcProvider& provider) : mProvider(provider), mStart(Count()) {}
  // The closing query is itself a connection, hence the extra 1: with 5 at the start and no
  // traffic between, it reads 6, and 6 - 5 - 1 gives 0. Each call of Opened adds another query, so
  // call it once per counter.
  int Opened() const { return Count() - mStart - 1; }

 private:
  int Count() const { return mProvider.Control("connections")["connections"].asInt(); }
  // Declared before mStart because members are initialised in declaration order and Count(), which
  // fills mStart, already reads this reference.
  const qzsso_test::OidcProvider& mProvider;
  int mStart;
};

// Refreshes with rotation, n times; false when one fails.
bool RefreshTimes(OidcClient& client, std::string refreshToken, int times) {
  for (int i = 0; i < times; ++i) {
    Result<TokenSet> tokens = client.Refresh(refreshToken, {});
    EXPECT_TRUE(tokens.Ok()) << (tokens.Ok() ? "" : tokens.Err().message);
    if (!tokens.Ok()) return false;
    // The next round must present the token just issued, since rotation replaces the previous one.
    // The parameter is a copy, so the caller's token stays as it was.
    refreshToken = tokens.Value().refreshToken;
  }
  return true;
}

class HttpsProvider : public ProviderTest {
 protected:
  qzsso_test::ProviderOptions ProviderSettings() const override {
    qzsso_test::ProviderOptions options;
    options.https = true;
    return options;
  }
  std::string TrustedCa() const { return Member("ca_file", mProvider->CaFile()); }
};

TEST_F(HttpsProvider, APrivateCaTrustedThroughCaFileCarriesSignInAndRefresh) {
  OidcClient& client = Client("qzsso-test", {}, "openid profile email", TrustedCa());
  const SignIn signIn = PasswordSignIn(client);
  EXPECT_EQ(signIn.claims["iss"].asString(), mProvider->Issuer());
  EXPECT_TRUE(RefreshTimes(client, signIn.tokens.refreshToken, 2));
}

TEST_F(HttpsProvider, RefusedCertificatesAndCaFilesSayWhy) {
  qzsso_test::TestCertificateAuthority otherCa("Another Test CA");
  const std::string notPem = (mDir / "not-a-certificate.pem").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // client reads it.
  std::ofstream(notPem) << "just text\n";
  const std::string openToOthers = (mDir / "open-ca.pem").string();
  // Holds the same certificate as the working CA file, so only the write permission for others,
  // set next, can explain the refusal.
  std::ofstream(openToOthers) << std::ifstream(mProvider->CaFile()).rdbuf();
  ::chmod(openToOthers.c_str(), 0666);
  struct Row {
    const char* name;
    std::string members;
    std::vector<std::string> expected;
  };
  // The missing file is given by a relative name but expected as a full path in mDir, where
  // provider.json lies: relative names resolve against that directory.
  const Row rows[] = {
      {"the system's store alone", "", {"is not trusted", "\"ca_file\""}},
      {"another CA", Member("ca_file", otherCa.CertificateFile()), {"is not trusted", "\"ca_file\""}},
      {"a file without certificates", Member("ca_file", notPem), {"not-a-certificate.pem", "holds no PEM certificate"}},
      {"a CA file others may write", Member("ca_file", openToOthers), {"Refusing to use " + openToOthers}},
      {"a missing file", Member("ca_file", "missing-ca.pem"), {(mDir / "missing-ca.pem").string(), "cannot be read"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OidcClient& client = Client("qzsso-test", {}, "openid profile email", row.members);
    const ProviderInfo info = client.Describe();
    EXPECT_FALSE(info.discovered);
    for (const std::string& text : row.expected) {
      EXPECT_NE(info.discoveryError.find(text), std::string::npos) << info.discoveryError;
    }
    // The sign-in has to fail as well, with one code for every row; the particular reason is found
    // only in the discovery error.
    const Result<SignIn> signIn = client.PasswordLogin("jane", "jane-password", {});
    ASSERT_FALSE(signIn.Ok());
    EXPECT_EQ(signIn.Err().code, "provider_unavailable");
  }
}

TEST_F(HttpsProvider, TheConfiguredProxyCarriesEveryRequestThroughOneTunnel) {
  qzsso_test::ConnectProxy proxy;
  OidcClient& client =
      Client("qzsso-test", {}, "openid profile email", TrustedCa() + ", " + Member("proxy", proxy.Address()));
  const SignIn signIn = PasswordSignIn(client);
  ASSERT_TRUE(RefreshTimes(client, signIn.tokens.refreshToken, 4));
  // The fixture's no_proxy names 127.0.0.1: only the configured proxy itself can have sent them here.
  const std::string provider = mProvider->Issuer().substr(std::string("https://").size());
  // Comparing with a one-element list checks number and destination together: a second tunnel to
  // the same host and port would fail it too.
  EXPECT_EQ(proxy.Tunnels(), std::vector<std::string>{provider});
}

TEST_F(HttpsProvider, RefreshesReuseTheConnection) {
  OidcClient& client = Client("qzsso-test", {}, "openid profile email", TrustedCa());
  const SignIn signIn = PasswordSignIn(client);
  // Created after the sign-in, so connections opened for discovery and login are already in its
  // starting count.
  const ConnectionCounter counter(*mProvider);
  ASSERT_TRUE(RefreshTimes(client, signIn.tokens.refreshToken, 5));
  // One new connection is tolerated in case the earlier one was not kept; five refreshes without
  // any reuse would give 5.
  EXPECT_LE(counter.Opened(), 1);
}

TEST_F(ProviderTest, RefreshesOverHttpReuseTheConnection) {
  OidcClient& client = Client();
  const SignIn signIn = PasswordSignIn(client);
  const ConnectionCounter counter(*mProvider);
  ASSERT_TRUE(RefreshTimes(client, signIn.tokens.refreshToken, 5));
  EXPECT_LE(counter.Opened(), 1);
}

class MisnamedHttpsProvider : public HttpsProvider {
 protected:
  qzsso_test::ProviderOptions ProviderSettings() const override {
    // Starts from the parent's options to keep https on. With the CA trusted as well, the host
    // name is the one thing left to refuse.
    qzsso_test::ProviderOptions options = HttpsProvider::ProviderSettings();
    options.certificateNames = "DNS:provider.example.test";
    return options;
  }
};

TEST_F(MisnamedHttpsProvider, ACertificateForAnotherHostIsRefusedAsSuch) {
  const ProviderInfo info = Client("qzsso-test", {}, "openid profile email", TrustedCa()).Describe();
  EXPECT_FALSE(info.discovered);
  EXPECT_NE(info.discoveryError.find("is not issued for its host name"), std::string::npos) << info.discoveryError;
}

}  // namespace
}  // namespace QzSSO::Oidc
