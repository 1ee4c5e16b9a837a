// The ID token checks that need no key: algorithms, the compact form and every claim rule.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/IdToken.h"

namespace QzSSO::Oidc {
namespace {

constexpr std::int64_t kNow = 1800000000;

Json::Value Claims(const char* json) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const std::string text(json);
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << json;
  return value;
}

IdTokenExpectations Expectations() {
  IdTokenExpectations expected;
  expected.issuer = "https://idp.example";
  expected.clientId = "app";
  expected.audience = "api://trusted";
  expected.nonce = "n-0S6";
  expected.now = kNow;
  expected.clockSkew = 60;
  return expected;
}

TEST(IdTokenClaims, EachRuleRefusesItsFault) {
  const struct {
    const char* name;
    std::string claims;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"valid",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       nullptr},
      {"other issuer",
       R"({"iss":"https://evil.example","sub":"u","aud":"app","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "issuer"},
      {"no subject", R"({"iss":"https://idp.example","aud":"app","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "subject"},
      {"other audience",
       R"({"iss":"https://idp.example","sub":"u","aud":"other","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "aud"},
      {"untrusted extra audience",
       R"({"iss":"https://idp.example","sub":"u","aud":["app","other"],"azp":"app","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "does not trust"},
      {"trusted extra audience with azp",
       R"({"iss":"https://idp.example","sub":"u","aud":["app","api://trusted"],"azp":"app","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       nullptr},
      {"several audiences without azp",
       R"({"iss":"https://idp.example","sub":"u","aud":["app","api://trusted"],"exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "azp"},
      {"azp of another client",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","azp":"x","exp":1800000100,"iat":1800000000,"nonce":"n-0S6"})",
       "azp"},
      {"expired beyond the skew",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1799999940,"iat":1799999000,"nonce":"n-0S6"})",
       "expired"},
      {"expired within the skew",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1799999941,"iat":1799999000,"nonce":"n-0S6"})",
       nullptr},
      {"no expiry", R"({"iss":"https://idp.example","sub":"u","aud":"app","iat":1800000000,"nonce":"n-0S6"})", "exp"},
      {"absurd expiry type",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":"soon","iat":1800000000,"nonce":"n-0S6"})", "exp"},
      {"issued in the future",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000900,"iat":1800000061,"nonce":"n-0S6"})",
       "future"},
      {"no issue time", R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000100,"nonce":"n-0S6"})",
       "iat"},
      {"other nonce",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000100,"iat":1800000000,"nonce":"x"})", "nonce"},
      {"missing nonce", R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000100,"iat":1800000000})",
       "nonce"},
      {"huge times do not overflow",
       R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1e300,"iat":-1e300,"nonce":"n-0S6"})", nullptr},
  };
  for (const auto& row : cases) {
    const Result<Json::Value> result = CheckIdTokenClaims(Claims(row.claims.c_str()), Expectations());
    if (row.refusal == nullptr) {
      EXPECT_TRUE(result.Ok()) << row.name << ": " << (result.Ok() ? "" : result.Err().message);
    } else {
      ASSERT_FALSE(result.Ok()) << row.name;
      EXPECT_EQ(result.Err().code, "provider_error") << row.name;
      EXPECT_NE(result.Err().message.find(row.refusal), std::string::npos) << row.name << ": " << result.Err().message;
    }
  }
}

TEST(IdTokenClaims, WithoutAnExpectedNonceNoneIsRequired) {
  IdTokenExpectations expected = Expectations();
  expected.nonce.clear();
  EXPECT_TRUE(
      CheckIdTokenClaims(
          Claims(R"({"iss":"https://idp.example","sub":"u","aud":"app","exp":1800000100,"iat":1800000000})"), expected)
          .Ok());
}

TEST(IdTokenAlgorithms, OnlyAsymmetricSignaturesAreAccepted) {
  for (const char* alg : {"RS256", "ES256", "PS256", "ES384"}) EXPECT_TRUE(IsAcceptedSignatureAlgorithm(alg)) << alg;
  for (const char* alg : {"none", "None", "HS256", "HS512", "", "RS256 ", "EdDSA-ish"}) {
    EXPECT_FALSE(IsAcceptedSignatureAlgorithm(alg)) << alg;
  }
}

TEST(IdTokenForm, DecodeRefusesWhatIsNotACompactJws) {
  const std::string header = Base64UrlEncode(R"({"alg":"RS256","kid":"k1"})");
  const std::string payload = Base64UrlEncode(R"({"sub":"u"})");
  const Result<DecodedJws> good = DecodeJws(header + "." + payload + ".c2ln");
  ASSERT_TRUE(good.Ok());
  EXPECT_EQ(good.Value().alg, "RS256");
  EXPECT_EQ(good.Value().kid, "k1");
  EXPECT_EQ(good.Value().payload["sub"].asString(), "u");
  for (const std::string& bad :
       {header + "." + payload, header + "." + payload + ".s.x", std::string("..."), header + ".***." + "c2ln",
        header + "=." + payload + ".c2ln", std::string("y=9.=y."), Base64UrlEncode("[1]") + "." + payload + ".c2ln"}) {
    EXPECT_FALSE(DecodeJws(bad).Ok()) << bad;
  }
}

}  // namespace
}  // namespace QzSSO::Oidc
