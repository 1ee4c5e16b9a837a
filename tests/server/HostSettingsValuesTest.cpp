// The values behind the host's setting operations: the entitlement claim read into its values, and
// the refresh retry schedule's delays and bounds.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>

#include "Server/Session/Entitlements.h"
#include "Server/Session/RefreshRetry.h"

namespace QzSSO::Server {
namespace {

// Checks, with no provider or server running, how claims become entitlement values and how a retry
// schedule is read, bounded and applied. Tables hold their input and expected values as JSON text,
// which this helper parses, so results are compared as JSON values and not as strings. A text that
// fails to parse marks the test as failed but still returns a value, so the remaining rows run.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

TEST(EntitlementValuesTest, ReadsAListOrASpacedTextAndNothingElse) {
  const struct {
    const char* claims;
    const char* claim;
    const char* values;  // nullptr: unknown
  } rows[] = {
      {R"({"groups":["a","b"]})", "groups", R"(["a","b"])"},
      {R"({"groups":["a",7,{"x":1},"b"]})", "groups", R"(["a","b"])"},
      {R"({"groups":[]})", "groups", "[]"},
      {R"({"roles":"  reader\tauditor  "})", "roles", R"(["reader","auditor"])"},
      {R"({"roles":""})", "roles", "[]"},
      {R"({"groups":["a"]})", "roles", nullptr},
      {R"({"groups":true})", "groups", nullptr},
      {R"({"groups":{"a":1}})", "groups", nullptr},
      {R"({"groups":null})", "groups", nullptr},
      {R"({"groups":["a"]})", "", nullptr},
      {R"([])", "groups", nullptr},
  };
  for (const auto& row : rows) {
    // Lists keep their strings and drop other elements, so ["a",7,{"x":1},"b"] gives a and b. A
    // text is split at spaces and tabs, with no empty entries from the leading, doubled or
    // trailing ones.
    const std::optional<Json::Value> values = EntitlementValues(Parse(row.claims), row.claim);
    // No value means the entitlements are unknown, which differs from a known empty list: "" and
    // [] give an empty list, while an absent claim, null, true or an object gives none. Claims
    // that are not an object are unknown too.
    if (row.values == nullptr) {
      EXPECT_FALSE(values.has_value()) << row.claims << " " << row.claim;
    } else {
      ASSERT_TRUE(values.has_value()) << row.claims;
      EXPECT_EQ(*values, Parse(row.values)) << row.claims;
    }
  }
}

TEST(RefreshRetryScheduleTest, DelaysGrowByTheMultiplierUpToTheLongest) {
  RefreshRetrySchedule schedule;
  schedule.maxRetries = 6;
  schedule.initialDelay = std::chrono::milliseconds(100);
  schedule.maxDelay = std::chrono::milliseconds(1000);
  schedule.multiplier = 3;
  // The delays are 100, 100 * 3 = 300 and 300 * 3 = 900; the next would be 2700 and is held at the
  // maximum of 1000.
  const std::int64_t expected[] = {100, 300, 900, 1000, 1000, 1000};
  // Attempts count from 1, and the first already waits the initial delay, hence the index one
  // lower.
  for (int attempt = 1; attempt <= 6; ++attempt) {
    EXPECT_EQ(schedule.DelayBefore(attempt).count(), expected[attempt - 1]) << "retry " << attempt;
  }
  schedule.multiplier = 1;
  EXPECT_EQ(schedule.DelayBefore(5).count(), 100) << "a multiplier of 1 keeps the delay";
}

TEST(RefreshRetryScheduleTest, ReadsTheProtocolMembersWithinTheirBounds) {
  const struct {
    const char* members;
    bool accepted;
  } rows[] = {
      {R"({"max_retries":4,"initial_delay_ms":100,"max_delay_ms":400,"backoff_multiplier":2})", true},
      {R"({"max_retries":0,"initial_delay_ms":0,"max_delay_ms":0,"backoff_multiplier":1})", true},
      {R"({"max_retries":10,"initial_delay_ms":60000,"max_delay_ms":60000,"backoff_multiplier":10})", true},
      {R"({"max_retries":11,"initial_delay_ms":100,"max_delay_ms":400,"backoff_multiplier":2})", false},
      {R"({"max_retries":-1,"initial_delay_ms":100,"max_delay_ms":400,"backoff_multiplier":2})", false},
      {R"({"max_retries":4,"initial_delay_ms":500,"max_delay_ms":400,"backoff_multiplier":2})", false},
      {R"({"max_retries":4,"initial_delay_ms":100,"max_delay_ms":60001,"backoff_multiplier":2})", false},
      {R"({"max_retries":4,"initial_delay_ms":100,"max_delay_ms":400,"backoff_multiplier":0})", false},
      {R"({"max_retries":4,"initial_delay_ms":100,"max_delay_ms":400})", false},
      {R"({"max_retries":"4","initial_delay_ms":100,"max_delay_ms":400,"backoff_multiplier":2})", false},
  };
  for (const auto& row : rows) {
    std::string error;
    // The accepted rows reach from 0 to 10 retries, delays from 0 to 60000 ms and multipliers from
    // 1 to 10. The initial delay may equal the longest but not exceed it, as 500 against 400 does.
    // All four members are required, and a number written as text is refused.
    const std::optional<RefreshRetrySchedule> schedule = RefreshRetrySchedule::FromJson(Parse(row.members), error);
    EXPECT_EQ(schedule.has_value(), row.accepted) << row.members;
    if (schedule) {
      // The schedule must survive the round trip unchanged, so no value was adjusted to fit while
      // reading.
      EXPECT_EQ(schedule->ToJson(), Parse(row.members)) << "read back as given";
    } else {
      // The error mentions max_retries whichever member was at fault.
      EXPECT_NE(error.find("max_retries"), std::string::npos) << error;
    }
  }
}

TEST(RefreshRetryScheduleTest, OnlyNetworkFailuresAreRetried) {
  EXPECT_TRUE(IsNetworkFailure("timeout"));
  EXPECT_TRUE(IsNetworkFailure("provider_unavailable"));
  // These codes are answers or internal faults that a repeat would not mend. An empty code is not
  // taken for a network failure either.
  for (const char* final : {"invalid_grant", "provider_error", "access_denied", "internal", ""}) {
    EXPECT_FALSE(IsNetworkFailure(final)) << final;
  }
}

}  // namespace
}  // namespace QzSSO::Server
