// The services a signed-in user is entitled to, as the provider names them in one claim.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

namespace QzSSO::Server {

// The claim's values as an array of texts: a list of texts as it is (members that are not texts
// left out), a text cut at white space. Nothing when the claims lack it or it is of another kind,
// so that "not said" never reads as "not entitled".
std::optional<Json::Value> EntitlementValues(const Json::Value& claims, const std::string& claim);

}  // namespace QzSSO::Server
