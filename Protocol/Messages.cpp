// Envelope checks and builders of the local protocol.
#include "Protocol/Messages.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "Protocol/ProtocolLimits.h"
#include "Protocol/ProtocolNames.h"

namespace QzSSO::Protocol {
namespace {

constexpr char kNotAnObject[] = "The line is not a JSON object.";
constexpr char kBadId[] =
    "The request has no usable id (an integer from 0 to 2^53 or a text of at most 64 characters).";
constexpr char kBadVersion[] = "The request's protocol version is not 1.";
constexpr char kBadOp[] = "The request has no op text.";

const Json::StreamWriterBuilder& CompactWriter() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return writer;
  }();
  return builder;
}

// Made once: a builder's defaults are a JSON object of their own, dearer than a short line.
const Json::CharReaderBuilder& StrictReader() {
  static const Json::CharReaderBuilder builder = [] {
    Json::CharReaderBuilder reader;
    Json::CharReaderBuilder::strictMode(&reader.settings_);
    return reader;
  }();
  return builder;
}

std::string WrongKind(const char* name, const char* kind) {
  return std::string("The argument \"") + name + "\" must be " + kind + ".";
}

// An argument of the JSON kind T, which the message calls kind.
template <typename T>
std::optional<T> Argument(const Json::Value& body, const char* name, const char* kind, std::string& error) {
  const Json::Value& value = body[name];
  if (value.isNull()) {
    return std::nullopt;
  }
  if (!value.is<T>()) {
    error = WrongKind(name, kind);
    return std::nullopt;
  }
  return value.as<T>();
}

}  // namespace

std::optional<Json::Value> ParseObjectLine(std::string_view line) {
  // One per thread, since a reader is not to be shared: making one costs more than a short line.
  thread_local const std::unique_ptr<Json::CharReader> reader(StrictReader().newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) || !value.isObject()) {
      return std::nullopt;
    }
  } catch (const Json::Exception&) {
    // The reader throws instead of failing when nesting passes its stack limit.
    return std::nullopt;
  }
  return value;
}

bool IsUsableId(const Json::Value& id) {
  if (id.isString()) {
    return id.asString().size() <= kMaxTextIdLength;
  }
  if (id.type() == Json::intValue) {
    return id.asInt64() >= 0 && static_cast<std::uint64_t>(id.asInt64()) <= kMaxIntegerId;
  }
  if (id.type() == Json::uintValue) {
    return id.asUInt64() <= kMaxIntegerId;
  }
  return false;
}

std::variant<Request, RequestError> ParseRequest(std::string_view line) {
  std::optional<Json::Value> object = ParseObjectLine(line);
  if (!object) {
    return RequestError{Json::Value(), Error::kBadRequest, kNotAnObject};
  }
  const Json::Value& id = (*object)["id"];
  if (!IsUsableId(id)) {
    return RequestError{Json::Value(), Error::kBadRequest, kBadId};
  }
  const Json::Value& version = (*object)["v"];
  // isIntegral() holds for numbers beyond Int64 too (1e19), on which asInt64() throws.
  if (!version.isInt64() || version.asInt64() != kVersion) {
    return RequestError{id, Error::kUnsupportedVersion, kBadVersion};
  }
  const Json::Value& op = (*object)["op"];
  if (!op.isString()) {
    return RequestError{id, Error::kBadRequest, kBadOp};
  }
  Request request{id, op.asString(), Json::Value()};
  request.body = std::move(*object);
  return request;
}

Json::Value MakeRequest(const Json::Value& id, std::string_view op) {
  Json::Value request(Json::objectValue);
  request["v"] = kVersion;
  request["id"] = id;
  request["op"] = std::string(op);
  return request;
}

Json::Value MakeAnswer(const Json::Value& id) {
  Json::Value answer(Json::objectValue);
  answer["v"] = kVersion;
  answer["id"] = id;
  answer["ok"] = true;
  return answer;
}

Json::Value MakeErrorAnswer(const Json::Value& id, std::string_view code, std::string_view message) {
  Json::Value answer(Json::objectValue);
  answer["v"] = kVersion;
  answer["id"] = id;
  answer["ok"] = false;
  answer["error"] = std::string(code);
  answer["message"] = std::string(message);
  return answer;
}

Json::Value MakeEvent(std::string_view name) {
  Json::Value event(Json::objectValue);
  event["v"] = kVersion;
  event["event"] = std::string(name);
  return event;
}

bool IsEvent(const Json::Value& message) {
  return message.isObject() && message.isMember("event") && !message.isMember("id");
}

std::string ToLine(const Json::Value& message) {
  std::string line = Json::writeString(CompactWriter(), message);
  line.push_back('\n');
  return line;
}

std::optional<std::string> TextArgument(const Json::Value& body, const char* name, std::string& error) {
  return Argument<std::string>(body, name, "a text", error);
}

std::optional<std::int64_t> IntegerArgument(const Json::Value& body, const char* name, std::string& error) {
  return Argument<Json::Int64>(body, name, "an integer", error);
}

std::optional<bool> BoolArgument(const Json::Value& body, const char* name, std::string& error) {
  return Argument<bool>(body, name, "true or false", error);
}

}  // namespace QzSSO::Protocol
