// Feeds arbitrary text to the cookie jar reader, and checks that what it accepts survives a
// round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QzSSOServices/SSOServicesPrivate.h>

#include "fuzz/FuzzRoundTrip.h"

using Quenthal::WebServices::NetworkCookieJar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qzsso_fuzz::CheckRoundTrip<NetworkCookieJar>(
      input,
      [](const char* text, NetworkCookieJar& jar) { return SSOServicesPrivate::JsonToNetworkCookieJar(text, jar); },
      [](const NetworkCookieJar& jar, std::string& text) {
        return SSOServicesPrivate::NetworkCookieJarToJson(jar, text);
      });
  return 0;
}
