// The outcome of one operation before it becomes an answer: extra answer members, or an error.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <json/value.h>

namespace QzSSO::Server {

struct OpOutcome {
  Json::Value fields{Json::objectValue};
  std::string error;    // a protocol error code; empty on success
  std::string message;  // for people; never a secret

  bool Ok() const { return error.empty(); }

  static OpOutcome Success(Json::Value fields = Json::Value(Json::objectValue)) {
    OpOutcome outcome;
    outcome.fields = std::move(fields);
    return outcome;
  }
  static OpOutcome Failure(std::string error, std::string message) {
    OpOutcome outcome;
    outcome.error = std::move(error);
    outcome.message = std::move(message);
    return outcome;
  }
};

// Called once, on the I/O thread.
using OpDone = std::function<void(OpOutcome)>;

}  // namespace QzSSO::Server
