// Base64url, PKCE, percent-encoding and the addresses the server agrees to talk to.
#include <gtest/gtest.h>

#include "Server/Oidc/AuthorizationRequest.h"
#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/Url.h"

namespace QzSSO::Oidc {
namespace {

TEST(Base64Url, DecodesWhatItEncodesAndRefusesOtherAlphabets) {
  for (const std::string& bytes :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\xfb\xff\x00\x3e", 4)}) {
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(bytes)), bytes);
  }
  EXPECT_EQ(Base64UrlEncode(std::string("\xfb\xff", 2)), "-_8");  // URL-safe letters, no padding
  EXPECT_EQ(Base64UrlDecode("Zm8="), std::string("fo"));          // padding tolerated
  for (const char* bad : {"Zm+v", "Zm/v", "Z", "Zm=v", "Zm 9v"}) {
    EXPECT_FALSE(Base64UrlDecode(bad).has_value()) << bad;
  }
}

TEST(Pkce, S256ChallengeIsTheKnownOne) {
  // The worked example of the PKCE standard.
  EXPECT_EQ(PkceS256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string first = RandomUrlToken(32);
  EXPECT_EQ(first.size(), 43u);
  EXPECT_NE(first, RandomUrlToken(32));
}

TEST(Url, PercentEncodingRoundTripsAndFormsDecodePlus) {
  EXPECT_EQ(PercentEncode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
  EXPECT_EQ(PercentDecode("a%20b+c%2"), "a b c%2");  // a cut escape stays as written
  EXPECT_EQ(ParseQuery("code=x%2By&state=s+1&&empty&=v"),
            (Parameters{{"code", "x+y"}, {"state", "s 1"}, {"empty", ""}}));
}

TEST(Url, AppendQueryKeepsAnExistingQueryAndDropsTheFragment) {
  const struct {
    const char* base;
    const char* expected;
  } cases[] = {
      {"https://p.example/auth", "https://p.example/auth?a=1"},
      {"https://p.example/auth?tenant=x", "https://p.example/auth?tenant=x&a=1"},
      {"https://p.example/auth?", "https://p.example/auth?a=1"},
      {"https://p.example/auth#frag", "https://p.example/auth?a=1"},
  };
  for (const auto& row : cases) EXPECT_EQ(AppendQuery(row.base, {{"a", "1"}}), row.expected) << row.base;
}

TEST(Url, OnlyHttpsOrLoopbackHttpIsAllowed) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://login.example.com/realms/x", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.8.7", true},
      {"http://localhost:3000/", true},
      {"http://[::1]:3000/", true},
      {"HTTP://LOCALHOST", true},
      {"http://login.example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://128.0.0.1", false},
      {"http://[::2]", false},
      {"ftp://127.0.0.1", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& row : cases) EXPECT_EQ(IsAllowedProviderUrl(row.url), row.allowed) << row.url;
}

TEST(Url, MessagesNeverCarryTheQueryOrCredentials) {
  EXPECT_EQ(UrlForMessages("https://user:pw@p.example/token?code=secret#x"), "https://p.example/token");
}

TEST(AuthorizationRequest, AddressCarriesTheChallengeOfItsVerifierAndExtrasCannotOverride) {
  AuthorizationRequest request = AuthorizationRequest::Create("client", "http://127.0.0.1:5000/callback", "openid");
  request.extras = {{"prompt", "login"}, {"code_challenge_method", "plain"}, {"state", "forged"}};
  const std::string url = request.Url("https://p.example/auth");
  const Parameters query = ParseQuery(url.substr(url.find('?') + 1));
  EXPECT_EQ(FindParameter(query, "code_challenge"), PkceS256Challenge(request.codeVerifier));
  EXPECT_EQ(FindParameter(query, "code_challenge_method"), "S256");
  EXPECT_EQ(FindParameter(query, "state"), request.state);
  EXPECT_EQ(FindParameter(query, "nonce"), request.nonce);
  EXPECT_EQ(FindParameter(query, "redirect_uri"), "http://127.0.0.1:5000/callback");
  EXPECT_EQ(FindParameter(query, "prompt"), "login");
  EXPECT_EQ(url.find(request.codeVerifier), std::string::npos);  // the verifier never leaves the server
  int states = 0;
  for (const auto& parameter : query) states += parameter.first == "state" ? 1 : 0;
  EXPECT_EQ(states, 1);
}

TEST(AuthorizationRequest, JoinScopesKeepsFirstSeenOrderOnce) {
  EXPECT_EQ(JoinScopes({"openid", "profile"}, {"api.read", "openid", "", "api.read"}), "openid profile api.read");
}

}  // namespace
}  // namespace QzSSO::Oidc
