// The server's setting as the plug-in's private operations hand it out.
#include "ServerSetup.h"

#include <json/value.h>

#include "Protocol/ProtocolNames.h"
#include "ServerLink.h"

namespace QzSSOClient {

namespace {

Reply Ask(const char* op, Json::Value arguments = Json::Value(Json::objectValue)) {
  return ServerLink::Instance().Call(op, std::move(arguments), kQuickRequestTimeout);
}

}  // namespace

ServerSetup CurrentSetup() {
  ServerSetup setup;
  const Reply reply = Ask(QzSSO::Protocol::Op::kConfiguration);
  if (!reply.ok) return setup;
  const Json::Value& answer = reply.answer;
  setup.sessionStore = answer.get("session_store", "").asString();
  setup.configFile = answer.get("config_file", "").asString();
  setup.clientId = answer.get("client_id", "").asString();
  setup.accountUrl = answer.get("account_url", "").asString();
  setup.machineWide = answer.get("machine_wide", false).asBool();
  return setup;
}

std::string CacheFolder(const ServerSetup& setup) {
  if (setup.sessionStore.empty() || setup.sessionStore[0] != '/') return std::string();
  return setup.sessionStore.substr(0, setup.sessionStore.rfind('/'));
}

Quenthal::StdUtil::RetrySchedule ActiveRetrySchedule() {
  Quenthal::StdUtil::RetrySchedule schedule;
  const Reply reply = Ask(QzSSO::Protocol::Op::kRetrySchedule);
  if (!reply.ok) return schedule;
  schedule.mMaxRetries = reply.answer.get("max_retries", 0).asInt();
  schedule.mInitialDelayMilliseconds = reply.answer.get("initial_delay_ms", 0).asInt64();
  schedule.mMaxDelayMilliseconds = reply.answer.get("max_delay_ms", 0).asInt64();
  schedule.mBackoffMultiplier = reply.answer.get("backoff_multiplier", 0).asInt();
  return schedule;
}

int SetRetrySchedule(const Quenthal::StdUtil::RetrySchedule& schedule) {
  Json::Value arguments(Json::objectValue);
  arguments["max_retries"] = schedule.mMaxRetries;
  arguments["initial_delay_ms"] = static_cast<Json::Int64>(schedule.mInitialDelayMilliseconds);
  arguments["max_delay_ms"] = static_cast<Json::Int64>(schedule.mMaxDelayMilliseconds);
  arguments["backoff_multiplier"] = schedule.mBackoffMultiplier;
  return Ask(QzSSO::Protocol::Op::kSetRetrySchedule, arguments).ok ? 1 : 0;
}

bool RaiseEventForAllHosts(std::int32_t code) {
  Json::Value arguments(Json::objectValue);
  arguments["code"] = code;
  return Ask(QzSSO::Protocol::Op::kRaiseEvent, arguments).ok;
}

}  // namespace QzSSOClient
