// Feeds arbitrary text to the token specification reader, and checks that what it accepts
// survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QzSSOServices/SSOServicesPrivate.h>

#include "fuzz/FuzzRoundTrip.h"

using Quenthal::WebServices::OAuth2TokenSpec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qzsso_fuzz::CheckRoundTrip<OAuth2TokenSpec>(
      input,
      [](const char* text, OAuth2TokenSpec& spec) { return SSOServicesPrivate::JsonToOAuth2TokenSpec(text, spec); },
      [](const OAuth2TokenSpec& spec, std::string& text) {
        return SSOServicesPrivate::OAuth2TokenSpecToJson(spec, text);
      });
  return 0;
}
