// Entitlements: the server reads the claim's values; the plug-in looks for the service among them.
#include "Entitlements.h"

#include "ClientText.h"
#include "JsonText.h"
#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"

namespace QzSSOClient {

Entitlement QueryEntitlement(const wchar_t* service) {
  Entitlement entitlement;
  const Reply reply = ServerLink::Instance().Call(QzSSO::Protocol::Op::kEntitlements, Json::Value(Json::objectValue),
                                                  kQuickRequestTimeout);
  if (!reply.ok || !reply.answer["values"].isArray()) return entitlement;
  entitlement.claim = reply.answer.get("claim", "").asString();
  entitlement.values = reply.answer["values"];
  entitlement.answer = service == nullptr ? kEntitled : kNotEntitled;
  if (service == nullptr) return entitlement;
  const std::string wanted = Narrow(service);
  for (const Json::Value& value : entitlement.values) {
    if (value.isString() && value.asString() == wanted) entitlement.answer = kEntitled;
  }
  return entitlement;
}

std::string EntitlementValuesJson(const Entitlement& entitlement) { return CompactJson(entitlement.values); }

std::string EntitlementDetailsJson(const Entitlement& entitlement, const wchar_t* service) {
  Json::Value details(Json::objectValue);
  details["claim"] = entitlement.claim;
  details["values"] = entitlement.values;
  if (service != nullptr) {
    details["service"] = Narrow(service);
    details["entitled"] = entitlement.answer == kEntitled;
  }
  return CompactJson(details);
}

}  // namespace QzSSOClient
