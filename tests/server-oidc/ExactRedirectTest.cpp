// A provider that compares redirect addresses exactly, port included: the sign-in works with the
// configured redirect_uri, a new sign-in takes the port over, and a port another program holds
// fails the begin at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "server-oidc/ProviderTestSupport.h"

namespace QzSSO::Oidc {
namespace {

// A port nobody listens on right now; the socket is closed again, so the test may bind it.
unsigned FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class ExactRedirect : public ProviderTest {
 protected:
  qzsso_test::ProviderOptions ProviderSettings() const override {
    qzsso_test::ProviderOptions options;
    options.exactRedirectUri = mRedirectUri;
    return options;
  }

  OidcClient& FixedClient() {
    const std::string file = (mDir / "fixed-provider.json").string();
    std::ofstream(file) << "{\"issuer\": \"" << mProvider->Issuer()
                        << "\", \"client_id\": \"qzsso-test\", \"redirect_uri\": \"" << mRedirectUri << "\"}\n";
    ProviderConfigLocations locations;
    locations.explicitFile = file;
    Result<ProviderConfig> config = LoadProviderConfig(locations);
    EXPECT_TRUE(config.Ok()) << (config.Ok() ? "" : config.Err().message);
    mClients.push_back(std::make_unique<OidcClient>(std::move(config).Value(), ClientOptions{}));
    return *mClients.back();
  }

  const unsigned mPort = FreePort();
  const std::string mRedirectUri = "http://127.0.0.1:" + std::to_string(mPort) + "/callback";
};

TEST_F(ExactRedirect, TheConfiguredAddressSignsInAndANewSignInTakesThePortOver) {
  // Any other port is refused by this provider.
  OidcClient& anyPort = Client();
  const Result<BrowserLogin> refused = anyPort.BeginBrowserLogin({});
  ASSERT_TRUE(refused.Ok());
  EXPECT_FALSE(mProvider->Browser(refused.Value().startUrl, "jane").ok);
  anyPort.CancelLogin(refused.Value().loginId);

  OidcClient& fixed = FixedClient();
  for (const char* account : {"jane", "max"}) {
    SCOPED_TRACE(account);
    const Result<BrowserLogin> login = fixed.BeginBrowserLogin({});
    ASSERT_TRUE(login.Ok()) << login.Err().message;
    const std::string& url = login.Value().authorizationUrl;
    EXPECT_NE(url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(mPort) + "%2Fcallback"),
              std::string::npos)
        << url;
    const qzsso_test::UserAgentResult browser = mProvider->Browser(login.Value().startUrl, account);
    ASSERT_TRUE(browser.ok) << browser.error << browser.body;
    EXPECT_NE(browser.body.find("You are signed in"), std::string::npos) << browser.body;
    const Result<SignIn> signIn = fixed.WaitLogin(login.Value().loginId, std::chrono::seconds(20));
    ASSERT_TRUE(signIn.Ok()) << signIn.Err().message;
    EXPECT_EQ(signIn.Value().claims["sub"].asString(), account);
  }
}

TEST_F(ExactRedirect, APortInUseFailsTheBeginAtOnceNamingTheAddress) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(mPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  const Result<BrowserLogin> login = FixedClient().BeginBrowserLogin({});
  ::close(holder);
  ASSERT_FALSE(login.Ok());
  EXPECT_EQ(login.Err().code, "redirect_unavailable");
  EXPECT_NE(login.Err().message.find(mRedirectUri), std::string::npos) << login.Err().message;
}

TEST(ExactRedirectConfig, ARedirectAddressThatIsNotAnExactLoopbackOneIsAConfigurationError) {
  for (const char* uri : {"http://127.0.0.1/callback", "https://app.example.test/callback", "http://localhost:8400"}) {
    const Result<ProviderConfig> config = ParseProviderConfig(
        std::string("{\"issuer\": \"https://idp.example\", \"client_id\": \"c\", \"redirect_uri\": \"") + uri + "\"}",
        "provider.json");
    ASSERT_FALSE(config.Ok()) << uri;
    EXPECT_NE(config.Err().message.find("\"redirect_uri\""), std::string::npos) << config.Err().message;
  }
}

}  // namespace
}  // namespace QzSSO::Oidc
