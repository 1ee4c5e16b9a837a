// Envelope checks of requests, argument kinds, and the one-line form of messages.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Protocol/Messages.h"
#include "Protocol/ProtocolNames.h"

namespace QzSSO::Protocol {
namespace {

TEST(MessagesTest, RequestEnvelopeChecks) {
  struct Case {
    const char* line;
    const char* error;     // nullptr: a request
    const char* echoedId;  // the id the error answer carries, as JSON text
  };
  const Case cases[] = {
      {R"({"v":1,"id":7,"op":"ping"})", nullptr, "7"},
      {R"({"v":1,"id":"abc","op":"ping","extra":[1]})", nullptr, "\"abc\""},
      {R"({"v":1,"id":9007199254740992,"op":"ping"})", nullptr, "9007199254740992"},
      {R"({"v":1,"id":9007199254740993,"op":"ping"})", Error::kBadRequest, "null"},
      {R"({"v":1,"id":-1,"op":"ping"})", Error::kBadRequest, "null"},
      {R"({"v":1,"id":1.5,"op":"ping"})", Error::kBadRequest, "null"},
      {R"({"v":1,"id":true,"op":"ping"})", Error::kBadRequest, "null"},
      {R"({"v":1,"op":"ping"})", Error::kBadRequest, "null"},
      {R"({"v":1,"id":"0123456789012345678901234567890123456789012345678901234567890123x","op":"ping"})",
       Error::kBadRequest, "null"},
      {R"({"v":2,"id":3,"op":"ping"})", Error::kUnsupportedVersion, "3"},
      {R"({"id":3,"op":"ping"})", Error::kUnsupportedVersion, "3"},
      {R"({"v":"1","id":3,"op":"ping"})", Error::kUnsupportedVersion, "3"},
      {R"({"v":1,"id":3})", Error::kBadRequest, "3"},
      {R"({"v":1,"id":3,"op":5})", Error::kBadRequest, "3"},
      {R"([1,2])", Error::kBadRequest, "null"},
      {R"("text")", Error::kBadRequest, "null"},
      {R"({"v":1,"id":3,"op":"ping"} trailing)", Error::kBadRequest, "null"},
      {R"({"v":1,"id":3,"op":"ping","op":"shutdown"})", Error::kBadRequest, "null"},
      {"", Error::kBadRequest, "null"},
      {"\xff\xfe", Error::kBadRequest, "null"},
      {R"({"v":1,"id":3,"op":"ping")", Error::kBadRequest, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = ParseRequest(c.line);
    if (c.error == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Request>(parsed));
      const Request& request = std::get<Request>(parsed);
      EXPECT_EQ(request.op, "ping");
      EXPECT_EQ(ToLine(request.id), std::string(c.echoedId) + "\n");
    } else {
      ASSERT_TRUE(std::holds_alternative<RequestError>(parsed));
      const RequestError& error = std::get<RequestError>(parsed);
      EXPECT_EQ(error.code, c.error);
      EXPECT_EQ(ToLine(error.id), std::string(c.echoedId) + "\n");
      EXPECT_FALSE(error.message.empty());
    }
  }
}

TEST(MessagesTest, DeeplyNestedLineIsRefusedNotCrashed) {
  const std::string nested =
      "{\"v\":1,\"id\":1,\"op\":\"ping\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto parsed = ParseRequest(nested);
  ASSERT_TRUE(std::holds_alternative<RequestError>(parsed));
  EXPECT_EQ(std::get<RequestError>(parsed).code, Error::kBadRequest);
}

TEST(MessagesTest, ArgumentKindsAreChecked) {
  const Json::Value body = *ParseObjectLine(R"({"scope":"openid","timeout_ms":500,"force_refresh":true,"bad":[]})");
  std::string error;
  EXPECT_EQ(TextArgument(body, "scope", error), std::optional<std::string>("openid"));
  EXPECT_EQ(IntegerArgument(body, "timeout_ms", error), std::optional<std::int64_t>(500));
  EXPECT_EQ(BoolArgument(body, "force_refresh", error), std::optional<bool>(true));
  EXPECT_EQ(TextArgument(body, "absent", error), std::nullopt);
  EXPECT_TRUE(error.empty());

  struct Case {
    const char* name;
    int kind;  // 0 text, 1 integer, 2 bool
  };
  const Case wrong[] = {{"bad", 0}, {"bad", 1}, {"bad", 2}, {"scope", 1}, {"timeout_ms", 0}, {"scope", 2}};
  for (const Case& c : wrong) {
    SCOPED_TRACE(std::string(c.name) + " as kind " + std::to_string(c.kind));
    std::string kindError;
    if (c.kind == 0) {
      EXPECT_EQ(TextArgument(body, c.name, kindError), std::nullopt);
    } else if (c.kind == 1) {
      EXPECT_EQ(IntegerArgument(body, c.name, kindError), std::nullopt);
    } else {
      EXPECT_EQ(BoolArgument(body, c.name, kindError), std::nullopt);
    }
    EXPECT_NE(kindError.find(c.name), std::string::npos);
  }
}

TEST(MessagesTest, LinesStayOneLineAndRoundTrip) {
  Json::Value answer = MakeAnswer("req-1");
  answer["text"] = "two\nlines\r\nand \"quotes\" and \xc3\xa9";
  const std::string line = ToLine(answer);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const std::optional<Json::Value> back = ParseObjectLine(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, answer);
  EXPECT_FALSE(IsEvent(*back));
  EXPECT_TRUE(IsEvent(MakeEvent(Event::kSignedIn)));

  const Json::Value error = MakeErrorAnswer(4, Error::kTimeout, "Still pending.");
  EXPECT_EQ(error["ok"], false);
  EXPECT_EQ(error["error"], Error::kTimeout);
  EXPECT_EQ(error["id"], 4);
  EXPECT_EQ(error["v"], 1);
}

}  // namespace
}  // namespace QzSSO::Protocol
