// Feeds arbitrary text to the readers of what the provider and local processes send the server: ID
// tokens and their claims, discovery, key sets, token and device answers, loopback redirects,
// provider.json. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Server/Oidc/Base64Url.h"
#include "Server/Oidc/Discovery.h"
#include "Server/Oidc/IdToken.h"
#include "Server/Oidc/Jwks.h"
#include "Server/Oidc/OidcClient.h"
#include "Server/Oidc/RedirectListener.h"
#include "Server/Oidc/TokenResponse.h"
#include "Server/Oidc/Url.h"
#include "fuzz/FuzzRoundTrip.h"

using namespace QzSSO::Oidc;

namespace {

// A usable key set, so that arbitrary tokens reach the JOSE library's parser and signature check.
const Jwks& FixedKeys() {
  static const Jwks keys = Jwks::Parse(R"({"keys":[
    {"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
     "y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"}]})")
                               .Value();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0: {
      const Result<DecodedJws> decoded = DecodeJws(input);
      FixedKeys().Verify(input, "", "ES256");
      if (decoded.Ok()) {
        IdTokenExpectations expected;
        expected.issuer = "https://idp.example";
        expected.clientId = "app";
        expected.nonce = "n";
        expected.now = 1800000000;
        CheckIdTokenClaims(decoded.Value().payload, expected);
      }
      break;
    }
    case 1: {
      const Result<ProviderMetadata> metadata = ParseDiscovery(input, "https://idp.example");
      if (metadata.Ok()) metadata.Value().Flows();
      break;
    }
    case 2:
      ParseTokenResponse({200, input}, 1800000000, "RT", "openid");
      ParseTokenResponse({400, input}, 1800000000, "RT", "openid");
      ParseDeviceAuthorization({200, input});
      break;
    case 3:
      ParseRedirectTarget(input, "S1", "https://idp.example");
      break;
    case 4: {
      const Result<Jwks> keys = Jwks::Parse(input);
      if (keys.Ok()) keys.Value().Verify("e30.e30.c2ln", "", "RS256");
      break;
    }
    case 5:
      ParseProviderConfig(input, "/fuzz/provider.json");
      break;
    default: {
      ParseQuery(input);
      const std::optional<std::string> bytes = Base64UrlDecode(input);
      if (bytes && Base64UrlDecode(Base64UrlEncode(*bytes)) != bytes) {
        qzsso_fuzz::Fail("base64url encoding and decoding changed the bytes:", input);
      }
      if (PercentDecode(PercentEncode(input)) != input) {
        qzsso_fuzz::Fail("percent-encoding and decoding changed the text:", input);
      }
      break;
    }
  }
  return 0;
}
