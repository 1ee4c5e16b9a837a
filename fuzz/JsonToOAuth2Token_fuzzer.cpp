// Feeds arbitrary text to the token reader, and checks that what it accepts survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QzSSOServices/SSOServicesPrivate.h>

#include "fuzz/FuzzRoundTrip.h"

using Quenthal::WebServices::OAuth2Token;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qzsso_fuzz::CheckRoundTrip<OAuth2Token>(
      input, [](const char* text, OAuth2Token& token) { return SSOServicesPrivate::JsonToOAuth2Token(text, token); },
      // A token without text is not written back: its reader takes an empty text as no token at all
      // (and a text that is not UTF-8 reads as the empty text).
      [](const OAuth2Token& token, std::string& text) {
        return token.GetTokenSize() > 0 && SSOServicesPrivate::OAuth2TokenToJson(token, text);
      });
  return 0;
}
