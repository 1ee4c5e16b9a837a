// Requests, answers and events of the local protocol as jsoncpp values, with their builders and checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <json/value.h>

namespace QzSSO::Protocol {

// A request that passed the envelope checks: usable id, version 1, op a text. The whole object
// is kept in `body` for the operation's arguments.
struct Request {
  Json::Value id;
  std::string op;
  Json::Value body;
};

// Why a line could not become a request; `id` is the request's own id when it had a usable one.
struct RequestError {
  Json::Value id;
  std::string code;
  std::string message;
};

std::variant<Request, RequestError> ParseRequest(std::string_view line);

// Any JSON object on one line (answers and events, on the client side); nullopt otherwise.
std::optional<Json::Value> ParseObjectLine(std::string_view line);

// True for an integer in [0, 2^53] or a text of at most 64 characters.
bool IsUsableId(const Json::Value& id);

Json::Value MakeRequest(const Json::Value& id, std::string_view op);
Json::Value MakeAnswer(const Json::Value& id);
// `message` is shown to people and written to logs: never pass a secret or a provider's raw answer.
Json::Value MakeErrorAnswer(const Json::Value& id, std::string_view code, std::string_view message);
Json::Value MakeEvent(std::string_view name);

bool IsEvent(const Json::Value& message);

// The message as one line of compact JSON ended by '\n'. Raw line feeds cannot appear in it:
// the writer escapes control characters inside strings.
std::string ToLine(const Json::Value& message);

// Argument readers. Each returns nullopt when the argument is absent (or null); when it is present
// with the wrong kind it also returns nullopt and sets `error` to a bad_request message naming it.
std::optional<std::string> TextArgument(const Json::Value& body, const char* name, std::string& error);
std::optional<std::int64_t> IntegerArgument(const Json::Value& body, const char* name, std::string& error);
std::optional<bool> BoolArgument(const Json::Value& body, const char* name, std::string& error);

}  // namespace QzSSO::Protocol
