// When a token refresh that could not reach the provider is tried again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

namespace QzSSO::Server {

// A refresh that failed for a network reason (the provider did not answer in time or could not be
// reached) is tried again up to maxRetries times; the first retry waits initialDelay, each next
// one multiplier times longer, never longer than maxDelay. A refusal by the provider is final.
struct RefreshRetrySchedule {
  std::int32_t maxRetries = 3;
  std::chrono::milliseconds initialDelay{500};
  std::chrono::milliseconds maxDelay{8000};
  std::int32_t multiplier = 2;

  // The wait before retry number attempt (1 for the first retry).
  std::chrono::milliseconds DelayBefore(std::int32_t attempt) const;

  Json::Value ToJson() const;
  // The protocol's members; each within its bound (see kMaxRetryCount and kMaxRetryDelay), else
  // nothing and error says which is wrong.
  static std::optional<RefreshRetrySchedule> FromJson(const Json::Value& members, std::string& error);
};

// Bounds that keep a host's refresh from waiting on retries much longer than a request may take.
constexpr std::int32_t kMaxRetryCount = 10;
constexpr std::chrono::milliseconds kMaxRetryDelay{60000};

// The error codes a retry may help with.
bool IsNetworkFailure(const std::string& errorCode);

}  // namespace QzSSO::Server
