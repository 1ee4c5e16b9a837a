// Service entitlements from the claim the provider configuration names.
#pragma once

#include <string>

#include <json/value.h>

namespace QzSSOClient {

// The library's entitlement answers: 2 is also what it gives without a plug-in.
constexpr int kEntitled = 1;
constexpr int kNotEntitled = 0;
constexpr int kEntitlementUnknown = 2;

struct Entitlement {
  int answer = kEntitlementUnknown;
  std::string claim;   // the claim's name
  Json::Value values;  // the claim's values, an array of texts; null when unknown
};

// service: as the host names it, compared exactly; null asks only for the values (answer then
// kEntitled once they are known). Unknown when no one is signed in, the claims lack the claim, or
// the server cannot be asked.
Entitlement QueryEntitlement(const wchar_t* service);

// The claim's values as a JSON text: ["a","b"].
std::string EntitlementValuesJson(const Entitlement& entitlement);
// The extended details: {"claim": name, "values": [...]}, with "service" and "entitled" when
// service is not null.
std::string EntitlementDetailsJson(const Entitlement& entitlement, const wchar_t* service);

}  // namespace QzSSOClient
