// The retry schedule of a token refresh that could not reach the provider.
#include "Server/Session/RefreshRetry.h"

#include <algorithm>

namespace QzSSO::Server {

namespace {

constexpr char kBadSchedule[] =
    "The retry schedule needs max_retries (0 to 10), initial_delay_ms and max_delay_ms (0 to 60000, the first "
    "not above the second) and backoff_multiplier (1 to 10).";

std::optional<std::int64_t> Whole(const Json::Value& members, const char* name) {
  const Json::Value& value = members[name];
  if (!value.isInt64()) return std::nullopt;  // isIntegral() admits 1e19, on which asInt64() throws
  return value.asInt64();
}

}  // namespace

std::chrono::milliseconds RefreshRetrySchedule::DelayBefore(std::int32_t attempt) const {
  std::int64_t delay = initialDelay.count();
  for (std::int32_t step = 1; step < attempt && delay < maxDelay.count(); ++step) delay *= multiplier;
  return std::chrono::milliseconds(std::min(delay, static_cast<std::int64_t>(maxDelay.count())));
}

Json::Value RefreshRetrySchedule::ToJson() const {
  Json::Value members(Json::objectValue);
  members["max_retries"] = maxRetries;
  members["initial_delay_ms"] = static_cast<Json::Int64>(initialDelay.count());
  members["max_delay_ms"] = static_cast<Json::Int64>(maxDelay.count());
  members["backoff_multiplier"] = multiplier;
  return members;
}

std::optional<RefreshRetrySchedule> RefreshRetrySchedule::FromJson(const Json::Value& members, std::string& error) {
  const std::optional<std::int64_t> retries = Whole(members, "max_retries");
  const std::optional<std::int64_t> initial = Whole(members, "initial_delay_ms");
  const std::optional<std::int64_t> longest = Whole(members, "max_delay_ms");
  const std::optional<std::int64_t> multiplier = Whole(members, "backoff_multiplier");
  const std::int64_t maxDelay = kMaxRetryDelay.count();
  if (!retries || !initial || !longest || !multiplier || *retries < 0 || *retries > kMaxRetryCount || *initial < 0 ||
      *longest < *initial || *longest > maxDelay || *multiplier < 1 || *multiplier > 10) {
    error = kBadSchedule;
    return std::nullopt;
  }
  RefreshRetrySchedule schedule;
  schedule.maxRetries = static_cast<std::int32_t>(*retries);
  schedule.initialDelay = std::chrono::milliseconds(*initial);
  schedule.maxDelay = std::chrono::milliseconds(*longest);
  schedule.multiplier = static_cast<std::int32_t>(*multiplier);
  return schedule;
}

bool IsNetworkFailure(const std::string& errorCode) {
  return errorCode == "timeout" || errorCode == "provider_unavailable";
}

}  // namespace QzSSO::Server
