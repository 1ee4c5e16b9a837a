// The JSON form of token specifications, and the reading rules all text forms share.
#include <QzSSOServices/SSOServicesPrivate.h>

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "WebServicesCore/Common/SSOUtil.h"
#include "values/ValueText.h"

namespace {

using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::OAuth2TokenType;
using SSOServicesPrivate::JsonToOAuth2TokenSpec;
using SSOServicesPrivate::OAuth2TokenSpecToJson;
using ValueText::ScopeOf;

// Checks how token specifications are written to JSON and read back, and how the parser underneath
// judges a text. Expected results are given as plain fields and compared through the getters,
// except for the legacy flag, which is recovered by writing the specification to JSON. Many
// reading tests start from a prefilled specification, so a member that was not reached still shows
// its old value. Reading takes type, scope and legacy in that order and stops at the first one of
// a wrong kind, keeping what it had stored.
OAuth2TokenType Type(int value) { return static_cast<OAuth2TokenType>(value); }

struct Fields {
  int type;
  std::wstring scope;
  bool legacy;
};

// The legacy flag is visible only through equality and the JSON form.
bool LegacyOf(const OAuth2TokenSpec& spec) {
  Json::Value json;
  // An ASSERT macro would not compile in a function that returns a value. If the writing fails,
  // the test is marked as failed and the flag reads as false.
  EXPECT_TRUE(OAuth2TokenSpecToJson(spec, json));
  return json["legacy"].asBool();
}

// The scope must be writable as UTF-8, because the legacy check writes the whole specification to
// JSON.
void ExpectFields(const Fields& expected, const OAuth2TokenSpec& spec) {
  EXPECT_EQ(expected.type, spec.GetType());
  EXPECT_EQ(expected.scope, ScopeOf(spec));
  EXPECT_EQ(expected.legacy, LegacyOf(spec));
}

// A specification whose every field differs from what any row of these tests reads.
OAuth2TokenSpec Prefilled() {
  // The legacy flag stays false here, and the rows for an untouched target rely on that.
  OAuth2TokenSpec spec(Type(77), L"old");
  return spec;
}

TEST(TokenSpecJsonTest, WritesExactlyItsThreeMembersAndReadsBack) {
  const OAuth2TokenSpec spec(Type(3), L"write read");
  Json::Value json;
  ASSERT_TRUE(OAuth2TokenSpecToJson(spec, json));
  EXPECT_EQ(3u, json.size());
  EXPECT_EQ(Json::Value(3), json["type"]);
  // The words were given as "write read" and come out in alphabetical order.
  EXPECT_EQ(Json::Value("read write"), json["scope"]);
  EXPECT_EQ(Json::Value(false), json["legacy"]);

  OAuth2TokenSpec readBack = Prefilled();
  ASSERT_TRUE(JsonToOAuth2TokenSpec(json, readBack));
  EXPECT_EQ(spec, readBack);
}

TEST(TokenSpecJsonTest, TextRoundTripKeepsLegacyAndNonAsciiScope) {
  OAuth2TokenSpec spec;
  ASSERT_TRUE(JsonToOAuth2TokenSpec(R"({"type":-5,"scope":"caf\u00e9 z\u00fcrich","legacy":true})", spec));
  std::string text = "stale";
  ASSERT_TRUE(OAuth2TokenSpecToJson(spec, text));
  EXPECT_NE(std::string::npos, text.find("\n\t\"")) << "members are indented by one tab: " << text;

  OAuth2TokenSpec readBack;
  ASSERT_TRUE(JsonToOAuth2TokenSpec(text.c_str(), readBack));
  ExpectFields({-5, L"caf\u00e9 z\u00fcrich", true}, readBack);
}

// Leading spaces and word order survive a reading, unlike the scope given to the constructor in
// the writing test, which comes out sorted.
TEST(TokenSpecJsonTest, ReadingStoresTheScopeUnchanged) {
  OAuth2TokenSpec spec;
  ASSERT_TRUE(JsonToOAuth2TokenSpec(R"({"type":2,"scope":"  b a"})", spec));
  EXPECT_EQ(L"  b a", ScopeOf(spec));
}

TEST(TokenSpecJsonTest, MissingMembersReadAsZeroEmptyAndFalse) {
  OAuth2TokenSpec spec;
  ASSERT_TRUE(JsonToOAuth2TokenSpec(R"({"legacy":true})", spec));
  // The second reading must reset the flag set by the first: a missing member overwrites the
  // target with its default and does not keep the old value.
  ASSERT_TRUE(JsonToOAuth2TokenSpec("{}", spec));
  ExpectFields({0, L"", false}, spec);
}

TEST(TokenSpecJsonTest, TextsThatGiveNothingLeaveTheTargetAlone) {
  const char* const texts[] = {nullptr, "", "null", "{\"type\":", "not json", "  "};
  for (const char* text : texts) {
    SCOPED_TRACE(text != nullptr ? text : "nullptr");
    OAuth2TokenSpec spec = Prefilled();
    EXPECT_FALSE(JsonToOAuth2TokenSpec(text, spec));
    ExpectFields({77, L"old", false}, spec);
  }
  // A null value handed over directly fails just like the text "null", which parses but holds
  // nothing to read.
  OAuth2TokenSpec spec = Prefilled();
  EXPECT_FALSE(JsonToOAuth2TokenSpec(Json::Value(), spec));
  ExpectFields({77, L"old", false}, spec);
}

TEST(TokenSpecJsonTest, CommentsAreAcceptedAndDropped) {
  OAuth2TokenSpec spec;
  // The line break ends the // comment; without it the scope and the closing brace would be part
  // of the comment.
  ASSERT_TRUE(JsonToOAuth2TokenSpec("/* issued */ {\"type\": 2, // the kind\n \"scope\": \"x\"}", spec));
  ExpectFields({2, L"x", false}, spec);
}

TEST(TokenSpecJsonTest, WrongKindsStopTheReadingAfterEarlierMembers) {
  struct Row {
    const char* text;
    bool expectedResult;
    Fields expected;
  };
  // In the second row type 2 is stored, then the object given as scope stops the reading, so "old"
  // remains. Among the conversions 2.7 is cut to 2, the number 12 becomes the text "12" and a
  // nonzero number becomes true. The invalid UTF-8 row still succeeds, and its empty scope
  // replaces "old".
  const Row rows[] = {
      {R"({"type":"x","scope":"s","legacy":true})", false, {77, L"old", false}},
      {R"({"type":2,"scope":{},"legacy":true})", false, {2, L"old", false}},
      {R"({"type":2,"scope":"s","legacy":"yes"})", false, {2, L"s", false}},
      {R"([{"type":2}])", false, {77, L"old", false}},
      {"5", false, {77, L"old", false}},
      {R"("text")", false, {77, L"old", false}},
      // The JSON library's own conversions, where it has them.
      {R"({"type":2.7,"scope":12,"legacy":3})", true, {2, L"12", true}},
      {R"({"type":true,"scope":false,"legacy":0.5})", true, {1, L"false", true}},
      // Invalid UTF-8 decodes to the empty scope.
      {"{\"type\":1,\"scope\":\"\xC0\xAF\"}", true, {1, L"", false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    OAuth2TokenSpec spec = Prefilled();
    EXPECT_EQ(row.expectedResult, JsonToOAuth2TokenSpec(row.text, spec));
    ExpectFields(row.expected, spec);
  }
}

TEST(TokenSpecJsonTest, WritingIntoAGivenValueKeepsOtherMembers) {
  Json::Value json;
  json["keep"] = "me";
  json["type"] = "replaced";
  ASSERT_TRUE(OAuth2TokenSpecToJson(OAuth2TokenSpec(Type(4), L"s"), json));
  EXPECT_EQ(Json::Value("me"), json["keep"]);
  EXPECT_EQ(Json::Value(4), json["type"]);

  // Members can't be added to an array, so the writing is refused and the array stays empty.
  Json::Value array(Json::arrayValue);
  EXPECT_FALSE(OAuth2TokenSpecToJson(OAuth2TokenSpec(), array));
  EXPECT_EQ(Json::Value(Json::arrayValue), array);
}

TEST(TokenSpecJsonTest, CharactersThatAreNotScalarValuesFailTheWriting) {
  // The first and last surrogate, and the first value beyond Unicode's range.
  const wchar_t badCharacters[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                                   static_cast<wchar_t>(0x110000)};
  for (const wchar_t bad : badCharacters) {
    SCOPED_TRACE(static_cast<long>(bad));
    const std::wstring scope = std::wstring(L"read ") + bad;
    const OAuth2TokenSpec spec(Type(2), scope.c_str());

    std::string text = "stale";
    EXPECT_FALSE(OAuth2TokenSpecToJson(spec, text));
    EXPECT_EQ("", text);

    Json::Value json;
    // Unlike the text form, which is emptied, a given value can be left partly written after a
    // failure.
    EXPECT_FALSE(OAuth2TokenSpecToJson(spec, json));
    EXPECT_EQ(Json::Value(2), json["type"]);  // set before the scope failed
    EXPECT_FALSE(json.isMember("scope"));
  }
}

// The parser accepts an array at the top level; that a specification must be an object is decided
// by the function reading it.
TEST(SSOUtilTest, StringToJsonGivesTheParsersVerdict) {
  Json::Value json;
  EXPECT_TRUE(Quenthal::SSO::SSOUtil::StringToJson("// note\n[1, /* two */ 2]", json));
  EXPECT_EQ(2u, json.size());
  EXPECT_FALSE(Quenthal::SSO::SSOUtil::StringToJson("[1,", json));
  EXPECT_FALSE(Quenthal::SSO::SSOUtil::StringToJson("", json));
  // Deeper than the reader's stack limit: the reader throws, the caller sees a failed parse.
  EXPECT_FALSE(Quenthal::SSO::SSOUtil::StringToJson(std::string(5000, '['), json));
}

}  // namespace
