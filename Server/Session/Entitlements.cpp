// The entitlement claim of a session's claims, read into its values.
#include "Server/Session/Entitlements.h"

#include <sstream>

namespace QzSSO::Server {

std::optional<Json::Value> EntitlementValues(const Json::Value& claims, const std::string& claim) {
  if (claim.empty() || !claims.isObject() || !claims.isMember(claim)) return std::nullopt;
  const Json::Value& value = claims[claim];
  Json::Value values(Json::arrayValue);
  if (value.isArray()) {
    for (const Json::Value& member : value) {
      if (member.isString()) values.append(member.asString());
    }
  } else if (value.isString()) {
    std::istringstream words(value.asString());
    for (std::string word; words >> word;) values.append(word);
  } else {
    return std::nullopt;
  }
  return values;
}

}  // namespace QzSSO::Server
